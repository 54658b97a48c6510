#pragma once
// AAC-LC encoder transform over libavcodec's native encoder, synchronous.
//
// Input types offered (GetInputAvailableType order): 16-bit PCM at 44100 then
// 48000 Hz, each with 1, 2 and 6 channels (6: 5.1 in the WAVE order FL FR FC
// LFE BL BR); once the output type is set, only the type of its rate and
// channels. Output types offered: for each rate (44100, 48000), channel count
// (1, 2, 6) and MF_MT_AUDIO_AVG_BYTES_PER_SECOND (12000, 16000, 20000, 24000)
// in that nesting; once the input type is set, only the four of its rate and
// channels. Either type may be set first; both must agree.
//
// The output type carries MF_MT_AAC_PAYLOAD_TYPE 0 (raw access units, no ADTS),
// MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION 0x29 and MF_MT_USER_DATA laid out as
// the platform's HEAACWAVEINFO after its WAVEFORMATEX: wPayloadType (2 bytes,
// little-endian, 0), wAudioProfileLevelIndication (2, 0x29), wStructType (2, 0),
// wReserved1 (2, 0), dwReserved2 (4, 0), then the AudioSpecificConfig (2 bytes
// for AAC-LC). A reader takes the AudioSpecificConfig from byte 12 on.
//
// PCM chunks of any whole number of sample frames are accepted and cut into
// 1024-sample frames internally; each ProcessInput's complete frames are
// encoded at once and their packets wait for ProcessOutput (the encoder holds
// one frame back: the first frame gives no packet, COMMAND_DRAIN gets the
// last ones out; MF_E_NOTACCEPTING while packets wait). Encoder delay: the
// encoder primes 1024 samples, so the decoded stream has 1024 samples more at
// its start than were given, and packets are timed on the input's time line:
// the first packet starts 1024 samples before the first input sample's time
// (time of the first input sample after opening, a flush or a drain, plus the
// packet's sample position, in 100 ns). Every packet is a clean point.
// COMMAND_DRAIN encodes the partial frame held and the delayed packets.

#include "Platform/MediaFoundation/Transforms/LibavAacEncoder.h"
#include "Platform/MediaFoundation/Transforms/TransformCommon.h"

#include <deque>
#include <vector>

namespace MFStandIn::Transforms {

class AacEncoderTransform final : public TransformBase<AacPacket> {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    static constexpr int kRates[] = {44100, 48000};
    static constexpr int kChannels[] = {1, 2, 6};
    static constexpr UINT32 kBytesPerSecond[] = {12000, 16000, 20000, 24000};
    static constexpr UINT32 kProfileLevel = 0x29;

    // The MF_MT_USER_DATA of an output type (layout above).
    static std::vector<uint8_t> UserData(int sampleRate, int channels);

    // IMFTransform (the rest is TransformBase's)
    STDMETHODIMP GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;

private:
    AacEncoderTransform() = default;
    ~AacEncoderTransform() override = default;

    HRESULT CheckType(StreamSide side, IMFMediaType* type) override;
    HRESULT ApplyType(StreamSide side, IMFMediaType* type) override;
    void ClearType(StreamSide side) override;
    void DescribeInputStream(MFT_INPUT_STREAM_INFO& info) const override;
    void DescribeOutputStream(MFT_OUTPUT_STREAM_INFO& info) const override;
    HRESULT TakeInput(IMFSample* sample, std::unique_lock<std::mutex>& lock) override;
    HRESULT WriteOutput(AacPacket const& packet, MFT_OUTPUT_DATA_BUFFER& out) override;

    HRESULT MakeInputType(int rate, int channels, IMFMediaType** type) const;
    HRESULT MakeOutputType(int rate, int channels, UINT32 bytesPerSecond, IMFMediaType** type) const;
    HRESULT EnsureEncoder();
    int64_t TimeOf(int64_t position) const;

    int m_rate = 0;
    int m_channels = 0;
    UINT32 m_bytesPerSecond = 0;

    LibavAacEncoder m_encoder;
    bool m_encoderSpent = false;
    bool m_haveBase = false;
    int64_t m_baseTime = 0;   // 100 ns time of the encoder's sample position 0
};

} // namespace MFStandIn::Transforms
