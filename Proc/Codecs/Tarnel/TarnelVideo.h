#pragma once
// EncoderVideo: the Media Foundation video encoder. On top of the transform
// driver's opening it refuses odd picture sizes, takes the CPU resource once,
// puts the encoder's colour space on the transform and both media types, sets
// the format's thread number, extracts the global header (the H.264/HEVC
// parameter sets) by encoding empty stub frames, and chooses the transform's
// input pixel format, which it also asks of the video data bridge.
//
// Global header: the parameter-set units of the first packet the stub frames
// give, each behind 00 00 00 01, in packet order (H.264 SPS and PPS; HEVC VPS,
// SPS and PPS). A synchronous transform is given one stub and drained, then
// released and created anew for the stream; an asynchronous one is given stub
// clones with rising times until a packet comes (at most 500), drained, and
// its stream reopened. HEVC stub encodes run on a thread of their own that is
// joined at once; what it throws is rethrown on the opening thread.
#include "Proc/Codecs/CodecBase/EncoderInternalVideo.h"
#include "Proc/Codecs/Tarnel/TarnelBase.h"

#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/SampleConverters.h>

#include <Conf/IFormatCodecVideo.h>
#include <Conf/PixelFormat.h>
#include <Core/ComputingResourceManager.h>
#include <Processing/IBlob.h>
#include <Processing/SettingsDataBridgeVideo.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {

class EncoderVideo : public EncoderInternalVideo, protected EncoderBase<WMF::MF2FF::Video2MFSample> {
public:
    using Driver = EncoderBase<WMF::MF2FF::Video2MFSample>;

    // `format` is the requested output format (the driver keeps it, the
    // interface part a clone); busyResource may be null. The sleeper paces
    // the event polling of asynchronous transforms.
    EncoderVideo(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format, WMF::MF2FF::EncoderInfo const& info,
                 std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
                 BusyResourcePtr const& busyResource, std::shared_ptr<IPollSleeper> sleeper = ThreadSleeper());
    ~EncoderVideo() override;

    // The interface's Encode (colour-space check, then EncodeImpl), not the driver's.
    using EncoderInternalVideo::Encode;

    bool SupportsAnalyzePass() override { return false; }
    SettingsDataBridgeVideo const& GetDataBridgeSettings() override { return m_dataBridgeSettings; }
    void Seek(std::int64_t, IStream::SeekArgument const&) override {}
    void Close() override {}
    std::string GetImplName() override;

protected:
    void OpenImpl() override;
    // Driver's Encode with the frame (null ends the stream), then at most one packet.
    boost::intrusive_ptr<IDataPacket> EncodeImpl(boost::intrusive_ptr<IDataVideo> const& frame) override;

    bool OpenCodec() override;
    bool PrepareInputType() override;

private:
    // Colour space on the transform's store and on both media types.
    void ApplyColorSpace();
    void ExtractGlobalHeader();
    // The payload of the first packet that stub frames give.
    boost::intrusive_ptr<IBlob> EncodeStubSynchronous(boost::intrusive_ptr<IDataVideo> const& stub);
    boost::intrusive_ptr<IBlob> EncodeStubAsynchronous(boost::intrusive_ptr<IDataVideo> const& stub);
    // Encode with a stub frame, on its own thread for HEVC.
    void EncodeStub(boost::intrusive_ptr<IDataVideo> const& stub);
    // Pops and drops every ready packet.
    void DropReadyPackets();

    PixFmt m_pixelFormat = PIX_FMT_NONE;
    bool m_takeCpuResource = true;
    SettingsDataBridgeVideo m_dataBridgeSettings;
};

// Microseconds of one stub frame at `frameRate`: denominator x 1000000 /
// numerator, truncated toward zero. A rate whose terms are not both positive,
// or one so slow that the period leaves the int64 range, gives 40000.
std::int64_t StubFrameDuration(boost::rational<std::int64_t> const& frameRate);

} // namespace Orvane::Proc::Codec::MediaFoundation
