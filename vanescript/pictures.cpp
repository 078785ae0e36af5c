/*
 * Decodes a picture with the Magick C library, keeps only its first frame, scales it down to a
 * maximum width, flattens transparency onto white and encodes it as JPEG at quality 88. The
 * library is initialised once per process through InitOnce. Each failure returns false with the
 * library's exception text in `reason`. The exported C function returns false with the message of
 * any std::exception thrown inside instead of letting it propagate.
 */
#include "vanescript/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <magick/api.h>

namespace Corvane::VaneScript {

namespace {

// call_once ensures that concurrent first calls initialise the library a single time.
void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { InitializeMagick(nullptr); });
}

// Gives each call its own exception record, released when the call returns. Text falls back to
// "Not a picture" when the library left no reason.
struct Exception {
    ExceptionInfo info;
    Exception() { GetExceptionInfo(&info); }
    ~Exception() { DestroyExceptionInfo(&info); }
    std::string Text() const {
        std::string out = info.reason ? info.reason : "Not a picture";
        if (info.description)
            out += std::string(" (") + info.description + ")";
        return out;
    }
};

} // namespace

bool ScalePictureHere(const std::string& data, int maxWidth, std::string& jpeg, PictureSize& size,
                      std::string& reason) {
    InitOnce();
    Exception ex;
    ImageInfo* info = CloneImageInfo(nullptr);
    // The settings are cloned from defaults, so the format is told from the bytes of `data` alone.
    Image* image = BlobToImage(info, data.data(), data.size(), &ex.info);
    if (!image) {
        reason = ex.Text();
        DestroyImageInfo(info);
        return false;
    }
    // Only the first frame of an animation.
    if (image->next) {
        DestroyImageList(image->next);
        image->next = nullptr;
    }
    unsigned long width = image->columns;
    unsigned long height = image->rows;
    // maxWidth <= 0 means no scaling, and narrower pictures are never enlarged. Adding width/2
    // rounds to the nearest row: 1200x900 at 800 gives (720000+600)/1200 = 600. The max with 1
    // keeps 10000x1 scaled to 100 at one row instead of zero.
    if (maxWidth > 0 && width > static_cast<unsigned long>(maxWidth)) {
        height = std::max<unsigned long>(1, (height * static_cast<unsigned long>(maxWidth) + width / 2) / width);
        width = static_cast<unsigned long>(maxWidth);
        Image* scaled = ResizeImage(image, width, height, LanczosFilter, 1.0, &ex.info);
        // The original is freed before the result is checked, so on failure only `info` is left to
        // free.
        DestroyImage(image);
        image = scaled;
        if (!image) {
            reason = ex.Text();
            DestroyImageInfo(info);
            return false;
        }
    }
    // Transparent parts show white, as on a page.
    if (image->matte) {
        image->background_color.red = MaxRGB;
        image->background_color.green = MaxRGB;
        image->background_color.blue = MaxRGB;
        image->background_color.opacity = OpaqueOpacity;
        Image* flat = FlattenImages(image, &ex.info);
        if (flat) {
            DestroyImage(image);
            image = flat;
        }
    }
    // Both the image and the settings name JPEG, so the picture is encoded as JPEG whatever format
    // it came in.
    std::strcpy(image->magick, "JPEG");
    std::strcpy(info->magick, "JPEG");
    info->quality = 88;
    size_t length = 0;
    void* blob = ImageToBlob(info, image, &length, &ex.info);
    // The size is taken before the image is freed, so it is set even when encoding fails.
    size.width = int(image->columns);
    size.height = int(image->rows);
    DestroyImage(image);
    DestroyImageInfo(info);
    if (!blob) {
        reason = ex.Text();
        return false;
    }
    jpeg.assign(static_cast<const char*>(blob), length);
    MagickFree(blob);
    return true;
}

} // namespace Corvane::VaneScript

extern "C" __attribute__((visibility("default"))) bool
corvane_media_scale_picture(const std::string& data, int maxWidth, std::string& jpeg,
                            Corvane::VaneScript::PictureSize& size, std::string& reason) {
    try {
        return Corvane::VaneScript::ScalePictureHere(data, maxWidth, jpeg, size, reason);
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}
