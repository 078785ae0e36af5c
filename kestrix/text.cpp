/*
 * Converts between bytes and Unicode code points: a byte-at-a-time UTF-8 decoder that IsValidUTF8
 * drives over a whole string, an encoder for single code points, tables that map 8-bit character
 * sets to code points, and a decoder for %XX escapes.
 */
#include "kestrix/text.h"

#include <array>

namespace Kestrix {

// need_ counts continuation bytes still due and total_ the sequence length, so the lead byte alone
// fixes how many bytes follow.
UTF8DecodeMachine::Result UTF8DecodeMachine::Feed(unsigned char byte) {
    if (need_ == 0) {
        if (byte < 0x80) {
            cp_ = byte;
            return Complete;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            need_ = 1;
            cp_ = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            need_ = 2;
            cp_ = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            need_ = 3;
            cp_ = byte & 0x07;
        } else {
            Reset(); // a stray continuation byte, an overlong lead (C0, C1) or a lead beyond U+10FFFF
            return Invalid;
        }
        total_ = need_ + 1;
        return NeedMore;
    }
    if ((byte & 0xC0) != 0x80) {
        Reset();
        return Invalid;
    }
    cp_ = (cp_ << 6) | (byte & 0x3F);
    --need_;
    // The second byte already tells overlong forms, surrogates and values beyond U+10FFFF apart.
    if (need_ == total_ - 2) {
        const bool bad = (total_ == 3 && (cp_ < 0x20 || (cp_ >= 0x360 && cp_ <= 0x37F))) ||
                         (total_ == 4 && (cp_ < 0x10 || cp_ > 0x10F));
        if (bad) {
            Reset();
            return Invalid;
        }
    }
    return need_ == 0 ? Complete : NeedMore;
}

bool IsValidUTF8(const std::string& s) {
    UTF8DecodeMachine m;
    for (unsigned char c : s)
        if (m.Feed(c) == UTF8DecodeMachine::Invalid)
            return false;
    // A string ending mid-sequence is invalid even though every byte fed was accepted.
    return !m.InSequence();
}

// Example: U+00E9 takes the two-byte branch, giving 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void AppendUTF8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD; // not a character
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

using Table = std::array<char32_t, 256>;

Table MakeLatin1() {
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<char32_t>(i);
    return t;
}

Table MakeWindows1252() {
    Table t = MakeLatin1();
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined in Windows-1252 and keep their own value.
    static const char32_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i)
        t[0x80 + i] = high[i];
    return t;
}

} // namespace

// Both tables are built once, on first use, and live for the process; the pointer stays valid.
const char32_t* GetCharsetConversiontable(int charset) {
    static const Table latin1 = MakeLatin1();
    static const Table cp1252 = MakeWindows1252();
    return charset == 2 ? cp1252.data() : latin1.data();
}

std::string DecodePercentEscapes(std::string_view text) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs both hex digits inside the text; "%4" or "%zz" is copied as it stands.
        // "%41" becomes one byte.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace Kestrix
