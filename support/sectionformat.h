#pragma once
// The section/parameter text format of the program's own small files:
//   ###SECTION
//   name:int=42
//   flag:bool=1
//   text:string=escaped\ttext
// and the backslash escape codec that string values, language texts and engine messages share.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Kestrix {
class Stream;
class MemoryRWStream;
} // namespace Kestrix

namespace Corvane {

// Appends the escaped form of the bytes [begin, end): control bytes, quotes and backslashes become
// escapes, everything else (UTF-8 included) passes unchanged. The result never holds CR or LF.
void EncodeEscapedString(const char* begin, const char* end, std::string& output);
std::string EncodeEscapedString(std::string_view text);

// The decoder's state between bytes; decoded bytes are appended to `output`.
struct EscapeDecoder {
    explicit EscapeDecoder(std::string& out) : output(&out) {}
    unsigned char state = 0;
    unsigned char accumulator = 0;
    std::string* output;
};

// One step of the decoder.
void DecodeEscapedChar(EscapeDecoder& decoder, unsigned char byte);
// Flushes a pending octal or hex escape and returns the decoder to its initial state.
void FinishEscapedDecoding(EscapeDecoder& decoder);

// Appends the decoding of [begin, end). Never fails: unknown escapes lose their backslash.
void DecodeEscapedString(const char* begin, const char* end, std::string& output);
std::string DecodeEscapedString(std::string_view text);

// The value of an "int" or "bool" parameter: atol without locale (white space, optional sign,
// decimal digits up to the first other byte), clamped to the range of int.
int ParseParameterInt(std::string_view text);

// A parameter's value as the reader of its type takes it ("bool": the int 1 is true; "string":
// unescaped); false, with `out` left as it is, when the type word is not exactly the reader's.
bool ReadIntParameter(std::string_view type, std::string_view value, int& out);
bool ReadBoolParameter(std::string_view type, std::string_view value, bool& out);
bool ReadStringParameter(std::string_view type, std::string_view value, std::string& out);

// Where a parameter line "name:type=value" has its ':' and the '=' after it; false when it has not
// both.
inline bool FindParameterSeparators(std::string_view line, std::size_t& colon, std::size_t& equals) {
    colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    equals = line.find('=', colon + 1);
    return equals != std::string_view::npos;
}

// Builds a file in memory, line by line, and saves it.
class ExportData {
public:
    ExportData();
    ~ExportData();
    ExportData(const ExportData&) = delete;
    ExportData& operator=(const ExportData&) = delete;

    void WriteSection(const std::string& name);
    // Names are written as they are: callers pass fixed keys without ":", "=", CR or LF.
    void WriteInt(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);

    // Sends everything written so far; true when every byte arrived. The data stays, so it can be
    // saved again, and later writes append to it.
    bool SaveToStream(Kestrix::Stream& target);
    // Rewrites the file in place (created with `mode` when missing). A failure may leave it partly
    // written; files the program owns use SaveToFileAtomic instead.
    bool SaveToFile(const std::string& path, mode_t mode = 0644);
    // Writes a temporary file beside the target, flushes it and renames it over the target, which
    // then has `mode`. False on any failure, and the old file is untouched.
    bool SaveToFileAtomic(const std::string& path, mode_t mode = 0644);

    // Everything written so far.
    std::string GetData() const;

private:
    void Append(const std::string& text);

    std::unique_ptr<Kestrix::MemoryRWStream> buffer_;
};

// A parsed file: its sections in file order.
class ImportData {
public:
    struct Parameter {
        std::string type;  // the word between ":" and "="
        std::string value; // raw text, still escaped for strings
    };

    // A section's parameters sorted by name, one entry per name. A flat sorted vector instead of
    // a node-based map: a project file holds one small section per item, and loading a large
    // site would otherwise spend most of its time allocating map nodes.
    class ParameterMap {
    public:
        using value_type = std::pair<std::string, Parameter>;
        using const_iterator = std::vector<value_type>::const_iterator;

        const_iterator begin() const { return items_.begin(); }
        const_iterator end() const { return items_.end(); }
        std::size_t size() const { return items_.size(); }
        bool empty() const { return items_.empty(); }
        const_iterator find(std::string_view name) const;
        std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
        // Throws std::out_of_range when the name is missing.
        const Parameter& at(std::string_view name) const;
        // Sets a parameter; a later one of the same name replaces the earlier.
        void Set(std::string name, Parameter parameter);

    private:
        friend class ImportData;
        // Appends without ordering; Finish() sorts and keeps the last of each name.
        void AppendUnordered(std::string name, Parameter parameter);
        void Finish();

        std::vector<value_type> items_;
    };

    struct Section {
        std::string name;
        ParameterMap parameters;

        // Each getter is false, and leaves `out` alone, when the parameter is missing or its type
        // is not exactly the getter's type word.
        bool GetInt(const std::string& name, int& out) const;
        // True exactly when the value reads as the number 1.
        bool GetBool(const std::string& name, bool& out) const;
        bool GetString(const std::string& name, std::string& out) const;
    };

    std::vector<Section> sections;

    // False when the file cannot be opened or a line is malformed.
    bool LoadFromFile(const std::string& path);
    // Appends the parsed sections. On a malformed line the sections before it stay, the section
    // in progress is dropped and the result is false.
    bool LoadFromStream(Kestrix::Stream& source);
    bool LoadFromBytes(std::string_view data);
};

} // namespace Corvane
