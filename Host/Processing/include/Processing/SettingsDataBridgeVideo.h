#pragma once
#include <Processing/Settings.h>
#include <Processing/SettingsPixelFormatConverter.h>

#include <cstdint>

namespace Orvane::Proc {

// Kinds of frame a video data bridge may hand to its consumer.
enum FrameAllocationType : int {
    FRAME_ALLOCATION_NATIVE = 0,  // frames as the source stream makes them
    FRAME_ALLOCATION_FF = 1,      // frames converted by the bridge's FFmpeg converter
};

// The frame requirements a consumer gives a video data bridge. Default:
// native frames only. AllowFF lets the bridge convert frames to the
// converter's requirements (and makes it prefer doing so).
class SettingsDataBridgeVideo : public Settings {
public:
    static inline std::string const CLASS_ID = "Orvane::Proc::SettingsDataBridgeVideo";

    std::string const& GetClassID() const override { return CLASS_ID; }

    bool isAllowed(int allocationType) const {
        return allocationType >= 0 && allocationType < 32 && (m_allowed & (1u << allocationType)) != 0;
    }
    void Allow(int allocationType, bool allowed = true) {
        if (allocationType < 0 || allocationType >= 32)
            return;
        if (allowed)
            m_allowed |= 1u << allocationType;
        else
            m_allowed &= ~(1u << allocationType);
    }

    // Allows FRAME_ALLOCATION_FF with these converter requirements.
    void AllowFF(SettingsPixelFormatConverter const& restriction) {
        m_ffRestriction = restriction;
        Allow(FRAME_ALLOCATION_FF);
    }
    SettingsPixelFormatConverter const& GetFFFrameRestriction() const { return m_ffRestriction; }

    friend bool operator==(SettingsDataBridgeVideo const& a, SettingsDataBridgeVideo const& b) {
        return a.m_allowed == b.m_allowed && a.m_ffRestriction == b.m_ffRestriction;
    }

private:
    std::uint32_t m_allowed = 1u << FRAME_ALLOCATION_NATIVE;
    SettingsPixelFormatConverter m_ffRestriction;
};

} // namespace Orvane::Proc
