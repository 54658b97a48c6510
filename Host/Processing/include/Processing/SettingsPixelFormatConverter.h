#pragma once
#include <Conf/PixelFormat.h>
#include <Processing/Settings.h>

#include <array>
#include <cstdint>

namespace Orvane::Proc {

// What a pixel-format converter is to deliver: frames in one pixel format.
// `strict` true: that format and nothing else; false: the format is
// preferred, frames already in another format may pass unconverted. The pad
// colour (three components in the order of the format's components, e.g.
// Y, Cb, Cr) fills the border when a picture has to be padded to its size.
class SettingsPixelFormatConverter : public Settings {
public:
    static inline std::string const CLASS_ID = "Orvane::Proc::SettingsPixelFormatConverter";

    SettingsPixelFormatConverter() = default;
    SettingsPixelFormatConverter(PixFmt pixelFormat, bool strict) : m_pixelFormat(pixelFormat), m_strict(strict) {}

    std::string const& GetClassID() const override { return CLASS_ID; }

    PixFmt GetPixelFormat() const { return m_pixelFormat; }
    bool IsStrict() const { return m_strict; }
    void SetPadColor(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) { m_padColor = {c0, c1, c2}; }
    std::array<std::uint8_t, 3> const& GetPadColor() const { return m_padColor; }

    friend bool operator==(SettingsPixelFormatConverter const& a, SettingsPixelFormatConverter const& b) {
        return a.m_pixelFormat == b.m_pixelFormat && a.m_strict == b.m_strict && a.m_padColor == b.m_padColor;
    }

private:
    PixFmt m_pixelFormat = PIX_FMT_NONE;
    bool m_strict = false;
    std::array<std::uint8_t, 3> m_padColor{0, 0, 0};  // black in RGB; callers pick the YUV black
};

} // namespace Orvane::Proc
