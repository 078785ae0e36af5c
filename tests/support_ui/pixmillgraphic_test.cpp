/*
 * Tests TPixmillGraphic, a picture kept as a Pixmill bitmap that loads from Qt devices and files,
 * draws fitted into a rectangle, turns by quarters and saves as JPEG, PNG or GIF. Picture encodes
 * a Pixmill bitmap as PNG and loads it, so every test graphic has passed through LoadFromStream.
 * Canvas fills an image with Marker so that pixels Draw leaves alone can be recognised. Face is
 * the palette's button colour, which Draw uses for the strips beside a fitted picture. VCLStream,
 * the device adapter, is tested on its own near the end.
 */
#include "support/ui/pixmillgraphic.h"

#include "kestrix/errstream.h"
#include "ui_environment.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

using namespace Corvane;
using Pixmill::MakePixel32;

namespace {

// Two distinct colours, so the order after a rotation can be read back.
const Pixmill::Pixel32 A = MakePixel32(255, 0, 0);
const Pixmill::Pixel32 B = MakePixel32(0, 0, 255);
const QRgb Marker = qRgb(1, 2, 3);

// A graphic holding the given pixels, made by saving them as PNG and loading that.
TPixmillGraphic Picture(const Pixmill::Bitmap32& bitmap) {
    Kestrix::MemoryRWStream png;
    EXPECT_TRUE(Pixmill::SaveBitmap32AsPNG(png, bitmap, false, true));
    // The stream's bytes are copied into a QByteArray so that a QBuffer can present them as a
    // QIODevice.
    QByteArray bytes(png.Data().data(), qsizetype(png.Data().size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TPixmillGraphic g;
    // A failed encode or load is only recorded, and the test goes on with whatever graphic
    // results.
    EXPECT_TRUE(g.LoadFromStream(buffer));
    return g;
}

TPixmillGraphic Solid(unsigned w, unsigned h, Pixmill::Pixel32 p = A) {
    return Picture(Pixmill::Bitmap32(w, h, p));
}

QRgb Face() {
    return QGuiApplication::palette().color(QPalette::Button).rgb();
}

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Marker);
    return image;
}

// Rows are listed from the top and each row from the left, so a 2x1 picture turned into a 1x2
// compares element for element.
std::vector<Pixmill::Pixel32> Pixels(const TPixmillGraphic& g) {
    std::vector<Pixmill::Pixel32> out;
    for (int y = 0; y < g.GetHeight(); ++y)
        for (int x = 0; x < g.GetWidth(); ++x)
            out.push_back(g.Bitmap()->GetPixel(x, y));
    return out;
}

} // namespace

TEST(PixmillGraphicFit, ScaleIsKeptInSinglePrecision) {
    struct Case {
        unsigned w, h;
        int rw, rh;
        FittedPlacement expected;
    };
    const Case cases[] = {
        {1000, 500, 300, 300, {300, 150, 0, 75}},
        {100, 100, 400, 300, {299, 299, 50, 0}},
        {300, 300, 300, 300, {300, 300, 0, 0}},
        {10, 40, 100, 100, {24, 99, 38, 0}}, // 0.4 rounds up in single precision
        {1000, 1, 300, 300, {300, 0, 0, 150}},
        {10, 10, 0, 100, {}},
        {10, 10, 100, -1, {}},
    };
    // All four fields are compared. A rectangle with a zero or negative side gives a
    // value-initialised placement. A picture 1000x1 shrinks to height 0 and is centred at offsetY
    // 150, half of 300.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.rw << "x" << c.rh);
        const FittedPlacement p = FitPicture(c.w, c.h, c.rw, c.rh);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.offsetX, c.expected.offsetX);
        EXPECT_EQ(p.offsetY, c.expected.offsetY);
    }
}

TEST(PixmillGraphicDraw, WidePictureGetsStripsAboveAndBelow) {
    const TPixmillGraphic g = Solid(1000, 500);
    QImage image = Canvas(320, 330);
    QPainter painter(&image);
    g.Draw(painter, QRect(10, 20, 300, 300));
    // After Draw the painter still holds the Face brush it used for the strips.
    EXPECT_EQ(painter.brush().color().rgb(), Face());
    painter.end();

    // The picture fits as 300x150 at offsetY 75, so rows 20 to 94 and 245 to 319 are strip, and
    // rows 95 to 244 are red across the full width 10 to 309. Nothing outside the rectangle is
    // touched.
    const int x = 160;
    EXPECT_EQ(image.pixel(x, 20), Face());
    EXPECT_EQ(image.pixel(x, 20 + 74), Face());
    EXPECT_EQ(image.pixel(x, 20 + 75), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 20 + 224), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(309, 20 + 224), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(x, 20 + 225), Face());
    EXPECT_EQ(image.pixel(x, 20 + 299), Face());
    EXPECT_EQ(image.pixel(x, 20 + 300), Marker);
    EXPECT_EQ(image.pixel(9, 100), Marker);
    EXPECT_EQ(image.pixel(310, 100), Marker);
}

TEST(PixmillGraphicDraw, EnlargedPictureLeavesTheBottomRowAlone) {
    const TPixmillGraphic g = Solid(100, 100);
    QImage image = Canvas(400, 300);
    QPainter painter(&image);
    g.Draw(painter, QRect(0, 0, 400, 300));
    painter.end();

    // The picture fits as 299x299 at offsetX 50. Columns 0 to 49 and 349 to 399 are strip, and the
    // picture covers x 50 to 348 and y 0 to 298.
    EXPECT_EQ(image.pixel(49, 0), Face());
    EXPECT_EQ(image.pixel(50, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(348, 298), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(349, 0), Face());
    EXPECT_EQ(image.pixel(399, 299), Face());
    EXPECT_EQ(image.pixel(200, 299), Marker); // below the drawn 299 rows, and no strip there
}

TEST(PixmillGraphicDraw, NearestNeighbourRoundsDown) {
    // Doubling three pixels to six: destination x maps to source x * 3 / 6 rounded down, so x = 1
    // gives 0.5, which becomes 0, red 10. Each source pixel appears twice in both rows.
    Pixmill::Bitmap32 b(3, 1, 0);
    b.SetPixel(0, 0, MakePixel32(10, 0, 0));
    b.SetPixel(1, 0, MakePixel32(20, 0, 0));
    b.SetPixel(2, 0, MakePixel32(30, 0, 0));
    const TPixmillGraphic g = Picture(b);
    QImage image = Canvas(6, 2);
    QPainter painter(&image);
    g.Draw(painter, QRect(0, 0, 6, 2));
    painter.end();
    const int expected[] = {10, 10, 20, 20, 30, 30};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(qRed(image.pixel(x, y)), expected[x]) << x << "," << y;
}

TEST(PixmillGraphic, EmptyGraphicDoesNothing) {
    // An empty graphic has size 0x0. Rotating, drawing and saving do nothing, every save returns
    // false, and the device gets no bytes.
    TPixmillGraphic g;
    EXPECT_TRUE(g.GetEmpty());
    EXPECT_EQ(g.GetWidth(), 0);
    EXPECT_EQ(g.GetHeight(), 0);
    g.Rotate90(true);
    EXPECT_TRUE(g.GetEmpty());

    QImage image = Canvas(20, 20);
    QPainter painter(&image);
    g.Draw(painter, QRect(0, 0, 20, 20));
    painter.end();
    EXPECT_EQ(image, Canvas(20, 20));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(g.SaveToStream(buffer));
    EXPECT_FALSE(g.SaveAsPNG(buffer));
    EXPECT_FALSE(g.SaveAsGIF(buffer));
    EXPECT_EQ(buffer.size(), 0);
}

TEST(PixmillGraphic, QuarterTurns) {
    Pixmill::Bitmap32 ab(2, 1, 0);
    ab.SetPixel(0, 0, A);
    ab.SetPixel(1, 0, B);

    // Turning right makes the row A B into a column with A on top; turning left puts B on top.
    TPixmillGraphic g = Picture(ab);
    g.Rotate90(true);
    ASSERT_EQ(g.GetWidth(), 1);
    ASSERT_EQ(g.GetHeight(), 2);
    EXPECT_EQ(Pixels(g), (std::vector<Pixmill::Pixel32>{A, B}));

    g = Picture(ab);
    g.Rotate90(false);
    EXPECT_EQ(Pixels(g), (std::vector<Pixmill::Pixel32>{B, A}));

    Pixmill::Bitmap32 odd(3, 2, 0);
    // Six distinct pixels, so any misplaced one is caught when four turns in either direction, or
    // one turn each way, restore the original.
    for (unsigned i = 0; i < 6; ++i)
        odd.SetPixel(i % 3, i / 3, MakePixel32(i * 40, 255 - i, i));
    const TPixmillGraphic original = Picture(odd);
    for (bool clockwise : {true, false}) {
        TPixmillGraphic turned = original;
        for (int i = 0; i < 4; ++i)
            turned.Rotate90(clockwise);
        EXPECT_EQ(Pixels(turned), Pixels(original));
    }
    TPixmillGraphic back = original;
    back.Rotate90(true);
    back.Rotate90(false);
    EXPECT_EQ(Pixels(back), Pixels(original));
}

TEST(PixmillGraphic, SavesAllFormatsThatLoadAgainAtTheSameSize) {
    const TPixmillGraphic g = Solid(37, 21, MakePixel32(40, 160, 90));
    using Save = bool (TPixmillGraphic::*)(QIODevice&) const;
    // SaveToStream is labelled JPEG here. Since JPEG is lossy, only the size is checked after
    // loading.
    const std::pair<const char*, Save> formats[] = {{"JPEG", &TPixmillGraphic::SaveToStream},
                                                    {"PNG", &TPixmillGraphic::SaveAsPNG},
                                                    {"GIF", &TPixmillGraphic::SaveAsGIF}};
    for (const auto& [name, save] : formats) {
        SCOPED_TRACE(name);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        ASSERT_TRUE((g.*save)(buffer));
        buffer.seek(0);
        TPixmillGraphic loaded;
        ASSERT_TRUE(loaded.LoadFromStream(buffer));
        EXPECT_EQ(loaded.GetWidth(), 37);
        EXPECT_EQ(loaded.GetHeight(), 21);
    }
    QBuffer low;
    low.open(QIODevice::WriteOnly);
    ASSERT_TRUE(g.SaveAsJPG(low, 5));
    // The output starts with FF D8, the JPEG start-of-image marker.
    EXPECT_TRUE(low.data().startsWith("\xFF\xD8"));
}

TEST(PixmillGraphic, FilesLoadByContentWhateverTheirName) {
    Corvane::Testing::TempDir dir;
    const TPixmillGraphic g = Solid(5, 3);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    ASSERT_TRUE(g.SaveAsPNG(png));
    // The same PNG bytes load under every name, so the format is taken from the content and not
    // from the extension.
    for (const char* name : {"picture.jpg", "picture.gif", "no extension", "picture.txt"}) {
        SCOPED_TRACE(name);
        QFile f(QString::fromStdString(dir / name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png.data());
        f.close();
        TPixmillGraphic loaded;
        ASSERT_TRUE(loaded.LoadFromFile(QString::fromStdString(dir / name)));
        EXPECT_EQ(loaded.GetWidth(), 5);
        EXPECT_EQ(loaded.GetHeight(), 3);
    }
    TPixmillGraphic none;
    // A file that does not exist makes LoadFromFile return false.
    EXPECT_FALSE(none.LoadFromFile(QString::fromStdString(dir / "missing.png")));
}

TEST(PixmillGraphic, UnreadableContentKeepsTheOldPictureAndIsLogged) {
    std::vector<std::string> lines;
    // The sink is reset before the assertions, so a failing ASSERT cannot leave it pointing at the
    // destroyed vector.
    Kestrix::ErrStream::SetSink([&](const std::string& line) { lines.push_back(line); });
    TPixmillGraphic g = Solid(4, 4);
    QByteArray junk("this is no picture");
    QBuffer buffer(&junk);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(g.LoadFromStream(buffer));
    Kestrix::ErrStream::SetSink(nullptr);
    // Unreadable content keeps the previous 4x4 picture and logs exactly one line starting with
    // "Pixmill exception: ".
    EXPECT_EQ(g.GetWidth(), 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Pixmill exception: ", 0), 0u) << lines[0];

    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // An empty device also returns false, but unlike junk it leaves the graphic empty.
    EXPECT_FALSE(g.LoadFromStream(empty));
    EXPECT_TRUE(g.GetEmpty()); // nothing to read: Pixmill gives no bitmap
}

TEST(PixmillGraphic, AssignCopiesOrEmpties) {
    Pixmill::Bitmap32 ab(2, 1, A);
    ab.SetPixel(1, 0, B);
    TPixmillGraphic source = Picture(ab);
    TPixmillGraphic copy;
    // Assign makes a separate copy, so the later rotation of the source leaves the copy 2x1 with A
    // before B.
    copy.Assign(source);
    source.Rotate90(true);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(Pixels(copy), (std::vector<Pixmill::Pixel32>{A, B}));

    copy.Assign(TPixmillGraphic());
    EXPECT_TRUE(copy.GetEmpty());
}

TEST(PixmillGraphic, SaveToFileChoosesByExtensionAndKeepsOldFilesOnFailure) {
    Corvane::Testing::TempDir dir;
    const TPixmillGraphic g = Solid(6, 2);
    // The format is chosen from the extension regardless of case (".GIF"), and ".jpeg" is
    // accepted.
    for (const char* name : {"a.png", "a.GIF", "a.jpeg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(g.SaveToFile(QString::fromStdString(dir / name)));
        TPixmillGraphic back;
        ASSERT_TRUE(back.LoadFromFile(QString::fromStdString(dir / name)));
        EXPECT_EQ(back.GetWidth(), 6);
    }
    // An unknown extension is refused before any file is created.
    EXPECT_FALSE(g.SaveToFile(QString::fromStdString(dir / "a.bmp")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "a.bmp")));

    const QByteArray before = [&] {
        QFile f(QString::fromStdString(dir / "a.png"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Saving an empty graphic fails and leaves the existing file's bytes unchanged.
    EXPECT_FALSE(TPixmillGraphic().SaveToFile(QString::fromStdString(dir / "a.png")));
    QFile f(QString::fromStdString(dir / "a.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(VCLStream, WorksAtAbsoluteOffsetsOfTheDevice) {
    QByteArray bytes("0123456789");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(2);
    // All offsets are absolute positions of the device. A stream made at position 2 reports offset
    // 2, and its length is the whole buffer's 10 bytes.
    VCLStream s(buffer);
    EXPECT_EQ(s.GetOffset(), 2u);
    EXPECT_EQ(s.GetFileLength(), 10u);

    char out[4] = {};
    // DirectRead(4, ...) reads from position 4 and leaves the device after the bytes read, at 7.
    EXPECT_EQ(s.DirectRead(4, out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "456");
    EXPECT_EQ(buffer.pos(), 7);
    EXPECT_EQ(s.GetOffset(), 7u);

    // Four bytes are asked for, but only 3 remain.
    EXPECT_EQ(s.Read(out, 4), 3u);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_TRUE(s.EndOfStream());

    // Setting the current length succeeds, while shrinking to 0 is refused and keeps the data.
    EXPECT_TRUE(s.SetFileLength(10));
    EXPECT_FALSE(s.SetFileLength(0));
    EXPECT_EQ(bytes.size(), 10);

    EXPECT_TRUE(s.SetOffset(1));
    EXPECT_EQ(buffer.pos(), 1);
    EXPECT_FALSE(s.EndOfStream());
    // Writing 2 bytes at 9 overwrites '9' and extends the buffer to 11 bytes.
    EXPECT_EQ(s.DirectWrite(9, "XY", 2), 2u);
    EXPECT_EQ(bytes, QByteArray("012345678XY"));
    EXPECT_EQ(s.GetOffset(), 11u);
}

TEST(PixmillGraphic, TransparentPngTurnedKeepsItsTransparency) {
    QImage source(3, 2, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    source.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    source.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&out, "PNG"));
    }
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TPixmillGraphic g;
    ASSERT_TRUE(g.LoadFromStream(in));
    g.Rotate90(true);
    QBuffer saved;
    saved.open(QIODevice::ReadWrite);
    ASSERT_TRUE(g.SaveAsPNG(saved));
    QImage turned;
    ASSERT_TRUE(turned.loadFromData(saved.data(), "PNG"));
    ASSERT_EQ(turned.size(), QSize(2, 3));
    // Turned right, the top row becomes the right-hand column.
    EXPECT_EQ(turned.pixelColor(1, 0).alpha(), 255);
    EXPECT_NEAR(turned.pixelColor(1, 1).alpha(), 128, 1);
    EXPECT_EQ(turned.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(turned.pixelColor(1, 2).alpha(), 0);

    // An opaque picture stays without an alpha channel.
    const TPixmillGraphic opaque = Solid(2, 2, MakePixel32(1, 2, 3));
    QBuffer plain;
    plain.open(QIODevice::ReadWrite);
    ASSERT_TRUE(opaque.SaveAsPNG(plain));
    QImage back;
    ASSERT_TRUE(back.loadFromData(plain.data(), "PNG"));
    EXPECT_FALSE(back.hasAlphaChannel());
}
