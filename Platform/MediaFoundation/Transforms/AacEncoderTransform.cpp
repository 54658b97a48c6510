/*
 * Media Foundation transform that encodes 16-bit PCM into raw AAC through a libavcodec encoder.
 * The input and output types can be set in either order, but they share one rate and channel
 * count, so the first one set narrows what is offered and accepted for the other. Once both are
 * set the encoder is opened on demand. PCM goes in through TakeInput, finished packets collect in
 * m_outputs, and WriteOutput stamps each with a time counted from the first input sample. Changing
 * or clearing a type closes the encoder and drops the queued packets.
 */
#include "Platform/MediaFoundation/Transforms/AacEncoderTransform.h"

#include <algorithm>
#include <new>

namespace MFStandIn::Transforms {

namespace {

template <class T, size_t N>
bool OneOf(T value, T const (&list)[N]) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

constexpr size_t kRateCount = std::size(AacEncoderTransform::kRates);
constexpr size_t kChannelCount = std::size(AacEncoderTransform::kChannels);
constexpr size_t kBitrateCount = std::size(AacEncoderTransform::kBytesPerSecond);

// 5.1 in the WAVE order: FL FR FC LFE BL BR.
constexpr UINT32 kMask51 = 0x3F;

UINT32 ChannelMask(int channels) { return channels == 1 ? 0x4 : channels == 2 ? 0x3 : kMask51; }

} // namespace

// Builds the MF_MT_USER_DATA blob: the 12 bytes that follow WAVEFORMATEX in HEAACWAVEINFO, then
// the AudioSpecificConfig. Multi-byte fields are little-endian, hence the low byte of
// kProfileLevel first. If no config can be made for the rate and channels, the result is empty
// rather than a bare header.
std::vector<uint8_t> AacEncoderTransform::UserData(int sampleRate, int channels) {
    std::vector<uint8_t> asc = LibavAacEncoder::AudioSpecificConfig(sampleRate, channels);
    if (asc.empty())
        return {};
    std::vector<uint8_t> data = {
        0, 0,                                 // wPayloadType: raw
        uint8_t(kProfileLevel & 0xFF), uint8_t(kProfileLevel >> 8), // wAudioProfileLevelIndication
        0, 0,                                 // wStructType
        0, 0,                                 // wReserved1
        0, 0, 0, 0,                           // dwReserved2
    };
    data.insert(data.end(), asc.begin(), asc.end());
    return data;
}

HRESULT AacEncoderTransform::Create(REFIID riid, void** ppv) {
    return CreateInstance([] { return new (std::nothrow) AacEncoderTransform(); }, riid, ppv);
}

HRESULT AacEncoderTransform::MakeInputType(int rate, int channels, IMFMediaType** type) const {
    ComPtr<IMFMediaType> t;
    // Two bytes per 16-bit sample: stereo gives a block of 4, and at 48000 Hz 192000 bytes per
    // second. CheckType holds callers to the same arithmetic.
    UINT32 const block = UINT32(channels) * 2;
    HRESULT hr = CreateMediaType(MFMediaType_Audio, MFAudioFormat_PCM, t);
    if (SUCCEEDED(hr))
        hr = SetUInt32s(t.Get(), {{MF_MT_AUDIO_BITS_PER_SAMPLE, 16},
                                  {MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate)},
                                  {MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels)},
                                  {MF_MT_AUDIO_BLOCK_ALIGNMENT, block},
                                  {MF_MT_AUDIO_AVG_BYTES_PER_SECOND, block * UINT32(rate)},
                                  {MF_MT_AUDIO_CHANNEL_MASK, ChannelMask(channels)},
                                  {MF_MT_ALL_SAMPLES_INDEPENDENT, 1}});
    // The caller's pointer is written only on success; on failure the ComPtr releases the
    // half-built type.
    if (SUCCEEDED(hr))
        *type = t.Detach();
    return hr;
}

HRESULT AacEncoderTransform::MakeOutputType(int rate, int channels, UINT32 bytesPerSecond,
                                            IMFMediaType** type) const {
    std::vector<uint8_t> const userData = UserData(rate, channels);
    ComPtr<IMFMediaType> t;
    HRESULT hr = CreateMediaType(MFMediaType_Audio, MFAudioFormat_AAC, t);
    if (SUCCEEDED(hr))
        hr = SetUInt32s(t.Get(), {{MF_MT_AUDIO_BITS_PER_SAMPLE, 16},
                                  {MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate)},
                                  {MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels)},
                                  {MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond},
                                  {MF_MT_AUDIO_BLOCK_ALIGNMENT, 1},
                                  {MF_MT_AUDIO_CHANNEL_MASK, ChannelMask(channels)},
                                  {MF_MT_AAC_PAYLOAD_TYPE, 0},
                                  {MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, kProfileLevel}});
    if (SUCCEEDED(hr))
        hr = t->SetBlob(MF_MT_USER_DATA, userData.data(), UINT32(userData.size()));
    if (SUCCEEDED(hr))
        *type = t.Detach();
    return hr;
}

STDMETHODIMP AacEncoderTransform::GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) {
    if (HRESULT hr = CheckStreamArgs(id, type); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    // With the output type set, its rate and channel count are the only ones CheckType would
    // accept, so a single input type is offered.
    if (m_outputType) {
        if (index > 0)
            return MF_E_NO_MORE_TYPES;
        return MakeInputType(m_rate, m_channels, type);
    }
    if (index >= kRateCount * kChannelCount)
        return MF_E_NO_MORE_TYPES;
    // Channel counts vary fastest: with 3 of them, index 4 means the second rate and the second
    // channel count.
    return MakeInputType(kRates[index / kChannelCount], kChannels[index % kChannelCount], type);
}

STDMETHODIMP AacEncoderTransform::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) {
    if (HRESULT hr = CheckStreamArgs(id, type); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    // The input type already fixes rate and channels, so only the bitrate is left to enumerate.
    if (m_inputType) {
        if (index >= kBitrateCount)
            return MF_E_NO_MORE_TYPES;
        return MakeOutputType(m_rate, m_channels, kBytesPerSecond[index], type);
    }
    if (index >= kRateCount * kChannelCount * kBitrateCount)
        return MF_E_NO_MORE_TYPES;
    // The index is a mixed-radix number with bitrate as the fastest digit, then channels, then
    // rate. Supposing 4 bitrates and 3 channel counts, index 17 gives rate 17 / 12 = 1, channels
    // (17 / 4) % 3 = 1 and bitrate 17 % 4 = 1.
    size_t const rate = index / (kChannelCount * kBitrateCount);
    size_t const channels = (index / kBitrateCount) % kChannelCount;
    return MakeOutputType(kRates[rate], kChannels[channels], kBytesPerSecond[index % kBitrateCount], type);
}

// Validates without changing any state. Rate, channels, subtype and, for AAC, the byte rate must
// be present and supported; PCM must also state 16 bits. The remaining attributes may be absent,
// but are refused if present with a contradictory value.
HRESULT AacEncoderTransform::CheckType(StreamSide side, IMFMediaType* type) {
    GUID major{}, subtype{};
    UINT32 bits = 0, rate = 0, channels = 0, bytes = 0, value = 0;
    if (!GetGuid(type, MF_MT_MAJOR_TYPE, major) || major != MFMediaType_Audio ||
        !GetUInt32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, rate) || !OneOf(int(rate), kRates) ||
        !GetUInt32(type, MF_MT_AUDIO_NUM_CHANNELS, channels) || !OneOf(int(channels), kChannels))
        return MF_E_INVALIDMEDIATYPE;
    if (side == StreamSide::Input) {
        if (!GetGuid(type, MF_MT_SUBTYPE, subtype) || subtype != MFAudioFormat_PCM ||
            !GetUInt32(type, MF_MT_AUDIO_BITS_PER_SAMPLE, bits) || bits != 16)
            return MF_E_INVALIDMEDIATYPE;
        if (GetUInt32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, value) && value != channels * 2)
            return MF_E_INVALIDMEDIATYPE;
        if (GetUInt32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, value) && value != channels * 2 * rate)
            return MF_E_INVALIDMEDIATYPE;
    } else {
        if (!GetGuid(type, MF_MT_SUBTYPE, subtype) || subtype != MFAudioFormat_AAC ||
            !GetUInt32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes) || !OneOf(bytes, kBytesPerSecond))
            return MF_E_INVALIDMEDIATYPE;
        if (GetUInt32(type, MF_MT_AUDIO_BITS_PER_SAMPLE, value) && value != 16)
            return MF_E_INVALIDMEDIATYPE;
        if (GetUInt32(type, MF_MT_AAC_PAYLOAD_TYPE, value) && value != 0)
            return MF_E_INVALIDMEDIATYPE;
    }
    // Either type may come first; the second must agree with it.
    bool const otherSet = side == StreamSide::Input ? bool(m_outputType) : bool(m_inputType);
    // m_rate and m_channels bind only while the other side has a type. With a 48000 Hz stereo
    // output set, a 44100 Hz input is refused.
    if (otherSet && (int(rate) != m_rate || int(channels) != m_channels))
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// Reads the attributes without checking that they exist, so the type must already have passed
// CheckType.
HRESULT AacEncoderTransform::ApplyType(StreamSide side, IMFMediaType* type) {
    UINT32 rate = 0, channels = 0, bytes = 0;
    GetUInt32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    GetUInt32(type, MF_MT_AUDIO_NUM_CHANNELS, channels);
    ComPtr<IMFMediaType> current;
    HRESULT hr = S_OK;
    if (side == StreamSide::Input) {
        hr = CloneMediaType(type, current.ReleaseAndGetAddressOf());
    } else {
        // The current type is the one the transform would offer: it carries
        // the payload type, profile and AudioSpecificConfig whatever the
        // caller set.
        GetUInt32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes);
        hr = MakeOutputType(int(rate), int(channels), bytes, current.ReleaseAndGetAddressOf());
    }
    // Members change only after the step that can fail, so a failed call leaves the previous type
    // and encoder in place.
    if (FAILED(hr))
        return hr;
    if (side == StreamSide::Input) {
        m_inputType = current;
    } else {
        m_outputType = current;
        m_bytesPerSecond = bytes;
    }
    m_rate = int(rate);
    m_channels = int(channels);
    // An open encoder still has the old settings and the queued packets were made with them, so
    // both go. EnsureEncoder reopens with the new values.
    m_encoder.Close();
    m_outputs.clear();
    return S_OK;
}

// m_rate and m_channels are kept, since they still describe the other side if its type remains
// set.
void AacEncoderTransform::ClearType(StreamSide side) {
    (side == StreamSide::Input ? m_inputType : m_outputType).Reset();
    m_encoder.Close();
    m_outputs.clear();
}

void AacEncoderTransform::DescribeInputStream(MFT_INPUT_STREAM_INFO& info) const {
    // One PCM frame across all channels, such as 4 bytes for stereo, or 0 while no input type is
    // set.
    info.cbSize = m_inputType ? DWORD(m_channels * 2) : 0;
}

void AacEncoderTransform::DescribeOutputStream(MFT_OUTPUT_STREAM_INFO& info) const {
    // libavcodec's AAC encoder never writes more than 8192 bytes per channel.
    info.cbSize = DWORD(8192 * m_channels);
}

// Does nothing while a usable encoder is open, so it can be called for every input. A spent
// encoder is replaced by a fresh one, and clearing m_haveBase makes the next sample supply a new
// base time.
HRESULT AacEncoderTransform::EnsureEncoder() {
    if (!TypesSet())
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (m_encoder.IsOpen() && !m_encoderSpent)
        return S_OK;
    m_encoderSpent = false;
    m_haveBase = false;
    // The media type counts bytes per second and the encoder wants bits: 16000 becomes 128000.
    return HResultFromAvError(m_encoder.Open({m_rate, m_channels, int64_t(m_bytesPerSecond) * 8}));
}

int64_t AacEncoderTransform::TimeOf(int64_t position) const {
    // Rounded to the nearest 100 ns; negative positions (the priming samples)
    // round the same way.
    int64_t const scaled = position * 10000000;
    // Integer division truncates toward zero, so half the divisor is added to the magnitude and
    // the sign restored afterwards. At 44100 Hz, position 1024 gives 232200 and -1024 gives
    // -232200.
    int64_t const half = m_rate / 2;
    int64_t const q = scaled >= 0 ? (scaled + half) / m_rate : -((-scaled + half) / m_rate);
    return m_baseTime + q;
}

STDMETHODIMP AacEncoderTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
    std::lock_guard<std::mutex> lock(m_lock);
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH:
        // A flush throws away queued packets and whatever the encoder still buffers; the next
        // input opens a new encoder and sets a new base time.
        m_outputs.clear();
        m_encoder.Close();
        m_encoderSpent = false;
        m_haveBase = false;
        return S_OK;
    case MFT_MESSAGE_COMMAND_DRAIN:
        return DrainOnce(m_encoder, m_encoderSpent, m_outputs);
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        // Missing types are no error here. The encoder is then opened by the first TakeInput,
        // which does report them.
        if (!TypesSet())
            return S_OK;
        return EnsureEncoder();
    default:
        return IgnoredMessage(message);
    }
}

HRESULT AacEncoderTransform::TakeInput(IMFSample* sample, std::unique_lock<std::mutex>&) {
    // New input is refused until the queued packets have been taken, which keeps the queue from
    // growing across calls.
    if (!m_outputs.empty())
        return MF_E_NOTACCEPTING;
    HRESULT hr = EnsureEncoder();
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaBuffer> buffer;
    hr = sample->ConvertToContiguousBuffer(buffer.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    hr = buffer->Lock(&bytes, nullptr, &length);
    if (FAILED(hr))
        return hr;
    DWORD const block = DWORD(m_channels * 2);
    // Only whole frames are accepted: 6 bytes of stereo leave a remainder of 2 and are rejected.
    // The buffer has to be unlocked on this path too.
    if (length % block != 0) {
        buffer->Unlock();
        return E_INVALIDARG;
    }
    // Only the first sample's time is used, or 0 if it has none. Later packet times follow from
    // the encoder's sample positions, so gaps or jumps in later input timestamps do not carry
    // through.
    if (!m_haveBase) {
        LONGLONG time = 0;
        m_baseTime = SUCCEEDED(sample->GetSampleTime(&time)) ? time : 0;
        m_haveBase = true;
    }
    int const err = m_encoder.SendPcm(reinterpret_cast<int16_t const*>(bytes), length / block);
    // Unlocked before the error check so that both outcomes release the buffer.
    buffer->Unlock();
    if (err < 0)
        return HResultFromAvError(err);
    return ReceivePackets(m_encoder, m_outputs);
}

HRESULT AacEncoderTransform::WriteOutput(AacPacket const& packet, MFT_OUTPUT_DATA_BUFFER& out) {
    // The duration is the difference of two rounded times, so each packet ends exactly where the
    // next position starts and rounding never accumulates. At 44100 Hz with a base of 0, packets
    // of 1024 samples at 0 and 1024 last 232200 and 232199 units.
    int64_t const start = TimeOf(packet.position);
    return WritePacketSample(out.pSample, nullptr, packet.data.data(), packet.data.size(), start,
                             TimeOf(packet.position + packet.samples) - start, true);
}

} // namespace MFStandIn::Transforms
