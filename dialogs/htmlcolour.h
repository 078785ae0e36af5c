#pragma once
// Colours as "#RRGGBB" texts, as 0xRRGGBB numbers (the profile's form) and as interface colour values
// 0x00BBGGRR (red in the lowest byte).
#include <string>
#include <string_view>

namespace Corvane {

// Exactly "#" and six hexadecimal digits of either case.
bool IsHtmlColor(std::string_view text);
// "#" and the last six upper-case hexadecimal digits of the value; a negative value gives a text
// that IsHtmlColor refuses.
std::string RgbToHtmlColor(int rgb);
// The interface colour 0x00BBGGRR as "#RRGGBB".
std::string ColorToHtmlColor(int color);
// "#RRGGBB" as 0x00BBGGRR; -1 when the text is shorter than seven bytes or a digit is not hexadecimal.
int HtmlColorToColor(std::string_view text);
// "#RRGGBB" as 0xRRGGBB; -1 as above.
int HtmlColorToRgb(std::string_view text);

} // namespace Corvane
