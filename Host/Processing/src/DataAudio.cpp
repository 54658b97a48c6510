/*
 * Keeps one block of audio samples in zero-filled memory, with one vector per channel for planar
 * formats and a single interleaved vector otherwise. CreateDataAudio checks the count, format,
 * channels and rate before the constructor works out the plane size. After that the shape is
 * fixed; the times and the sample bytes can still be changed.
 */
#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace Orvane::Proc {

namespace {

// Marks a time that is not set, so that zero and ordinary negative times stay usable.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

class DataAudio final : public RefCounted<IDataAudio> {
public:
    DataAudio(Conf::SampleInfo const& info, int sampleCount) : m_info(info), m_sampleCount(sampleCount) {
        int const channels = info.GetChannels();
        int const bytes = info.GetBytesPerSample();
        bool const planar = info.IsPlanar();
        // Bytes in one plane: 1024 stereo samples of 16 bits take 1024 * 2 * 2 = 4096 bytes
        // interleaved, or 2048 in each of two planes when planar.
        std::size_t const planeSize = static_cast<std::size_t>(sampleCount) * static_cast<std::size_t>(bytes) *
                                      static_cast<std::size_t>(planar ? 1 : channels);
        // GetPlaneSize returns an int, so a larger plane is refused before any memory is
        // allocated.
        if (planeSize > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::invalid_argument("CreateDataAudio: frame too large");
        m_planes.assign(planar ? static_cast<std::size_t>(channels) : 1u, std::vector<std::uint8_t>(planeSize));
    }

    std::int64_t GetTimestamp() const override { return m_timestamp; }
    std::int64_t GetDuration() const override { return m_duration; }
    void SetTimestamp(std::int64_t t) override { m_timestamp = t; }
    void SetDuration(std::int64_t d) override { m_duration = d; }

    Conf::SampleInfo GetSampleInfo() const override { return m_info; }
    int GetSampleCount() const override { return m_sampleCount; }
    int GetChannels() const override { return m_info.GetChannels(); }
    int GetPlaneCount() const override { return static_cast<int>(m_planes.size()); }
    // One size serves for all planes, and front() exists because the factory refuses a format with
    // no channels.
    int GetPlaneSize() const override { return static_cast<int>(m_planes.front().size()); }
    std::uint8_t const* GetPlane(int plane) const override {
        return plane >= 0 && plane < GetPlaneCount() ? m_planes[static_cast<std::size_t>(plane)].data() : nullptr;
    }
    std::uint8_t* GetPlane(int plane) override {
        return plane >= 0 && plane < GetPlaneCount() ? m_planes[static_cast<std::size_t>(plane)].data() : nullptr;
    }
    // Copying the vectors gives the clone its own samples, along with the same times; the argument
    // has no effect.
    boost::intrusive_ptr<IDataAudio> Clone(int) const override { return MakeRefCounted<DataAudio>(*this); }

private:
    Conf::SampleInfo m_info;
    int m_sampleCount;
    std::int64_t m_timestamp = kNone;
    std::int64_t m_duration = kNone;
    std::vector<std::vector<std::uint8_t>> m_planes;
};

} // namespace

boost::intrusive_ptr<IDataAudio> CreateDataAudio(Conf::SampleInfo const& info, int sampleCount) {
    if (sampleCount <= 0)
        throw std::invalid_argument("CreateDataAudio: sample count must be positive");
    if (Conf::SampleFmtRecord::Find(info.sampleFormat).format == Conf::SAMPLE_FMT_NONE)
        throw std::invalid_argument("CreateDataAudio: unknown sample format");
    if (info.GetChannels() == 0)
        throw std::invalid_argument("CreateDataAudio: no channels");
    if (info.sampleRate <= 0)
        throw std::invalid_argument("CreateDataAudio: sample rate must be positive");
    return MakeRefCounted<DataAudio>(info, sampleCount);
}

} // namespace Orvane::Proc
