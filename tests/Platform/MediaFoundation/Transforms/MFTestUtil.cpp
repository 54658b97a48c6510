/*
 * Supplies the Media Foundation plumbing that transform tests share. Tests build media types and
 * samples here, create a transform, feed it themselves, and collect its output through PullSync,
 * which allocates a sample per call and turns it into a plain OutputPacket. Asynchronous
 * transforms are served by Unlock, which sets the unlock attribute, and NextEvent, which polls for
 * events with a time limit.
 */
#include "MFTestUtil.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace TransformTests {

// Any codec other than H264 is given the HEVC subtype.
GUID const& CodecSubtype(VideoCodec codec) {
    return codec == VideoCodec::H264 ? MFVideoFormat_H264 : MFVideoFormat_HEVC;
}

ComPtr<IMFMediaType> VideoOutputType(VideoCodec codec, UINT32 width, UINT32 height, UINT32 rateNum, UINT32 rateDen,
                                     UINT32 bitrate, UINT32 keyFrameSpacing) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(t.ReleaseAndGetAddressOf());
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, CodecSubtype(codec));
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, width, height);
    MFSetAttributeRatio(t.Get(), MF_MT_FRAME_RATE, rateNum, rateDen);
    // A bitrate of zero leaves the attribute out altogether, so a test can offer a type that lacks
    // it. The key frame spacing below works the same way.
    if (bitrate != 0)
        t->SetUINT32(MF_MT_AVG_BITRATE, bitrate);
    // The value 2 is MFVideoInterlace_Progressive.
    t->SetUINT32(MF_MT_INTERLACE_MODE, 2);
    if (keyFrameSpacing != 0)
        t->SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, keyFrameSpacing);
    return t;
}

ComPtr<IMFMediaType> VideoInputType(GUID const& subtype, UINT32 width, UINT32 height, UINT32 rateNum, UINT32 rateDen) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(t.ReleaseAndGetAddressOf());
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, subtype);
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, width, height);
    MFSetAttributeRatio(t.Get(), MF_MT_FRAME_RATE, rateNum, rateDen);
    t->SetUINT32(MF_MT_INTERLACE_MODE, 2);
    return t;
}

ComPtr<IMFMediaType> PcmType(UINT32 rate, UINT32 channels) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(t.ReleaseAndGetAddressOf());
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    // A block is one 16-bit sample for every channel. Six channels at 44100 Hz give 12 bytes per
    // block and 529200 bytes per second.
    t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * 2 * rate);
    return t;
}

// Copies the data into a new buffer, so the caller's memory needn't outlive the call. A negative
// time or duration leaves that attribute unset.
ComPtr<IMFSample> MakeSample(void const* data, size_t size, LONGLONG time, LONGLONG duration) {
    ComPtr<IMFSample> s;
    ComPtr<IMFMediaBuffer> b;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    MFCreateMemoryBuffer(DWORD(size), b.ReleaseAndGetAddressOf());
    BYTE* bytes = nullptr;
    b->Lock(&bytes, nullptr, nullptr);
    // With a size of zero nothing is copied, so data may then be null.
    if (size > 0)
        std::memcpy(bytes, data, size);
    b->Unlock();
    // A new memory buffer has a current length of 0. Without this call the sample would look empty
    // despite the copied bytes.
    b->SetCurrentLength(DWORD(size));
    s->AddBuffer(b.Get());
    if (time >= 0)
        s->SetSampleTime(time);
    if (duration >= 0)
        s->SetSampleDuration(duration);
    return s;
}

ComPtr<IMFSample> MakeOutputSample(DWORD capacity) {
    ComPtr<IMFSample> s;
    ComPtr<IMFMediaBuffer> b;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    MFCreateMemoryBuffer(capacity, b.ReleaseAndGetAddressOf());
    s->AddBuffer(b.Get());
    return s;
}

// Fields that can't be read keep their defaults, so a missing clean point stays at -1 and can be
// told from one that is 0.
OutputPacket ReadOutput(IMFSample* sample) {
    OutputPacket p;
    ComPtr<IMFMediaBuffer> b;
    // Joins the sample's buffers into one, so the payload is complete even if it was spread over
    // several.
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(b.ReleaseAndGetAddressOf()))) {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(b->Lock(&bytes, nullptr, &length))) {
            // The bytes are copied while the buffer is locked, because the pointer is no longer
            // valid after Unlock.
            p.data.assign(bytes, bytes + length);
            b->Unlock();
        }
    }
    sample->GetSampleTime(&p.time);
    sample->GetSampleDuration(&p.duration);
    UINT32 clean = 0;
    if (SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean)))
        p.cleanPoint = int(clean);
    return p;
}

// Packets are appended to out without clearing it, so calls before and after a drain can share a
// list. Packets pulled before a failure stay there.
HRESULT PullSync(IMFTransform* transform, std::vector<OutputPacket>& out) {
    for (;;) {
        MFT_OUTPUT_STREAM_INFO info{};
        HRESULT hr = transform->GetOutputStreamInfo(0, &info);
        if (FAILED(hr))
            return hr;
        ComPtr<IMFSample> sample = MakeOutputSample(info.cbSize);
        MFT_OUTPUT_DATA_BUFFER buffer{};
        // The struct holds a bare pointer; the ComPtr above keeps the sample alive through the
        // call.
        buffer.pSample = sample.Get();
        DWORD status = 0;
        hr = transform->ProcessOutput(0, 1, &buffer, &status);
        // This code is itself a failure HRESULT, so it has to be recognised before the general
        // FAILED test.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT)
            return S_OK;
        if (FAILED(hr))
            return hr;
        out.push_back(ReadOutput(sample.Get()));
    }
}

ComPtr<IMFTransform> CreateTransform(CLSID const& clsid) {
    ComPtr<IMFTransform> t;
    MFStandIn::CreateSystemEncoderTransform(clsid, IID_PPV_ARGS(t.ReleaseAndGetAddressOf()));
    return t;
}

// Has nothing to do with mutexes: an asynchronous transform refuses most calls until its client
// sets this attribute.
HRESULT Unlock(IMFTransform* transform) {
    ComPtr<IMFAttributes> attrs;
    HRESULT hr = transform->GetAttributes(attrs.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = attrs->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
    return hr;
}

std::vector<std::vector<uint8_t>> Payloads(std::vector<OutputPacket> const& packets) {
    std::vector<std::vector<uint8_t>> out;
    for (auto const& p : packets)
        out.push_back(p.data);
    return out;
}

// Polls instead of blocking, so an event that never comes fails the test rather than hanging it.
// The 5000 rounds of at least 1 ms make a limit of five seconds or somewhat more.
MediaEventType NextEvent(IMFMediaEventGenerator* events, HRESULT* status) {
    for (int i = 0; i < 5000; ++i) {
        ComPtr<IMFMediaEvent> event;
        HRESULT const hr = events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            if (status != nullptr)
                event->GetStatus(status);
            return type;
        }
        // Any error other than an empty queue ends the wait at once. The result is MEUnknown, the
        // same as after a timeout.
        if (hr != MF_E_NO_EVENTS_AVAILABLE)
            return MEUnknown;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return MEUnknown;
}

} // namespace TransformTests
