/*
 * Decodes a picture into a Bitmap32 of packed RGBA pixels after detecting its format from the
 * bytes and admitting only a fixed list of raster formats, and encodes any BitmapInterface to
 * JPEG, PNG or GIF through Magick++. Scanlines are the unit of exchange: Bitmap32 copies rows in
 * and out, cutting or zero-padding them to the line's width, and PackPixels walks the rows to
 * build the byte buffer the encoder takes. The Magick library is initialised once, on the first
 * decode or encode, through a flag shared by all threads.
 */
#include "pixmill/pixmill.h"

#include "kestrix/stream.h"

#include <Magick++.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Pixmill {

namespace {

// Magick must be initialised before any image is built; call_once runs the lambda once and makes
// concurrent first callers wait until it has finished.
void EnsureMagick() {
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

// Only raster formats: content-detected vector or script formats (MVG, SVG, PostScript, text) can make the
// decoder open other files or run delegates, which a picture chosen by the user must never do.
bool IsAcceptedFormat(std::string_view format) {
    static constexpr std::array<std::string_view, 15> accepted = {
        "BMP", "GIF", "JPEG", "PNG", "TIFF", "PBM", "PGM", "PPM", "PNM", "PAM", "WEBP", "PCX", "ICO", "JNG", "MNG"};
    // Exact, case-sensitive match on the detected name; an empty name matches nothing.
    return std::find(accepted.begin(), accepted.end(), format) != accepted.end();
}

std::string DetectFormat(const std::vector<char>& data) {
    // Zero-initialised, so when detection writes no name the result is empty, which
    // CreateBitmap32Magic reports as an unknown format.
    char format[MaxTextExtent] = {};
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    MagickLib::GetMagickFileFormat(reinterpret_cast<const unsigned char*>(data.data()), data.size(), format,
                                   sizeof format, &exception);
    MagickLib::DestroyExceptionInfo(&exception);
    return format;
}

// Packed RGB or RGBA bytes of the bitmap, top row first.
std::vector<unsigned char> PackPixels(const BitmapInterface& bitmap, bool alpha) {
    const unsigned w = bitmap.Width(), h = bitmap.Height();
    const unsigned channels = alpha ? 4 : 3;
    // Sized in size_t so width times height times channels cannot overflow unsigned; a 100 by 50
    // bitmap without alpha takes 15000 bytes.
    std::vector<unsigned char> out(std::size_t(w) * h * channels);
    // As wide as the bitmap, so ReadScanline neither cuts nor pads.
    Scanline32 line(w, true, 0);
    unsigned char* p = out.data();
    for (unsigned y = 0; y < h; ++y) {
        bitmap.ReadScanline(y, line);
        for (unsigned x = 0; x < w; ++x) {
            const Pixel32 px = line[x];
            *p++ = static_cast<unsigned char>(PixelRed(px));
            *p++ = static_cast<unsigned char>(PixelGreen(px));
            *p++ = static_cast<unsigned char>(PixelBlue(px));
            // Three bytes per pixel match the "RGB" map in Save, four match "RGBA"; a mismatch
            // would make the image read the wrong number of bytes.
            if (alpha)
                *p++ = static_cast<unsigned char>(PixelAlpha(px));
        }
    }
    return out;
}

bool Save(Kestrix::Stream& stream, const BitmapInterface& bitmap, const char* format, bool alpha, unsigned quality) {
    // Checked before Magick is touched; the stream gets nothing.
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return false;
    EnsureMagick();
    Magick::Blob blob;
    try {
        const std::vector<unsigned char> pixels = PackPixels(bitmap, alpha);
        Magick::Image image(bitmap.Width(), bitmap.Height(), alpha ? "RGBA" : "RGB", Magick::CharPixel, pixels.data());
        image.magick(format);
        image.quality(quality);
        image.write(&blob);
    } catch (const Magick::Exception&) {
        return false;
    }
    // An encoder that produced no bytes counts as a failure.
    if (blob.length() == 0)
        return false;
    // A short write gives false.
    return stream.Write(blob.data(), blob.length()) == blob.length();
}

} // namespace

// Without clear the vector is still filled with 0.
Scanline32::Scanline32(unsigned width, bool clear, Pixel32 fill) : pixels_(width, clear ? fill : 0) {}

Bitmap32::Bitmap32(unsigned width, unsigned height, Pixel32 fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * height, fill) {}

// Copies row by row through the source's ReadScanline, so any BitmapInterface can be the source.
Bitmap32::Bitmap32(const BitmapInterface& source)
    : width_(source.Width()), height_(source.Height()), pixels_(std::size_t(width_) * height_) {
    Scanline32 line(width_, true, 0);
    for (unsigned y = 0; y < height_; ++y) {
        source.ReadScanline(y, line);
        WriteScanline(y, line);
    }
}

Bitmap32::Bitmap32(const Bitmap32& source)
    : BitmapInterface(), width_(source.width_), height_(source.height_), pixels_(source.pixels_) {}

void Bitmap32::ReadScanline(unsigned row, Scanline32& line) const {
    if (row >= height_)
        throw std::out_of_range("Pixmill: scanline row out of range");
    // A 10-wide bitmap read into a 4-wide line copies 4 pixels; into a 16-wide line it copies 10
    // and zeroes the last 6.
    const unsigned n = std::min(width_, line.Width());
    std::copy_n(Row(row), n, line.Data());
    std::fill(line.Data() + n, line.Data() + line.Width(), Pixel32(0));
}

void Bitmap32::WriteScanline(unsigned row, const Scanline32& line) {
    if (row >= height_)
        throw std::out_of_range("Pixmill: scanline row out of range");
    Pixel32* dst = pixels_.data() + std::size_t(row) * width_;
    const unsigned n = std::min(width_, line.Width());
    std::copy_n(line.Data(), n, dst);
    // The row's tail beyond a narrower line is zeroed rather than keeping its old pixels.
    std::fill(dst + n, dst + width_, Pixel32(0));
}

std::unique_ptr<Bitmap32> CreateBitmap32Magic(Kestrix::RandomStream& stream) {
    // Detection and decoding both work on one in-memory buffer, so the whole stream is read first.
    const std::uint64_t length = stream.GetFileLength();
    if (length == 0)
        return nullptr;
    std::vector<char> data(length);
    std::size_t got = 0;
    while (got < data.size()) {
        // Reads at an explicit offset from 0, whatever the stream's position; a read of zero bytes
        // ends the loop and the buffer keeps only the bytes got.
        const std::size_t n = stream.DirectRead(got, data.data() + got, data.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    data.resize(got);
    // A stream that reports a length but yields nothing also gives null.
    if (data.empty())
        return nullptr;

    EnsureMagick();
    const std::string format = DetectFormat(data);
    // Checked before any decoding, so a rejected format never reaches the decoder.
    if (!IsAcceptedFormat(format))
        throw std::runtime_error(format.empty() ? std::string("unknown picture format")
                                                : "picture format not accepted: " + format);

    Magick::Image image;
    // Fixes the decoder to the format that passed the check.
    image.magick(format);
    // Warnings (say, a truncated JPEG) still leave a usable picture; errors throw below.
    image.quiet(true);
    image.read(Magick::Blob(data.data(), data.size()));
    const unsigned w = image.columns(), h = image.rows();
    if (w == 0 || h == 0)
        return nullptr;
    // Exported as they are, the four ink channels of a CMYK picture would land in red, green and
    // blue; the picture is turned into RGB first.
    if (image.colorSpace() == Magick::CMYKColorspace)
        image.colorSpace(Magick::RGBColorspace);

    std::vector<unsigned char> rgba(std::size_t(w) * h * 4);
    // Eight bits per channel in RGBA order, four bytes per pixel, matching the buffer's size.
    image.write(0, 0, w, h, "RGBA", Magick::CharPixel, rgba.data());
    auto bitmap = std::make_unique<Bitmap32>(w, h, 0);
    const unsigned char* p = rgba.data();
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x, p += 4)
            bitmap->SetPixel(x, y, MakePixel32(p[0], p[1], p[2], p[3]));
    return bitmap;
}

bool SaveBitmap32AsJPG(Kestrix::Stream& stream, const BitmapInterface& bitmap, unsigned quality) {
    // Quality above 100 is clamped, so 150 becomes 100.
    return Save(stream, bitmap, "JPEG", false, std::min(quality, 100u));
}

bool SaveBitmap32AsPNG(Kestrix::Stream& stream, const BitmapInterface& bitmap, bool keepAlpha, bool maxCompression) {
    // PNG quality: tens digit the zlib level, ones digit the row filter (5: adaptive).
    return Save(stream, bitmap, "PNG", keepAlpha, maxCompression ? 95 : 75);
}

bool SaveBitmap32AsGIF(Kestrix::Stream& stream, const BitmapInterface& bitmap) {
    // The pixels are packed as RGB, so alpha is not written.
    return Save(stream, bitmap, "GIF", false, 75);
}

} // namespace Pixmill
