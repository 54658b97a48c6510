/*
 * Implements the fixtures the driver tests share: a log recorder, an exception reader and an
 * encoder harness over a scripted transform. A test builds a Harness, opens it, sends frames by
 * their times and pops the packets, then compares times or bytes. Opening comes before encoding,
 * since it also swaps in the scripted helper. The log recorder changes glog's global verbosity for
 * as long as it lives.
 */
#include "TarnelTestSupport.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"

#include <MediaFoundation/MFException.h>

#include <Processing/DataFactory.h>
#include <Processing/Testing/Frames.h>

#include <mfapi.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

namespace Orvane::Proc::Codec::MediaFoundation::Testing {

// The old verbosity is saved in the initializer list, before the body overwrites the global flag.
// Nested captures must end in reverse order, or the wrong value is restored.
LogCapture::LogCapture(int verbosity) : m_previousVerbosity(FLAGS_v) {
    FLAGS_v = verbosity;
    google::AddLogSink(this);
}

LogCapture::~LogCapture() {
    google::RemoveLogSink(this);
    FLAGS_v = m_previousVerbosity;
}

void LogCapture::send(google::LogSeverity severity, char const*, char const*, int, google::LogMessageTime const&,
                      char const* message, size_t messageLen) {
    // Any thread that logs may call this, hence the lock. The length glog passes leaves out the
    // trailing newline, so stored lines have none.
    std::lock_guard lock(m_mutex);
    m_lines.push_back({severity, std::string(message, messageLen)});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    // Returns a copy made under the lock, so callers can walk the lines while other threads go on
    // logging.
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> texts;
    for (auto const& line : Lines())
        texts.push_back(line.text);
    return texts;
}

// Compares whole lines: a text that is only part of a logged line is not found.
bool LogCapture::Contains(std::string const& text) const {
    auto const texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

namespace {

// Copies the details attached to the exception. A detail that is absent leaves its field at the
// default, so a test can tell a missing HRESULT from one that is zero.
void Read(boost::exception const& e, Thrown& out) {
    if (auto const* d = boost::get_error_info<DescriptionInfo>(e))
        out.description = *d;
    if (auto const* h = boost::get_error_info<WMF::HResultInfo>(e))
        out.hresult = *h;
    if (auto const* c = boost::get_error_info<TranscodingErrorCodeInfo>(e))
        out.transcodingError = static_cast<int>(*c);
    if (auto const* f = boost::get_error_info<boost::throw_function>(e))
        out.function = *f;
    out.hasCallStack = boost::get_error_info<CallStackInfo>(e) != nullptr;
}

} // namespace

// Handlers are tried in order, so the two named types must stand before boost::exception, their
// base, which would otherwise catch them as "other". If nothing is thrown the test fails and type
// stays empty; something that is neither a boost nor a std exception passes through to the caller.
Thrown CatchThrown(std::function<void()> const& body) {
    Thrown out;
    try {
        body();
        ADD_FAILURE() << "nothing was thrown";
    } catch (EncoderException const& e) {
        out.type = "EncoderException";
        Read(e, out);
    } catch (WMF::CodecException const& e) {
        out.type = "CodecException";
        Read(e, out);
    } catch (boost::exception const& e) {
        out.type = "other";
        Read(e, out);
    } catch (std::exception const& e) {
        out.type = std::string("other: ") + e.what();
    }
    return out;
}

bool TestVideoEncoder::PrepareInputType() {
    // The call count is the index into the scripted results. With {false} the first call fails and
    // the second, past the end, succeeds.
    bool const result = prepareInputCalls < static_cast<int>(prepareInputResults.size())
                            ? prepareInputResults[static_cast<std::size_t>(prepareInputCalls)]
                            : true;
    ++prepareInputCalls;
    // Set even when the scripted result is false, whereas the input type below is set only on
    // success.
    if (markAsync)
        m_isAsync = true;
    if (result)
        m_inputType = NV12InputType();
    return result;
}

WMF::MFMediaType NV12InputType() {
    auto const type = MFScripted::VideoType(MFVideoFormat_NV12, kWidth, kHeight, 25, 1);
    return WMF::MFMediaType(type.Get(), true);
}

boost::intrusive_ptr<Conf::IFormatCodecVideo> TestVideoFormat(boost::rational<std::int64_t> frameRate) {
    return Proc::Testing::MakeVideoFormat("h264", kWidth, kHeight, PIX_FMT_NV12, Conf::ColorSpaceBT709, frameRate);
}

MFScripted::RegistrationInfo H264Registration() {
    MFScripted::RegistrationInfo info;
    info.outputTypes = {{MFMediaType_Video, MFVideoFormat_H264}};
    return info;
}

WMF::MF2FF::EncoderInfo InfoOf(MFScripted::Registration const& registration, bool async, bool withClassId) {
    return WMF::MF2FF::EncoderInfo(Orvane::MediaType::Video, "h264", "Scripted transform",
                                   withClassId ? registration.Clsid() : GUID_NULL, MFVideoFormat_H264,
                                   async ? WMF::MF2FF::EncoderInfo::FLAG_ASYNC : std::uint8_t{0});
}

boost::intrusive_ptr<IDataVideo> TestFrame(std::int64_t timestampUs, std::int64_t durationUs) {
    auto frame = CreateDataVideo(Conf::FrameInfo{kWidth, kHeight, PIX_FMT_NV12}, Conf::ColorSpaceBT709);
    frame->SetTimestamp(timestampUs);
    frame->SetDuration(durationUs);
    return frame;
}

// Members are built in declaration order: the registration must exist before InfoOf reads it, and
// the sleeper before the encoder receives it. Setting markAsync in the body is early enough, as it
// is read only in PrepareInputType.
Harness::Harness(MFScripted::Script script, bool async, boost::intrusive_ptr<Conf::IFormatCodecVideo> format)
    : registration(std::move(script), H264Registration()), encoder(format, InfoOf(registration, async), sleeper) {
    encoder.markAsync = async;
}

void Harness::Open(bool keepRealHelper) {
    // A failed ASSERT returns from Open only, so the calling test goes on, with helper still null.
    ASSERT_TRUE(encoder.OpenCodec());
    if (!keepRealHelper) {
        // The swap comes after OpenCodec, so opening runs against the real helper and calls made
        // during it are not recorded.
        helper = MakeRefCounted<ScriptedFormatHelper>(encoder.m_formatHelper);
        encoder.m_formatHelper = helper;
    }
}

// Sends no end of stream and pops nothing; a test that wants the transform drained must call
// Encode(nullptr) itself.
void Harness::EncodeTimes(std::vector<std::int64_t> const& timesUs) {
    for (std::int64_t t : timesUs)
        encoder.Encode(TestFrame(t));
}

std::vector<boost::intrusive_ptr<IDataPacket>> Harness::PopAll() {
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    while (auto packet = encoder.PopPacket())
        packets.push_back(packet);
    return packets;
}

std::vector<std::int64_t> TimesOf(std::vector<boost::intrusive_ptr<IDataPacket>> const& packets) {
    std::vector<std::int64_t> times;
    for (auto const& p : packets)
        times.push_back(p->GetTimestamp());
    return times;
}

std::vector<std::uint8_t> BytesOf(boost::intrusive_ptr<IDataPacket> const& packet) {
    // Copies the payload, so the bytes stay valid after the packet is released.
    auto const* av = packet->GetAVPacket();
    return std::vector<std::uint8_t>(av->data, av->data + av->size);
}

} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
