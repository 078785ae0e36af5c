#pragma once
// 32-bit bitmaps, read from any picture format recognised by its content and written as JPEG, PNG or GIF.
#include <cstdint>
#include <memory>
#include <vector>

namespace Kestrix {
class Stream;
class RandomStream;
} // namespace Kestrix

namespace Pixmill {

// Bits 0-7 red, 8-15 green, 16-23 blue, 24-31 alpha (255 opaque; not used for drawing).
using Pixel32 = std::uint32_t;

constexpr Pixel32 MakePixel32(unsigned red, unsigned green, unsigned blue, unsigned alpha = 255) {
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24;
}
constexpr unsigned PixelRed(Pixel32 p) {
    return p & 0xFF;
}
constexpr unsigned PixelGreen(Pixel32 p) {
    return (p >> 8) & 0xFF;
}
constexpr unsigned PixelBlue(Pixel32 p) {
    return (p >> 16) & 0xFF;
}
constexpr unsigned PixelAlpha(Pixel32 p) {
    return (p >> 24) & 0xFF;
}

// One row of pixels.
class Scanline32 {
public:
    // With clear set every pixel starts as fill; otherwise the contents are unspecified until written.
    Scanline32(unsigned width, bool clear, Pixel32 fill);

    unsigned Width() const { return static_cast<unsigned>(pixels_.size()); }
    Pixel32& operator[](unsigned i) { return pixels_[i]; }
    Pixel32 operator[](unsigned i) const { return pixels_[i]; }
    Pixel32* Data() { return pixels_.data(); }
    const Pixel32* Data() const { return pixels_.data(); }

private:
    std::vector<Pixel32> pixels_;
};

class BitmapInterface {
public:
    virtual ~BitmapInterface() = default;
    virtual unsigned Width() const = 0;
    virtual unsigned Height() const = 0;
    // Row 0 is the top row. A scanline narrower or wider than the bitmap is cut or padded with 0.
    virtual void ReadScanline(unsigned row, Scanline32& line) const = 0;
    virtual void WriteScanline(unsigned row, const Scanline32& line) = 0;
};

class Bitmap32 : public BitmapInterface {
public:
    Bitmap32(unsigned width, unsigned height, Pixel32 fill);
    explicit Bitmap32(const BitmapInterface& source);
    Bitmap32(const Bitmap32& source);
    Bitmap32& operator=(const Bitmap32&) = default;

    unsigned Width() const override { return width_; }
    unsigned Height() const override { return height_; }
    void ReadScanline(unsigned row, Scanline32& line) const override;
    void WriteScanline(unsigned row, const Scanline32& line) override;

    Pixel32 GetPixel(unsigned x, unsigned y) const { return pixels_[std::size_t(y) * width_ + x]; }
    void SetPixel(unsigned x, unsigned y, Pixel32 p) { pixels_[std::size_t(y) * width_ + x] = p; }
    const Pixel32* Row(unsigned y) const { return pixels_.data() + std::size_t(y) * width_; }

private:
    unsigned width_;
    unsigned height_;
    std::vector<Pixel32> pixels_;
};

// Reads the whole stream (from offset 0) and decodes the picture whose format its content shows.
// Null for an empty stream; throws a std::exception for content that is no readable picture, or a
// picture of a format outside the raster formats this library accepts.
std::unique_ptr<Bitmap32> CreateBitmap32Magic(Kestrix::RandomStream& stream);

// Each writes the whole encoded picture at the stream's position; false when the encoder failed or
// the stream took fewer bytes. An empty (0 by 0) bitmap writes nothing and gives false.
bool SaveBitmap32AsJPG(Kestrix::Stream& stream, const BitmapInterface& bitmap, unsigned quality);
// keepAlpha writes the alpha byte as transparency; maxCompression trades time for size.
bool SaveBitmap32AsPNG(Kestrix::Stream& stream, const BitmapInterface& bitmap, bool keepAlpha, bool maxCompression);
bool SaveBitmap32AsGIF(Kestrix::Stream& stream, const BitmapInterface& bitmap);

} // namespace Pixmill
