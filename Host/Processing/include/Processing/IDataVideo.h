#pragma once
#include <Conf/ColorSpace.h>
#include <Conf/FrameInfo.h>
#include <Processing/IData.h>

namespace Orvane::Proc {

// One decoded picture, laid out as FFmpeg lays out the frame info's pixel
// format (planes, line sizes).
class IDataVideo : public IData {
public:
    virtual Conf::FrameInfo GetFrameInfo() const = 0;
    virtual Conf::ColorSpace GetColorSpace() const = 0;
    virtual void SetColorSpace(Conf::ColorSpace const& colorSpace) = 0;
    virtual int GetPlaneCount() const = 0;
    virtual std::uint8_t const* GetData(int plane) const = 0;
    virtual std::uint8_t* GetData(int plane) = 0;
    // Bytes from one row of a plane to the next.
    virtual int GetLineSize(int plane) const = 0;
    // Rows of a plane.
    virtual int GetPlaneHeight(int plane) const = 0;
    // Clone(0): an independent deep copy (picture, times, colour space).
    // Other flag values are reserved.
    virtual boost::intrusive_ptr<IDataVideo> Clone(int flags) const = 0;
    // Sets the rectangle of `columns` x `rows` pixels at (firstColumn, firstRow),
    // clipped to the picture, to one colour: `value` points at a 32-bit word
    // whose byte c (lowest first) is the value of component c in FFmpeg's
    // component order (Y, U, V, A or R, G, B, A), scaled to the component's
    // bit depth; chroma is filled over the subsampled rectangle that covers
    // the given one. A zero word clears the rectangle.
    virtual void Fill(int rows, int firstRow, int columns, int firstColumn, void const* value) = 0;
};

} // namespace Orvane::Proc
