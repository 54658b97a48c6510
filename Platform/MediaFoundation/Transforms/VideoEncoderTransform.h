#pragma once
// H.264 and HEVC encoder transforms over libx264 / libx265, in the two forms
// the platform's encoders come in:
//
// Synchronous (software encoders): the client sets the output type first; the
// input type is refused with MF_E_TRANSFORM_TYPE_NOT_SET until then, and so is
// GetInputAvailableType. Each ProcessInput encodes its frame at once; the
// packet waits for ProcessOutput into the client's sample (MF_E_NOTACCEPTING
// while it waits). Empty: MF_E_TRANSFORM_NEED_MORE_INPUT.
//
// Asynchronous (hardware-style encoders): MF_TRANSFORM_ASYNC is 1 and every
// call but GetAttributes (and QueryInterface) answers MF_E_TRANSFORM_ASYNC_LOCKED
// until the client sets MF_TRANSFORM_ASYNC_UNLOCK. Encoding runs on the
// transform's own worker thread, fed from a queue of up to kInputQueueDepth
// frames, so that the next frames are taken while one is encoded. Events
// come through the transform's event generator, at most one unanswered of
// each kind, since clients may read several of a kind as one:
// METransformNeedInput while the queue has room (first at START_OF_STREAM,
// the next at once when ProcessInput leaves room; the queue grows while the
// encoder is stuck on a frame, see kStallRoom), METransformHaveOutput while
// a packet is ready (the next at once when ProcessOutput leaves one), and
// METransformDrainComplete once a drain has run and its last packet has been
// taken. ProcessInput without an outstanding request answers
// MF_E_NOTACCEPTING; ProcessOutput hands out samples the transform allocates
// and answers E_UNEXPECTED when it has none.
//
// Both forms: the output type needs MF_MT_FRAME_SIZE (even, at most 8192) and
// MF_MT_FRAME_RATE; optional are MF_MT_AVG_BITRATE (absent or 0: DefaultBitrate),
// MF_MT_INTERLACE_MODE (progressive only), MF_MT_MAX_KEYFRAME_SPACING and
// MF_MT_MPEG2_PROFILE (H.264: 66, 77, 100; HEVC: 1), and the picture
// description that goes into the VUI: MF_MT_VIDEO_PRIMARIES,
// MF_MT_TRANSFER_FUNCTION, MF_MT_YUV_MATRIX, MF_MT_VIDEO_NOMINAL_RANGE and
// MF_MT_PIXEL_ASPECT_RATIO (values without an H.273 code point are left
// out). The input type must have
// the output's frame size (and rate, when it has one); MF_MT_DEFAULT_STRIDE,
// when present, is the luma row stride (positive, at least the width; chroma
// rows half of it for IYUV/I420/YV12). Offered input subtypes, in this order:
//   H.264: NV12, IYUV, I420
//   HEVC:  YV12, NV12, IYUV, I420   (YV12 first: a subtype clients may not map)
// GetOutputStreamInfo reports a buffer of 3 x width x height + 64 KiB, more
// than any packet a frame can give.
// No B-frames, one packet per frame, in input order; H.264 has no encoder
// delay, x265 holds a few frames while its frame threads work on them (they
// come out as later frames go in, and with a drain). The first packet after
// opening or a flush is an IDR with the parameter sets in band (Annex B, every
// start code 4 bytes). Output samples keep the input sample's time and duration
// (100 ns) and carry MFSampleExtension_CleanPoint (1 on key frames, else 0).
// Messages: COMMAND_FLUSH discards queued frames and packets (the next frame
// starts a fresh encoder), COMMAND_DRAIN gets the encoder's delayed packets out
// (the next frame, or START_OF_STREAM, starts a fresh encoder), END_STREAMING
// and END_OF_STREAM keep pending data. A sample without a time is timed right
// after the previous one; one without a duration lasts one frame period.
// Encoder settings: preset veryfast, tune zerolatency, x265 with its automatic
// frame threads.

#include "Platform/MediaFoundation/Transforms/LibavVideoEncoder.h"
#include "Platform/MediaFoundation/Transforms/TransformCommon.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace MFStandIn::Transforms {

class VideoEncoderTransform final : public TransformBase<EncodedPacket, IMFMediaEventGenerator> {
public:
    // Frames the asynchronous form takes ahead of its worker, besides the one
    // being encoded: enough that the worker has work through the 10 ms a
    // polling client sleeps between two looks at the events at 3 ms a 720p
    // H.264 frame. Not more: a client that feeds until some packets are out
    // (the plug-in's stub frames for the global header) feeds a frame more
    // for each place.
    static constexpr int kInputQueueDepth = 4;
    // Room the queue grows by while its encoder is stuck on a frame. x265
    // gives no packet until a key frame is done, which costs it about six
    // frames' work (the first after opening, then one every key frame
    // interval); with more busy threads than cores that is longer than a
    // polling client's event budget (the plug-in's: about half a second),
    // and a client with the queue full and nothing ready sees no event. So
    // when a client has had nothing to answer for kStallGrace, the queue
    // takes one frame more than it holds, again after each further grace,
    // up to kStallRoom frames beyond its depth; the next packet out shrinks
    // it back. Frames still go to the encoder in order, and a client that
    // is answered within the grace never sees the difference.
    static constexpr int kStallRoom = 12;
    static constexpr std::chrono::milliseconds kStallGrace{200};

    // Tests only: called on the worker before each frame it encodes, so that
    // a test can hold the encoder on a frame. Null: none. Set it while no
    // asynchronous transform encodes.
    static void SetEncodeGateForTests(void (*gate)());

    static HRESULT Create(VideoCodec codec, bool async, REFIID riid, void** ppv);

    // Input subtypes offered, in GetInputAvailableType order.
    static std::vector<GUID> InputSubtypes(VideoCodec codec);
    // The coded subtype: MFVideoFormat_H264 or MFVideoFormat_HEVC.
    static GUID const& OutputSubtype(VideoCodec codec);

    // Bit rate used when the output type has no MF_MT_AVG_BITRATE (or 0).
    static int64_t DefaultBitrate(int width, int height, UINT32 rateNum, UINT32 rateDen);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IMFTransform (the rest is TransformBase's)
    STDMETHODIMP GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;

    // IMFMediaEventGenerator (asynchronous form only)
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                            PROPVARIANT const* value) override;

private:
    VideoEncoderTransform(VideoCodec codec, bool async);
    ~VideoEncoderTransform() override;

    bool IsReady() const override;
    HRESULT CheckUnlocked() override;
    void WaitIdle(std::unique_lock<std::mutex>& lock) override;
    HRESULT CheckType(StreamSide side, IMFMediaType* type) override;
    HRESULT ApplyType(StreamSide side, IMFMediaType* type) override;
    void ClearType(StreamSide side) override;
    void DescribeInputStream(MFT_INPUT_STREAM_INFO& info) const override;
    void DescribeOutputStream(MFT_OUTPUT_STREAM_INFO& info) const override;
    bool AcceptsInput() const override;
    HRESULT TakeInput(IMFSample* sample, std::unique_lock<std::mutex>& lock) override;
    HRESULT CheckOutputReady(MFT_OUTPUT_DATA_BUFFER const& out) const override;
    HRESULT WriteOutput(EncodedPacket const& packet, MFT_OUTPUT_DATA_BUFFER& out) override;
    void OutputAnswered() override;

    // One input picture: the sample's buffer, held (not copied) until it is
    // encoded, with the picture at m_stride luma stride.
    struct Frame {
        ComPtr<IMFMediaBuffer> buffer;
        int64_t time = 0;
        int64_t duration = 0;
    };
    struct Job {
        enum Kind { Encode, Drain } kind;
        Frame frame;
    };

    HRESULT ValidateOutputType(IMFMediaType* type) const;
    HRESULT ValidateInputType(IMFMediaType* type, PictureLayout& layout, int& stride) const;
    VideoEncoderSettings SettingsFromTypes() const;
    HRESULT EnsureEncoder();                 // caller holds the lock, worker idle
    HRESULT EncodeFrame(Frame const& frame, std::deque<EncodedPacket>& out);
    HRESULT DrainEncoder(std::deque<EncodedPacket>& out);
    HRESULT ReadFrame(IMFSample* sample, Frame& frame);
    void ResetEncoder();                     // drops the encoder; next frame opens a fresh one

    // Asynchronous form, all with the lock held.
    void WorkerLoop();
    // Grants the stall room, kStallGrace after the client began to wait.
    void PacerLoop();
    // A streaming client has nothing to answer and no drain to wait for:
    // only room in the queue would give it something to do.
    bool WaitsForRoom() const;
    // Raises each event the state calls for and no unanswered one announces.
    void UpdateEvents();
    void RaiseEvent(MediaEventType type, HRESULT status = S_OK);
    void DropQueuedWork();                   // frames, packets and a drain
    int QueuedFrames() const;                // Encode jobs in m_jobs

    VideoCodec const m_codec;
    bool const m_async;

    PictureLayout m_layout = PictureLayout::NV12;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    UINT32 m_rateNum = 0;
    UINT32 m_rateDen = 1;

    LibavVideoEncoder m_encoder;
    bool m_encoderSpent = false;  // drained: a fresh encoder is needed
    int64_t m_framesFed = 0;      // frames sent since the encoder was opened
    int64_t m_nextTime = 0;       // for samples without a time stamp

    // Asynchronous form.
    ComPtr<IMFMediaEventQueue> m_events;
    std::condition_variable m_wake;      // worker: a job or the stop request
    std::condition_variable m_idle;      // clients: the worker has finished its job
    std::deque<Job> m_jobs;              // frames in input order, then a drain
    bool m_busy = false;
    bool m_stop = false;
    bool m_started = false;              // START_OF_STREAM seen, no END_OF_STREAM since
    bool m_draining = false;             // DRAIN taken, METransformDrainComplete not raised yet
    bool m_drained = false;              // the drain has run; complete once its packets are taken
    bool m_inputRequested = false;       // a METransformNeedInput no ProcessInput has answered
    bool m_outputAnnounced = false;      // a METransformHaveOutput no ProcessOutput has answered
    std::thread m_worker;
    // Stall room: frames granted beyond kInputQueueDepth, and since when the
    // client has waited for room (as UpdateEvents last saw it).
    std::condition_variable m_pace;      // pacer: the client began to wait, or the stop request
    int m_stallRoom = 0;
    bool m_waitsForRoom = false;
    std::chrono::steady_clock::time_point m_waitingSince;
    std::thread m_pacer;
};

} // namespace MFStandIn::Transforms
