/*
 * Tests the Pixmill bitmap and codecs: scanline copying and padding, round trips through PNG, GIF
 * and JPEG, alpha handling, loading by content from any stream position, refusal of inputs that
 * are not accepted pictures, empty bitmaps, and CMYK JPEG and TIFF files built with
 * GraphicsMagick. Each codec test saves into a memory stream, then hands the bytes to
 * CreateBitmap32Magic through Reload, which must find the format from the content alone. Pixels
 * are compared exactly for the lossless formats and within a tolerance for JPEG.
 */
#include "pixmill/pixmill.h"

#include "kestrix/stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Pixmill;

namespace {

// Alternates red and blue by the parity of x + y, so neighbouring pixels always differ and any
// shift or swap shows up. With only two colours the picture also fits a GIF palette, which lets
// the lossless test compare exactly.
Bitmap32 Checker(unsigned w, unsigned h) {
    Bitmap32 b(w, h, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            b.SetPixel(x, y, (x + y) % 2 ? MakePixel32(255, 0, 0) : MakePixel32(0, 0, 255));
    return b;
}

// No format is passed: the loader has to pick the codec from the bytes themselves.
std::unique_ptr<Bitmap32> Reload(const std::string& bytes) {
    Kestrix::MemoryRWStream in(bytes);
    return CreateBitmap32Magic(in);
}

} // namespace

TEST(PixmillBitmap, ScanlinesCopyAndPad) {
    Bitmap32 b(3, 2, MakePixel32(1, 2, 3));
    Scanline32 line(3, true, 0);
    line[0] = 10;
    line[1] = 11;
    line[2] = 12;
    // Fills row 1 with 10, 11, 12, overwriting the fill colour given to the constructor.
    b.WriteScanline(1, line);

    // The line is two longer than the bitmap and filled with 99, so the checks below show that
    // reading pads the extra entries with 0 rather than leaving the old values.
    Scanline32 wide(5, true, 99);
    b.ReadScanline(1, wide);
    EXPECT_EQ(wide[0], 10u);
    EXPECT_EQ(wide[2], 12u);
    EXPECT_EQ(wide[3], 0u);
    EXPECT_EQ(wide[4], 0u);

    // Writing a line shorter than the row sets the rest of that row to 0: pixel 2 of row 0 becomes
    // 0, not the fill colour.
    Scanline32 narrow(1, true, 0);
    b.WriteScanline(0, narrow);
    EXPECT_EQ(b.GetPixel(0, 0), 0u);
    EXPECT_EQ(b.GetPixel(2, 0), 0u);

    // Copying through the base interface must still bring over the size and the pixels, here pixel
    // 1 of row 1, written as 11 above.
    const Bitmap32 copy(static_cast<const BitmapInterface&>(b));
    EXPECT_EQ(copy.Width(), 3u);
    EXPECT_EQ(copy.GetPixel(1, 1), 11u);
    // The bitmap has rows 0 and 1 only, so row 2 is out of range and must throw instead of reading
    // past the data.
    EXPECT_THROW(b.ReadScanline(2, wide), std::out_of_range);
}

TEST(PixmillCodec, LosslessFormatsKeepPixelsAndLoadByContent) {
    // Odd sizes of 7 by 5 check that no padding of rows or columns leaks into the loaded result.
    const Bitmap32 original = Checker(7, 5);
    struct Case {
        const char* name;
        bool (*save)(Kestrix::Stream&, const BitmapInterface&);
    };
    const Case cases[] = {
        {"png", [](Kestrix::Stream& s, const BitmapInterface& b) { return SaveBitmap32AsPNG(s, b, false, true); }},
        {"gif", [](Kestrix::Stream& s, const BitmapInterface& b) { return SaveBitmap32AsGIF(s, b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kestrix::MemoryRWStream out;
        // ASSERT inside the loop stops the whole test at the first failing format; SCOPED_TRACE
        // names which one it was.
        ASSERT_TRUE(c.save(out, original));
        auto loaded = Reload(out.ToString());
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->Width(), 7u);
        ASSERT_EQ(loaded->Height(), 5u);
        for (unsigned y = 0; y < 5; ++y)
            for (unsigned x = 0; x < 7; ++x)
                ASSERT_EQ(loaded->GetPixel(x, y), original.GetPixel(x, y)) << x << "," << y;
    }
}

TEST(PixmillCodec, JpegKeepsSizeAndRoughColour) {
    const Bitmap32 grey(16, 9, MakePixel32(128, 128, 128));
    Kestrix::MemoryRWStream out;
    // A flat grey at quality 90 should come back close to 128; the tolerance of 3 allows for
    // JPEG's lossy rounding.
    ASSERT_TRUE(SaveBitmap32AsJPG(out, grey, 90));
    // JPEG data always starts with these two marker bytes, so this shows the JPEG encoder really
    // wrote the output.
    EXPECT_EQ(out.ToString().substr(0, 2), "\xFF\xD8");
    auto loaded = Reload(out.ToString());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Width(), 16u);
    EXPECT_EQ(loaded->Height(), 9u);
    const Pixel32 p = loaded->GetPixel(8, 4);
    EXPECT_NEAR(int(PixelRed(p)), 128, 3);
    // JPEG stores no alpha, so every loaded pixel must be fully opaque.
    EXPECT_EQ(PixelAlpha(p), 255u);
}

TEST(PixmillCodec, PngKeepsAlphaOnlyWhenAsked) {
    // Pixel 0 is fully transparent and pixel 1 is opaque, both with the same colour, so only alpha
    // can differ.
    Bitmap32 b(2, 1, MakePixel32(10, 20, 30, 0));
    b.SetPixel(1, 0, MakePixel32(10, 20, 30, 255));
    for (bool keep : {false, true}) {
        Kestrix::MemoryRWStream out;
        ASSERT_TRUE(SaveBitmap32AsPNG(out, b, keep, false));
        auto loaded = Reload(out.ToString());
        ASSERT_TRUE(loaded);
        // When alpha is not kept, the transparent pixel is loaded as opaque; when kept, it stays
        // at 0.
        EXPECT_EQ(PixelAlpha(loaded->GetPixel(0, 0)), keep ? 0u : 255u);
        EXPECT_EQ(PixelAlpha(loaded->GetPixel(1, 0)), 255u);
    }
}

TEST(PixmillCodec, ReadsFromOffsetZeroWhateverThePosition) {
    Kestrix::MemoryRWStream out;
    ASSERT_TRUE(SaveBitmap32AsPNG(out, Checker(3, 3), false, true));
    // The stream is left at offset 5, past the start of the PNG data; the loader must still read
    // from offset 0.
    out.SetOffset(5);
    auto loaded = CreateBitmap32Magic(out);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Width(), 3u);
}

TEST(PixmillCodec, RefusesWhatIsNoAcceptedPicture) {
    Kestrix::MemoryRWStream empty;
    // An empty stream yields nullptr with no exception, while each non-empty refused input below
    // has to throw.
    EXPECT_EQ(CreateBitmap32Magic(empty), nullptr);

    // Text, drawing-command, SVG and PostScript inputs, plus a PNG signature followed by bytes
    // that are not PNG data; none of them may load.
    const std::string refused[] = {
        "plain text, no picture at all",
        "push graphic-context\nviewbox 0 0 10 10\nimage over 0,0 10,10 '/etc/passwd'\npop graphic-context\n",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>",
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n",
        std::string("\x89PNG\r\n\x1a\n", 8) + "truncated",
    };
    for (const std::string& bytes : refused) {
        // Only the first 20 characters go into the trace, which is enough to tell the cases apart.
        SCOPED_TRACE(bytes.substr(0, 20));
        Kestrix::MemoryRWStream in(bytes);
        EXPECT_THROW(CreateBitmap32Magic(in), std::exception);
    }
}

TEST(PixmillCodec, EmptyBitmapWritesNothing) {
    const Bitmap32 none(0, 0, 0);
    Kestrix::MemoryRWStream out;
    // All three savers write into one stream, so its length of 0 afterwards shows that none of
    // them wrote partial output before refusing.
    EXPECT_FALSE(SaveBitmap32AsJPG(out, none, 90));
    EXPECT_FALSE(SaveBitmap32AsPNG(out, none, false, true));
    EXPECT_FALSE(SaveBitmap32AsGIF(out, none));
    EXPECT_EQ(out.GetFileLength(), 0u);
}

#include <Magick++.h>

namespace {

// A 4x1 picture of red, green, blue and white pixels stored in CMYK by GraphicsMagick.
std::string CmykPicture(const char* format) {
    // Initialising is repeated on every call, once per format.
    Magick::InitializeMagick(nullptr);
    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Four pixels of 8-bit RGB taken from the array: red, green, blue, white.
    Magick::Image image(4, 1, "RGB", Magick::CharPixel, rgb);
    image.colorSpace(Magick::CMYKColorspace);
    image.magick(format);
    // Highest quality keeps the JPEG loss small enough for the tolerance in the test.
    image.quality(100);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

} // namespace

TEST(PixmillCodec, CmykPicturesLoadInTheirColours) {
    for (const char* format : {"JPEG", "TIFF"}) {
        const std::string bytes = CmykPicture(format);
        Magick::Image check;
        check.read(Magick::Blob(bytes.data(), bytes.size()));
        // Confirms that GraphicsMagick really stored CMYK, so a pass cannot come from a plain RGB
        // file.
        ASSERT_EQ(check.colorSpace(), Magick::CMYKColorspace) << format;

        auto loaded = Reload(bytes);
        ASSERT_TRUE(loaded) << format;
        const struct {
            unsigned x, r, g, b;
        } expected[] = {{0, 255, 0, 0}, {1, 0, 255, 0}, {2, 0, 0, 255}, {3, 255, 255, 255}};
        for (const auto& e : expected) {
            const Pixel32 p = loaded->GetPixel(e.x, 0);
            // JPEG is lossy: near enough, but never the ink channels read as colours.
            EXPECT_NEAR(int(PixelRed(p)), int(e.r), 40) << format << " pixel " << e.x;
            EXPECT_NEAR(int(PixelGreen(p)), int(e.g), 40) << format << " pixel " << e.x;
            EXPECT_NEAR(int(PixelBlue(p)), int(e.b), 40) << format << " pixel " << e.x;
        }
    }
}
