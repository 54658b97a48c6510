#pragma once
// Exceptions of the Media Foundation wrapper. Like every host exception they
// carry no text of their own: the message travels as Orvane::TagDescription,
// a failing platform result code as TagHResult.
#include <Core/Exception.h>

#include <boost/exception/info.hpp>

namespace Orvane::Proc::MediaFoundation {

// Root of the wrapper's exceptions.
class MFException : public Orvane::Exception {};

// A codec (transform) could not be found, created or configured.
class CodecException : public MFException {};

// The failing HRESULT, kept as a long so that it prints as a signed number.
struct TagHResult {};
using HResultInfo = boost::error_info<TagHResult, long>;

} // namespace Orvane::Proc::MediaFoundation
