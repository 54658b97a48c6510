#pragma once
// The encoder transforms of this machine, as the host sees them.
//
// Enumeration: MFTEnumEx over MFT_CATEGORY_AUDIO_ENCODER (audio) or
// MFT_CATEGORY_VIDEO_ENCODER (video) for synchronous, asynchronous and
// hardware transforms, sorted by the platform (MFT_ENUM_FLAG_SORTANDFILTER), one query
// per output subtype the wrapper can serve:
//   audio: MFAudioFormat_AAC  -> codec id "aac"
//   video: MFVideoFormat_H264 -> codec id "h264", MFVideoFormat_HEVC -> "hevc"
// Transforms are listed in that order (codec by codec, each in the platform's
// order); a transform offering several served subtypes is listed once per codec.
//
// White and black lists (RegisterEncoders): an entry names an encoder when it
// equals, ignoring ASCII case, either the transform's friendly name or its
// codec id. An empty white list lets every transform through; a non-empty one
// only those it names. The black list then removes every transform it names,
// so the black list wins. Blank entries are ignored. The lists apply to
// GetEncoderInfoList and GetPossibleEncoders until RegisterEncoders is called
// again; before the first call nothing is filtered.
#include <wrl/client.h>

#include <Processing/MediaType.h>

#include <mfidl.h>
#include <mftransform.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Proc::MediaFoundation::MF2FF {

// One encoder transform. A plain value: copies are independent and hold no
// platform object, so creators may keep them as long as they like.
class EncoderInfo {
public:
    // Bits of the flag byte.
    static constexpr std::uint8_t FLAG_ASYNC = 0x01;     // MFT_ENUM_FLAG_ASYNCMFT or hardware
    static constexpr std::uint8_t FLAG_HARDWARE = 0x02;  // MFT_ENUM_FLAG_HARDWARE

    EncoderInfo() = default;
    EncoderInfo(Orvane::MediaType mediaType, std::string codecId, std::string name, CLSID classId,
                GUID outputSubtype, std::uint8_t flags);

    Orvane::MediaType GetMediaType() const { return m_mediaType; }
    // The host codec id ("aac", "h264", "hevc").
    std::string const& GetCodecID() const { return m_codecId; }
    // The transform's friendly name (MFT_FRIENDLY_NAME_Attribute), UTF-8.
    std::string const& GetName() const { return m_name; }
    // MFT_TRANSFORM_CLSID_Attribute; GUID_NULL when the transform has none.
    CLSID const& GetClassID() const { return m_classId; }
    // The output subtype the transform was found for.
    GUID const& GetOutputSubtype() const { return m_outputSubtype; }
    std::uint8_t GetFlags() const { return m_flags; }
    bool IsAsync() const { return (m_flags & FLAG_ASYNC) != 0; }
    bool IsHardware() const { return (m_flags & FLAG_HARDWARE) != 0; }

    // A new activation object for this transform, owned by the caller. Every
    // call enumerates again, so each call gives a fresh, independent object:
    // two encoders never share a transform. The transform is found by its
    // class id, or, when it has none, as the first transform without class id
    // of the same friendly name. Throws
    // CodecException "Cannot find encoder transform" (with TagHResult) when
    // the transform is no longer registered or enumeration fails.
    Microsoft::WRL::ComPtr<IMFActivate> GetActivateObject() const;

private:
    Orvane::MediaType m_mediaType{};
    std::string m_codecId;
    std::string m_name;
    CLSID m_classId = GUID_NULL;
    GUID m_outputSubtype = GUID_NULL;
    std::uint8_t m_flags = 0;
};

// Sets the white list and the black list (see above). Thread-safe.
void RegisterEncoders(std::vector<std::string> const& whiteList, std::vector<std::string> const& blackList);

// Every encoder transform of the media type (1 video, 2 audio; others give an
// empty list) that the lists let through, in enumeration order. Enumeration
// failures give an empty list.
std::vector<EncoderInfo> GetEncoderInfoList(Orvane::MediaType mediaType);

// The names of the encoders that could exist for the media type: the codec
// ids the wrapper serves for it, in the order above, less those the black
// list names. Independent of what is installed, and of the white list (which
// selects among installed transforms).
std::vector<std::string> GetPossibleEncoders(Orvane::MediaType mediaType);

} // namespace Orvane::Proc::MediaFoundation::MF2FF
