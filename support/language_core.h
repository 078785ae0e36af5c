#pragma once
// Language texts (looked up by "Lang_" keys in language.dat), ASCII case-insensitive comparisons
// and the text conversions between UTF-8, UTF-16, the 8-bit interface code page and Latin-1. Free of
// Qt, so the engine program links it; support/language.h adds the conversions to the interface's
// string type.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace Kestrix {
class Stream;
} // namespace Kestrix

namespace Corvane {

// Byte comparison with 'a'..'z' folded to upper case; other bytes compare as unsigned values.
// Negative, 0 or positive (always -1, 0 or 1).
int StrCaseCompare(std::string_view a, std::string_view b);
// The same, looking at no more than n characters.
int StrCaseCompareN(std::string_view a, std::string_view b, std::size_t n);

struct StrCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return StrCaseCompare(a, b) < 0; }
};

// Invalid UTF-8 is skipped without a message by every decoding conversion.
// Characters above U+FFFF become surrogate pairs.
std::u16string ConvertUtf8ToUtf16(std::string_view utf8);
// The appending form: decodes onto the end of `out`.
void AppendUtf8ToUtf16(std::u16string& out, std::string_view utf8);
// Each unit is encoded by itself, except that a well-formed surrogate pair becomes one character.
std::string ConvertUtf16ToUtf8(std::u16string_view utf16);

// The 8-bit code page of the interface (Windows-1252); a character it lacks becomes "?".
std::string ConvertUtf8ToAnsi(std::string_view utf8);
std::string ConvertAnsiToUtf8(std::string_view ansi);

// Every name in a preview path passes through ConvertLatin1ToUtf8 once more; the engine writes the
// same names, and ConvertUtf8ToLatin1 maps them back. A character above U+00FF becomes "?", which
// no valid file name holds.
std::string ConvertLatin1ToUtf8(std::string_view latin1);
std::string ConvertUtf8ToLatin1(std::string_view utf8);

} // namespace Corvane

namespace Kestrix::Language {

// The table of texts: key (without "Lang_") to UTF-8 text; keys ignore ASCII case.
class Language {
public:
    using Map = std::map<std::string, std::string, Corvane::StrCaseLess>;

    const Map& Entries() const { return texts_; }
    bool Contains(std::string_view key) const { return texts_.find(key) != texts_.end(); }

private:
    friend void AddText(Language& table, std::string_view key, std::string_view rawValue);
    friend std::string Lookup(const Language& table, std::string_view key);
    Map texts_;
};

// The program's one table, filled once at start-up and only read afterwards.
Language& GlobalTable();

// Loads language.dat into the global table. False when it cannot be opened or a line lacks "=";
// the lines before such a line stay loaded.
bool LoadFromFile(const std::string& path);
bool LoadFromFile(Language& table, const std::string& path);
bool LoadFromStream(Language& table, Kestrix::Stream& stream);
bool LoadFromBytes(Language& table, std::string_view data);
// Decodes the escaped value and adds it, or appends it to the text already held for the key.
void AddText(Language& table, std::string_view key, std::string_view rawValue);
// The text, or "!!" followed by the key when there is none.
std::string Lookup(const Language& table, std::string_view key);

// The text of a "Lang_" key with the first "%0" replaced by a0, then the first "%1" by a1.
std::string GetText(std::string_view key, std::string_view a0 = {}, std::string_view a1 = {});
std::string GetText(const Language& table, std::string_view key, std::string_view a0 = {}, std::string_view a1 = {});

} // namespace Kestrix::Language
