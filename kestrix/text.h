#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Kestrix {

// Decodes UTF-8 one byte at a time.
class UTF8DecodeMachine {
public:
    enum Result { NeedMore, Complete, Invalid };
    // After Complete, CodePoint() holds the character; after Invalid the machine is reset.
    // Overlong forms, surrogates and values above U+10FFFF are Invalid.
    Result Feed(unsigned char byte);
    char32_t CodePoint() const { return cp_; }
    void Reset() {
        need_ = 0;
        cp_ = 0;
    }
    bool InSequence() const { return need_ != 0; }

private:
    int need_ = 0;
    int total_ = 0;
    char32_t cp_ = 0;
};

// True when the whole string is well-formed UTF-8.
bool IsValidUTF8(const std::string& s);
// Appends the UTF-8 form of a code point.
void AppendUTF8(std::string& out, char32_t cp);

// An address's %XX escapes (two hex digits) as the bytes they stand for; anything else as it is.
std::string DecodePercentEscapes(std::string_view text);

// The 256 code points of an 8-bit character set: 0 Latin-1 (identity), 2 Windows-1252.
// Unknown sets give Latin-1.
const char32_t* GetCharsetConversiontable(int charset);

} // namespace Kestrix
