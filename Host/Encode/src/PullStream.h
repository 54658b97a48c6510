/*
 * Adapts a producing function to the stream interfaces the encoders pull from, keeping only the
 * position and the stop flag as state of its own. GetNextData is the one path to the function:
 * GetNextDataBase goes through it too, so both calls advance the same sequence. A null frame means
 * the end, and the function must keep returning null after it, since nothing here remembers that.
 */
#pragma once
// A decoded stream that hands out what a function produces, for the command's
// sources. Not seekable: an encode reads it once from the start.
#include <Core/RefCounted.h>
#include <Processing/IStreamVisitor.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace Orvane::Encode {

template <class TInterface, class TFrame, class TFormat>
class PullStream final : public RefCounted<TInterface> {
public:
    using Next = std::function<boost::intrusive_ptr<TFrame>()>;

    PullStream(std::string name, boost::intrusive_ptr<TFormat> format, std::int64_t durationUs, Next next)
        : m_name(std::move(name)), m_format(std::move(format)), m_duration(durationUs), m_next(std::move(next)) {}

    void Initialize(Core::Property const&) override {}
    Core::Property GetProperty() const override { return Core::Property(m_name); }
    std::int64_t GetDuration() const override { return m_duration; }
    std::int64_t GetPosition() override { return m_position; }
    boost::intrusive_ptr<Proc::IData> GetNextDataBase() override { return GetNextData(); }
    void Seek(std::int64_t, Proc::IStream::SeekArgument) override {
        throw std::logic_error(m_name + " cannot seek");
    }
    void AuxiliaryCall() override {}
    bool AuxiliaryFlag() const override { return false; }
    Core::Property GetStatistic() const override { return Core::Property("Statistics"); }
    // Takes effect at the next GetNextData, which then returns null as at the end; there is no way
    // back.
    void Stop() override { m_stopped = true; }
    bool IsStopped() const override { return m_stopped; }
    void Close() override {}
    void Accept(Proc::IStreamVisitor& visitor) override { visitor.Visit(m_name, m_format.get(), nullptr); }

    boost::intrusive_ptr<TFrame> GetNextData() override {
        if (m_stopped)
            return nullptr;
        boost::intrusive_ptr<TFrame> frame = m_next();
        // The position is the end of the last frame: a start of 33333 with a duration of 33333
        // gives 66666. A frame without a time or duration leaves it where it was.
        if (frame && frame->GetTimestamp() != kNone && frame->GetDuration() != kNone)
            m_position = frame->GetTimestamp() + frame->GetDuration();
        return frame;
    }
    boost::intrusive_ptr<TFormat const> GetFormatCodec() const override { return m_format; }

private:
    // The value for an unknown time; the position holds it until a timed frame has passed.
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

    std::string m_name;
    boost::intrusive_ptr<TFormat> m_format;
    std::int64_t m_duration;
    Next m_next;
    std::int64_t m_position = kNone;
    bool m_stopped = false;
};

} // namespace Orvane::Encode
