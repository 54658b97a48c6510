#pragma once
// Media types, samples and output pulling for driving the encoder transforms
// directly through IMFTransform.

#include "TestMedia.h"

#include <MFEncoderTransforms.h>
#include <MFStandIn.h>

#include <cstdint>
#include <vector>

namespace TransformTests {

using Microsoft::WRL::ComPtr;

// The picture and frame period every video transform test encodes with.
constexpr UINT32 W = 320, H = 240;
constexpr LONGLONG kFrame = 400000; // 25 frames per second in 100 ns

// One video transform under test: its codec, class id and name for the test.
struct Codec {
    VideoCodec codec;
    CLSID const* clsid;
    char const* name;
};

GUID const& CodecSubtype(VideoCodec codec);

ComPtr<IMFMediaType> VideoOutputType(VideoCodec codec, UINT32 width, UINT32 height, UINT32 rateNum = 25,
                                     UINT32 rateDen = 1, UINT32 bitrate = 1500000, UINT32 keyFrameSpacing = 0);
ComPtr<IMFMediaType> VideoInputType(GUID const& subtype, UINT32 width, UINT32 height, UINT32 rateNum = 25,
                                    UINT32 rateDen = 1);
ComPtr<IMFMediaType> PcmType(UINT32 rate, UINT32 channels);

ComPtr<IMFSample> MakeSample(void const* data, size_t size, LONGLONG time, LONGLONG duration);
// An empty sample with one buffer of `capacity` bytes, for ProcessOutput.
ComPtr<IMFSample> MakeOutputSample(DWORD capacity);

struct OutputPacket {
    std::vector<uint8_t> data;
    LONGLONG time = -1;
    LONGLONG duration = -1;
    int cleanPoint = -1; // -1: attribute missing
};
OutputPacket ReadOutput(IMFSample* sample);

// Pulls a synchronous transform until MF_E_TRANSFORM_NEED_MORE_INPUT; returns
// the first other failure, or S_OK.
HRESULT PullSync(IMFTransform* transform, std::vector<OutputPacket>& out);

ComPtr<IMFTransform> CreateTransform(CLSID const& clsid);
HRESULT Unlock(IMFTransform* transform);

// Waits (blocking GetEvent on a helper thread would do the same) for the next
// event, up to a few seconds; MEUnknown when none came.
MediaEventType NextEvent(IMFMediaEventGenerator* events, HRESULT* status = nullptr);

std::vector<std::vector<uint8_t>> Payloads(std::vector<OutputPacket> const& packets);

} // namespace TransformTests
