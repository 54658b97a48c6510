/*
 * Regroups audio frames of any length into frames of the size the caller asks for. Push queues
 * copies of incoming frames; Pop joins or splits them into one new frame and returns null until
 * enough samples are held. Output times come from a start time plus the number of samples popped
 * since, not from the queued frames one by one. The first frame fixes the sample format until
 * Reset, and at the end of the input Pop with flush gives out the shorter rest.
 */
#include <Core/RefCounted.h>
#include <Processing/AlgorithmFactory.h>
#include <Processing/DataFactory.h>
#include <Processing/ImplNames.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>

namespace Orvane::Proc {

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

class FrameAccumulator final : public RefCounted<IFrameAccumulator> {
public:
    void Push(boost::intrusive_ptr<IDataAudio const> const& frame) override {
        if (!frame || frame->GetSampleCount() <= 0)
            return;
        Conf::SampleInfo const info = frame->GetSampleInfo();
        // m_hasInfo stays set when the queue runs empty, so a new format is accepted only after
        // Reset.
        if (m_held == 0 && m_frames.empty() && !m_hasInfo) {
            m_info = info;
            m_hasInfo = true;
        } else if (!(info == m_info)) {
            throw std::invalid_argument("FrameAccumulator: frame of another sample format, rate or layout");
        }
        // The first frame with a time sets the start, counted back over samples that came without
        // one: with 480 samples held at 48000 Hz, a frame at 50000 gives a start of 40000. Later
        // timestamps are not looked at. m_info must be set by now, as TimeOf uses its rate.
        if (m_timeFromNextFrame && frame->GetTimestamp() != kNone) {
            // Samples already held came before this frame.
            m_startTime = frame->GetTimestamp() - TimeOf(m_popped + m_held);
            m_timeFromNextFrame = false;
        }
        // A copy is queued, so the caller may go on changing its frame.
        m_frames.push_back(frame->Clone(0));
        m_held += frame->GetSampleCount();
    }

    boost::intrusive_ptr<IDataAudio> Pop(int samples, bool flush) override {
        if (samples <= 0)
            throw std::invalid_argument("FrameAccumulator: frame size must be positive");
        if (m_held == 0 || (m_held < samples && !flush))
            return nullptr;
        int const n = std::min(samples, m_held);
        // Made before anything leaves the queue, so that a failure here loses no samples.
        auto out = CreateDataAudio(m_info, n);
        bool const planar = m_info.IsPlanar();
        std::size_t const unit = static_cast<std::size_t>(m_info.GetBytesPerSample()) *
                                 static_cast<std::size_t>(planar ? 1 : m_info.GetChannels());
        int done = 0;
        while (done < n) {
            auto& front = m_frames.front();
            // Takes what the output still needs or what the front frame still has, whichever is
            // less. Popping 1024 from frames of 800 takes 800, then 224, and leaves m_offset at
            // 224.
            int const take = std::min(n - done, front->GetSampleCount() - m_offset);
            for (int p = 0; p < out->GetPlaneCount(); ++p)
                std::memcpy(out->GetPlane(p) + static_cast<std::size_t>(done) * unit,
                            front->GetPlane(p) + static_cast<std::size_t>(m_offset) * unit,
                            static_cast<std::size_t>(take) * unit);
            done += take;
            m_offset += take;
            if (m_offset == front->GetSampleCount()) {
                m_frames.pop_front();
                m_offset = 0;
            }
        }
        out->SetTimestamp(m_startTime + TimeOf(m_popped));
        // The difference of two rounded times keeps rounding errors from adding up: 1024-sample
        // frames at 48000 Hz last 21333, 21333 and 21334, which is exactly 64000 together.
        out->SetDuration(TimeOf(m_popped + n) - TimeOf(m_popped));
        m_popped += n;
        m_held -= n;
        return out;
    }

    int GetSampleCount() const override { return m_held; }

    // The given time counts until a frame with a timestamp arrives and replaces it; without one,
    // output starts at timeUs.
    void Reset(std::int64_t timeUs) override {
        m_frames.clear();
        m_offset = 0;
        m_held = 0;
        m_popped = 0;
        m_hasInfo = false;
        m_startTime = timeUs;
        m_timeFromNextFrame = true;
    }

private:
    // Microseconds of `samples` samples from the start.
    std::int64_t TimeOf(std::int64_t samples) const {
        // The rate is 0 before the first frame, which would otherwise divide by zero.
        return m_info.sampleRate > 0 ? samples * 1000000 / m_info.sampleRate : 0;
    }

    std::deque<boost::intrusive_ptr<IDataAudio>> m_frames;
    int m_offset = 0;          // samples of the front frame already popped
    int m_held = 0;
    std::int64_t m_popped = 0;  // samples popped since the time was set
    Conf::SampleInfo m_info;
    bool m_hasInfo = false;
    std::int64_t m_startTime = 0;
    bool m_timeFromNextFrame = true;
};

class AlgorithmFactoryImpl final : public RefCounted<IAlgorithmFactory> {
public:
    boost::intrusive_ptr<IFrameAccumulator> CreateFrameAccumulator(std::string const& implName) const override {
        if (implName != ImplNames::DEFAULT)
            return nullptr;
        return MakeRefCounted<FrameAccumulator>();
    }
};

} // namespace

boost::intrusive_ptr<IAlgorithmFactory> AlgorithmFactory::Create() { return MakeRefCounted<AlgorithmFactoryImpl>(); }

} // namespace Orvane::Proc
