#include "Platform/MediaFoundation/Transforms/VideoEncoderTransform.h"

#include <atomic>
#include <initializer_list>
#include <new>
#include <utility>

namespace MFStandIn::Transforms {

namespace {

constexpr UINT32 kMaxDimension = 8192;
constexpr UINT32 kProgressive = 2; // MFVideoInterlace_Progressive

// IYUV and I420 are two names for one memory layout. On false, layout is left as it was.
bool LayoutOf(GUID const& subtype, PictureLayout& layout) {
    if (subtype == MFVideoFormat_NV12)
        layout = PictureLayout::NV12;
    else if (subtype == MFVideoFormat_IYUV || subtype == MFVideoFormat_I420)
        layout = PictureLayout::I420;
    else if (subtype == MFVideoFormat_YV12)
        layout = PictureLayout::YV12;
    else
        return false;
    return true;
}

// The platform's colour enumerations as ITU-T H.273 code points, the values
// the VUI carries; a value without one is unspecified (2).
int CodePoint(IMFMediaType* type, REFGUID key, std::initializer_list<std::pair<UINT32, int>> codes) {
    UINT32 value = 0;
    if (GetUInt32(type, key, value))
        for (auto const& [platform, code] : codes)
            if (platform == value)
                return code;
    return 2;
}

// What the output type says about the pictures, as the platform's encoders
// write it into the stream: colour description, nominal range, pixel aspect.
VideoSignal SignalOf(IMFMediaType* type) {
    VideoSignal s;
    s.primaries = CodePoint(type, MF_MT_VIDEO_PRIMARIES,
                            {{MFVideoPrimaries_BT709, 1}, {MFVideoPrimaries_BT470_2_SysM, 4},
                             {MFVideoPrimaries_BT470_2_SysBG, 5}, {MFVideoPrimaries_SMPTE170M, 6},
                             {MFVideoPrimaries_SMPTE240M, 7}, {MFVideoPrimaries_EBU3213, 22},
                             {MFVideoPrimaries_SMPTE_C, 6}, {MFVideoPrimaries_BT2020, 9},
                             {MFVideoPrimaries_XYZ, 10}, {MFVideoPrimaries_DCI_P3, 11}});
    s.transfer = CodePoint(type, MF_MT_TRANSFER_FUNCTION,
                           {{MFVideoTransFunc_10, 8}, {MFVideoTransFunc_22, 4}, {MFVideoTransFunc_709, 1},
                            {MFVideoTransFunc_240M, 7}, {MFVideoTransFunc_sRGB, 13}, {MFVideoTransFunc_28, 5},
                            {MFVideoTransFunc_Log_100, 9}, {MFVideoTransFunc_Log_316, 10},
                            {MFVideoTransFunc_709_sym, 11}, {MFVideoTransFunc_2020_const, 14},
                            {MFVideoTransFunc_2020, 14}, {MFVideoTransFunc_26, 17}, {MFVideoTransFunc_2084, 16},
                            {MFVideoTransFunc_HLG, 18}});
    s.matrix = CodePoint(type, MF_MT_YUV_MATRIX,
                         {{MFVideoTransferMatrix_BT709, 1}, {MFVideoTransferMatrix_BT601, 6},
                          {MFVideoTransferMatrix_SMPTE240M, 7}, {MFVideoTransferMatrix_BT2020_10, 9},
                          {MFVideoTransferMatrix_BT2020_12, 9}});
    UINT32 range = 0;
    if (GetUInt32(type, MF_MT_VIDEO_NOMINAL_RANGE, range))
        s.range = range == MFNominalRange_0_255 ? SampleRange::Full
                : range == MFNominalRange_16_235 ? SampleRange::Limited
                                                 : SampleRange::Unspecified;
    UINT32 num = 0, den = 0;
    if (GetPackedPair(type, MF_MT_PIXEL_ASPECT_RATIO, num, den) && num > 0 && den > 0 && num <= 0x7FFFFFFF &&
        den <= 0x7FFFFFFF) {
        s.sarNum = int(num);
        s.sarDen = int(den);
    }
    return s;
}

std::atomic<void (*)()> g_encodeGate{nullptr};

} // namespace

void VideoEncoderTransform::SetEncodeGateForTests(void (*gate)()) { g_encodeGate = gate; }

int64_t VideoEncoderTransform::DefaultBitrate(int width, int height, UINT32 rateNum, UINT32 rateDen) {
    // 0.1 bit per pixel: about 2.8 Mbit/s for 1280x720 at 30 frames per second.
    double const pixelsPerSecond = double(width) * height * rateNum / (rateDen != 0 ? rateDen : 1);
    // 1280x720 at 30/1 gives 27648000 pixels per second and so 2764800 bit/s. The result is held
    // between 100 kbit/s and 200 Mbit/s, so tiny or huge pictures still get a usable rate.
    int64_t const bitrate = int64_t(pixelsPerSecond / 10);
    return bitrate < 100000 ? 100000 : bitrate > 200000000 ? 200000000 : bitrate;
}

GUID const& VideoEncoderTransform::OutputSubtype(VideoCodec codec) {
    return codec == VideoCodec::H264 ? MFVideoFormat_H264 : MFVideoFormat_HEVC;
}

// The order is the order in which GetInputAvailableType offers them. ValidateInputType checks
// against the same list, so H.264 refuses YV12 although LayoutOf knows it.
std::vector<GUID> VideoEncoderTransform::InputSubtypes(VideoCodec codec) {
    if (codec == VideoCodec::H264)
        return {MFVideoFormat_NV12, MFVideoFormat_IYUV, MFVideoFormat_I420};
    return {MFVideoFormat_YV12, MFVideoFormat_NV12, MFVideoFormat_IYUV, MFVideoFormat_I420};
}

// The class carries the event generator methods in both forms, so the interface has to be withheld
// here when the form is synchronous.
STDMETHODIMP VideoEncoderTransform::QueryInterface(REFIID riid, void** ppv) {
    // The synchronous form has no event generator.
    if (!m_async && riid == IID_IMFMediaEventGenerator) {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return TransformBase::QueryInterface(riid, ppv);
}

HRESULT VideoEncoderTransform::Create(VideoCodec codec, bool async, REFIID riid, void** ppv) {
    // A failed allocation yields null instead of an exception, and CreateInstance turns that into
    // E_OUTOFMEMORY.
    return CreateInstance([&] { return new (std::nothrow) VideoEncoderTransform(codec, async); }, riid, ppv);
}

// Without an event queue no worker was started, and an asynchronous transform could neither ask
// for input nor announce output; Create then fails.
bool VideoEncoderTransform::IsReady() const {
    return TransformBase::IsReady() && (!m_async || m_events);
}

VideoEncoderTransform::VideoEncoderTransform(VideoCodec codec, bool async) : m_codec(codec), m_async(async) {
    if (!m_attributes)
        return;
    if (m_async) {
        m_attributes->SetUINT32(MF_TRANSFORM_ASYNC, 1);
        m_attributes->SetUINT32(MFT_SUPPORT_DYNAMIC_FORMAT_CHANGE, 1);
        if (SUCCEEDED(MFCreateEventQueue(m_events.ReleaseAndGetAddressOf()))) {
            m_worker = std::thread([this] { WorkerLoop(); });
            m_pacer = std::thread([this] { PacerLoop(); });
        }
    }
}

VideoEncoderTransform::~VideoEncoderTransform() {
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_pace.notify_all();
        m_worker.join();
        m_pacer.join();
    }
    if (m_events)
        m_events->Shutdown();
}

// The client unlocks the transform by setting MF_TRANSFORM_ASYNC_UNLOCK in the store from
// GetAttributes, which is why that method alone answers before unlocking. The attribute is read
// anew on each call.
HRESULT VideoEncoderTransform::CheckUnlocked() {
    if (!m_async)
        return S_OK;
    UINT32 unlocked = 0;
    if (GetUInt32(m_attributes.Get(), MF_TRANSFORM_ASYNC_UNLOCK, unlocked) && unlocked != 0)
        return S_OK;
    return MF_E_TRANSFORM_ASYNC_LOCKED;
}

// --- Types -------------------------------------------------------------------

HRESULT VideoEncoderTransform::ValidateOutputType(IMFMediaType* type) const {
    GUID major{}, subtype{};
    if (!GetGuid(type, MF_MT_MAJOR_TYPE, major) || major != MFMediaType_Video)
        return MF_E_INVALIDMEDIATYPE;
    if (!GetGuid(type, MF_MT_SUBTYPE, subtype) || subtype != OutputSubtype(m_codec))
        return MF_E_INVALIDMEDIATYPE;
    UINT32 w = 0, h = 0, num = 0, den = 0, value = 0;
    // Both sides must be even because 4:2:0 chroma has half the luma size in each direction.
    if (!GetPackedPair(type, MF_MT_FRAME_SIZE, w, h) || w == 0 || h == 0 || (w & 1) || (h & 1) ||
        w > kMaxDimension || h > kMaxDimension)
        return MF_E_INVALIDMEDIATYPE;
    // Rates and key frame spacing are later cast to int for the encoder settings, hence the limit
    // of 0x7FFFFFFF.
    if (!GetPackedPair(type, MF_MT_FRAME_RATE, num, den) || num == 0 || den == 0 || num > 0x7FFFFFFF ||
        den > 0x7FFFFFFF)
        return MF_E_INVALIDMEDIATYPE;
    if (GetUInt32(type, MF_MT_INTERLACE_MODE, value) && value != kProgressive)
        return MF_E_INVALIDMEDIATYPE;
    if (GetUInt32(type, MF_MT_MPEG2_PROFILE, value)) {
        bool const known = m_codec == VideoCodec::H264 ? (value == 66 || value == 77 || value == 100) : value == 1;
        if (!known)
            return MF_E_INVALIDMEDIATYPE;
    }
    if (GetUInt32(type, MF_MT_MAX_KEYFRAME_SPACING, value) && value > 0x7FFFFFFF)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// Compares against the size and rate of the current output type, so an output type has to be set
// before the call. On success layout and stride describe the rows in memory.
HRESULT VideoEncoderTransform::ValidateInputType(IMFMediaType* type, PictureLayout& layout, int& stride) const {
    GUID major{}, subtype{};
    if (!GetGuid(type, MF_MT_MAJOR_TYPE, major) || major != MFMediaType_Video)
        return MF_E_INVALIDMEDIATYPE;
    if (!GetGuid(type, MF_MT_SUBTYPE, subtype))
        return MF_E_INVALIDMEDIATYPE;
    bool offered = false;
    for (GUID const& g : InputSubtypes(m_codec))
        offered = offered || g == subtype;
    if (!offered || !LayoutOf(subtype, layout))
        return MF_E_INVALIDMEDIATYPE;
    UINT32 w = 0, h = 0, num = 0, den = 0, value = 0;
    if (!GetPackedPair(type, MF_MT_FRAME_SIZE, w, h) || int(w) != m_width || int(h) != m_height)
        return MF_E_INVALIDMEDIATYPE;
    // Cross-multiplied so that equal rates in different terms agree: 60000/2002 matches
    // 30000/1001, both products being 60060000. 64 bits keep the products from overflowing. A
    // missing rate is accepted.
    if (GetPackedPair(type, MF_MT_FRAME_RATE, num, den) &&
        (den == 0 || UINT64(num) * m_rateDen != UINT64(den) * m_rateNum))
        return MF_E_INVALIDMEDIATYPE;
    if (GetUInt32(type, MF_MT_INTERLACE_MODE, value) && value != kProgressive)
        return MF_E_INVALIDMEDIATYPE;
    // Without a stride attribute the rows are taken as packed.
    stride = m_width;
    if (GetUInt32(type, MF_MT_DEFAULT_STRIDE, value)) {
        // Stored as a signed 32-bit value; bottom-up pictures are not taken.
        int const s = static_cast<INT32>(value);
        // For a width of 1280, a stored 0xFFFFFB00 reads as -1280 and is refused, while 1280 up to
        // 16384 is taken.
        if (s < m_width || s > int(kMaxDimension) * 2)
            return MF_E_INVALIDMEDIATYPE;
        stride = s;
    }
    return S_OK;
}

STDMETHODIMP VideoEncoderTransform::GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) {
    if (HRESULT hr = CheckStreamArgs(id, type); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    // Offers take their size and rate from the output type, so there is nothing to offer before it
    // is set.
    if (!m_outputType)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    std::vector<GUID> const subtypes = InputSubtypes(m_codec);
    if (index >= subtypes.size())
        return MF_E_NO_MORE_TYPES;
    ComPtr<IMFMediaType> t;
    HRESULT hr = CreateMediaType(MFMediaType_Video, subtypes[index], t);
    if (SUCCEEDED(hr))
        hr = SetPackedPair(t.Get(), MF_MT_FRAME_SIZE, UINT32(m_width), UINT32(m_height));
    if (SUCCEEDED(hr))
        hr = SetPackedPair(t.Get(), MF_MT_FRAME_RATE, m_rateNum, m_rateDen);
    if (SUCCEEDED(hr))
        hr = t->SetUINT32(MF_MT_INTERLACE_MODE, kProgressive);
    if (SUCCEEDED(hr))
        hr = SetPackedPair(t.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    if (SUCCEEDED(hr))
        hr = t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    // The offer names no stride, so handing it straight back to SetInputType means packed rows.
    if (SUCCEEDED(hr))
        *type = t.Detach();
    return hr;
}

STDMETHODIMP VideoEncoderTransform::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) {
    if (HRESULT hr = CheckStreamArgs(id, type); FAILED(hr))
        return hr;
    if (index > 0)
        return MF_E_NO_MORE_TYPES;
    std::lock_guard<std::mutex> lock(m_lock);
    // Once set, the current type is the one on offer.
    if (m_outputType)
        return CloneMediaType(m_outputType.Get(), type);
    // Before that, only major type and subtype are given; the client has to add frame size and
    // rate before ValidateOutputType takes it.
    ComPtr<IMFMediaType> t;
    HRESULT const hr = CreateMediaType(MFMediaType_Video, OutputSubtype(m_codec), t);
    if (SUCCEEDED(hr))
        *type = t.Detach();
    return hr;
}

// Layout and stride found here are thrown away; ApplyType works them out again when the type is
// really set.
HRESULT VideoEncoderTransform::CheckType(StreamSide side, IMFMediaType* type) {
    if (side == StreamSide::Output)
        return ValidateOutputType(type);
    if (!m_outputType)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    PictureLayout layout{};
    int stride = 0;
    return ValidateInputType(type, layout, stride);
}

// Keeps a clone, so later changes by the client to its own object do not reach the transform.
// Either side ends in ResetEncoder, because an open encoder was configured from the old types.
HRESULT VideoEncoderTransform::ApplyType(StreamSide side, IMFMediaType* type) {
    ComPtr<IMFMediaType> copy;
    if (side == StreamSide::Output) {
        HRESULT const hr = CloneMediaType(type, copy.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        UINT32 w = 0, h = 0;
        GetPackedPair(copy.Get(), MF_MT_FRAME_SIZE, w, h);
        GetPackedPair(copy.Get(), MF_MT_FRAME_RATE, m_rateNum, m_rateDen);
        m_width = int(w);
        m_height = int(h);
        m_outputType = copy;
        // A new output type invalidates the input type chosen for the old one.
        m_inputType.Reset();
        ResetEncoder();
        return S_OK;
    }
    // Checked again: while this call waited for the worker, another may have
    // changed the output type the input type has to agree with.
    PictureLayout layout{};
    int stride = 0;
    // If the output type went from 1280x720 to 1920x1080 during the wait, a 1280x720 input type
    // that passed CheckType fails here.
    HRESULT hr = m_outputType ? ValidateInputType(type, layout, stride) : MF_E_TRANSFORM_TYPE_NOT_SET;
    if (SUCCEEDED(hr))
        hr = CloneMediaType(type, copy.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // The members change only after validation and cloning have succeeded, so a failed call leaves
    // the previous input type and encoder in place.
    m_inputType = copy;
    m_layout = layout;
    m_stride = stride;
    ResetEncoder();
    return S_OK;
}

void VideoEncoderTransform::ClearType(StreamSide side) {
    // Without an output type the input type has nothing to agree with.
    if (side == StreamSide::Output)
        m_outputType.Reset();
    m_inputType.Reset();
    ResetEncoder();
}

// --- Stream information and status ------------------------------------------

void VideoEncoderTransform::DescribeInputStream(MFT_INPUT_STREAM_INFO& info) const {
    info.dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                   MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE;
    // The asynchronous form keeps the input buffer until its worker has
    // encoded it.
    if (m_async)
        info.dwFlags |= MFT_INPUT_STREAM_HOLDS_BUFFERS;
    // Layout and stride are known only with an input type; until then the size is reported as 0.
    info.cbSize = m_inputType ? DWORD(PictureBufferSize(m_layout, m_width, m_height, m_stride)) : 0;
}

void VideoEncoderTransform::DescribeOutputStream(MFT_OUTPUT_STREAM_INFO& info) const {
    if (m_async)
        info.dwFlags |= MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    info.cbSize = DWORD(LibavVideoEncoder::MaxPacketSize(m_width, m_height));
}

bool VideoEncoderTransform::AcceptsInput() const {
    return m_async ? m_inputRequested && !m_draining : m_outputs.empty();
}

// --- Encoder ---------------------------------------------------------------

VideoEncoderSettings VideoEncoderTransform::SettingsFromTypes() const {
    VideoEncoderSettings s;
    s.codec = m_codec;
    s.layout = m_layout;
    s.width = m_width;
    s.height = m_height;
    s.frameRateNum = int(m_rateNum);
    s.frameRateDen = int(m_rateDen);
    UINT32 value = 0;
    if (GetUInt32(m_outputType.Get(), MF_MT_AVG_BITRATE, value) && value > 0)
        s.bitrate = value;
    else
        s.bitrate = DefaultBitrate(m_width, m_height, m_rateNum, m_rateDen);
    if (GetUInt32(m_outputType.Get(), MF_MT_MAX_KEYFRAME_SPACING, value))
        s.keyFrameInterval = int(value);
    if (m_codec == VideoCodec::H264 && GetUInt32(m_outputType.Get(), MF_MT_MPEG2_PROFILE, value))
        s.h264Profile = int(value);
    s.signal = SignalOf(m_outputType.Get());
    return s;
}

void VideoEncoderTransform::ResetEncoder() {
    m_encoder.Close();
    m_encoderSpent = false;
    m_framesFed = 0;
    DropQueuedWork();
}

void VideoEncoderTransform::DropQueuedWork() {
    m_outputs.clear();
    // A drain still queued goes with the frames; left draining, the transform
    // would refuse input and ask for none for good.
    m_jobs.clear();
    m_draining = false;
    m_drained = false;
    m_stallRoom = 0;
    // The queue has room again: ask for input when no request is outstanding.
    if (m_async)
        UpdateEvents();
}

HRESULT VideoEncoderTransform::EnsureEncoder() {
    if (!TypesSet())
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    // An encoder that has been drained takes no more frames, so the first frame after a drain
    // opens a fresh one.
    if (m_encoder.IsOpen() && !m_encoderSpent)
        return S_OK;
    m_encoderSpent = false;
    m_framesFed = 0;
    return HResultFromAvError(m_encoder.Open(SettingsFromTypes()));
}

// Frames go in and finished packets come straight out to the end of out, which may gain none if
// the encoder wants more input. The synchronous form passes m_outputs itself; the worker passes a
// local queue because it does not hold the lock.
HRESULT VideoEncoderTransform::EncodeFrame(Frame const& frame, std::deque<EncodedPacket>& out) {
    HRESULT hr = EnsureEncoder();
    if (FAILED(hr))
        return hr;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    hr = frame.buffer->Lock(&bytes, nullptr, &length);
    if (FAILED(hr))
        return hr;
    PictureView view;
    int err = 0;
    // The length is read again at encoding time and checked against the layout before a plane
    // pointer is used.
    if (!MakePictureView(m_layout, m_width, m_height, m_stride, bytes, length, view))
        hr = E_INVALIDARG;
    else
        err = m_encoder.SendFrame(view, frame.time, frame.duration);
    // Both results are kept until here so that the buffer is unlocked on every path after a
    // successful Lock.
    frame.buffer->Unlock();
    if (FAILED(hr))
        return hr;
    if (err < 0)
        return HResultFromAvError(err);
    // Counts accepted frames only; a flush uses it to tell whether the encoder may be holding
    // pictures.
    ++m_framesFed;
    return ReceivePackets(m_encoder, out);
}

// With no open encoder this succeeds without packets, so a drain before the first frame still
// completes. Setting m_encoderSpent makes EnsureEncoder reopen later.
HRESULT VideoEncoderTransform::DrainEncoder(std::deque<EncodedPacket>& out) {
    return DrainOnce(m_encoder, m_encoderSpent, out);
}

// Checks size and timing before a frame is encoded or queued, so an asynchronous client learns of
// a short buffer from ProcessInput and not from a later error event. Called with the lock held.
HRESULT VideoEncoderTransform::ReadFrame(IMFSample* sample, Frame& frame) {
    LONGLONG time = 0, duration = 0;
    // Untimed samples follow on from the one before: after a frame at 0 lasting 333333, the next
    // gets time 333333.
    if (FAILED(sample->GetSampleTime(&time)))
        time = m_nextTime;
    if (FAILED(sample->GetSampleDuration(&duration)))
        duration = LONGLONG(10000000) * m_rateDen / m_rateNum;

    DWORD count = 0;
    HRESULT hr = sample->GetBufferCount(&count);
    // A single buffer is referenced without copying; several are joined, because the planes must
    // lie in one block.
    if (SUCCEEDED(hr))
        hr = count == 1 ? sample->GetBufferByIndex(0, frame.buffer.ReleaseAndGetAddressOf())
                        : sample->ConvertToContiguousBuffer(frame.buffer.ReleaseAndGetAddressOf());
    DWORD length = 0;
    if (SUCCEEDED(hr))
        hr = frame.buffer->GetCurrentLength(&length);
    if (FAILED(hr))
        return hr;
    size_t const need = PictureBufferSize(m_layout, m_width, m_height, m_stride);
    if (need == 0 || length < need)
        return E_INVALIDARG;
    frame.time = time;
    frame.duration = duration;
    // Moves on only for an accepted sample, so a refused one leaves no gap in the times.
    m_nextTime = time + duration;
    return S_OK;
}

// --- Messages and data -----------------------------------------------------

STDMETHODIMP VideoEncoderTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
    if (HRESULT hr = CheckUnlocked(); FAILED(hr))
        return hr;
    std::unique_lock<std::mutex> lock(m_lock);
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH:
        WaitIdle(lock);
        // Frames fed to the encoder may be held inside it: only a fresh
        // encoder forgets them.
        if (m_framesFed > 0 || m_encoderSpent) {
            m_encoder.Close();
            m_encoderSpent = false;
            m_framesFed = 0;
        }
        DropQueuedWork();
        return S_OK;
    case MFT_MESSAGE_COMMAND_DRAIN:
        if (!m_async) {
            std::deque<EncodedPacket> out;
            HRESULT const hr = DrainEncoder(out);
            for (auto& p : out)
                m_outputs.push_back(std::move(p));
            return hr;
        }
        // Behind the frames already queued.
        if (!m_draining) {
            m_draining = true;
            m_jobs.push_back(Job{Job::Drain, {}});
            m_wake.notify_one();
        }
        return S_OK;
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM: {
        // Without types the encoder opens with the first frame.
        if (TypesSet()) {
            WaitIdle(lock);
            if (HRESULT const hr = EnsureEncoder(); FAILED(hr))
                return hr;
        }
        if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM) {
            m_started = true;
            if (m_async)
                UpdateEvents();
        }
        return S_OK;
    }
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        m_started = false;
        // Nor does the client wait for room any more, as the stall room sees it.
        if (m_async)
            UpdateEvents();
        return S_OK;
    default:
        return IgnoredMessage(message);
    }
}

HRESULT VideoEncoderTransform::TakeInput(IMFSample* sample, std::unique_lock<std::mutex>& lock) {
    if (m_async) {
        if (!m_inputRequested || m_draining)
            return MF_E_NOTACCEPTING;
        Job job{Job::Encode, {}};
        // A refused sample leaves the request outstanding.
        HRESULT const hr = ReadFrame(sample, job.frame);
        if (FAILED(hr))
            return hr;
        m_inputRequested = false;
        m_jobs.push_back(std::move(job));
        UpdateEvents();
        lock.unlock();
        m_wake.notify_one();
        return S_OK;
    }
    if (!m_outputs.empty())
        return MF_E_NOTACCEPTING;
    Frame frame;
    HRESULT hr = ReadFrame(sample, frame);
    if (SUCCEEDED(hr))
        hr = EncodeFrame(frame, m_outputs);
    return hr;
}

HRESULT VideoEncoderTransform::CheckOutputReady(MFT_OUTPUT_DATA_BUFFER const& out) const {
    if (!m_async)
        return TransformBase::CheckOutputReady(out);
    // The asynchronous form provides the sample itself.
    if (out.pSample != nullptr)
        return E_INVALIDARG;
    // Asynchronous clients are to call after a METransformHaveOutput event, so an empty queue is a
    // protocol error here, not a call for more input.
    return m_outputs.empty() ? E_UNEXPECTED : S_OK;
}

// CheckOutputReady has settled the sample pointer: the caller's in the synchronous form, null in
// the other. On failure the packet stays at the front, so the call can be repeated, for instance
// with a larger buffer.
HRESULT VideoEncoderTransform::WriteOutput(EncodedPacket const& packet, MFT_OUTPUT_DATA_BUFFER& out) {
    // Asynchronously the new sample's reference goes to the caller.
    return WritePacketSample(out.pSample, m_async ? &out.pSample : nullptr, packet.data.data(), packet.data.size(),
                             packet.time, packet.duration, packet.key);
}

// --- Asynchronous form -----------------------------------------------------

void VideoEncoderTransform::OutputAnswered() {
    if (!m_async)
        return;
    m_outputAnnounced = false;
    UpdateEvents();
}

// Events are raised with the lock held, so that the event queue holds them in
// the order of the changes they announce, whichever thread made the change.
void VideoEncoderTransform::RaiseEvent(MediaEventType type, HRESULT status) {
    ComPtr<IMFMediaEvent> event;
    if (!m_events || FAILED(MFCreateMediaEvent(type, GUID_NULL, status, nullptr, event.ReleaseAndGetAddressOf())))
        return;
    m_events->QueueEvent(event.Get());
}

int VideoEncoderTransform::QueuedFrames() const {
    // A drain only ever stands behind the frames.
    return int(m_jobs.size()) - (!m_jobs.empty() && m_jobs.back().kind == Job::Drain ? 1 : 0);
}

// A client that reads two events of a kind in one go may answer them with one
// call, so a second event of a kind waits until the first has been answered;
// and whatever is ready has its event outstanding, or the client would wait
// for it in vain.
void VideoEncoderTransform::UpdateEvents() {
    if (!m_outputAnnounced && !m_outputs.empty()) {
        m_outputAnnounced = true;
        RaiseEvent(METransformHaveOutput);
    }
    if (m_drained && m_outputs.empty()) {
        m_draining = false;
        m_drained = false;
        RaiseEvent(METransformDrainComplete);
    }
    if (!m_inputRequested && m_started && !m_draining && QueuedFrames() < kInputQueueDepth + m_stallRoom) {
        m_inputRequested = true;
        RaiseEvent(METransformNeedInput);
    }
    // The grace runs from the change that left the client nothing to answer.
    bool const waits = WaitsForRoom();
    if (waits && !m_waitsForRoom) {
        m_waitingSince = std::chrono::steady_clock::now();
        m_pace.notify_one();
    }
    m_waitsForRoom = waits;
}

bool VideoEncoderTransform::WaitsForRoom() const {
    return m_started && !m_draining && !m_inputRequested && !m_outputAnnounced && m_outputs.empty();
}

// Every change that could end a wait goes through UpdateEvents, which starts
// the grace anew; so a grace that runs out uninterrupted means the frames in
// the queue are stuck behind the one the encoder is on.
void VideoEncoderTransform::PacerLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        int const queued = QueuedFrames();
        if (!m_waitsForRoom || !WaitsForRoom() || queued >= kInputQueueDepth + kStallRoom) {
            m_pace.wait(lock);
            continue;
        }
        auto const due = m_waitingSince + kStallGrace;
        if (std::chrono::steady_clock::now() < due) {
            m_pace.wait_until(lock, due);
            continue;
        }
        // One frame more than are queued: after packets came out the queue
        // may still hold more than its depth.
        m_stallRoom = queued + 1 - kInputQueueDepth;
        UpdateEvents();
    }
}

// The wait releases the lock, so other calls may change types or state meanwhile; callers have to
// look at them again afterwards. Jobs still queued do not count as busy.
void VideoEncoderTransform::WaitIdle(std::unique_lock<std::mutex>& lock) {
    if (m_async)
        m_idle.wait(lock, [this] { return !m_busy; });
}

void VideoEncoderTransform::WorkerLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        // The frame taken leaves room for the next.
        UpdateEvents();
        lock.unlock();
        if (auto const gate = g_encodeGate.load(); gate != nullptr && job.kind == Job::Encode)
            gate();

        // The encoder and the negotiated types are only touched by whoever
        // holds the lock with the worker idle, so the worker may use them here.
        std::deque<EncodedPacket> out;
        HRESULT const hr = job.kind == Job::Encode ? EncodeFrame(job.frame, out) : DrainEncoder(out);
        job.frame.buffer.Reset();

        lock.lock();
        m_busy = false;
        // Packets flow again: the queue is back to its depth.
        if (!out.empty())
            m_stallRoom = 0;
        for (auto& packet : out)
            m_outputs.push_back(std::move(packet));
        if (FAILED(hr))
            RaiseEvent(MEError, hr);
        if (job.kind == Job::Drain)
            m_drained = true;
        UpdateEvents();
        m_idle.notify_all();
    }
}

// Does not take m_lock: GetEvent can block until an event arrives, and the worker needs that lock
// to produce one. The synchronous form has no queue and answers E_NOTIMPL, as do the three methods
// below.
STDMETHODIMP VideoEncoderTransform::GetEvent(DWORD flags, IMFMediaEvent** event) {
    if (!m_events)
        return E_NOTIMPL;
    return m_events->GetEvent(flags, event);
}

STDMETHODIMP VideoEncoderTransform::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    if (!m_events)
        return E_NOTIMPL;
    return m_events->BeginGetEvent(callback, state);
}

STDMETHODIMP VideoEncoderTransform::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    if (!m_events)
        return E_NOTIMPL;
    return m_events->EndGetEvent(result, event);
}

// Events queued by the client enter the same queue as the worker's own, so they come out in the
// order queued.
STDMETHODIMP VideoEncoderTransform::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                               PROPVARIANT const* value) {
    if (!m_events)
        return E_NOTIMPL;
    return m_events->QueueEventParamVar(type, extendedType, status, value);
}

} // namespace MFStandIn::Transforms
