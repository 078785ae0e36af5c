/*
 * Free helpers for address encoding, name checks, paths, sizes and strict integer parsing.
 * UrlEncode and the name checks work on code points, through the language conversions or a UTF-8
 * decoder. The path helpers either swap separator bytes or query the file system with stat, lstat
 * and access. ParseStrict backs both strict integer parsers with one range check done in long
 * long.
 */
#include "support/helpers.h"

#include <limits>

#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/path.h"
#include "kestrix/text.h"
#include "support/language.h"

namespace Corvane {

std::string UrlEncode(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    // In UTF-16 a character below U+0100 is one unit whose value is its Latin-1 code, so "é"
    // becomes %E9.
    const std::u16string units = ConvertUtf8ToUtf16(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '!' ||
                          u == '$' || u == '(' || u == ')' || u == '-' || u == '.' || u == '/' || u == ':' ||
                          u == '_' || u == '@';
        if (keep) {
            out += char(u);
        } else if (u >= 256) {
            // A surrogate pair stays one character.
            const std::size_t n = (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
            // Converted back from the original units, so a character from U+0100 up leaves as its
            // UTF-8 bytes: U+20AC as E2 82 AC.
            out += ConvertUtf16ToUtf8(std::u16string_view(units).substr(i, n));
            i += n - 1;
        } else {
            // A space becomes %20 and U+00FF becomes %FF, with upper-case hex digits.
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

std::string MakeIdentifier(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // Bytes from 0x80 up count as other bytes, so "Über Uns" (Ü being C3 9C) gives "_ber_uns".
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += char(c);
        else if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if (out.empty() || out.back() != '_')
            out += '_';
    }
    return out;
}

bool IsValidFileNameChar(char32_t c) {
    // The C0 and C1 control ranges.
    if (c < 0x20 || (c >= 0x80 && c <= 0x9F))
        return false;
    // Above U+10FFFF or a surrogate is not a Unicode scalar value.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    switch (c) {
    case '"':
    case '#':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return false;
    default:
        return true;
    }
}

bool IsValidFileName(std::string_view name, bool isPath) {
    if (name.empty() || name.size() > MaxFileNameLength)
        return false;
    const char first = name.front();
    const char last = name.back();
    // Checked on raw bytes before decoding; a multi-byte first or last character never matches
    // these ASCII values.
    if (first == ' ' || first == '^' || first == '$' || last == '.' || last == ' ')
        return false;
    Kestrix::UTF8DecodeMachine machine;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        char32_t c;
        // ASCII bytes outside a sequence skip the decoder; other bytes are fed to it, and NeedMore
        // waits for the rest of the character.
        if (byte < 0x80 && !machine.InSequence()) {
            c = byte;
        } else {
            const auto result = machine.Feed(byte);
            if (result == Kestrix::UTF8DecodeMachine::Invalid)
                return false;
            if (result == Kestrix::UTF8DecodeMachine::NeedMore)
                continue;
            c = machine.CodePoint();
        }
        // i is a byte index, so with isPath "C:/x" passes, while ":" at any other place still
        // fails.
        if (isPath && (c == '/' || c == '\\' || (c == ':' && i == 1)))
            continue;
        if (!IsValidFileNameChar(c))
            return false;
    }
    // A name ending inside a sequence is invalid UTF-8.
    return !machine.InSequence();
}

std::string GetParentPath(std::string_view path) {
    // Only "/" separates: "a\\b" has no parent, and "/x" gives an empty one.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string FormatSizeKB(std::uint64_t bytes) {
    // Rounded up: 1025 bytes give 2, and 1,300,000 bytes give 1270, shown as "1.270 KB"; only one
    // "." is inserted, so 1234567 shows as "1234.567 KB".
    const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    std::string text = std::to_string(kb);
    if (text.size() > 3)
        text.insert(text.size() - 3, ".");
    return text + " KB";
}

std::uint64_t GetDirectorySize(const std::string& folder) {
    std::uint64_t total = 0;
    Kestrix::Directory dir(folder, "*");
    // A folder that cannot be opened counts as zero bytes, at any depth.
    if (!dir.IsOpen())
        return 0;
    while (dir.Next()) {
        const std::string& name = dir.Name();
        if (name == "." || name == "..")
            continue;
        const std::string full = dir.FullPath();
        const Kestrix::PathStatus status = dir.Status();
        if (status.IsFolder()) {
            struct stat link;
            // lstat looks at the entry itself, so a folder reached through a symbolic link is
            // skipped.
            if (::lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                continue;
            total += GetDirectorySize(full);
        } else if (status.IsFile()) {
            total += status.size;
        }
    }
    return total;
}

bool IsValidProgramPath(std::string_view commandLine) {
    // Three bytes or fewer are refused before any parsing.
    if (commandLine.size() <= 3)
        return false;
    const std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return false;
    std::string_view rest = commandLine.substr(start);
    std::string_view program;
    // For "\"/opt/my tool/run\" -x" the program is /opt/my tool/run; an unclosed quote fails.
    if (rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos)
            return false;
        program = rest.substr(1, close - 1);
    } else {
        program = rest.substr(0, rest.find_first_of(" \t"));
    }
    if (program.empty())
        return false;
    const std::string path(program);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // access checks with the process's real user and group.
    return ::access(path.c_str(), X_OK) == 0;
}

std::string ToBackslashPath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::string ToSlashPath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

QString ToBackslashPathAnsi(std::string_view path) {
    // No separator is changed; only the string type is converted.
    return ConvertUtf8ToAnsiString(path);
}

int StrCompare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // As signed values 0xC3 is -61, so a UTF-8 "é" sorts before "a"; on a common prefix the
        // shorter text sorts first.
        const auto ca = static_cast<signed char>(a[i]);
        const auto cb = static_cast<signed char>(b[i]);
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? 1 : -1;
}

namespace {

// Sign, digits, trailing white space; false for anything else or a value outside [min, max].
bool ParseStrict(const std::string& text, long long min, long long max, long long& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digits = i;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        // Compared with max + 1 so that the magnitude of the lowest value fits: for int32,
        // 2147483648 passes here and is kept only when negative. v stays at or below 2^32, so v *
        // 10 cannot overflow.
        if (v > max + 1LL)
            return false;
        ++i;
    }
    // No digits, as in "", "-" or " 5", fails; leading white space is not skipped.
    if (i == digits)
        return false;
    // "12 " gives 12, while "12x" fails.
    for (; i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            return false;
    if (negative)
        v = -v;
    // min rejects negatives for the unsigned parser; "-0" gives 0.
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

} // namespace

bool ParseStrictInt32(const std::string& text, std::int32_t& value) {
    long long v = 0;
    if (!ParseStrict(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool ParseStrictUint32(const std::string& text, std::uint32_t& value) {
    long long v = 0;
    if (!ParseStrict(text, 0, std::numeric_limits<std::uint32_t>::max(), v))
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace Corvane
