#pragma once
// The video data bridge sits between a decoded video stream and its consumer
// and delivers the stream's frames in the form the consumer asks for
// (SetSettings).
#include <Processing/IEffectFactory.h>
#include <Processing/IStreamVideo.h>
#include <Processing/SettingsDataBridgeVideo.h>

namespace Orvane::Proc {

class IDataBridgeVideo : public virtual IStreamVideo {
public:
    virtual void SetSettings(SettingsDataBridgeVideo const& settings) = 0;
    virtual SettingsDataBridgeVideo GetSettings() const = 0;
};

// A bridge over `stream`. Format and every IStream call go to the stream
// unchanged; Accept reports "DataBridgeVideo" before the stream. GetSettings
// returns the last settings given (the default SettingsDataBridgeVideo before
// any). While the settings allow FRAME_ALLOCATION_FF with a pixel format,
// frames of another pixel format are converted to it with libswscale (same
// size and times). YCbCr comes out in the matrix of the stream format's colour
// space (which the stream's encoder is given), where libswscale has
// coefficients for it, else in the frame's own: RGB pictures are converted
// with it, and YCbCr pictures of another matrix recomputed, also when they are
// in the asked pixel format already; the converted frame's colour space names
// the matrix, its primaries and transfer function are the frame's. The stream's
// matrix is read when the settings are set. Frames that need neither, and all
// frames under other settings, are the stream's own objects. A conversion
// libswscale cannot make throws
// std::invalid_argument. Throws std::invalid_argument for a null stream. The
// effect factory may be null.
boost::intrusive_ptr<IDataBridgeVideo> CreateDataBridgeVideo(boost::intrusive_ptr<IStreamVideo> const& stream,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects);

} // namespace Orvane::Proc
