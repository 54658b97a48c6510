#pragma once
// Converting one encoded packet from the NAL unit layout of its source stream
// to that of a destination stream, optionally through a NAL unit modifier.
// Annex B output puts the destination header's units before key frames that
// carry no parameter sets (after a leading access unit delimiter). A packet
// that needs no change comes back as the same object.
#include "Proc/CodecParsers/H26xParsers.h"

#include <Processing/IDataPacket.h>

#include <boost/intrusive_ptr.hpp>

#include <memory>

namespace Orvane::Proc::CodecParsers {

using PacketPtr = boost::intrusive_ptr<Orvane::Proc::IDataPacket>;

// The destination must be a header parser when it is Annex B.
PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet, H264Parser const& source,
                                                     H264Parser const& destination, NaluModifier const& modifier);
PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet,
                                                     std::shared_ptr<H264Parser> const& source,
                                                     std::shared_ptr<H264Parser> const& destination,
                                                     NaluModifier const& modifier);
PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet, HEVCParser const& source,
                                                     HEVCParser const& destination, NaluModifier const& modifier);
PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet,
                                                     std::shared_ptr<HEVCParser> const& source,
                                                     std::shared_ptr<HEVCParser> const& destination,
                                                     NaluModifier const& modifier);

} // namespace Orvane::Proc::CodecParsers
