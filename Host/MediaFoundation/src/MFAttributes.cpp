/*
 * Wraps an IMFAttributes store with typed access by GUID key and prints stores as text. The
 * integer and GUID getters without a default and the setters, SetColorSpace aside, throw through
 * ThrowCodecHr with the key's name in the message; getters with a default and HasKey turn failure
 * into a value. A view holding no store takes those same failure paths. Printing lists the items
 * by index, then reads each one again by key according to its type, with GuidName turning known
 * keys and values into their symbols.
 */
#include <MediaFoundation/MFAttributes.h>

#include "Strings.h"
#include "Throw.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>

#include <glog/logging.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

namespace Orvane::Proc::MediaFoundation {

// With addRef the caller keeps its own reference; without it this object takes that reference
// over, and the caller must not release it.
MFAttributes::MFAttributes(IMFAttributes* attributes, bool addRef) {
    if (addRef)
        m_attributes = attributes;
    else
        m_attributes.Attach(attributes);
}

namespace {

// A view without a store behaves like a store without the key.
HRESULT NoStore() { return E_POINTER; }

// Pointers to the COM methods must carry STDMETHODCALLTYPE, or they would not match the
// interface's declarations on 32-bit x86 builds.
template <class V>
using Getter = HRESULT (STDMETHODCALLTYPE IMFAttributes::*)(REFGUID, V*);
template <class V>
using Setter = HRESULT (STDMETHODCALLTYPE IMFAttributes::*)(REFGUID, V);

// A missing key, a value of another type and a missing store all end in the same throw, so the
// initial value passed in never reaches the caller.
template <class V>
V GetOrThrow(IMFAttributes* store, Getter<V> get, REFGUID key, V value) {
    HRESULT const hr = store ? (store->*get)(key, &value) : NoStore();
    if (FAILED(hr))
        ThrowCodecHr("Cannot get attribute " + GuidName(key), hr);
    return value;
}

template <class V>
V GetOrDefault(IMFAttributes* store, Getter<V> get, REFGUID key, V defaultValue) {
    V value = defaultValue;
    // The default is returned afresh here, since a failing call may have written to value.
    if (!store || FAILED((store->*get)(key, &value)))
        return defaultValue;
    return value;
}

template <class V>
void SetOrThrow(IMFAttributes* store, Setter<V> set, REFGUID key, V value) {
    HRESULT const hr = store ? (store->*set)(key, value) : NoStore();
    if (FAILED(hr))
        ThrowCodecHr("Cannot set attribute " + GuidName(key), hr);
}

} // namespace

std::uint32_t MFAttributes::GetInt(REFGUID key) const {
    return GetOrThrow<UINT32>(m_attributes.Get(), &IMFAttributes::GetUINT32, key, 0);
}

std::uint32_t MFAttributes::GetInt(REFGUID key, std::uint32_t defaultValue) const {
    return GetOrDefault<UINT32>(m_attributes.Get(), &IMFAttributes::GetUINT32, key, defaultValue);
}

void MFAttributes::SetInt(REFGUID key, std::uint32_t value) {
    SetOrThrow<UINT32>(m_attributes.Get(), &IMFAttributes::SetUINT32, key, value);
}

std::uint64_t MFAttributes::GetInt64(REFGUID key) const {
    // The template argument is spelled out because the literal 0 alone would deduce int and clash
    // with UINT64.
    return GetOrThrow<UINT64>(m_attributes.Get(), &IMFAttributes::GetUINT64, key, 0);
}

std::uint64_t MFAttributes::GetInt64(REFGUID key, std::uint64_t defaultValue) const {
    return GetOrDefault<UINT64>(m_attributes.Get(), &IMFAttributes::GetUINT64, key, defaultValue);
}

void MFAttributes::SetInt64(REFGUID key, std::uint64_t value) {
    SetOrThrow<UINT64>(m_attributes.Get(), &IMFAttributes::SetUINT64, key, value);
}

GUID MFAttributes::GetGUID(REFGUID key) const {
    return GetOrThrow<GUID>(m_attributes.Get(), &IMFAttributes::GetGUID, key, GUID_NULL);
}

GUID MFAttributes::GetGUID(REFGUID key, REFGUID defaultValue) const {
    return GetOrDefault<GUID>(m_attributes.Get(), &IMFAttributes::GetGUID, key, defaultValue);
}

void MFAttributes::SetGUID(REFGUID key, REFGUID value) {
    // V is REFGUID rather than GUID because IMFAttributes::SetGUID takes its value by reference,
    // and the pointer type has to match exactly.
    SetOrThrow<REFGUID>(m_attributes.Get(), &IMFAttributes::SetGUID, key, value);
}

std::vector<std::uint8_t> MFAttributes::GetBlob(REFGUID key) const {
    return Detail::ReadBlob(m_attributes.Get(), key);
}

void MFAttributes::SetBlob(REFGUID key, std::vector<std::uint8_t> const& value) {
    HRESULT const hr = m_attributes ? m_attributes->SetBlob(key, value.data(), static_cast<UINT32>(value.size()))
                                    : NoStore();
    if (FAILED(hr))
        ThrowCodecHr("Cannot set attribute " + GuidName(key), hr);
}

// Asks for the item's type rather than its value, so a key counts as present whatever type it
// holds. Being present therefore does not mean that GetInt will succeed.
bool MFAttributes::HasKey(REFGUID key) const {
    MF_ATTRIBUTE_TYPE type{};
    return m_attributes && SUCCEEDED(m_attributes->GetItemType(key, &type));
}

namespace {

// H.273 code points (the host's) to the platform's enumerations; 0 is each
// enumeration's "unknown".
UINT32 ToMFPrimaries(Conf::ColorPrimaries p) {
    switch (p) {
    case Conf::COLOR_PRIMARIES_BT709: return MFVideoPrimaries_BT709;
    case Conf::COLOR_PRIMARIES_BT470M: return MFVideoPrimaries_BT470_2_SysM;
    case Conf::COLOR_PRIMARIES_BT470BG: return MFVideoPrimaries_BT470_2_SysBG;
    case Conf::COLOR_PRIMARIES_SMPTE170M: return MFVideoPrimaries_SMPTE170M;
    case Conf::COLOR_PRIMARIES_SMPTE240M: return MFVideoPrimaries_SMPTE240M;
    case Conf::COLOR_PRIMARIES_BT2020: return MFVideoPrimaries_BT2020;
    case Conf::COLOR_PRIMARIES_SMPTE428: return MFVideoPrimaries_XYZ;
    case Conf::COLOR_PRIMARIES_SMPTE431: return MFVideoPrimaries_DCI_P3;
    case Conf::COLOR_PRIMARIES_EBU3213: return MFVideoPrimaries_EBU3213;
    default: return MFVideoPrimaries_Unknown;
    }
}

UINT32 ToMFTransfer(Conf::TransferFunction t) {
    switch (t) {
    case Conf::TRANSFER_BT709:
    case Conf::TRANSFER_SMPTE170M: return MFVideoTransFunc_709;  // one curve
    case Conf::TRANSFER_BT2020_10:
    case Conf::TRANSFER_BT2020_12: return MFVideoTransFunc_2020;
    case Conf::TRANSFER_GAMMA22: return MFVideoTransFunc_22;
    case Conf::TRANSFER_GAMMA28: return MFVideoTransFunc_28;
    case Conf::TRANSFER_SMPTE240M: return MFVideoTransFunc_240M;
    // The platform's names give the gamma in tenths: _10 is 1.0, so linear, and _22 is 2.2.
    case Conf::TRANSFER_LINEAR: return MFVideoTransFunc_10;
    case Conf::TRANSFER_LOG: return MFVideoTransFunc_Log_100;
    // The two log curves are named by their range, 100:1 and 100 times the square root of 10,
    // about 316:1.
    case Conf::TRANSFER_LOG_SQRT: return MFVideoTransFunc_Log_316;
    case Conf::TRANSFER_IEC61966_2_4: return MFVideoTransFunc_709_sym;
    case Conf::TRANSFER_IEC61966_2_1: return MFVideoTransFunc_sRGB;
    case Conf::TRANSFER_SMPTE2084: return MFVideoTransFunc_2084;
    // The digital cinema curve is a 2.6 power law.
    case Conf::TRANSFER_SMPTE428: return MFVideoTransFunc_26;
    case Conf::TRANSFER_ARIB_STD_B67: return MFVideoTransFunc_HLG;
    default: return MFVideoTransFunc_Unknown;
    }
}

UINT32 ToMFMatrix(Conf::YCbCrMatrix m) {
    switch (m) {
    case Conf::YCBCR_MATRIX_BT709: return MFVideoTransferMatrix_BT709;
    // Both names carry the same BT.601 coefficients.
    case Conf::YCBCR_MATRIX_BT470BG:
    case Conf::YCBCR_MATRIX_SMPTE170M: return MFVideoTransferMatrix_BT601;
    case Conf::YCBCR_MATRIX_SMPTE240M: return MFVideoTransferMatrix_SMPTE240M;
    case Conf::YCBCR_MATRIX_BT2020_NCL: return MFVideoTransferMatrix_BT2020_10;
    default: return MFVideoTransferMatrix_Unknown;
    }
}

} // namespace

// Unlike the setters above, it reports a refused item by its result and does not throw for it.
// Unmapped parts are written as 0 as well, so they replace whatever the store held for that key.
bool MFAttributes::SetColorSpace(Conf::ColorSpace colorSpace) {
    if (!m_attributes)
        return false;
    std::pair<GUID const*, UINT32> const items[] = {
        {&MF_MT_VIDEO_PRIMARIES, ToMFPrimaries(colorSpace.primaries)},
        {&MF_MT_TRANSFER_FUNCTION, ToMFTransfer(colorSpace.transfer)},
        {&MF_MT_YUV_MATRIX, ToMFMatrix(colorSpace.matrix)},
    };
    // A refused item does not stop the loop, so the other parts are still set.
    bool all = true;
    for (auto const& [key, value] : items) {
        HRESULT const hr = m_attributes->SetUINT32(*key, value);
        if (FAILED(hr)) {
            LOG(WARNING) << "Cannot set " << GuidName(*key) << " (" << hr << ")";
            all = false;
        }
    }
    return all;
}

namespace {

struct NamedGuid {
    GUID guid;
    // A string literal from the macro below, so it needs no freeing.
    char const* name;
};

// #g keeps the argument's spelling, so a name in the table cannot drift from its constant.
#define TARNEL_NAMED_GUID(g) NamedGuid{g, #g}

// Built on first use, so that the platform's GUID objects are surely made.
std::vector<NamedGuid> const& KnownGuids() {
    static std::vector<NamedGuid> const known = {
        TARNEL_NAMED_GUID(GUID_NULL),
        // Media type keys.
        TARNEL_NAMED_GUID(MF_MT_MAJOR_TYPE),
        TARNEL_NAMED_GUID(MF_MT_SUBTYPE),
        TARNEL_NAMED_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT),
        TARNEL_NAMED_GUID(MF_MT_FIXED_SIZE_SAMPLES),
        TARNEL_NAMED_GUID(MF_MT_COMPRESSED),
        TARNEL_NAMED_GUID(MF_MT_SAMPLE_SIZE),
        TARNEL_NAMED_GUID(MF_MT_USER_DATA),
        TARNEL_NAMED_GUID(MF_MT_FRAME_SIZE),
        TARNEL_NAMED_GUID(MF_MT_FRAME_RATE),
        TARNEL_NAMED_GUID(MF_MT_PIXEL_ASPECT_RATIO),
        TARNEL_NAMED_GUID(MF_MT_INTERLACE_MODE),
        TARNEL_NAMED_GUID(MF_MT_AVG_BITRATE),
        TARNEL_NAMED_GUID(MF_MT_DEFAULT_STRIDE),
        TARNEL_NAMED_GUID(MF_MT_MPEG2_PROFILE),
        TARNEL_NAMED_GUID(MF_MT_MPEG2_LEVEL),
        TARNEL_NAMED_GUID(MF_MT_MPEG_SEQUENCE_HEADER),
        TARNEL_NAMED_GUID(MF_MT_VIDEO_PRIMARIES),
        TARNEL_NAMED_GUID(MF_MT_TRANSFER_FUNCTION),
        TARNEL_NAMED_GUID(MF_MT_YUV_MATRIX),
        TARNEL_NAMED_GUID(MF_MT_VIDEO_NOMINAL_RANGE),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_NUM_CHANNELS),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_SAMPLES_PER_SECOND),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_AVG_BYTES_PER_SECOND),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_BLOCK_ALIGNMENT),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_BITS_PER_SAMPLE),
        TARNEL_NAMED_GUID(MF_MT_AUDIO_CHANNEL_MASK),
        TARNEL_NAMED_GUID(MF_MT_AAC_PAYLOAD_TYPE),
        TARNEL_NAMED_GUID(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION),
        // Transform and sample attributes.
        TARNEL_NAMED_GUID(MF_TRANSFORM_ASYNC),
        TARNEL_NAMED_GUID(MF_TRANSFORM_ASYNC_UNLOCK),
        TARNEL_NAMED_GUID(MFT_FRIENDLY_NAME_Attribute),
        TARNEL_NAMED_GUID(MFT_TRANSFORM_CLSID_Attribute),
        TARNEL_NAMED_GUID(MFSampleExtension_CleanPoint),
        // Major types.
        TARNEL_NAMED_GUID(MFMediaType_Audio),
        TARNEL_NAMED_GUID(MFMediaType_Video),
        // Subtypes.
        TARNEL_NAMED_GUID(MFVideoFormat_H264),
        TARNEL_NAMED_GUID(MFVideoFormat_HEVC),
        TARNEL_NAMED_GUID(MFVideoFormat_NV12),
        TARNEL_NAMED_GUID(MFVideoFormat_I420),
        TARNEL_NAMED_GUID(MFVideoFormat_IYUV),
        TARNEL_NAMED_GUID(MFVideoFormat_YUY2),
        TARNEL_NAMED_GUID(MFAudioFormat_AAC),
        TARNEL_NAMED_GUID(MFAudioFormat_PCM),
        TARNEL_NAMED_GUID(MFAudioFormat_Float),
        // Categories.
        TARNEL_NAMED_GUID(MFT_CATEGORY_AUDIO_ENCODER),
        TARNEL_NAMED_GUID(MFT_CATEGORY_VIDEO_ENCODER),
    };
    return known;
}

#undef TARNEL_NAMED_GUID

char const* FindGuidName(REFGUID guid) {
    // A linear search; GUID_NULL is in the table and so prints by name.
    for (NamedGuid const& known : KnownGuids())
        if (IsEqualGUID(known.guid, guid))
            return known.name;
    return nullptr;
}

std::string GuidText(REFGUID g) {
    // The text takes 38 characters, 32 digits, 4 hyphens and 2 braces, plus the terminator, so 40
    // is enough.
    char text[40];
    // Data1 is an unsigned long on Windows, so it is cast to suit %X; the shorter fields promote
    // to int.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// These keys pack two 32-bit numbers in one UINT64, the first in the high half.
bool IsPairKey(REFGUID key) {
    return IsEqualGUID(key, MF_MT_FRAME_SIZE) || IsEqualGUID(key, MF_MT_FRAME_RATE) ||
           IsEqualGUID(key, MF_MT_PIXEL_ASPECT_RATIO);
}

// Expects a store that is not null. The type is asked first, because the typed getters fail on an
// item of another type.
void PrintValue(std::ostream& out, IMFAttributes* store, REFGUID key) {
    MF_ATTRIBUTE_TYPE type{};
    if (FAILED(store->GetItemType(key, &type))) {
        out << "?";
        return;
    }
    switch (type) {
    case MF_ATTRIBUTE_UINT32: {
        UINT32 v = 0;
        store->GetUINT32(key, &v);
        // The platform keeps a signed stride in an unsigned item; 0xFFFFF880 prints as -1920, a
        // bottom-up image.
        if (IsEqualGUID(key, MF_MT_DEFAULT_STRIDE))
            out << static_cast<std::int32_t>(v);
        else
            out << v;
        break;
    }
    case MF_ATTRIBUTE_UINT64: {
        UINT64 v = 0;
        store->GetUINT64(key, &v);
        // 0x0000078000000438 under MF_MT_FRAME_SIZE prints as 1920x1080; rates and aspect ratios
        // use a slash, as in 30000/1001.
        if (IsPairKey(key))
            out << (v >> 32) << (IsEqualGUID(key, MF_MT_FRAME_SIZE) ? "x" : "/") << (v & 0xFFFFFFFFu);
        else
            out << v;
        break;
    }
    case MF_ATTRIBUTE_DOUBLE: {
        double v = 0;
        store->GetDouble(key, &v);
        out << v;
        break;
    }
    case MF_ATTRIBUTE_GUID: {
        GUID v = GUID_NULL;
        store->GetGUID(key, &v);
        // Values go through the same table as keys, so a subtype prints as, say,
        // MFAudioFormat_AAC.
        out << GuidName(v);
        break;
    }
    case MF_ATTRIBUTE_STRING: {
        std::string text;
        if (Detail::ReadString(store, key, text))
            out << '"' << text << '"';
        else
            out << "\"?\"";
        break;
    }
    case MF_ATTRIBUTE_BLOB: {
        std::vector<std::uint8_t> const blob = Detail::ReadBlob(store, key);
        auto const got = static_cast<UINT32>(blob.size());
        out << "blob[" << got << "]";
        static char const digits[] = "0123456789abcdef";
        constexpr UINT32 shown = 16;
        if (got) {
            out << ' ';
            // Prints two digits a byte, high nibble first: the bytes 0x12 0x10 give "blob[2]
            // 1210". Longer blobs stop after 16 bytes, so a big codec header does not flood the
            // text.
            for (UINT32 i = 0; i < got && i < shown; ++i)
                out << digits[blob[i] >> 4] << digits[blob[i] & 15];
            if (got > shown)
                out << "...";
        }
        break;
    }
    case MF_ATTRIBUTE_IUNKNOWN: out << "IUnknown"; break;
    default: out << "type " << static_cast<int>(type); break;
    }
}

} // namespace

// The result is not empty for an unlisted GUID: it comes back in braced hexadecimal, so error
// messages can still tell keys apart.
std::string GuidName(REFGUID guid) {
    if (char const* name = FindGuidName(guid))
        return name;
    return GuidText(guid);
}

std::ostream& operator<<(std::ostream& out, MFAttributes const& attributes) {
    IMFAttributes* store = attributes.GetAttributes();
    if (!store)
        return out << "NULL";
    UINT32 count = 0;
    if (FAILED(store->GetCount(&count)))
        return out << "{?}";
    // Building the text apart keeps the caller's stream flags, such as hex, from altering the
    // numbers, and a field width applies to the whole text.
    std::ostringstream text;
    text << '{';
    bool first = true;
    for (UINT32 i = 0; i < count; ++i) {
        GUID key = GUID_NULL;
        PROPVARIANT value;
        PropVariantInit(&value);
        HRESULT const hr = store->GetItemByIndex(i, &key, &value);
        // Only the key is wanted here. The value is cleared at once, also after a failure, because
        // it may own a string, a blob or an interface reference.
        PropVariantClear(&value);
        if (FAILED(hr))
            continue;
        // Skipped items leave no stray comma, since first, not the index, decides.
        if (!first)
            text << ", ";
        first = false;
        text << GuidName(key) << '=';
        PrintValue(text, store, key);
    }
    text << '}';
    return out << text.str();
}

} // namespace Orvane::Proc::MediaFoundation
