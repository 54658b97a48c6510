#pragma once
// Decoded streams for tests: hand out a fixed list of frames (the very frame
// objects, in order) and record every call. Members are public so a test can
// set the stream up and look at what happened.
#include <Core/RefCounted.h>
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamSubtitle.h>
#include <Processing/IStreamVideo.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Orvane::Proc::Testing {

template <class TInterface, class TFrame, class TFormat>
class FrameStream : public RefCounted<TInterface> {
public:
    static constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::min();

    struct SeekCall {
        std::int64_t time;
        IStream::SeekArgument argument;
    };

    FrameStream() = default;
    FrameStream(boost::intrusive_ptr<TFormat> format, std::vector<boost::intrusive_ptr<TFrame>> frames)
        : format(std::move(format)), frames(std::move(frames)) {}

    // Set-up.
    boost::intrusive_ptr<TFormat> format;
    std::vector<boost::intrusive_ptr<TFrame>> frames;
    std::int64_t duration = kUnknown;
    std::string visitorName = "FrameStream";
    Core::Property statistic{"Statistics"};
    // Called at the start of GetNextData; may throw to make it fail.
    std::function<void()> onNextData;

    // What happened.
    std::size_t next = 0;  // index of the frame GetNextData hands out next
    int nextDataCalls = 0;
    int stopCalls = 0;
    int closeCalls = 0;
    int auxiliaryCalls = 0;
    int acceptCalls = 0;
    std::vector<SeekCall> seeks;
    std::vector<Core::Property> initializeCalls;
    bool stopped = false;

    // IStream.
    void Initialize(Core::Property const& settings) override { initializeCalls.push_back(settings); }
    Core::Property GetProperty() const override { return Core::Property(visitorName); }
    std::int64_t GetDuration() const override { return duration; }
    // End time of the last frame handed out; INT64_MIN before the first and
    // for a frame without a timestamp or a duration.
    std::int64_t GetPosition() override {
        if (next == 0 || next > frames.size())
            return kUnknown;
        return EndOf(*frames[next - 1]);
    }
    boost::intrusive_ptr<IData> GetNextDataBase() override { return GetNextData(); }
    // Goes back to the first frame that ends after `time`; a frame whose end
    // is not known stops the search there (the first frame when none has times).
    void Seek(std::int64_t time, IStream::SeekArgument argument) override {
        seeks.push_back({time, argument});
        stopped = false;
        next = 0;
        while (next < frames.size() && EndOf(*frames[next]) != kUnknown && EndOf(*frames[next]) <= time)
            ++next;
    }
    void AuxiliaryCall() override { ++auxiliaryCalls; }
    bool AuxiliaryFlag() const override { return true; }
    Core::Property GetStatistic() const override { return statistic; }
    void Stop() override {
        ++stopCalls;
        stopped = true;
    }
    bool IsStopped() const override { return stopped; }
    void Close() override { ++closeCalls; }
    void Accept(IStreamVisitor& visitor) override {
        ++acceptCalls;
        visitor.Visit(visitorName, format.get(), nullptr);
    }

    // The stream interface.
    boost::intrusive_ptr<TFrame> GetNextData() override {
        ++nextDataCalls;
        if (onNextData)
            onNextData();
        if (next >= frames.size())
            return nullptr;
        return frames[next++];
    }
    boost::intrusive_ptr<TFormat const> GetFormatCodec() const override { return format; }

private:
    // Timestamp plus duration, INT64_MIN when either is unknown or the sum leaves the range.
    static std::int64_t EndOf(IData const& frame) {
        std::int64_t end = 0;
        if (frame.GetTimestamp() == kUnknown || frame.GetDuration() == kUnknown ||
            __builtin_add_overflow(frame.GetTimestamp(), frame.GetDuration(), &end))
            return kUnknown;
        return end;
    }
};

using FrameStreamAudio = FrameStream<IStreamAudio, IDataAudio, Conf::IFormatCodecAudio>;
using FrameStreamVideo = FrameStream<IStreamVideo, IDataVideo, Conf::IFormatCodecVideo>;
using FrameStreamSubtitle = FrameStream<IStreamSubtitle, IData, Conf::IFormatCodecSubtitle>;

} // namespace Orvane::Proc::Testing
