#pragma once
// A typed view of an IMFAttributes store (a transform's settings, a media type,
// a sample's attributes) that holds its own reference to the store.
//
// Getters without a default throw CodecException (with the failing result as
// TagHResult) when the key is missing or holds another type; the forms with a
// default never throw. Setters throw CodecException when the store refuses.
#include <wrl/client.h>

#include <Conf/ColorSpace.h>

#include <mfobjects.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Orvane::Proc::MediaFoundation {

class MFAttributes {
public:
    // An empty view: no store.
    MFAttributes() = default;
    // Views `attributes`; with addRef the view adds a reference of its own
    // (the caller keeps and releases its one), without it the view takes over
    // the caller's reference.
    MFAttributes(IMFAttributes* attributes, bool addRef);
    virtual ~MFAttributes() = default;

    MFAttributes(MFAttributes const&) = default;
    MFAttributes(MFAttributes&&) = default;
    MFAttributes& operator=(MFAttributes const&) = default;
    MFAttributes& operator=(MFAttributes&&) = default;

    IMFAttributes* GetAttributes() const { return m_attributes.Get(); }
    bool IsEmpty() const { return !m_attributes; }

    // UINT32 items.
    std::uint32_t GetInt(REFGUID key) const;
    std::uint32_t GetInt(REFGUID key, std::uint32_t defaultValue) const;
    void SetInt(REFGUID key, std::uint32_t value);
    // UINT64 items (frame size, frame rate, ratios are two UINT32 in one UINT64).
    std::uint64_t GetInt64(REFGUID key) const;
    std::uint64_t GetInt64(REFGUID key, std::uint64_t defaultValue) const;
    void SetInt64(REFGUID key, std::uint64_t value);
    // GUID items.
    GUID GetGUID(REFGUID key) const;
    GUID GetGUID(REFGUID key, REFGUID defaultValue) const;
    void SetGUID(REFGUID key, REFGUID value);
    // Blob items; an empty vector when the key is missing.
    std::vector<std::uint8_t> GetBlob(REFGUID key) const;
    void SetBlob(REFGUID key, std::vector<std::uint8_t> const& value);

    bool HasKey(REFGUID key) const;

    // Writes the colour description as MF_MT_VIDEO_PRIMARIES,
    // MF_MT_TRANSFER_FUNCTION and MF_MT_YUV_MATRIX. A value the platform has no
    // code for (or an unspecified one) is written as its "unknown" value, so
    // that a stale description never survives. The description is advice to
    // the transform, so this never throws: an item the store refuses is
    // skipped with a warning, and the result says whether all three were
    // written (false on an empty view).
    bool SetColorSpace(Conf::ColorSpace colorSpace);

protected:
    Microsoft::WRL::ComPtr<IMFAttributes> m_attributes;
};

// One line: "{KEY=value, KEY=value, ...}", keys and GUID values by their
// platform names where known, else as {xxxxxxxx-xxxx-...}; frame sizes as
// WxH, rates and ratios as N/D, blobs as their size and first bytes in hex.
// An empty view prints "NULL".
std::ostream& operator<<(std::ostream& out, MFAttributes const& attributes);

// The platform name of a GUID known to the wrapper (attribute keys, major
// types, subtypes, categories), or its {xxxxxxxx-...} form.
std::string GuidName(REFGUID guid);

} // namespace Orvane::Proc::MediaFoundation
