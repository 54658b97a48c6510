#pragma once
// Synthetic pictures and tone for the encoder tests, and libavcodec decoding
// of what the encoders produce, so that outputs are judged by a standard decoder.

#include "Platform/MediaFoundation/Transforms/LibavVideoEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TransformTests {

using MFStandIn::Transforms::PictureLayout;
using MFStandIn::Transforms::VideoCodec;

// A picture stored contiguously with stride == width (the platform layout of
// NV12, I420 and YV12 buffers). The luma is a moving diagonal ramp with a
// moving bright square; Cb ramps across and Cr down, so that swapped chroma
// planes are visible after decoding.
std::vector<uint8_t> MakePattern(PictureLayout layout, int width, int height, int index);

// Interleaved 16-bit sine tone, the same phase in every channel but a
// different frequency per channel (base, base*1.5, ...).
std::vector<int16_t> MakeTone(int sampleRate, int channels, size_t frames, double baseHz = 440.0);

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, cb, cr; // planar 4:2:0, stride == width (chroma: width/2)
};

struct VideoDecodeResult {
    int errors = 0;
    std::vector<DecodedPicture> pictures;
};

// Feeds each packet to libavcodec's decoder (errors explode) and drains it.
VideoDecodeResult DecodeVideo(VideoCodec codec, std::vector<std::vector<uint8_t>> const& packets);

// Mean absolute difference of each plane of a decoded picture against the
// source picture it came from: {luma, Cb, Cr}.
std::vector<double> PlaneDifferences(DecodedPicture const& decoded, PictureLayout layout,
                                     std::vector<uint8_t> const& source);

struct AudioDecodeResult {
    int errors = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> samples; // per channel
};

// Decodes raw AAC access units, configured with the given AudioSpecificConfig.
AudioDecodeResult DecodeAac(std::vector<uint8_t> const& audioSpecificConfig,
                            std::vector<std::vector<uint8_t>> const& packets);

// NAL unit types of an Annex B packet in stream order (H.264: 5 bits, HEVC: 6 bits).
std::vector<int> NalTypes(VideoCodec codec, std::vector<uint8_t> const& packet);
// Expects the packet to carry SPS and PPS (H.264) or VPS, SPS and PPS (HEVC).
void ExpectParameterSets(VideoCodec codec, std::vector<uint8_t> const& packet);
// True when every NAL unit starts behind 00 00 00 01.
bool AllStartCodesLong(std::vector<uint8_t> const& packet);

// Frequency estimate of a decoded channel from its zero crossings.
double ZeroCrossingHz(std::vector<float> const& samples, size_t from, size_t count, int sampleRate);

} // namespace TransformTests
