/*
 * Compares ASCII text without case, converts among UTF-8, UTF-16, Latin-1 and the library's
 * single-byte charset, and holds the table of interface texts. Each conversion from UTF-8 goes
 * through DecodeUtf8, which drops what the decoder rejects. The table is filled from key=value
 * lines with escaped values and read through GetText, which strips the "Lang_" prefix and fills in
 * up to two arguments. GlobalTable is the process-wide table that the overloads without a table
 * use.
 */
#include "support/language_core.h"

#include <cstring>
#include <vector>

#include "kestrix/stream.h"
#include "kestrix/text.h"
#include "support/sectionformat.h"

namespace Corvane {

namespace {

unsigned char FoldUpper(unsigned char c) {
    // Only a-z fold; bytes from 0x80 up compare as they are, so "É" and "é" differ.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Decodes UTF-8 as the conversions specify: an ASCII byte outside a sequence is itself; every other
// byte goes to the decoder, and what it rejects or leaves incomplete produces nothing.
template <class Sink> void DecodeUtf8(std::string_view utf8, Sink&& sink) {
    Kestrix::UTF8DecodeMachine machine;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        // An ASCII byte arriving inside a sequence goes to the decoder rather than straight to the
        // sink.
        if (byte < 0x80 && !machine.InSequence()) {
            sink(char32_t(byte));
            continue;
        }
        if (machine.Feed(byte) == Kestrix::UTF8DecodeMachine::Complete)
            sink(machine.CodePoint());
    }
}

void AppendUnits(std::u16string& out, char32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        // U+1F600: 0xF600 after the subtraction gives 0xD83D, then 0xDE00.
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
        out += char16_t(cp);
    }
}

// The smallest byte whose table entry is the character, or "?".
char AnsiByteFor(char32_t cp) {
    const char32_t* table = Kestrix::GetCharsetConversiontable(2);
    // A linear search for each character; a character missing from the table becomes "?".
    for (int b = 0; b < 256; ++b)
        if (table[b] == cp)
            return char(b);
    return '?';
}

} // namespace

int StrCaseCompare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = FoldUpper(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldUpper(static_cast<unsigned char>(b[i]));
        // Compared after upper-casing, so "a_" sorts after "aa" because "_" (0x5F) is above "A"
        // (0x41).
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? 1 : -1;
}

int StrCaseCompareN(std::string_view a, std::string_view b, std::size_t n) {
    // Only the first n bytes of each side count.
    if (a.size() > n)
        a = a.substr(0, n);
    if (b.size() > n)
        b = b.substr(0, n);
    return StrCaseCompare(a, b);
}

void AppendUtf8ToUtf16(std::u16string& out, std::string_view utf8) {
    DecodeUtf8(utf8, [&](char32_t cp) { AppendUnits(out, cp); });
}

std::u16string ConvertUtf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // One unit per byte is enough, since no character yields more units than it has UTF-8 bytes.
    out.reserve(utf8.size());
    AppendUtf8ToUtf16(out, utf8);
    return out;
}

std::string ConvertUtf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // 0xD83D followed by 0xDE00 gives 0x1F600.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00);
            Kestrix::AppendUTF8(out, cp);
            ++i;
        } else if (u < 0x80) {
            // Other units are written directly as one to three bytes.
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            // Lone surrogates too, each by itself.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string ConvertUtf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    DecodeUtf8(utf8, [&](char32_t cp) { out += AnsiByteFor(cp); });
    return out;
}

std::string ConvertAnsiToUtf8(std::string_view ansi) {
    // Each byte becomes its table entry as one UTF-16 unit, and the units are then encoded as
    // UTF-8.
    const char32_t* table = Kestrix::GetCharsetConversiontable(2);
    std::u16string units;
    units.reserve(ansi.size());
    for (const char ch : ansi)
        units += char16_t(table[static_cast<unsigned char>(ch)]);
    return ConvertUtf16ToUtf8(units);
}

std::string ConvertLatin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() * 2);
    for (const char ch : latin1) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += char(b);
        } else {
            // A Latin-1 byte is its own code point: 0xE9 becomes C3 A9.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string ConvertUtf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Code points above U+00FF have no Latin-1 byte and become "?".
    DecodeUtf8(utf8, [&](char32_t cp) { out += cp <= 0xFF ? char(cp) : '?'; });
    return out;
}

} // namespace Corvane

namespace Kestrix::Language {

namespace {

// A key is looked up by at most this many bytes after the prefix.
constexpr std::size_t MaxKeyLength = 256;
constexpr std::string_view KeyPrefix = "Lang_";

// Replaces the first occurrence of `pattern` before the first NUL.
void ReplaceFirst(std::string& text, std::string_view pattern, std::string_view with) {
    // Text after a NUL is never searched, so placeholders there stay as they are.
    const std::size_t pos = std::string_view(text).substr(0, text.find('\0')).find(pattern);
    if (pos != std::string::npos)
        text.replace(pos, pattern.size(), with);
}

} // namespace

Language& GlobalTable() {
    // Built on first use; the same table serves every call of the overloads without a table
    // argument.
    static Language table;
    return table;
}

void AddText(Language& table, std::string_view key, std::string_view rawValue) {
    // operator[] creates the entry when the key is new, and the raw value is decoded into it.
    std::string& text = table.texts_[std::string(key)];
    Corvane::DecodeEscapedString(rawValue.data(), rawValue.data() + rawValue.size(), text);
}

std::string Lookup(const Language& table, std::string_view key) {
    const auto it = table.texts_.find(key);
    // A missing key yields "!!" plus the key, so the gap shows in the interface instead of an
    // empty text.
    if (it == table.texts_.end())
        return "!!" + std::string(key);
    return it->second;
}

bool LoadFromBytes(Language& table, std::string_view data) {
    // A UTF-8 byte order mark at the start is skipped.
    if (data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = data.substr(pos, end - pos);
        // CR and LF each end a line, so a CRLF pair leaves an empty line that the next check
        // skips.
        pos = end + 1;
        // Keys and values are not trimmed.
        if (line.empty() || line.front() == ';')
            continue;
        // A line without "=" stops loading with false, and entries from earlier lines stay in the
        // table; everything after the first "=" is the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return false;
        AddText(table, line.substr(0, equals), line.substr(equals + 1));
    }
    return true;
}

bool LoadFromStream(Language& table, Kestrix::Stream& stream) {
    const std::vector<char> data = Kestrix::ReadStreamIntoVector(stream);
    return LoadFromBytes(table, std::string_view(data.data(), data.size()));
}

bool LoadFromFile(Language& table, const std::string& path) {
    auto file = Kestrix::FileStream::OpenRead(path);
    // A file that cannot be opened leaves the table unchanged.
    if (!file)
        return false;
    return LoadFromStream(table, *file);
}

bool LoadFromFile(const std::string& path) {
    return LoadFromFile(GlobalTable(), path);
}

std::string GetText(const Language& table, std::string_view key, std::string_view a0, std::string_view a1) {
    // The prefix is compared without case, so "lang_Save" also works and looks up "Save".
    if (key.size() < KeyPrefix.size() || Corvane::StrCaseCompareN(key, KeyPrefix, KeyPrefix.size()) != 0)
        return "Missing Lang_ prefix for " + std::string(key);
    std::string text = Lookup(table, key.substr(KeyPrefix.size(), MaxKeyLength));
    // "%0" is replaced before "%1" is searched, each time from the start of the text, and only the
    // first occurrence of each.
    ReplaceFirst(text, "%0", a0);
    ReplaceFirst(text, "%1", a1);
    return text;
}

std::string GetText(std::string_view key, std::string_view a0, std::string_view a1) {
    return GetText(GlobalTable(), key, a0, a1);
}

} // namespace Kestrix::Language
