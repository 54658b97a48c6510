#pragma once
// An owning wrapper of an IMFMediaType with the attribute helpers of MFAttributes.
// Copies share the one media type (like copies of a COM pointer); use Clone for
// an independent copy.
#include <MediaFoundation/MFAttributes.h>

#include <Conf/IFormatCodecVideo.h>

#include <mfobjects.h>

#include <boost/intrusive_ptr.hpp>

namespace Orvane::Proc::MediaFoundation {

class MFMediaType : public MFAttributes {
public:
    // No media type.
    MFMediaType() = default;
    // Wraps `type`; with addRef the wrapper adds a reference of its own,
    // without it the wrapper takes over the caller's reference (the form for a
    // type just returned by GetInputAvailableType and the like).
    explicit MFMediaType(IMFMediaType* type, bool addRef = false);

    // A new, empty media type (MFCreateMediaType); throws CodecException.
    static MFMediaType Create();
    // A new media type holding a copy of every item of this one; throws CodecException.
    MFMediaType Clone() const;

    IMFMediaType* Get() const { return m_type.Get(); }
    operator IMFMediaType*() const { return m_type.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_type); }

    // Writes what the format says about the pictures: MF_MT_FRAME_SIZE,
    // MF_MT_FRAME_RATE, MF_MT_PIXEL_ASPECT_RATIO and MF_MT_INTERLACE_MODE
    // (progressive unless the format is interlaced). The major type, subtype
    // and stride are left as they are. Does nothing on an empty wrapper.
    void FillAttributes(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format);
    void FillAttributes(Conf::IFormatCodecVideo const& format);

private:
    Microsoft::WRL::ComPtr<IMFMediaType> m_type;
};

} // namespace Orvane::Proc::MediaFoundation
