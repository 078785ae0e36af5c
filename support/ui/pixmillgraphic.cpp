/*
 * Bridges Pixmill's 32-bit bitmaps and Qt. VCLStream adapts a QIODevice to the RandomStream
 * interface that Pixmill reads and writes through, copying the device position into offset_ after
 * every move. TPixmillGraphic owns at most one bitmap. It loads any recognised format through the
 * stream, saves JPEG, PNG or GIF, and turns the picture by quarter turns. Draw scales the picture
 * by nearest neighbour into the place FitPicture computes and fills the free strips.
 */
#include "support/ui/pixmillgraphic.h"

#include "kestrix/errstream.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <vector>

namespace Corvane {

VCLStream::VCLStream(QIODevice& device) : device_(device) {
    TakePosition();
}

void VCLStream::TakePosition() {
    // A negative position from the device is recorded as offset 0.
    offset_ = static_cast<std::uint64_t>(std::max<qint64>(device_.pos(), 0));
}

std::size_t VCLStream::Read(void* buffer, std::size_t count) {
    const qint64 n = device_.read(static_cast<char*>(buffer), static_cast<qint64>(count));
    TakePosition();
    // A failed read gives -1 from Qt and is reported as zero bytes.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t VCLStream::Write(const void* buffer, std::size_t count) {
    const qint64 n = device_.write(static_cast<const char*>(buffer), static_cast<qint64>(count));
    TakePosition();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool VCLStream::EndOfStream() {
    return device_.pos() >= device_.size();
}

std::size_t VCLStream::DirectRead(std::uint64_t offset, void* buffer, std::size_t count) {
    // When the seek fails nothing is read, and offset_ is refreshed to the device's real position.
    if (!device_.seek(static_cast<qint64>(offset))) {
        TakePosition();
        return 0;
    }
    return Read(buffer, count);
}

std::size_t VCLStream::DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) {
    if (!device_.seek(static_cast<qint64>(offset))) {
        TakePosition();
        return 0;
    }
    return Write(buffer, count);
}

bool VCLStream::SetFileLength(std::uint64_t length) {
    return length == GetFileLength();
}

std::uint64_t VCLStream::GetFileLength() {
    return static_cast<std::uint64_t>(std::max<qint64>(device_.size(), 0));
}

bool VCLStream::SetOffset(std::uint64_t offset) {
    device_.seek(static_cast<qint64>(offset));
    TakePosition();
    // True only when the device really stands at the requested position, so a failed seek reports
    // false.
    return offset_ == offset;
}

TPixmillGraphic::TPixmillGraphic() = default;
TPixmillGraphic::~TPixmillGraphic() = default;

TPixmillGraphic::TPixmillGraphic(const TPixmillGraphic& source) {
    Assign(source);
}

TPixmillGraphic& TPixmillGraphic::operator=(const TPixmillGraphic& source) {
    if (this != &source)
        Assign(source);
    return *this;
}

void TPixmillGraphic::Assign(const TPixmillGraphic& source) {
    if (this == &source)
        return;
    // A deep copy of the pixels, so two graphics never share a bitmap; an empty source empties
    // this one.
    bitmap_ = source.bitmap_ ? std::make_unique<Pixmill::Bitmap32>(*source.bitmap_) : nullptr;
}

int TPixmillGraphic::GetWidth() const {
    return bitmap_ ? int(bitmap_->Width()) : 0;
}
int TPixmillGraphic::GetHeight() const {
    return bitmap_ ? int(bitmap_->Height()) : 0;
}

bool TPixmillGraphic::LoadFromStream(QIODevice& device) {
    VCLStream stream(device);
    try {
        // Assigned only after a normal return, so a throw skips the assignment.
        bitmap_ = Pixmill::CreateBitmap32Magic(stream);
        return bitmap_ != nullptr;
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Pixmill exception: " << e.what();
        return false;
    }
}

bool TPixmillGraphic::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file);
}

bool TPixmillGraphic::SaveToStream(QIODevice& device) const {
    return SaveAsJPG(device, 90);
}

bool TPixmillGraphic::SaveAsJPG(QIODevice& device, unsigned quality) const {
    if (!bitmap_)
        return false;
    VCLStream stream(device);
    return Pixmill::SaveBitmap32AsJPG(stream, *bitmap_, quality);
}

bool TPixmillGraphic::SaveAsPNG(QIODevice& device) const {
    if (!bitmap_)
        return false;
    // A picture with transparent pixels keeps them; an opaque one is written without alpha.
    bool transparent = false;
    // The scan stops at the first pixel whose alpha is not 255.
    for (unsigned y = 0; y < bitmap_->Height() && !transparent; ++y) {
        const Pixmill::Pixel32* row = bitmap_->Row(y);
        for (unsigned x = 0; x < bitmap_->Width(); ++x)
            if (Pixmill::PixelAlpha(row[x]) != 255) {
                transparent = true;
                break;
            }
    }
    VCLStream stream(device);
    return Pixmill::SaveBitmap32AsPNG(stream, *bitmap_, transparent, true);
}

bool TPixmillGraphic::SaveAsGIF(QIODevice& device) const {
    if (!bitmap_)
        return false;
    VCLStream stream(device);
    return Pixmill::SaveBitmap32AsGIF(stream, *bitmap_);
}

bool TPixmillGraphic::SaveToFile(const QString& path) const {
    if (!bitmap_)
        return false;
    // Lowered, so "Photo.PNG" saves as PNG; an unknown or missing extension returns false before
    // the file is touched.
    const QString ext = QFileInfo(path).suffix().toLower();
    bool (TPixmillGraphic::*save)(QIODevice&) const = nullptr;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
        save = &TPixmillGraphic::SaveToStream;
    else if (ext == QLatin1String("png"))
        save = &TPixmillGraphic::SaveAsPNG;
    else if (ext == QLatin1String("gif"))
        save = &TPixmillGraphic::SaveAsGIF;
    else
        return false;
    // QSaveFile writes aside and replaces the target only on commit; cancelWriting drops the
    // partial data.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!(this->*save)(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TPixmillGraphic::Rotate90(bool clockwise) {
    if (!bitmap_)
        return;
    const unsigned w = bitmap_->Width(), h = bitmap_->Height();
    auto turned = std::make_unique<Pixmill::Bitmap32>(h, w, 0);
    Pixmill::Scanline32 line(h, true, 0);
    // Row r of the turned bitmap is source column r read bottom to top when clockwise, or column w
    // - 1 - r read top to bottom otherwise. A 3 x 2 picture becomes 2 x 3, and clockwise its first
    // row is (0,1) then (0,0).
    for (unsigned r = 0; r < w; ++r) {
        for (unsigned j = 0; j < h; ++j) {
            if (clockwise)
                line[h - 1 - j] = bitmap_->GetPixel(r, j);
            else
                line[j] = bitmap_->GetPixel(w - 1 - r, j);
        }
        turned->WriteScanline(r, line);
    }
    bitmap_ = std::move(turned);
}

FittedPlacement FitPicture(unsigned width, unsigned height, int rectWidth, int rectHeight) {
    FittedPlacement p;
    // Any zero or negative size gives an all-zero placement.
    if (width == 0 || height == 0 || rectWidth <= 0 || rectHeight <= 0)
        return p;
    const double rw = double(width) / rectWidth;
    const double rh = double(height) / rectHeight;
    // Kept in single precision on purpose: 1000 into 300 then gives 300, not 299.
    const float s = static_cast<float>(rw > rh ? rw : rh);
    // 1000 x 500 into 300 x 300: rw = 3.33, rh = 1.67 and s = 3.33, giving 300 x 150 at offset (0,
    // 75).
    p.width = static_cast<int>(double(width) / double(s));
    p.height = static_cast<int>(double(height) / double(s));
    p.offsetX = (rectWidth - p.width) / 2;
    p.offsetY = (rectHeight - p.height) / 2;
    return p;
}

void TPixmillGraphic::Draw(QPainter& canvas, const QRect& rect) const {
    if (!bitmap_)
        return;
    const int left = rect.x(), top = rect.y(), rectW = rect.width(), rectH = rect.height();
    if (rectW <= 0 || rectH <= 0)
        return;
    const unsigned w = bitmap_->Width(), h = bitmap_->Height();
    const FittedPlacement p = FitPicture(w, h, rectW, rectH);
    // FitPicture already gave zeros in this case; the check keeps Row and the divisions below away
    // from an empty bitmap.
    if (w == 0 || h == 0)
        return;

    if (p.width > 0 && p.height > 0) {
        // Nearest neighbour, rounding down; 64-bit so that large pictures cannot overflow the products.
        std::vector<unsigned> column(p.width);
        for (int i = 0; i < p.width; ++i)
            column[i] = unsigned(std::uint64_t(w) * unsigned(i) / unsigned(p.width));
        QImage image(p.width, p.height, QImage::Format_RGB32);
        for (int t = 0; t < p.height; ++t) {
            const unsigned sourceRow = unsigned(std::uint64_t(h) * unsigned(t) / unsigned(p.height));
            const Pixmill::Pixel32* src = bitmap_->Row(sourceRow);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(t));
            for (int i = 0; i < p.width; ++i) {
                const Pixmill::Pixel32 px = src[column[i]];
                // Alpha is dropped; the drawn image is opaque RGB32.
                dst[i] = qRgb(int(Pixmill::PixelRed(px)), int(Pixmill::PixelGreen(px)), int(Pixmill::PixelBlue(px)));
            }
        }
        canvas.drawImage(QPoint(left + p.offsetX, top + p.offsetY), image);
    }

    // The fill uses the application palette's button colour, not the widget's.
    const QBrush face(QGuiApplication::palette().color(QPalette::Button));
    canvas.setBrush(face);
    const int right = left + rectW, bottom = top + rectH;
    auto fill = [&](int l, int t, int r, int b) {
        if (r > l && b > t)
            canvas.fillRect(QRect(l, t, r - l, b - t), face);
    };
    // Only a side with a free strip is filled; when the picture touches all four edges neither
    // branch runs.
    if (p.offsetX > 0) {
        fill(left, top, left + p.offsetX, bottom);
        fill(left + p.offsetX + p.width, top, right, bottom);
    }
    if (p.offsetY > 0) {
        fill(left, top, right, top + p.offsetY);
        fill(left, top + p.offsetY + p.height, right, bottom);
    }
}

} // namespace Corvane
