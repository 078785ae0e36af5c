#include "dialogs/htmlcolour.h"

#include <cstdio>

namespace Corvane {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value in upper-case hexadecimal with a leading minus when negative, padded with "000000" in
// front and cut to its last six characters.
std::string LastSixHex(int value) {
    char buffer[24];
    if (value < 0)
        std::snprintf(buffer, sizeof buffer, "-%X", static_cast<unsigned>(-static_cast<long long>(value)));
    else
        std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
    const std::string padded = "000000" + std::string(buffer);
    return padded.substr(padded.size() - 6);
}

// Reads the digits at the given positions, in that order, as one hexadecimal number; -1 when any is
// no hexadecimal digit or the text is too short.
int ReadHex(std::string_view text, const int (&positions)[6]) {
    if (text.size() < 7)
        return -1;
    int value = 0;
    for (int p : positions) {
        const int d = HexDigit(text[static_cast<std::size_t>(p)]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

bool IsHtmlColor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (std::size_t i = 1; i < 7; ++i)
        if (HexDigit(text[i]) < 0)
            return false;
    return true;
}

std::string RgbToHtmlColor(int rgb) {
    return "#" + LastSixHex(rgb);
}

std::string ColorToHtmlColor(int color) {
    const std::string s = LastSixHex(color);
    return "#" + s.substr(4, 2) + s.substr(2, 2) + s.substr(0, 2);
}

int HtmlColorToColor(std::string_view text) {
    static constexpr int positions[6] = {5, 6, 3, 4, 1, 2};
    return ReadHex(text, positions);
}

int HtmlColorToRgb(std::string_view text) {
    static constexpr int positions[6] = {1, 2, 3, 4, 5, 6};
    return ReadHex(text, positions);
}

} // namespace Corvane
