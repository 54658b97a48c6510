/*
 * Opens a Media Foundation video transform and passes frames through it, with at most one packet
 * returned per frame. Opening runs from OpenImpl through OpenCodec into the driver's own
 * OpenCodec, then adds the colour space, thread number, global header and pixel format.
 * PrepareInputType picks m_pixelFormat, which OpenCodec writes to the format at its end, so the
 * choice must have been made by then. The global header comes from encoding stub frames on the
 * real transform; afterwards the transform is replaced or its stream reopened, and leftover stub
 * packets are dropped so that none reaches the caller as stream output.
 */
#include "Proc/Codecs/Tarnel/TarnelVideo.h"

#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <MediaFoundation/MF2FF.h>

#include <Conf/DataHelper.h>
#include <FFmpeg/PixelFormat.h>
#include <Processing/BlobFF.h>
#include <Processing/ImplNames.h>

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <glog/logging.h>

#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace Orvane::Proc::Codec::MediaFoundation {

namespace {

// Stub frames fed to an asynchronous transform before its first packet is
// given up on. The reorder buffer releases a packet only once it holds 33.
constexpr int kMaxStubFrames = 500;

// Stub frame duration when the frame rate gives none.
constexpr std::int64_t kDefaultStubDurationUs = 40'000;

// The parameter-set units of an Annex B payload, each behind a four-byte start
// code, in payload order. Empty for codecs other than H.264 and HEVC.
std::vector<std::uint8_t> BuildGlobalHeader(std::string const& codecId, std::uint8_t const* data, std::size_t size) {
    bool const h264 = codecId == Conf::IFormatCodecVideo::CODEC_ID_H264;
    bool const hevc = codecId == Conf::IFormatCodecVideo::CODEC_ID_H265;
    std::vector<std::uint8_t> header;
    if ((!h264 && !hevc) || data == nullptr || size == 0)
        return header;
    std::vector<CodecParsers::NALU> units;
    CodecParsers::FindAnnexBNalus(data, size, units);
    for (CodecParsers::NALU const& unit : units) {
        namespace H264 = CodecParsers::H264::NalType;
        namespace HEVC = CodecParsers::HEVC::NalType;
        int const type = h264 ? CodecParsers::H264::NalUnitType(unit) : CodecParsers::HEVC::NalUnitType(unit);
        // Units of other types are skipped: an H.264 payload of SPS, PPS, SEI and IDR slice yields
        // start code, SPS, start code, PPS.
        bool const keep = h264 ? (type == H264::Sps || type == H264::Pps)
                               : (type == HEVC::Vps || type == HEVC::Sps || type == HEVC::Pps);
        if (!keep)
            continue;
        header.insert(header.end(), {0x00, 0x00, 0x00, 0x01});
        header.insert(header.end(), unit.begin, unit.end);
    }
    return header;
}

} // namespace

// The default stands in where the rate would make the period infinite, NaN
// or too large for int64, all of which would be undefined to convert.
std::int64_t StubFrameDuration(boost::rational<std::int64_t> const& frameRate) {
    if (frameRate.numerator() <= 0 || frameRate.denominator() <= 0)
        return kDefaultStubDurationUs;
    // Computed in double, because denominator x 1000000 could overflow int64. A rate of 30000/1001
    // gives 33366.67, returned as 33366; 25/1 gives 40000.
    double const duration =
        static_cast<double>(frameRate.denominator()) * 1000000.0 / static_cast<double>(frameRate.numerator());
    // Written as a negated "less than" so that NaN, which fails every comparison, also takes the
    // default. The limit lies just below 2^63, about 9.223e18.
    if (!(duration < 9.2e18))
        return kDefaultStubDurationUs;
    return static_cast<std::int64_t>(duration);
}

EncoderVideo::EncoderVideo(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format,
                           WMF::MF2FF::EncoderInfo const& info,
                           std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
                           BusyResourcePtr const& busyResource, std::shared_ptr<IPollSleeper> sleeper)
    : EncoderInternalVideo(format, resourceManager, busyResource), Driver(format, info, std::move(sleeper)) {}

EncoderVideo::~EncoderVideo() = default;

std::string EncoderVideo::GetImplName() { return ImplNames::MEDIA_FOUNDATION; }

void EncoderVideo::OpenImpl() { OpenCodec(); }

boost::intrusive_ptr<IDataPacket> EncoderVideo::EncodeImpl(boost::intrusive_ptr<IDataVideo> const& frame) {
    Driver::Encode(frame);
    // Takes a single packet; further ready ones stay queued for later calls. Null means that none
    // is ready.
    return PopPacket();
}

bool EncoderVideo::OpenCodec() {
    Conf::FrameInfo const frameInfo = m_format->GetFrameInfo();
    // Checked before any resource is locked or the transform is touched. A 1921x1080 format is
    // refused here, since 1921 % 2 is 1.
    if (frameInfo.width % 2 != 0 || frameInfo.height % 2 != 0)
        ThrowWithCallStack(EncoderException, "Odd resolution is not supported.");

    // The flag is cleared after the lock succeeds, so opening again does not lock twice, while an
    // exception from LockResources leaves the request to be made next time.
    if (m_takeCpuResource) {
        auto const [flag, amount] = GetCPURequest();
        LockResources(Core::Request{Core::IComputingResource::CPU, amount, flag});
        m_takeCpuResource = false;
    }

    if (!Driver::OpenCodec())
        return false;
    ApplyColorSpace();

    // Depends on the CPU lock above: the thread number is the amount actually locked.
    m_format->SetThreadNumber(static_cast<std::uint32_t>(GetLockedCPUResources()));

    if (Conf::CodecHasGlobalHeader(m_format->GetCodecID()))
        ExtractGlobalHeader();

    // FinalizeFormat comes last, when the thread number, any private data and the pixel format are
    // all on the format.
    m_format->SetPixelFormat(m_pixelFormat);
    m_formatHelper->FinalizeFormat(m_format);
    return true;
}

void EncoderVideo::ApplyColorSpace() {
    Microsoft::WRL::ComPtr<IMFAttributes> store;
    // A transform need not have an attribute store, so a failure here is no error; the two media
    // types still get the colour space.
    if (SUCCEEDED(m_transform->GetAttributes(store.GetAddressOf())) && store)
        WMF::MFAttributes(store.Get(), true).SetColorSpace(m_colorSpace);
    m_inputType.SetColorSpace(m_colorSpace);
    m_outputType.SetColorSpace(m_colorSpace);
}

bool EncoderVideo::PrepareInputType() {
    // The first type with a known pixel format is the only candidate.
    WMF::MFMediaType candidate;
    PixFmt candidateFormat = PIX_FMT_NONE;
    // The index advances only past types without a known pixel format. The loop ends at the first
    // usable type or at a failing answer, which includes the end of the list.
    for (DWORD index = 0;;) {
        IMFMediaType* offered = nullptr;
        HRESULT const hr = m_transform->GetInputAvailableType(0, index, &offered);
        WMF::MFMediaType type(offered);  // takes over the reference, whatever the answer
        // An asynchronous transform refuses calls until its client sets the unlock attribute.
        // Testing m_isAsync allows one unlock: a second "locked" answer falls through to the
        // failure check below instead of looping forever.
        if (hr == MF_E_TRANSFORM_ASYNC_LOCKED && !m_isAsync) {
            Microsoft::WRL::ComPtr<IMFAttributes> store;
            if (FAILED(m_transform->GetAttributes(store.GetAddressOf())) || !store ||
                FAILED(store->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1)))
                ThrowWithCallStack(FilterException, "Failed to init async transformer.");
            m_isAsync = true;
            continue;  // the same index again
        }
        if (FAILED(hr))
            break;
        type.FillAttributes(m_format);
        PixFmt const pixelFormat = WMF::MF2FF::FindPixelFormat(type.GetGUID(MF_MT_SUBTYPE, GUID_NULL), false);
        if (pixelFormat == PIX_FMT_NONE) {
            ++index;
            continue;
        }
        // Rounds up to an even number: 1919 becomes 1920, and 1920 stays 1920 because 1921 & ~1
        // clears the low bit. The stride is that of plane 0 at this width.
        std::uint32_t const evenWidth = (m_format->GetWidth() + 1u) & ~1u;
        type.SetInt(MF_MT_DEFAULT_STRIDE,
                    static_cast<std::uint32_t>(FFmpeg::GetLineSize(pixelFormat, static_cast<int>(evenWidth), 0)));
        candidate = type;
        candidateFormat = pixelFormat;
        break;
    }
    if (candidateFormat == PIX_FMT_NONE)
        return false;

    int loss = 0;
    // With a single candidate in the list, the result is that format or none. The loss value is
    // required by the call and not used.
    m_pixelFormat = FFmpeg::FindBestPixelFormatOfList({candidateFormat}, m_format->GetPixelFormat(), true, &loss);
    if (m_pixelFormat == PIX_FMT_NONE)
        ThrowWithCallStack(FilterException, "Transform isn't possible");
    m_inputType = candidate;
    m_dataBridgeSettings.AllowFF(SettingsPixelFormatConverter(m_pixelFormat, true));
    return true;
}

void EncoderVideo::ExtractGlobalHeader() {
    // Read afresh: any failure counts as synchronous.
    bool async = false;
    {
        // The inner scope releases the store before the stub encode, whose synchronous path lets
        // go of the transform.
        Microsoft::WRL::ComPtr<IMFAttributes> store;
        UINT32 value = 0;
        if (SUCCEEDED(m_transform->GetAttributes(store.GetAddressOf())) && store &&
            SUCCEEDED(store->GetUINT32(MF_TRANSFORM_ASYNC, &value)))
            async = value != 0;
    }

    boost::intrusive_ptr<IDataVideo> const stub = m_sampleConverter->CreateEmptyFrame(m_colorSpace);
    boost::intrusive_ptr<IBlob> const payload = async ? EncodeStubAsynchronous(stub) : EncodeStubSynchronous(stub);

    std::string const codecId = m_format->GetCodecID();
    if (codecId != Conf::IFormatCodecVideo::CODEC_ID_H264 && codecId != Conf::IFormatCodecVideo::CODEC_ID_H265) {
        LOG(WARNING) << "Extracting global header for " << codecId << " is not implemented yet!";
        return;
    }
    // A null payload and one without parameter sets both give an empty header, and so end in the
    // same exception.
    std::vector<std::uint8_t> const header =
        payload ? BuildGlobalHeader(codecId, payload->GetData(), payload->GetSize()) : std::vector<std::uint8_t>();
    // A format that claims a global header must carry one.
    if (header.empty())
        ThrowWithCallStack(EncoderException, "Failed to extract AVC stub data.");
    m_format->SetPrivateData(BlobFF::Create(header.data(), header.size()));
}

boost::intrusive_ptr<IBlob> EncoderVideo::EncodeStubSynchronous(boost::intrusive_ptr<IDataVideo> const& stub) {
    EncodeStub(stub);
    // The transform may hold the single stub back, so it is drained before a packet is asked for.
    Driver::Encode(nullptr);
    boost::intrusive_ptr<IDataPacket> const packet = PopPacket();
    if (!packet)
        ThrowWithCallStack(EncoderException, "Failed to extract AVC stub data.");
    // The blob is held by its own reference, so it outlives the packet, the closed stream and the
    // released transform.
    boost::intrusive_ptr<IBlob> payload = packet->GetBlob();
    CloseStream();
    DropReadyPackets();

    // The stream is encoded by a new transform, which gets the colour space too.
    m_transform = nullptr;
    // The qualified call skips the override, which would extract the global header again and
    // recurse.
    Driver::OpenCodec();
    ApplyColorSpace();
    return payload;
}

boost::intrusive_ptr<IBlob> EncoderVideo::EncodeStubAsynchronous(boost::intrusive_ptr<IDataVideo> const& stub) {
    std::int64_t const duration = StubFrameDuration(m_format->GetFrameRate());
    Conf::FrameInfo const info = stub->GetFrameInfo();
    std::uint32_t const black = 0;
    stub->Fill(info.height, 0, info.width, 0, &black);
    stub->SetDuration(duration);

    boost::intrusive_ptr<IDataPacket> packet;
    std::int64_t time = 0;
    for (int tries = 0; tries < kMaxStubFrames && !packet; ++tries) {
        // A fresh clone per try lets a frame the transform may still hold keep its timestamp. At
        // 25 fps the times run 0, 40000, 80000 and so on, up to 19960000 for the 500th.
        boost::intrusive_ptr<IDataVideo> const clone = stub->Clone(0);
        clone->SetTimestamp(time);
        time += duration;
        EncodeStub(clone);
        packet = PopPacket();
    }

    // Whatever only the drain gives is not used.
    Driver::Encode(nullptr);
    CloseStream();
    DropReadyPackets();
    // Tested after the clean-up, so the stream is closed and the queue emptied even when no packet
    // came.
    if (!packet)
        ThrowWithCallStack(EncoderException, "Failed to extract AVC stub data.");
    boost::intrusive_ptr<IBlob> payload = packet->GetBlob();
    // The same transform goes on, so unlike in the synchronous case the colour space is not
    // applied again.
    OpenStream();
    return payload;
}

void EncoderVideo::EncodeStub(boost::intrusive_ptr<IDataVideo> const& stub) {
    if (m_format->GetCodecID() != Conf::IFormatCodecVideo::CODEC_ID_H265) {
        Driver::Encode(stub);
        return;
    }
    // The opening thread waits at once, so the encoder is never used by two
    // threads together.
    std::exception_ptr error;
    // An exception leaving a thread's function would terminate the process, so it is carried out
    // through `error`. The join must precede reading `error` and the end of the scope, as the
    // lambda captures locals by reference.
    std::thread worker([&] {
        try {
            Driver::Encode(stub);
        } catch (...) {
            error = std::current_exception();
        }
    });
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

void EncoderVideo::DropReadyPackets() {
    // PopPacket returning null ends the loop. Both callers close the stream first.
    while (PopPacket()) {
    }
}

} // namespace Orvane::Proc::Codec::MediaFoundation
