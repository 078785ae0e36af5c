/*
 * Reads compound files through libgsf, converts legacy text encodings to UTF-8, and decodes
 * property-set streams. A Docfile copies its whole source stream into memory, builds a libgsf
 * memory input over that copy and wraps the opened root storage in an Entry; FindFile and GetFiles
 * walk storages from there, and OpenOleFile copies a stream entry into a MemoryRWStream.
 * OlePropertySet keeps the raw bytes, indexes section and property offsets in ParseProperties, and
 * GetString decodes one value on demand using its section's code page.
 */
#include "kestrix/ole.h"

#include "kestrix/stream.h"
#include "kestrix/text.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace Kestrix {

namespace {

void InitGsf() {
    static std::once_flag once;
    // call_once runs gsf_init only once, even when several threads open compound files at the same
    // time.
    std::call_once(once, [] { gsf_init(); });
}

GsfInput* AsInput(_GsfInput* p) {
    return reinterpret_cast<GsfInput*>(p);
}

} // namespace

// ---- compound file ----

Docfile::Entry::~Entry() {
    if (input_)
        g_object_unref(AsInput(input_));
}

bool Docfile::Entry::IsStorage() const {
    GsfInput* in = AsInput(input_);
    // libgsf reports -1 children for an input that is not a storage.
    return GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0;
}

Docfile::Docfile(RandomStream* stream) {
    if (!stream)
        throw DocfileException("No stream for the compound file");
    InitGsf();
    // The caller's position is restored after reading from offset 0, so building a Docfile leaves
    // the stream where it was.
    const std::uint64_t position = stream->GetOffset();
    const std::uint64_t length = stream->GetFileLength();
    data_.resize(static_cast<std::size_t>(length));
    std::size_t got = length ? stream->DirectRead(0, data_.data(), data_.size()) : 0;
    stream->SetOffset(position);
    if (got != data_.size())
        throw DocfileException("Cannot read the compound file");

    // With FALSE, libgsf neither copies nor frees the buffer, so data_ must stay unchanged for as
    // long as source_ lives.
    source_ = reinterpret_cast<_GsfInput*>(gsf_input_memory_new(data_.data(), gsf_off_t(data_.size()), FALSE));
    if (!source_)
        throw DocfileException("Cannot read the compound file");
    GError* error = nullptr;
    GsfInfile* root = gsf_infile_msole_new(AsInput(source_), &error);
    // The error text is not used; whether a root came back is what decides.
    if (error)
        g_error_free(error);
    if (!root) {
        g_object_unref(AsInput(source_));
        source_ = nullptr;
        throw DocfileException("Not a compound file");
    }
    root_.reset(new Entry(reinterpret_cast<_GsfInput*>(GSF_INPUT(root)), ""));
}

Docfile::~Docfile() {
    // The root entry is released before the memory input it was opened from.
    root_.reset();
    if (source_)
        g_object_unref(AsInput(source_));
}

std::vector<std::string> Docfile::GetFiles(const Entry& storage) const {
    std::vector<std::string> names;
    if (!storage.IsStorage())
        return names;
    GsfInfile* infile = GSF_INFILE(AsInput(storage.input_));
    const int n = gsf_infile_num_children(infile);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(infile, i);
        // A child without a name is listed as an empty string, so the list keeps one entry per
        // child.
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::unique_ptr<Docfile::Entry> Docfile::FindFile(const Entry& storage, const std::string& name) const {
    if (!storage.IsStorage())
        return nullptr;
    GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(AsInput(storage.input_)), name.c_str());
    if (!child)
        return nullptr;
    return std::unique_ptr<Entry>(new Entry(reinterpret_cast<_GsfInput*>(child), name));
}

std::unique_ptr<RandomStream> Docfile::OpenOleFile(const Entry& entry) const {
    if (entry.IsStorage())
        return nullptr;
    GsfInput* in = AsInput(entry.input_);
    const gsf_off_t size = gsf_input_size(in);
    // gsf_input_seek returns true on failure.
    if (size < 0 || gsf_input_seek(in, 0, G_SEEK_SET))
        return nullptr;
    auto out = std::make_unique<MemoryRWStream>();
    guint8 buffer[16384];
    gsf_off_t left = size;
    while (left > 0) {
        // Copies in 16 KiB chunks, so a 40000-byte entry is read as 16384, 16384 and 7232 bytes.
        std::size_t chunk = left > gsf_off_t(sizeof buffer) ? sizeof buffer : std::size_t(left);
        if (!gsf_input_read(in, chunk, buffer))
            return nullptr;
        if (out->Write(buffer, chunk) != chunk)
            return nullptr;
        left -= gsf_off_t(chunk);
    }
    // Rewound so that the caller reads from the first byte.
    out->SetOffset(0);
    return out;
}

// ---- text ----

namespace {

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes)
        AppendUTF8(out, c);
    return out;
}

std::string Utf16LeToUtf8(const unsigned char* p, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        // Each unit is two little-endian bytes, and a zero unit ends the string early.
        char32_t u = char32_t(p[2 * i]) | char32_t(p[2 * i + 1]) << 8;
        if (u == 0)
            break;
        // A high surrogate followed by a low one makes one code point: D83D and DE00 give 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. Any unpaired surrogate becomes U+FFFD.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            char32_t low = char32_t(p[2 * i + 2]) | char32_t(p[2 * i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUTF8(out, u >= 0xD800 && u < 0xE000 ? char32_t(0xFFFD) : u);
    }
    return out;
}

std::string IconvName(unsigned codePage) {
    switch (codePage) {
    case 10000:
        return "MACINTOSH";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 950:
        return "BIG5";
    case 54936:
        return "GB18030";
    default:
        // Code pages 28591 to 28599 map to ISO-8859-1 to -9, so 28595 gives ISO-8859-5; any other
        // number becomes CP followed by that number, such as CP1251.
        if (codePage >= 28591 && codePage <= 28599)
            return "ISO-8859-" + std::to_string(codePage - 28590);
        return "CP" + std::to_string(codePage);
    }
}

} // namespace

std::string ConvertCodePageToUtf8(const std::string& bytes, unsigned codePage) {
    // 65001 is UTF-8: the bytes are kept as they are when valid, and otherwise each byte is read
    // as Latin-1.
    if (codePage == 65001)
        return IsValidUTF8(bytes) ? bytes : Latin1ToUtf8(bytes);
    if (codePage == 0 || codePage == 1252) {
        // Unnamed code pages are taken as the Western Windows one.
        const char32_t* table = GetCharsetConversiontable(2);
        std::string out;
        for (unsigned char c : bytes)
            AppendUTF8(out, table[c]);
        return out;
    }
    // 28591 is ISO-8859-1, whose bytes equal their code points.
    if (codePage == 28591)
        return Latin1ToUtf8(bytes);

    iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
    // A code page that iconv does not know falls back to Latin-1.
    if (cd == iconv_t(-1))
        return Latin1ToUtf8(bytes);
    std::string out;
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv converts as much as fits in the 1 KiB buffer. E2BIG only means the buffer filled,
        // so the loop appends it and calls again; any other error leaves inPtr at the byte that
        // did not convert.
        std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, std::size_t(outPtr - buffer));
        if (r == std::size_t(-1) && errno != E2BIG) {
            // A byte that does not convert is read as Latin-1.
            AppendUTF8(out, static_cast<unsigned char>(*inPtr));
            ++inPtr;
            --inLeft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    // If the result is still not valid UTF-8, it is dropped and the whole input is read as
    // Latin-1.
    return IsValidUTF8(out) ? out : Latin1ToUtf8(bytes);
}

// ---- property sets ----

namespace {

std::uint16_t U16(const std::vector<unsigned char>& d, std::size_t at) {
    // These are little-endian readers without their own bounds checks, so each caller checks the
    // offsets first.
    return std::uint16_t(d[at] | d[at + 1] << 8);
}
std::uint32_t U32(const std::vector<unsigned char>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

enum : std::uint16_t {
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
};

} // namespace

const OlePropertySet::Property* OlePropertySet::Section::FindProperty(std::uint32_t id) const {
    for (const auto& p : properties)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool OlePropertySet::ParseProperties(RandomStream& stream) {
    sections_.clear();
    const std::uint64_t length = stream.GetFileLength();
    // Streams over 64 MiB are refused before anything is allocated.
    if (length > (64u << 20))
        return false;
    data_.resize(std::size_t(length));
    if (length && stream.DirectRead(0, data_.data(), data_.size()) != data_.size())
        return false;
    const std::size_t size = data_.size();
    // The header is 28 bytes and starts with the mark FFFE. The section count at offset 24 is
    // followed by one 20-byte entry per section: 16 bytes of format id and a 4-byte offset. Two
    // sections therefore need at least 28 + 40 = 68 bytes.
    if (size < 28 || U16(data_, 0) != 0xFFFE)
        return false;
    const std::uint32_t count = U32(data_, 24);
    if (count == 0 || count > 16 || 28 + std::size_t(count) * 20 > size)
        return false;

    for (std::uint32_t s = 0; s < count; ++s) {
        const std::size_t entry = 28 + std::size_t(s) * 20;
        Section section;
        std::memcpy(section.fmtid.data(), &data_[entry], 16);
        const std::size_t start = U32(data_, entry + 16);
        if (start + 8 > size)
            return false;
        const std::size_t sectionSize = U32(data_, start);
        const std::size_t props = U32(data_, start + 4);
        // A section starts with its size and its property count, followed by 8 bytes per property
        // (an id and an offset from the section start); the count check makes sure that table fits
        // inside the section.
        if (sectionSize < 8 || sectionSize > size - start || props > (sectionSize - 8) / 8)
            return false;
        for (std::size_t i = 0; i < props; ++i) {
            const std::uint32_t id = U32(data_, start + 8 + i * 8);
            const std::size_t at = start + U32(data_, start + 12 + i * 8);
            // Property 0 is the dictionary, which has no type word.
            if (id == 0)
                continue;
            // Each value starts with a 4-byte word whose low 16 bits are the type; offset records
            // where the value itself begins, after that word.
            if (at + 4 > start + sectionSize)
                return false;
            Property p{id, U16(data_, at), std::uint32_t(at + 4)};
            section.properties.push_back(p);
            // Property 1 of type VT_I2 is the section's code page, which GetString later uses to
            // decode the section's strings.
            if (id == 1 && p.type == VT_I2 && at + 6 <= size)
                section.codePage = U16(data_, at + 4);
        }
        sections_.push_back(std::move(section));
    }
    return true;
}

std::string OlePropertySet::GetString(const Section& section, const Property& property) const {
    const std::size_t at = property.offset;
    const std::size_t size = data_.size();
    // fits(n) tests that n bytes remain after the value's offset without computing at + n, which
    // could overflow.
    auto fits = [&](std::size_t n) { return at <= size && n <= size - at; };
    switch (property.type) {
    case VT_I2:
        return fits(2) ? std::to_string(std::int16_t(U16(data_, at))) : std::string();
    case VT_UI2:
        return fits(2) ? std::to_string(U16(data_, at)) : std::string();
    case VT_BOOL:
        return fits(2) ? (U16(data_, at) ? "1" : "0") : std::string();
    case VT_I4:
        return fits(4) ? std::to_string(std::int32_t(U32(data_, at))) : std::string();
    case VT_UI4:
        return fits(4) ? std::to_string(U32(data_, at)) : std::string();
    case VT_LPSTR:
    case VT_BSTR: {
        if (!fits(4))
            return {};
        std::size_t bytes = U32(data_, at);
        // A length that runs past the data is cut to what remains.
        if (!fits(4 + bytes))
            bytes = size - at - 4;
        const unsigned char* p = &data_[at + 4];
        // Sections in code page 1200 store these strings as UTF-16LE, so the byte count is halved
        // into units.
        if (section.codePage == 1200)
            return Utf16LeToUtf8(p, bytes / 2);
        std::string raw(reinterpret_cast<const char*>(p), bytes);
        // Cutting at the first NUL drops the terminator and anything after it.
        raw.resize(std::strlen(raw.c_str()));
        return ConvertCodePageToUtf8(raw, section.codePage);
    }
    case VT_LPWSTR: {
        if (!fits(4))
            return {};
        // The count is in UTF-16 units, capped at what the remaining bytes can hold.
        std::size_t units = U32(data_, at);
        if (units > (size - at - 4) / 2)
            units = (size - at - 4) / 2;
        return Utf16LeToUtf8(&data_[at + 4], units);
    }
    default:
        return {};
    }
}

} // namespace Kestrix
