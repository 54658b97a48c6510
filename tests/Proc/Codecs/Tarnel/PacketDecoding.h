#pragma once
// Decoding of the encoders' packets with libavcodec, so that what they make
// is judged by a standard decoder.
#include <Processing/IDataPacket.h>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {

// Feeds every packet to libavcodec's decoder of `codecId` (configured with
// `extradata`, errors exploding), drains it, and hands every decoded frame to
// `onFrame`. Returns the count of failures: a decoder that does not open, or
// a packet it refuses.
int DecodePackets(AVCodecID codecId, std::vector<boost::intrusive_ptr<IDataPacket>> const& packets,
                  std::vector<std::uint8_t> const& extradata, std::function<void(AVFrame const&)> const& onFrame);

// The parameter-set units (SPS and PPS; VPS, SPS and PPS for "hevc") of an
// Annex B packet of `codec`, each behind 00 00 00 01; and the packet's other
// units, the same way.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
SplitParameterSets(std::string const& codec, std::vector<std::uint8_t> const& packet);

} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
