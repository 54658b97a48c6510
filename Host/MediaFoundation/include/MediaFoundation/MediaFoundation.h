#pragma once
// The whole Media Foundation wrapper.
#include <wrl/client.h>
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFAttributes.h>
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/MFException.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/MFStartuper.h>
#include <MediaFoundation/MediaBuffer.h>
#include <MediaFoundation/SampleConverters.h>
