/*
 * Checks the C++ wrappers around Media Foundation's start-up, attribute stores and media types.
 * Most tests write values through a wrapper and read them back, or print them and search the text.
 * MFStandIn supplies the start-up counter, a way to force a start-up result, and base classes for
 * stores that misbehave on purpose. The start-up result is shared by the whole process, so the
 * test that changes it must put it back.
 */
#include <MediaFoundation/MFAttributes.h>
#include <MediaFoundation/MFException.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/MFStartuper.h>

#include <Conf/FormatFactory.h>

#include <MFStandIn.h>

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace MF = Orvane::Proc::MediaFoundation;
namespace Conf = Orvane::Conf;
using ::testing::HasSubstr;

namespace {

MF::MFMediaType NewType() { return MF::MFMediaType::Create(); }

std::string Print(MF::MFAttributes const& a) {
    std::ostringstream out;
    out << a;
    return out.str();
}

} // namespace

TEST(MFStartuperTest, StartsAndStopsMediaFoundationInPairs) {
    // Counts are compared with this baseline, so start-ups already held elsewhere in the process
    // do not matter.
    LONG const before = MFStandIn::StartupCount();
    {
        MF::MFStartuper outer;
        ASSERT_TRUE(outer.Check());
        {
            MF::MFStartuper inner;
            EXPECT_TRUE(inner.Check());
            EXPECT_EQ(MFStandIn::StartupCount(), before + 2);
        }
        EXPECT_EQ(MFStandIn::StartupCount(), before + 1);
    }
    EXPECT_EQ(MFStandIn::StartupCount(), before);
}

TEST(MFStartuperTest, FailedStartUpIsReportedAndNotUndone) {
    LONG const before = MFStandIn::StartupCount();
    // Has to be constructed before the forced failure below, or it would fail too and there would
    // be no start-up left to protect.
    MF::MFStartuper running;
    MFStandIn::SetStartupResult(E_FAIL);
    {
        // Destroyed at the end of this block while its start-up had failed. A shutdown from its
        // destructor would bring the count down to the baseline and fail the last check.
        MF::MFStartuper failed;
        EXPECT_FALSE(failed.Check());
        EXPECT_EQ(failed.GetResult(), E_FAIL);
    }
    // Restores the shared result, without which later start-ups in this process would fail as
    // well.
    MFStandIn::SetStartupResult(S_OK);
    // The failed guard shut nothing down: the running one's start-up stands.
    EXPECT_EQ(MFStandIn::StartupCount(), before + 1);
}

TEST(MFAttributesTest, GettersWithoutDefaultThrowWithTheResultCode) {
    MF::MFMediaType type = NewType();
    type.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 2);
    type.SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);

    EXPECT_EQ(type.GetInt(MF_MT_AUDIO_NUM_CHANNELS), 2u);
    // A missing key returns the given default, whereas the overload without a default throws, as
    // checked below.
    EXPECT_EQ(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 7u), 7u);
    EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_SUBTYPE), MFAudioFormat_PCM));
    // A key of another type is missing for the typed getter.
    EXPECT_EQ(type.GetInt(MF_MT_SUBTYPE, 5u), 5u);

    // Caught by hand rather than with EXPECT_THROW, because the details attached to the exception
    // are checked: the failing HRESULT and a description that names the key.
    try {
        type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND);
        FAIL() << "no exception";
    } catch (MF::CodecException const& e) {
        long const* hr = boost::get_error_info<MF::HResultInfo>(e);
        ASSERT_NE(hr, nullptr);
        EXPECT_TRUE(FAILED(static_cast<HRESULT>(*hr)));
        std::string const* text = boost::get_error_info<Orvane::DescriptionInfo>(e);
        ASSERT_NE(text, nullptr);
        EXPECT_THAT(*text, HasSubstr("MF_MT_AUDIO_SAMPLES_PER_SECOND"));
    }
    EXPECT_THROW(type.GetGUID(MF_MT_MAJOR_TYPE), MF::CodecException);

    // A default-constructed wrapper has no store behind it. Only the getter with a default still
    // answers; a plain read or write throws.
    MF::MFAttributes empty;
    EXPECT_EQ(empty.GetInt(MF_MT_AUDIO_NUM_CHANNELS, 3u), 3u);
    EXPECT_THROW(empty.GetInt(MF_MT_AUDIO_NUM_CHANNELS), MF::CodecException);
    EXPECT_THROW(empty.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 1), MF::CodecException);
}

TEST(MFAttributesTest, ViewHoldsItsOwnReference) {
    IMFAttributes* store = nullptr;
    ASSERT_TRUE(SUCCEEDED(MFCreateAttributes(&store, 1)));
    store->SetUINT32(MF_TRANSFORM_ASYNC, 1);
    // The store has one reference from its creation and the view adds a second, so the caller's
    // Release below returns 1.
    MF::MFAttributes view(store, true);
    // The caller releases its own reference; the view keeps the store alive.
    EXPECT_EQ(store->Release(), 1u);
    EXPECT_EQ(view.GetInt(MF_TRANSFORM_ASYNC), 1u);
}

TEST(MFAttributesTest, ColorSpaceUsesThePlatformCodes) {
    struct Case {
        Conf::ColorSpace in;
        UINT32 primaries, transfer, matrix;
    };
    // Each row gives the input and the three expected platform codes. The mapping is not one to
    // one: BT.601 shares the 709 transfer code with BT.709, and the BT470BG matrix shares the
    // BT601 code.
    Case const cases[] = {
        {Conf::ColorSpaceBT709, MFVideoPrimaries_BT709, MFVideoTransFunc_709, MFVideoTransferMatrix_BT709},
        {Conf::ColorSpaceBT601, MFVideoPrimaries_SMPTE170M, MFVideoTransFunc_709, MFVideoTransferMatrix_BT601},
        {{Conf::COLOR_PRIMARIES_BT2020, Conf::TRANSFER_SMPTE2084, Conf::YCBCR_MATRIX_BT2020_NCL},
         MFVideoPrimaries_BT2020, MFVideoTransFunc_2084, MFVideoTransferMatrix_BT2020_10},
        {{Conf::COLOR_PRIMARIES_BT2020, Conf::TRANSFER_ARIB_STD_B67, Conf::YCBCR_MATRIX_BT2020_NCL},
         MFVideoPrimaries_BT2020, MFVideoTransFunc_HLG, MFVideoTransferMatrix_BT2020_10},
        {{Conf::COLOR_PRIMARIES_BT470BG, Conf::TRANSFER_GAMMA28, Conf::YCBCR_MATRIX_BT470BG},
         MFVideoPrimaries_BT470_2_SysBG, MFVideoTransFunc_28, MFVideoTransferMatrix_BT601},
        // Unspecified and codes the platform lacks become "unknown", replacing what was there.
        {Conf::ColorSpace{}, MFVideoPrimaries_Unknown, MFVideoTransFunc_Unknown, MFVideoTransferMatrix_Unknown},
        {{Conf::COLOR_PRIMARIES_FILM, Conf::TRANSFER_BT1361_ECG, Conf::YCBCR_MATRIX_YCGCO},
         MFVideoPrimaries_Unknown, MFVideoTransFunc_Unknown, MFVideoTransferMatrix_Unknown},
    };
    for (Case const& c : cases) {
        MF::MFMediaType type = NewType();
        // Seeds a value that none of the rows expects. If SetColorSpace skipped unspecified
        // primaries, the 99 would still be there. The other two keys start out missing, so GetInt
        // would throw unless they were written.
        type.SetInt(MF_MT_VIDEO_PRIMARIES, 99);
        EXPECT_TRUE(type.SetColorSpace(c.in));
        EXPECT_EQ(type.GetInt(MF_MT_VIDEO_PRIMARIES), c.primaries);
        EXPECT_EQ(type.GetInt(MF_MT_TRANSFER_FUNCTION), c.transfer);
        EXPECT_EQ(type.GetInt(MF_MT_YUV_MATRIX), c.matrix);
    }
}

namespace {

// A store that refuses one key.
class RefusingStore : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFAttributes>> {
public:
    explicit RefusingStore(GUID refused) : m_refused(refused) {}
    // Returns before reaching the underlying store, so the refused key stays absent rather than
    // keeping some value; other keys are passed on.
    STDMETHODIMP SetUINT32(REFGUID key, UINT32 value) override {
        if (IsEqualGUID(key, m_refused))
            return E_ACCESSDENIED;
        return AttributesOver::SetUINT32(key, value);
    }

private:
    GUID m_refused;
};

} // namespace

TEST(MFAttributesTest, ColorSpaceIsAdviceAndNeverThrows) {
    // Refuses the transfer function, so that one item fails while the primaries and the matrix can
    // still be written.
    auto store = MFStandIn::MakeCom<RefusingStore>(MF_MT_TRANSFER_FUNCTION);
    MF::MFAttributes view(store.Get(), true);
    // Starts as true so that the false below must come from SetColorSpace.
    bool written = true;
    EXPECT_NO_THROW(written = view.SetColorSpace(Conf::ColorSpaceBT709));
    EXPECT_FALSE(written);
    // The refused item is skipped, the others are written.
    EXPECT_EQ(view.GetInt(MF_MT_VIDEO_PRIMARIES), static_cast<UINT32>(MFVideoPrimaries_BT709));
    EXPECT_FALSE(view.HasKey(MF_MT_TRANSFER_FUNCTION));
    EXPECT_EQ(view.GetInt(MF_MT_YUV_MATRIX), static_cast<UINT32>(MFVideoTransferMatrix_BT709));
    // A refused plain setter does throw.
    EXPECT_THROW(view.SetInt(MF_MT_TRANSFER_FUNCTION, 1), MF::CodecException);
    // With no store at all the result is also false, again without an exception.
    EXPECT_FALSE(MF::MFAttributes().SetColorSpace(Conf::ColorSpaceBT709));
}

TEST(MFAttributesTest, PrintsKnownNamesAndReadableValues) {
    MF::MFMediaType type = NewType();
    type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type.SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    // Media Foundation packs two 32-bit numbers into one 64-bit value: the width 1280 in the high
    // half and the height 720 in the low half. The frame rate is packed the same way, numerator
    // first.
    type.SetInt64(MF_MT_FRAME_SIZE, (UINT64{1280} << 32) | 720);
    type.SetInt64(MF_MT_FRAME_RATE, (UINT64{30000} << 32) | 1001);
    // The stride is signed but stored as unsigned, so -1280 is kept as 4294966016 and must be
    // printed as -1280 again.
    type.SetInt(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-1280));
    type.SetBlob(MF_MT_USER_DATA, {0x11, 0x90});
    // A key without a known name must be printed as its GUID in braces, in upper case, while the
    // value GUID_NULL still gets its name.
    GUID const unknown = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    type.SetGUID(unknown, GUID_NULL);
    // Set through the raw interface. The accented letter U+00E9 must come out as its two UTF-8
    // bytes, C3 A9.
    type.GetAttributes()->SetString(MFT_FRIENDLY_NAME_Attribute, L"Encoder \u00e9");

    std::string const text = Print(type);
    EXPECT_THAT(text, HasSubstr("MF_MT_MAJOR_TYPE=MFMediaType_Video"));
    EXPECT_THAT(text, HasSubstr("MF_MT_SUBTYPE=MFVideoFormat_H264"));
    EXPECT_THAT(text, HasSubstr("MF_MT_FRAME_SIZE=1280x720"));
    EXPECT_THAT(text, HasSubstr("MF_MT_FRAME_RATE=30000/1001"));
    EXPECT_THAT(text, HasSubstr("MF_MT_DEFAULT_STRIDE=-1280"));
    EXPECT_THAT(text, HasSubstr("MF_MT_USER_DATA=blob[2] 1190"));
    EXPECT_THAT(text, HasSubstr("{01234567-89AB-CDEF-0123-456789ABCDEF}=GUID_NULL"));
    EXPECT_THAT(text, HasSubstr("MFT_FRIENDLY_NAME_Attribute=\"Encoder \xc3\xa9\""));
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');

    // A wrapper without a store and a store without items print differently, so a log can tell
    // them apart.
    EXPECT_EQ(Print(MF::MFAttributes()), "NULL");
    EXPECT_EQ(Print(NewType()), "{}");
}

// A transform's store that claims to have written more than it was given room for.
class OverReportingStore : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFAttributes>> {
public:
    // Lets the real store fill the buffer correctly and then falsifies only the reported length.
    // The pointer is checked first because callers may pass null for it.
    STDMETHODIMP GetString(REFGUID key, LPWSTR text, UINT32 size, UINT32* length) override {
        HRESULT const hr = Store()->GetString(key, text, size, length);
        if (SUCCEEDED(hr) && length)
            *length = 4096;
        return hr;
    }
    STDMETHODIMP GetBlob(REFGUID key, UINT8* bytes, UINT32 size, UINT32* got) override {
        HRESULT const hr = Store()->GetBlob(key, bytes, size, got);
        if (SUCCEEDED(hr) && got)
            *got = 4096;
        return hr;
    }
};

TEST(MFAttributesTest, ReadsNoMoreThanTheStoreWasGivenRoomFor) {
    Microsoft::WRL::ComPtr<OverReportingStore> store;
    // Attach takes over the pointer without adding a reference, so the ComPtr's release matches
    // the object's creation.
    store.Attach(new OverReportingStore());
    store->SetString(MFT_FRIENDLY_NAME_Attribute, L"Enc");
    UINT8 const bytes[] = {0x11, 0x90};
    store->SetBlob(MF_MT_USER_DATA, bytes, sizeof bytes);
    MF::MFAttributes const view(store.Get(), true);

    // Trusting the reported 4096 would read far past the two bytes; the wrapper has to limit the
    // length to the room it offered.
    EXPECT_THAT(view.GetBlob(MF_MT_USER_DATA), testing::ElementsAre(0x11, 0x90));
    std::string const text = Print(view);
    EXPECT_THAT(text, HasSubstr("MFT_FRIENDLY_NAME_Attribute=\"Enc\""));
    // The closing brace in the expected text shows that nothing follows the two bytes.
    EXPECT_THAT(text, HasSubstr("MF_MT_USER_DATA=blob[2] 1190}"));
}

TEST(MFMediaTypeTest, CopiesShareAndClonesAreIndependent) {
    MF::MFMediaType a = NewType();
    a.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 2);
    MF::MFMediaType shared = a;
    MF::MFMediaType clone = a.Clone();
    // Writes to the same object that a holds, so a reads 6 afterwards, while the clone's 1 stays
    // in a store of its own.
    shared.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 6);
    clone.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 1);
    EXPECT_EQ(a.GetInt(MF_MT_AUDIO_NUM_CHANNELS), 6u);
    EXPECT_EQ(clone.GetInt(MF_MT_AUDIO_NUM_CHANNELS), 1u);
    EXPECT_EQ(static_cast<IMFMediaType*>(shared), a.Get());
}

TEST(MFMediaTypeTest, FillAttributesDescribesThePictures) {
    auto format = Conf::CreateFormatCodecVideo();
    Conf::FrameInfo info;
    info.width = 1920;
    info.height = 1080;
    info.pixelFormat = Orvane::PIX_FMT_NV12;
    info.sampleAspectNum = 4;
    info.sampleAspectDen = 3;
    format->SetFrameInfo(info);
    format->SetFrameRate({30000, 1001});

    MF::MFMediaType type = NewType();
    // Set before FillAttributes to show that filling in the picture's properties leaves the
    // subtype alone.
    type.SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    type.FillAttributes(format);
    EXPECT_EQ(type.GetInt64(MF_MT_FRAME_SIZE), (UINT64{1920} << 32) | 1080);
    EXPECT_EQ(type.GetInt64(MF_MT_FRAME_RATE), (UINT64{30000} << 32) | 1001);
    // The sample aspect ratio uses the packed form too: 4 in the high half, 3 in the low half.
    EXPECT_EQ(type.GetInt64(MF_MT_PIXEL_ASPECT_RATIO), (UINT64{4} << 32) | 3);
    EXPECT_EQ(type.GetInt(MF_MT_INTERLACE_MODE), static_cast<UINT32>(MFVideoInterlace_Progressive));
    EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_SUBTYPE), MFVideoFormat_NV12));

    // A rate beyond 32 bits keeps its value as well as it can.
    format->SetFrameRate({std::int64_t{60000} << 20, std::int64_t{1001} << 20});
    type.FillAttributes(format);
    UINT64 const rate = type.GetInt64(MF_MT_FRAME_RATE);
    EXPECT_NEAR(static_cast<double>(rate >> 32) / static_cast<double>(rate & 0xFFFFFFFFu), 60000.0 / 1001, 1e-6);
}
