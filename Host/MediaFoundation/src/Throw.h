#pragma once
// The wrapper throws with the host's one throw idiom.
#include <MediaFoundation/MFException.h>

#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <windows.h>

// Throws CodecException with the message and the failing result as TagHResult.
#define ThrowCodecHr(message, hr) \
    ThrowWithCallStack(::Orvane::Proc::MediaFoundation::CodecException, (message), \
                       ::Orvane::Proc::MediaFoundation::HResultInfo(static_cast<long>(hr)))
