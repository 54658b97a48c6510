#pragma once
// H.264 (libx264) and HEVC (libx265) encoding over libavcodec, independent of
// any media framework: open with settings, send frames, receive packets,
// drain, flush. Errors come back as libav error codes (negative), never as
// exceptions or crashes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace MFStandIn::Transforms {

enum class VideoCodec { H264, HEVC };

// Raw picture layouts the encoders take. YV12 is I420 with the chroma planes
// swapped; it is handed to libavcodec as yuv420p with the plane pointers swapped.
enum class PictureLayout { NV12, I420, YV12 };

// How the pictures are meant to be shown, written into the stream's VUI:
// ITU-T H.273 code points (2: unspecified), the sample range and the sample
// aspect ratio (0:0, or any part 0: unspecified).
enum class SampleRange { Unspecified, Limited, Full };

struct VideoSignal {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    SampleRange range = SampleRange::Unspecified;
    int sarNum = 0;
    int sarDen = 0;
};

struct VideoEncoderSettings {
    VideoCodec codec = VideoCodec::H264;
    PictureLayout layout = PictureLayout::NV12;
    int width = 0;
    int height = 0;
    int frameRateNum = 30;
    int frameRateDen = 1;
    int64_t bitrate = 2000000;   // bits per second
    int keyFrameInterval = 0;    // 0: the codec's default
    int h264Profile = 0;         // 0: default, else 66 / 77 / 100 (profile_idc)
    int threads = 0;             // 0: automatic
    std::string preset = "veryfast";
    VideoSignal signal;
};

// One picture in memory: plane pointers and strides as the layout needs them
// (NV12: 2 planes, I420/YV12: 3 planes in their memory order).
struct PictureView {
    uint8_t const* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

// Computes the plane pointers of a picture stored contiguously with the given
// luma stride (chroma planes follow the luma plane, as the platform lays out
// NV12, I420 and YV12 buffers). Returns false when the buffer is too small.
bool MakePictureView(PictureLayout layout, int width, int height, int stride,
                     uint8_t const* data, size_t size, PictureView& view);

// Bytes of a contiguous picture of that layout with the given luma stride.
size_t PictureBufferSize(PictureLayout layout, int width, int height, int stride);

struct EncodedPacket {
    std::vector<uint8_t> data;   // Annex B, every start code 4 bytes long
    int64_t time = 0;            // as given with the frame
    int64_t duration = 0;        // as given with the frame
    bool key = false;
};

// Rewrites an Annex B byte stream so that every NAL unit stands behind a
// 4-byte start code; trailing zero bytes between units are dropped.
void NormalizeAnnexB(uint8_t const* data, size_t size, std::vector<uint8_t>& out);

class LibavVideoEncoder {
public:
    LibavVideoEncoder() = default;
    ~LibavVideoEncoder();
    LibavVideoEncoder(LibavVideoEncoder const&) = delete;
    LibavVideoEncoder& operator=(LibavVideoEncoder const&) = delete;

    // Opens a fresh encoder (closing any previous one). No B-frames, no
    // look-ahead, one packet per frame in input order, parameter sets in band;
    // x264 has no delay, x265 holds a few frames for its frame threads.
    int Open(VideoEncoderSettings const& settings);
    void Close();
    bool IsOpen() const { return m_ctx != nullptr; }
    bool IsDraining() const { return m_draining; }
    VideoEncoderSettings const& Settings() const { return m_settings; }

    // Encodes one picture; time and duration travel with it to its packet.
    int SendFrame(PictureView const& picture, int64_t time, int64_t duration);
    // Signals the end of the stream: the delayed frames come out.
    int Drain();
    // 0 with a packet, AVERROR(EAGAIN) when the encoder needs a frame,
    // AVERROR_EOF when a drain has given everything.
    int ReceivePacket(EncodedPacket& packet);

    // Largest packet a frame of this size can produce (a raw picture's worth
    // plus headroom), for output buffer sizing.
    static size_t MaxPacketSize(int width, int height);

private:
    struct Times {
        int64_t time;
        int64_t duration;
    };

    VideoEncoderSettings m_settings;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_nextPts = 0;
    bool m_draining = false;
    std::map<int64_t, Times> m_times;
};

// Text of a libav error code, for logs and test messages.
std::string AvErrorText(int err);

} // namespace MFStandIn::Transforms
