/*
 * Checks the hex colour helpers: IsHtmlColor accepts only "#RRGGBB" text, the Rgb pair keeps red
 * in the highest byte, the Color pair keeps red in the lowest byte, and unreadable text converts
 * to -1 in either direction. Each pair must give back the value it started from.
 */
#include "dialogs/htmlcolour.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(HtmlColour, IsHtmlColorAcceptsOnlyHashAndSixHexDigits) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"#000000", true},   {"#FFffAa", true},  {"#12abEF", true}, {"000000", false},  {"#00000", false},
        {"#0000000", false}, {"#00000G", false}, {"", false},       {"#-00000", false}, {"# 00000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHtmlColor(c.text), c.valid) << c.text;
}

TEST(HtmlColour, ConversionsBothWays) {
    EXPECT_EQ(RgbToHtmlColor(0), "#000000");
    EXPECT_EQ(RgbToHtmlColor(0xFF0000), "#FF0000");
    EXPECT_EQ(RgbToHtmlColor(0x0a0b0c), "#0A0B0C");
    EXPECT_EQ(RgbToHtmlColor(0x1234567), "#234567"); // a larger value keeps its last six digits
    // A negative value must not turn into text that passes IsHtmlColor, so it can never be read
    // back as a colour.
    EXPECT_FALSE(IsHtmlColor(RgbToHtmlColor(-1)));
    EXPECT_FALSE(IsHtmlColor(RgbToHtmlColor(-0x12345)));

    EXPECT_EQ(ColorToHtmlColor(0x0000FF), "#FF0000"); // interface red: red in the lowest byte
    // 0x123456 has the bytes 12, 34, 56 from high to low; with red in the lowest byte the red part
    // is 56, giving #563412.
    EXPECT_EQ(ColorToHtmlColor(0x123456), "#563412");

    EXPECT_EQ(HtmlColorToColor("#FF0000"), 255);
    EXPECT_EQ(HtmlColorToColor("#563412"), 0x123456);
    EXPECT_EQ(HtmlColorToRgb("#FF0000"), 0xFF0000);
    EXPECT_EQ(HtmlColorToRgb("#ff00aa"), 0xFF00AA);
    EXPECT_EQ(HtmlColorToColor("#FF00G0"), -1);
    EXPECT_EQ(HtmlColorToRgb("#FF00G0"), -1);
    // Too short: refused rather than read past the end.
    EXPECT_EQ(HtmlColorToRgb("#FF"), -1);
    EXPECT_EQ(HtmlColorToColor(""), -1);

    for (int rgb : {0, 0xFFFFFF, 0x123456, 0x00FF00})
        EXPECT_EQ(HtmlColorToRgb(RgbToHtmlColor(rgb)), rgb);
    for (int colour : {0, 0xFFFFFF, 0x654321})
        EXPECT_EQ(HtmlColorToColor(ColorToHtmlColor(colour)), colour);
}
