/*
 * Reads and writes a line-based text format: a "###name" line opens a section, and each
 * "name:type=value" line under it holds one typed parameter, with string values escaped so they
 * stay on one line. ExportData appends such lines to an in-memory stream and later copies the
 * whole buffer out. ImportData gathers each section's parameters unordered, then sorts them once
 * so lookups can use binary search. The Section getters parse a value only when its stored type
 * matches.
 */
#include "support/sectionformat.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "kestrix/stream.h"

namespace Corvane {

namespace {

constexpr std::size_t SaveChunkSize = 16384;

// The letter of a one-letter escape, 0 when the byte has none.
char EscapeLetterFor(unsigned char c) {
    switch (c) {
    case 7:
        return 'a';
    case 8:
        return 'b';
    case 9:
        return 't';
    case 10:
        return 'n';
    case 12:
        return 'f';
    case 13:
        return 'r';
    case '"':
    case '\'':
    case '\\':
        return char(c);
    default:
        return 0;
    }
}

// The inverse of EscapeLetterFor: the byte a letter after a backslash stands for, or -1 for any
// other letter.
int ByteForEscapeLetter(unsigned char c) {
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 't':
        return 9;
    case 'n':
        return 10;
    case 'f':
        return 12;
    case 'r':
        return 13;
    case '"':
    case '\'':
    case '\\':
        return c;
    default:
        return -1;
    }
}

bool IsOctalDigit(unsigned char c) {
    return c >= '0' && c <= '7';
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void EncodeEscapedString(const char* begin, const char* end, std::string& output) {
    for (const char* p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Letter escapes come first, so tab becomes "\t" rather than "\011".
        if (const char letter = EscapeLetterFor(c)) {
            output += '\\';
            output += letter;
        } else if (c < 32) {
            output += '\\';
            output += '0';
            output += char('0' + c / 8);
            output += char('0' + c % 8);
        } else {
            output += char(c);
        }
    }
}

std::string EncodeEscapedString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    EncodeEscapedString(text.data(), text.data() + text.size(), out);
    return out;
}

// State 0 copies bytes, 1 follows a backslash, 2 and 3 hold one and two octal digits, 4 follows
// "\x" and 5 holds one hex digit; the partial value waits in accumulator.
void DecodeEscapedChar(EscapeDecoder& d, unsigned char c) {
    // A byte that ends an escape without belonging to it is handled again from state 0.
    for (;;) {
        switch (d.state) {
        case 0:
            if (c == '\\')
                d.state = 1;
            else
                *d.output += char(c);
            return;
        case 1:
            if (const int byte = ByteForEscapeLetter(c); byte >= 0) {
                *d.output += char(byte);
                d.state = 0;
            } else if (c == 'x') {
                d.state = 4;
            } else if (c >= '0' && c <= '3') {
                d.accumulator = static_cast<unsigned char>(c - '0');
                d.state = 2;
            } else {
                // The unknown letter is then copied as an ordinary byte, so "\q" decodes to "q".
                d.state = 0; // the backslash is dropped
                continue;
            }
            return;
        case 2:
        case 3:
            if (IsOctalDigit(c)) {
                const auto value = static_cast<unsigned char>(d.accumulator * 8 + (c - '0'));
                if (d.state == 2) {
                    d.accumulator = value;
                    d.state = 3;
                } else {
                    *d.output += char(value);
                    d.state = 0;
                }
                return;
            }
            *d.output += char(d.accumulator);
            // A non-octal byte ends the escape early: "\01z" emits byte 1, then "z" is handled
            // again in state 0.
            d.state = 0;
            continue;
        case 4:
            if (HexValue(c) >= 0) {
                d.accumulator = static_cast<unsigned char>(HexValue(c));
                d.state = 5;
                return;
            }
            // A non-hex byte after "\x" drops both the backslash and the x: "\xg" decodes to "g".
            d.state = 0;
            continue;
        case 5:
            if (HexValue(c) >= 0) {
                *d.output += char(d.accumulator * 16 + HexValue(c));
                d.state = 0;
                return;
            }
            *d.output += char(d.accumulator);
            // One hex digit is enough: "\x4g" gives byte 4, then "g".
            d.state = 0;
            continue;
        default:
            d.state = 0;
            continue;
        }
    }
}

// At the end of input, a pending octal or hex value is written, while a lone trailing backslash or
// "\x" is dropped; the reset lets the decoder be reused.
void FinishEscapedDecoding(EscapeDecoder& d) {
    if (d.state == 2 || d.state == 3 || d.state == 5)
        *d.output += char(d.accumulator);
    d.state = 0;
    d.accumulator = 0;
}

void DecodeEscapedString(const char* begin, const char* end, std::string& output) {
    // Between escapes the bytes pass unchanged, so only the escapes go through the decoder.
    EscapeDecoder decoder(output);
    const char* p = begin;
    while (p != end) {
        // While no escape is open, everything up to the next backslash is copied in one append,
        // and the backslash itself goes to the decoder.
        if (decoder.state == 0) {
            const void* slash = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
            const char* stop = slash ? static_cast<const char*>(slash) : end;
            output.append(p, stop);
            p = stop;
            if (p == end)
                break;
        }
        DecodeEscapedChar(decoder, static_cast<unsigned char>(*p++));
    }
    FinishEscapedDecoding(decoder);
}

std::string DecodeEscapedString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    DecodeEscapedString(text.data(), text.data() + text.size(), out);
    return out;
}

// ---------------------------------------------------------------------------------------------

ExportData::ExportData() : buffer_(std::make_unique<Kestrix::MemoryRWStream>()) {}

ExportData::~ExportData() = default;

void ExportData::Append(const std::string& text) {
    buffer_->Write(text.data(), text.size());
}

void ExportData::WriteSection(const std::string& name) {
    Append("###" + name + "\n");
}

void ExportData::WriteInt(const std::string& name, int value) {
    Append(name + ":int=" + std::to_string(value) + "\n");
}

void ExportData::WriteBool(const std::string& name, bool value) {
    Append(name + (value ? ":bool=1\n" : ":bool=0\n"));
}

void ExportData::WriteString(const std::string& name, const std::string& value) {
    std::string line = name + ":string=";
    // Escaping keeps a line break in the value from ending the line early; it is written as a
    // backslash and "n".
    EncodeEscapedString(value.data(), value.data() + value.size(), line);
    line += '\n';
    Append(line);
}

bool ExportData::SaveToStream(Kestrix::Stream& target) {
    const std::uint64_t length = buffer_->GetFileLength();
    // Copies from the start, wherever writing left off; the result is true only when every byte
    // reached the target.
    buffer_->SetOffset(0);
    const std::uint64_t sent = buffer_->SendAllTo(target, SaveChunkSize);
    // A short write may stop mid-buffer; later writes must still append.
    buffer_->SetOffset(length);
    return sent == length;
}

bool ExportData::SaveToFile(const std::string& path, mode_t mode) {
    auto file = Kestrix::FileStream::OpenWrite(path, true, false, mode);
    if (!file)
        return false;
    // Truncating first keeps the tail of an older, longer file from surviving after the new data.
    if (!file->SetFileLength(0))
        return false;
    file->SetOffset(0);
    return SaveToStream(*file);
}

bool ExportData::SaveToFileAtomic(const std::string& path, mode_t mode) {
    const auto& data = buffer_->Data();
    return Kestrix::WriteFileAtomic(path, data.data(), data.size(), mode);
}

std::string ExportData::GetData() const {
    return buffer_->ToString();
}

// ---------------------------------------------------------------------------------------------

ImportData::ParameterMap::const_iterator ImportData::ParameterMap::find(std::string_view name) const {
    // Binary search, valid only while items_ is sorted, which Set keeps and Finish restores after
    // AppendUnordered.
    const auto it = std::lower_bound(items_.begin(), items_.end(), name,
                                     [](const value_type& item, std::string_view n) { return item.first < n; });
    return it != items_.end() && it->first == name ? it : items_.end();
}

const ImportData::Parameter& ImportData::ParameterMap::at(std::string_view name) const {
    const auto it = find(name);
    if (it == end())
        throw std::out_of_range("no parameter " + std::string(name));
    return it->second;
}

// Inserts at the sorted position or replaces the existing value, so order and uniqueness hold
// without Finish.
void ImportData::ParameterMap::Set(std::string name, Parameter parameter) {
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const value_type& item, const std::string& n) { return item.first < n; });
    if (it != items_.end() && it->first == name)
        it->second = std::move(parameter);
    else
        items_.emplace(it, std::move(name), std::move(parameter));
}

void ImportData::ParameterMap::AppendUnordered(std::string name, Parameter parameter) {
    items_.emplace_back(std::move(name), std::move(parameter));
}

void ImportData::ParameterMap::Finish() {
    if (items_.size() < 2)
        return;
    // stable_sort keeps equal names in reading order: a=1, b=2, a=3 sorts to a=1, a=3, b=2, and
    // the loop keeps a=3, b=2.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    // Of equal names the last one read wins, as a repeated name overrides the earlier line.
    std::vector<value_type> unique;
    unique.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i + 1 < items_.size() && items_[i + 1].first == items_[i].first)
            continue;
        unique.push_back(std::move(items_[i]));
    }
    items_ = std::move(unique);
}

int ParseParameterInt(std::string_view text) {
    std::size_t i = 0;
    // Skips spaces and tab through carriage return, then takes an optional sign and digits;
    // parsing stops at the first other byte, and no digits give 0.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Past this every value clamps to the same end of the range.
    constexpr std::int64_t Cap = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(Cap, magnitude * 10 + (text[i] - '0'));
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

bool ReadIntParameter(std::string_view type, std::string_view value, int& out) {
    if (type != "int")
        return false;
    out = ParseParameterInt(value);
    return true;
}

bool ReadBoolParameter(std::string_view type, std::string_view value, bool& out) {
    if (type != "bool")
        return false;
    // Only a value parsing to exactly 1 is true, so "2" reads as false.
    out = ParseParameterInt(value) == 1;
    return true;
}

bool ReadStringParameter(std::string_view type, std::string_view value, std::string& out) {
    if (type != "string")
        return false;
    out.clear();
    DecodeEscapedString(value.data(), value.data() + value.size(), out);
    return true;
}

bool ImportData::Section::GetInt(const std::string& name, int& out) const {
    const auto it = parameters.find(name);
    // False when the name is missing or stored with another type; out is then left as it was.
    return it != parameters.end() && ReadIntParameter(it->second.type, it->second.value, out);
}

bool ImportData::Section::GetBool(const std::string& name, bool& out) const {
    const auto it = parameters.find(name);
    return it != parameters.end() && ReadBoolParameter(it->second.type, it->second.value, out);
}

bool ImportData::Section::GetString(const std::string& name, std::string& out) const {
    const auto it = parameters.find(name);
    return it != parameters.end() && ReadStringParameter(it->second.type, it->second.value, out);
}

bool ImportData::LoadFromFile(const std::string& path) {
    auto file = Kestrix::FileStream::OpenRead(path);
    if (!file)
        return false;
    return LoadFromStream(*file);
}

bool ImportData::LoadFromStream(Kestrix::Stream& source) {
    const std::vector<char> data = Kestrix::ReadStreamIntoVector(source);
    return LoadFromBytes(std::string_view(data.data(), data.size()));
}

bool ImportData::LoadFromBytes(std::string_view data) {
    std::string currentName;
    ParameterMap current;
    const auto finishSection = [&] {
        current.Finish();
        sections.push_back(Section{std::move(currentName), std::move(current)});
        currentName.clear();
        current = ParameterMap();
    };
    std::size_t pos = 0;
    while (pos < data.size()) {
        // Both CR and LF end a line, so CRLF yields an empty line, which is skipped.
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = data.substr(pos, end - pos);
        // For a last line with no line break, end is data.size(), so pos passes the end and the
        // loop stops.
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.size() >= 3 && line.substr(0, 3) == "###") {
            // Only named sections are kept; parameters before the first header, or under an empty
            // "###", are discarded when current is reset.
            if (!currentName.empty())
                finishSection();
            currentName.assign(line.substr(3));
            current = ParameterMap();
            continue;
        }
        std::size_t colon = 0, equals = 0;
        // A line without the separators fails the whole load; sections finished before it stay in
        // sections.
        if (!FindParameterSeparators(line, colon, equals))
            return false;
        // Name before the colon, type between colon and equals, value after the equals, still
        // escaped until it is read.
        current.AppendUnordered(
            std::string(line.substr(0, colon)),
            Parameter{std::string(line.substr(colon + 1, equals - colon - 1)), std::string(line.substr(equals + 1))});
    }
    // The last section has no header after it, so it is finished here.
    if (!currentName.empty())
        finishSection();
    return true;
}

} // namespace Corvane
