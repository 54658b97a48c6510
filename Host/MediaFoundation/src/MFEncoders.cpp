/*
 * Finds the platform's audio and video encoder transforms and describes them as EncoderInfo
 * records. Only codecs in the ServedCodecs table are offered; GetEncoderInfoList enumerates the
 * transforms of each one that fits the media type and drops those the white and black lists
 * refuse. Both lists sit in one mutex-guarded object that RegisterEncoders fills, so it has to run
 * before listing if they are to count. EncoderInfo keeps an identity, not the activation object,
 * and GetActivateObject enumerates again to find the match.
 */
#include <MediaFoundation/MFEncoders.h>

#include "Strings.h"
#include "Throw.h"

#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>

#include <mfapi.h>
#include <objbase.h>

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

namespace Orvane::Proc::MediaFoundation::MF2FF {

using Microsoft::WRL::ComPtr;

namespace {

struct ServedCodec {
    Orvane::MediaType mediaType;
    // Both pointers refer to objects with static lifetime; storing addresses rather than copies
    // means the strings need not be constructed yet when the table is built.
    GUID const* subtype;
    std::string const* codecId;
};

std::vector<ServedCodec> const& ServedCodecs() {
    static std::vector<ServedCodec> const codecs = {
        {Orvane::MediaType::Audio, &MFAudioFormat_AAC, &Conf::IFormatCodecAudio::CODEC_ID_AAC},
        {Orvane::MediaType::Video, &MFVideoFormat_H264, &Conf::IFormatCodecVideo::CODEC_ID_H264},
        {Orvane::MediaType::Video, &MFVideoFormat_HEVC, &Conf::IFormatCodecVideo::CODEC_ID_H265},
    };
    return codecs;
}

GUID const* CategoryOf(Orvane::MediaType mediaType) {
    switch (mediaType) {
    case Orvane::MediaType::Audio: return &MFT_CATEGORY_AUDIO_ENCODER;
    case Orvane::MediaType::Video: return &MFT_CATEGORY_VIDEO_ENCODER;
    // A null category makes Enumerate return E_INVALIDARG for media types without encoders here.
    default: return nullptr;
    }
}

GUID MajorTypeOf(Orvane::MediaType mediaType) {
    // Whatever is not audio counts as video, so other types must be refused by CategoryOf first,
    // as Enumerate does.
    return mediaType == Orvane::MediaType::Audio ? MFMediaType_Audio : MFMediaType_Video;
}

constexpr UINT32 kEnumFlags =
    MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;

// The activation objects MFTEnumEx gives for one category and output subtype,
// each holding its reference.
HRESULT Enumerate(Orvane::MediaType mediaType, REFGUID subtype, std::vector<ComPtr<IMFActivate>>& found) {
    found.clear();
    GUID const* category = CategoryOf(mediaType);
    if (!category)
        return E_INVALIDARG;
    MFT_REGISTER_TYPE_INFO output{MajorTypeOf(mediaType), subtype};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    // A null input type leaves the input open, so only category, flags and output subtype restrict
    // the result.
    HRESULT const hr = MFTEnumEx(*category, kEnumFlags, nullptr, &output, &activates, &count);
    if (FAILED(hr))
        return hr;
    for (UINT32 i = 0; i < count; ++i)
        if (activates[i])
            found.emplace_back().Attach(activates[i]);  // takes the array's reference
    // The array itself is the caller's to free; its references now belong to found.
    CoTaskMemFree(activates);
    return S_OK;
}

std::string FriendlyName(IMFActivate* activate) {
    std::string name;
    Detail::ReadString(activate, MFT_FRIENDLY_NAME_Attribute, name);
    return name;
}

CLSID ClassId(IMFActivate* activate) {
    CLSID classId = GUID_NULL;
    // GUID_NULL marks an unknown class, which makes GetActivateObject match by name.
    if (FAILED(activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &classId)))
        return GUID_NULL;
    return classId;
}

std::uint8_t FlagByte(IMFActivate* activate) {
    UINT32 flags = 0;
    if (FAILED(activate->GetUINT32(MF_TRANSFORM_FLAGS_Attribute, &flags)))
        return 0;
    std::uint8_t byte = 0;
    // Hardware transforms are asynchronous whether or not they say so.
    if (flags & (MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE))
        byte |= EncoderInfo::FLAG_ASYNC;
    // A hardware transform thus gets both flags, and one flagged only as asynchronous gets
    // FLAG_ASYNC alone.
    if (flags & MFT_ENUM_FLAG_HARDWARE)
        byte |= EncoderInfo::FLAG_HARDWARE;
    return byte;
}

struct Lists {
    std::mutex mutex;
    std::vector<std::string> white;  // lower-cased, no blanks
    std::vector<std::string> black;
};

Lists& TheLists() {
    static Lists lists;
    return lists;
}

std::vector<std::string> Normalised(std::vector<std::string> const& list) {
    std::vector<std::string> out;
    for (std::string const& entry : list) {
        // Empty and blank entries are dropped; a white list of nothing else ends up empty and so
        // restricts nothing.
        if (entry.find_first_not_of(" \t") == std::string::npos)
            continue;
        out.push_back(Detail::AsciiLower(entry));
    }
    return out;
}

bool Names(std::vector<std::string> const& list, std::string const& a, std::string const& b) {
    std::string const la = Detail::AsciiLower(a);
    std::string const lb = Detail::AsciiLower(b);
    return std::any_of(list.begin(), list.end(), [&](std::string const& e) {
        // Whole names are compared, ASCII case aside. The empty checks let callers pass only one
        // of the two, as BlackListed does.
        return (!la.empty() && e == la) || (!lb.empty() && e == lb);
    });
}

// True when the lists let an encoder named so through.
bool Allowed(std::string const& name, std::string const& codecId) {
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    // An empty white list admits all. The black list is applied afterwards and wins, so a
    // white-listed codec ID with one black-listed encoder name leaves that codec's other encoders.
    if (!lists.white.empty() && !Names(lists.white, name, codecId))
        return false;
    return !Names(lists.black, name, codecId);
}

bool BlackListed(std::string const& codecId) {
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    return Names(lists.black, {}, codecId);
}

} // namespace

EncoderInfo::EncoderInfo(Orvane::MediaType mediaType, std::string codecId, std::string name, CLSID classId,
                         GUID outputSubtype, std::uint8_t flags)
    : m_mediaType(mediaType), m_codecId(std::move(codecId)), m_name(std::move(name)), m_classId(classId),
      m_outputSubtype(outputSubtype), m_flags(flags) {}

ComPtr<IMFActivate> EncoderInfo::GetActivateObject() const {
    std::vector<ComPtr<IMFActivate>> found;
    HRESULT const hr = Enumerate(m_mediaType, m_outputSubtype, found);
    if (FAILED(hr))
        ThrowCodecHr("Cannot find encoder transform", hr);
    // Friendly names are compared only when no class ID was recorded, and then only with
    // transforms that also lack one.
    bool const byClassId = !IsEqualGUID(m_classId, GUID_NULL);
    for (ComPtr<IMFActivate>& activate : found) {
        bool const match = byClassId ? IsEqualGUID(ClassId(activate.Get()), m_classId)
                                     : IsEqualGUID(ClassId(activate.Get()), GUID_NULL) &&
                                           FriendlyName(activate.Get()) == m_name;
        if (match)
            return std::move(activate);
    }
    ThrowCodecHr("Cannot find encoder transform", MF_E_NOT_FOUND);
}

void RegisterEncoders(std::vector<std::string> const& whiteList, std::vector<std::string> const& blackList) {
    Lists& lists = TheLists();
    // Both lists change under one lock, so a check never sees the new white list with the old
    // black one.
    std::lock_guard lock(lists.mutex);
    lists.white = Normalised(whiteList);
    lists.black = Normalised(blackList);
}

std::vector<EncoderInfo> GetEncoderInfoList(Orvane::MediaType mediaType) {
    std::vector<EncoderInfo> infos;
    for (ServedCodec const& codec : ServedCodecs()) {
        if (codec.mediaType != mediaType)
            continue;
        std::vector<ComPtr<IMFActivate>> found;
        HRESULT const hr = Enumerate(mediaType, *codec.subtype, found);
        if (FAILED(hr)) {
            // One codec failing to enumerate does not hide the others.
            LOG(WARNING) << "Cannot enumerate " << *codec.codecId << " encoders (" << hr << ")";
            continue;
        }
        for (ComPtr<IMFActivate> const& activate : found) {
            std::string name = FriendlyName(activate.Get());
            if (!Allowed(name, *codec.codecId))
                continue;
            infos.emplace_back(mediaType, *codec.codecId, std::move(name), ClassId(activate.Get()), *codec.subtype,
                               FlagByte(activate.Get()));
        }
    }
    return infos;
}

// Gives codec IDs, not encoder names, without asking the platform; only a black-listed codec ID
// removes one.
std::vector<std::string> GetPossibleEncoders(Orvane::MediaType mediaType) {
    std::vector<std::string> names;
    for (ServedCodec const& codec : ServedCodecs())
        if (codec.mediaType == mediaType && !BlackListed(*codec.codecId))
            names.push_back(*codec.codecId);
    return names;
}

} // namespace Orvane::Proc::MediaFoundation::MF2FF
