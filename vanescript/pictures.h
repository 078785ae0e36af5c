#pragma once
// Album pictures: any picture the site holds, scaled down to a width and written as JPEG.
#include <string>

namespace Corvane::VaneScript {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// Scales the picture held in `data` to at most `maxWidth` pixels wide (never up), keeping its
// proportions; `jpeg` gets the result, `size` its size. False with `reason` when it is no picture.
// Like Word documents, done by the media module.
bool ScalePicture(const std::string& data, int maxWidth, std::string& jpeg, PictureSize& size, std::string& reason);
bool ScalePictureHere(const std::string& data, int maxWidth, std::string& jpeg, PictureSize& size, std::string& reason);

} // namespace Corvane::VaneScript
