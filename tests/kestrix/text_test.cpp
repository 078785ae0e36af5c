/*
 * Checks the UTF-8 helpers and charset tables from kestrix/text.h. Each byte string in the decode
 * table goes through IsValidUTF8 and, when valid, is fed byte by byte into a UTF8DecodeMachine
 * whose Complete results are collected as code points. Further tests cover how the machine
 * recovers after an Invalid byte, AppendUTF8 round trips and what it writes for unencodable
 * values, the charset tables, and DecodePercentEscapes.
 */
#include "kestrix/text.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Kestrix;

namespace {

// One row of the decode table. bytes is a NUL-terminated string, so no row can hold an embedded
// zero byte, and points is only compared when valid is true.
struct DecodeCase {
    const char* bytes;
    bool valid;
    std::vector<char32_t> points; // when valid
};

TEST(UTF8, DecodeTable) {
    const DecodeCase cases[] = {
        {"", true, {}},
        {"A", true, {0x41}},
        {"\xC3\x84", true, {0xC4}},
        {"\xE2\x82\xAC", true, {0x20AC}},
        {"\xF0\x9F\x98\x80", true, {0x1F600}},
        {"\xF4\x8F\xBF\xBF", true, {0x10FFFF}},
        {"\xED\x9F\xBF", true, {0xD7FF}},
        {"\xEE\x80\x80", true, {0xE000}},
        {"a\xD0\x96z", true, {0x61, 0x416, 0x7A}},
        {"\xC0\x80", false, {}},         // overlong NUL
        {"\xC1\xBF", false, {}},         // overlong 2-byte
        {"\xE0\x80\xAF", false, {}},     // overlong 3-byte "/"
        {"\xE0\x9F\xBF", false, {}},     // overlong just below U+0800
        {"\xF0\x8F\xBF\xBF", false, {}}, // overlong 4-byte
        {"\xED\xA0\x80", false, {}},     // high surrogate
        {"\xED\xBF\xBF", false, {}},     // low surrogate
        {"\xF4\x90\x80\x80", false, {}}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false, {}},
        {"\x80", false, {}}, // stray continuation
        {"a\xBF", false, {}},
        {"\xC3", false, {}}, // cut short at the end
        {"\xE2\x82", false, {}},
        {"\xC3\x41", false, {}}, // lead without continuation
        {"\xFF", false, {}},
    };
    for (const auto& c : cases) {
        std::string s = c.bytes;
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(IsValidUTF8(s), c.valid);
        // Invalid rows stop after the validity check, so what the machine emits for them is never
        // part of the expectation.
        if (!c.valid)
            continue;
        UTF8DecodeMachine m;
        std::vector<char32_t> got;
        // The bytes go in as unsigned char, so lead bytes above 0x7F reach Feed as 0x80 to 0xFF
        // rather than as negative chars.
        for (unsigned char b : s)
            if (m.Feed(b) == UTF8DecodeMachine::Complete)
                got.push_back(m.CodePoint());
        EXPECT_EQ(got, c.points);
        // After the last byte of a valid string the machine must be idle; an open sequence here
        // would mean it was still waiting for continuation bytes.
        EXPECT_FALSE(m.InSequence());
    }
}

// 0xE2 opens a three-byte sequence. The ASCII 'x' that breaks it is reported Invalid and clears
// the state, so the next 'y' decodes as a fresh one-byte character instead of being swallowed.
TEST(UTF8, InvalidResetsTheMachine) {
    UTF8DecodeMachine m;
    EXPECT_EQ(m.Feed(0xE2), UTF8DecodeMachine::NeedMore);
    EXPECT_TRUE(m.InSequence());
    EXPECT_EQ(m.Feed('x'), UTF8DecodeMachine::Invalid);
    EXPECT_FALSE(m.InSequence());
    EXPECT_EQ(m.Feed('y'), UTF8DecodeMachine::Complete);
    EXPECT_EQ(m.CodePoint(), U'y');
}

TEST(UTF8, AppendRoundTrips) {
    // The pairs 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 each straddle a change in encoded
    // length, and 0x10FFFF is the highest code point.
    for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string s;
        AppendUTF8(s, cp);
        UTF8DecodeMachine m;
        // Starting from NeedMore means an empty encoding would fail the Complete check.
        UTF8DecodeMachine::Result r = UTF8DecodeMachine::NeedMore;
        for (unsigned char b : s)
            r = m.Feed(b);
        EXPECT_EQ(r, UTF8DecodeMachine::Complete) << std::hex << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(m.CodePoint(), cp);
    }
    std::string bad;
    // Each unencodable value becomes one U+FFFD replacement character, so the two calls give its
    // three-byte encoding twice.
    AppendUTF8(bad, 0xD800);
    AppendUTF8(bad, 0x110000);
    EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD") << "no surrogate or out-of-range value is ever written";
}

TEST(Charset, Windows1252AndLatin1) {
    // Table 2 is checked against Windows-1252 spots. The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D,
    // which get no other value there, map to themselves.
    const char32_t* cp1252 = GetCharsetConversiontable(2);
    const std::pair<int, char32_t> spots[] = {
        {0x41, 0x41},  {0x7F, 0x7F}, {0x80, 0x20AC}, {0x81, 0x81},   {0x8A, 0x160},  {0x8D, 0x8D},
        {0x8F, 0x8F},  {0x90, 0x90}, {0x92, 0x2019}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9D, 0x9D},
        {0x9F, 0x178}, {0xA0, 0xA0}, {0xE4, 0xE4},   {0xFF, 0xFF},
    };
    for (auto [byte, cp] : spots)
        EXPECT_EQ(static_cast<std::uint32_t>(cp1252[byte]), static_cast<std::uint32_t>(cp)) << std::hex << byte;

    // The sets 0, 1, 7 and the negative -1 must all give a table that maps every byte to the same
    // code point.
    for (int set : {0, 1, 7, -1}) {
        const char32_t* t = GetCharsetConversiontable(set);
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(t[b], static_cast<char32_t>(b)) << set << " " << b;
    }
}

} // namespace

// A % is decoded only when two hex digits follow, in either case. A trailing %, a single digit or
// non-hex characters stay as written, and %00 yields a real zero byte.
TEST(PercentEscapes, DecodedWhereWholeAndLeftElsewhere) {
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"caf%C3%A9.html", "caf\xC3\xA9.html"},
        {"a%2fb%2Fc", "a/b/c"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kestrix::DecodePercentEscapes(c.in), c.out) << c.in;
}
