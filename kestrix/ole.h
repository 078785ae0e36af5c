#pragma once
// OLE compound files (the container of Word documents) and the property sets stored in them.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct _GsfInput;

namespace Kestrix {

class RandomStream;

class DocfileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A compound file read into memory. Entry names are UTF-8 and keep their leading control
// character ("\x05SummaryInformation").
class Docfile {
public:
    class Entry {
    public:
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        const std::string& GetName() const { return name_; }
        // A storage holds further entries; any other entry is a stream.
        bool IsStorage() const;

    private:
        friend class Docfile;
        Entry(_GsfInput* input, std::string name) : input_(input), name_(std::move(name)) {}
        _GsfInput* input_;
        std::string name_;
    };

    // Reads the whole stream from its start and leaves its position as it was. Throws
    // DocfileException when there is no stream or it holds no compound file.
    explicit Docfile(RandomStream* stream);
    ~Docfile();
    Docfile(const Docfile&) = delete;
    Docfile& operator=(const Docfile&) = delete;

    const Entry& GetRoot() const { return *root_; }
    // Names of a storage's entries, in the file's order.
    std::vector<std::string> GetFiles(const Entry& storage) const;
    // Null when the storage has no entry of that name.
    std::unique_ptr<Entry> FindFile(const Entry& storage, const std::string& name) const;
    // The entry's bytes as a stream; null for a storage or an entry that cannot be read.
    std::unique_ptr<RandomStream> OpenOleFile(const Entry& entry) const;

private:
    std::vector<unsigned char> data_;
    _GsfInput* source_ = nullptr;
    std::unique_ptr<Entry> root_;
};

// A property set stream (summary information and the like).
class OlePropertySet {
public:
    struct Property {
        std::uint32_t id;
        std::uint16_t type;
        std::uint32_t offset; // of the value, after its type word, from the start of the stream
    };

    class Section {
    public:
        std::array<unsigned char, 16> fmtid{};
        std::vector<Property> properties;
        // Property 1; 0 when the section does not name one.
        std::uint16_t codePage = 0;

        const Property* FindProperty(std::uint32_t id) const;
    };

    // False when the stream holds no well-formed property set.
    bool ParseProperties(RandomStream& stream);
    const std::vector<Section>& GetSections() const { return sections_; }

    // The value as UTF-8 text: strings converted from the section's code page (invalid bytes read
    // as Latin-1) and ending at the first NUL, numbers in decimal; empty for other types.
    std::string GetString(const Section& section, const Property& property) const;

private:
    std::vector<unsigned char> data_;
    std::vector<Section> sections_;
};

// Converts text in a Windows code page to UTF-8; bytes that do not convert are read as Latin-1,
// so the result is always valid UTF-8.
std::string ConvertCodePageToUtf8(const std::string& bytes, unsigned codePage);

} // namespace Kestrix
