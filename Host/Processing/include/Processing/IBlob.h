#pragma once
#include <Core/IBlob.h>

namespace Orvane::Proc {
using Orvane::CreateBlob;
using Orvane::IBlob;
} // namespace Orvane::Proc
