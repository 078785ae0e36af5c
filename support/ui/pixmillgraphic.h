#pragma once
// A picture read and written through Pixmill, drawn fitted into a rectangle with its proportions kept.
#include "kestrix/stream.h"
#include "pixmill/pixmill.h"

#include <QString>

#include <memory>

class QIODevice;
class QPainter;
class QRect;

namespace Corvane {

// Pixmill's stream over a Qt device. Offsets are absolute positions in the device, whatever its position was
// when it was handed over; the device's position moves with every read and write.
class VCLStream : public Kestrix::RandomStream {
public:
    explicit VCLStream(QIODevice& device);

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    bool EndOfStream() override;

    std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) override;
    std::size_t DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) override;
    // Changes nothing: true exactly when the device already has that length.
    bool SetFileLength(std::uint64_t length) override;
    std::uint64_t GetFileLength() override;
    bool SetOffset(std::uint64_t offset) override;

private:
    void TakePosition();
    QIODevice& device_;
};

class TPixmillGraphic {
public:
    TPixmillGraphic();
    ~TPixmillGraphic();
    TPixmillGraphic(const TPixmillGraphic& source);
    TPixmillGraphic& operator=(const TPixmillGraphic& source);

    // A copy of the source's picture, or empty when the source is.
    void Assign(const TPixmillGraphic& source);

    bool GetEmpty() const { return !bitmap_; }
    int GetWidth() const;
    int GetHeight() const;
    const Pixmill::Bitmap32* Bitmap() const { return bitmap_.get(); }

    // Reads a picture of any format Pixmill recognises by its content. True when it replaced the picture;
    // content Pixmill cannot read empties the graphic or, when Pixmill reports an error, keeps the old picture.
    bool LoadFromStream(QIODevice& device);
    // False when the file cannot be opened (the picture is then unchanged); otherwise as LoadFromStream.
    bool LoadFromFile(const QString& path);

    // Each writes nothing and gives false when the graphic is empty.
    bool SaveToStream(QIODevice& device) const; // JPEG, quality 90
    bool SaveAsJPG(QIODevice& device, unsigned quality) const;
    bool SaveAsPNG(QIODevice& device) const;
    bool SaveAsGIF(QIODevice& device) const;
    // Format by the name's extension (.jpg/.jpeg/.jpe, .png, .gif). The old file stays intact unless the whole
    // picture was written.
    bool SaveToFile(const QString& path) const;

    // A quarter turn; nothing when empty.
    void Rotate90(bool clockwise);

    // Fits the picture into the rectangle, centred, enlarged or reduced until it touches two opposite edges;
    // the strips it leaves free are filled with the button colour, which stays the painter's brush.
    void Draw(QPainter& canvas, const QRect& rect) const;

private:
    std::unique_ptr<Pixmill::Bitmap32> bitmap_;
};

// Where Draw puts a picture of width x height into a rectangle of rectWidth x rectHeight: the drawn size and
// its offset from the rectangle's corner.
struct FittedPlacement {
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
};
FittedPlacement FitPicture(unsigned width, unsigned height, int rectWidth, int rectHeight);

} // namespace Corvane
