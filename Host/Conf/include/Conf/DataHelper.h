#pragma once
// Applies output settings to a format tree.
//
// Settings are a Property node whose name says what it is for (IPreset keys)
// and whose children are format tags. ApplySettings writes every child of the
// settings into the tree: a child holding a value replaces the tree's child of
// that name; a child with children of its own (TAG_OPTIONS_ENCODE) is merged
// into the tree's child the same way, recursively. Normalize then makes the
// tree consistent: derived fields (bits per sample, channel count) follow the
// fields they derive from, a negative bitrate becomes 0, an unknown bitrate
// mode becomes CBR, and a missing codec id becomes CODEC_ID_NONE.
//
// The helper is the same for every settings name and codec id; the two
// arguments of CreateDataHelper are kept for the host's codec-specific helpers.
#include <Core/IRefCountable.h>
#include <Core/Property.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Orvane::Conf {

class IDataHelper : public IRefCountable {
public:
    // Returns true when the tree changed.
    virtual bool ApplySettings(Core::Property const& settings, Core::Property& tree) const = 0;
    virtual bool Normalize(Core::Property& tree) const = 0;
};

// Never null.
boost::intrusive_ptr<IDataHelper const> CreateDataHelper(std::string const& settingsName, std::string const& codecId);

// True for the codecs whose streams carry a global header (H.264 and HEVC).
bool CodecHasGlobalHeader(std::string const& codecId);

} // namespace Orvane::Conf
