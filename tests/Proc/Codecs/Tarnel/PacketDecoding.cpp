/*
 * Splits Annex B packets into parameter sets and other units, and runs packets through a
 * libavcodec decoder while counting failures. The two entry points share no state: a caller can
 * pass the first half of a split as the decoder's extradata. The deleters release the libavcodec
 * objects on every return path.
 */
#include "PacketDecoding.h"

#include "Proc/CodecParsers/H26xBitstreamParser.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>
#include <memory>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {

namespace {

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Takes the unit's first header byte. For "h264" the type is the low five bits, so 0x67 gives 7
// (SPS); any other codec name is read as HEVC, where 0x40 gives 32 (VPS).
bool IsParameterSet(std::string const& codec, std::uint8_t first) {
    if (codec == "h264")
        return (first & 0x1F) == 7 || (first & 0x1F) == 8;
    int const type = (first >> 1) & 0x3F;
    return type >= 32 && type <= 34;
}

} // namespace

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
SplitParameterSets(std::string const& codec, std::vector<std::uint8_t> const& packet) {
    std::vector<CodecParsers::NALU> units;
    CodecParsers::FindAnnexBNalus(packet.data(), packet.size(), units);
    std::vector<std::uint8_t> sets, rest;
    for (auto const& unit : units) {
        std::vector<std::uint8_t>& to = IsParameterSet(codec, *unit.begin) ? sets : rest;
        to.insert(to.end(), {0, 0, 0, 1});
        to.insert(to.end(), unit.begin, unit.end);
    }
    return {sets, rest};
}

int DecodePackets(AVCodecID codecId, std::vector<boost::intrusive_ptr<IDataPacket>> const& packets,
                  std::vector<std::uint8_t> const& extradata, std::function<void(AVFrame const&)> const& onFrame) {
    AVCodec const* codec = avcodec_find_decoder(codecId);
    std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
    if (!extradata.empty()) {
        // Must come from libavutil's allocator, because avcodec_free_context frees it; the zeroed
        // padding is there for bitstream readers that read past the end.
        context->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, extradata.data(), extradata.size());
        context->extradata_size = static_cast<int>(extradata.size());
    }
    // Without this the decoder may conceal damage it detects, and the count would miss it.
    context->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return 1;
    int errors = 0;
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    auto receive = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
            // The frame is unreferenced right after the call, so the callback must copy whatever
            // it keeps.
            onFrame(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (auto const& p : packets) {
        av_packet_unref(packet.get());
        if (av_new_packet(packet.get(), p->GetSize()) < 0) {
            ++errors;
            continue;
        }
        std::memcpy(packet->data, p->GetAVPacket()->data, static_cast<std::size_t>(p->GetSize()));
        if (avcodec_send_packet(context.get(), packet.get()) < 0)
            ++errors;
        // Emptying the decoder after each packet leaves it ready to accept the next one.
        receive();
    }
    // A null packet starts draining, which releases the frames the decoder still holds back.
    avcodec_send_packet(context.get(), nullptr);
    receive();
    return errors;
}

} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
