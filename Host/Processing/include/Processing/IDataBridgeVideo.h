#pragma once
// The video data bridge sits between a decoded video stream and its consumer
// and delivers the stream's frames in the form the consumer asks for
// (SetSettings). The host's own bridge converts frames; the bridge of this
// library (CreateDataBridgeVideo) hands frames through unchanged and only
// records the requirements, which is all the consumers here need.
#include <Processing/IEffectFactory.h>
#include <Processing/IStreamVideo.h>
#include <Processing/SettingsDataBridgeVideo.h>

namespace Orvane::Proc {

class IDataBridgeVideo : public virtual IStreamVideo {
public:
    virtual void SetSettings(SettingsDataBridgeVideo const& settings) = 0;
    virtual SettingsDataBridgeVideo GetSettings() const = 0;
};

// A bridge over `stream`. Frames, format and every IStream call go to the
// stream unchanged; Accept reports "DataBridgeVideo" before the stream.
// SetSettings only records (GetSettings returns the last settings given, the
// default SettingsDataBridgeVideo before any). Throws std::invalid_argument
// for a null stream. The effect factory may be null.
boost::intrusive_ptr<IDataBridgeVideo> CreateDataBridgeVideo(boost::intrusive_ptr<IStreamVideo> const& stream,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects);

} // namespace Orvane::Proc
