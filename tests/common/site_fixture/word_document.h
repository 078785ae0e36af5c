#pragma once
// Builds OLE compound files and property-set streams for tests (header-only; link libgsf).
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Corvane::Testing {

// One property of a property-set section: a type word and the value bytes that follow it.
struct RawProperty {
    std::uint32_t id;
    std::uint16_t type;
    std::string value;
};

inline void PutU16(std::string& out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// A VT_LPSTR value: its byte count (with the closing NUL), the bytes, NUL, padded to 4 bytes.
inline RawProperty StringProperty(std::uint32_t id, const std::string& bytes) {
    std::string v;
    PutU32(v, std::uint32_t(bytes.size() + 1));
    v += bytes;
    v += '\0';
    while (v.size() % 4)
        v += '\0';
    return {id, 30, v};
}

// A VT_LPWSTR value from UTF-16 units.
inline RawProperty WideProperty(std::uint32_t id, const std::u16string& units) {
    std::string v;
    PutU32(v, std::uint32_t(units.size() + 1));
    for (char16_t u : units)
        PutU16(v, u);
    PutU16(v, 0);
    while (v.size() % 4)
        v += '\0';
    return {id, 31, v};
}

inline RawProperty CodePageProperty(std::uint16_t codePage) {
    std::string v;
    PutU16(v, codePage);
    PutU16(v, 0);
    return {1, 2, v};
}

// A property-set stream with one section of the summary information's format id.
inline std::string SummaryInformation(const std::vector<RawProperty>& properties) {
    static const unsigned char fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                            0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    std::string section;
    std::uint32_t offset = 8 + 8 * std::uint32_t(properties.size());
    std::string table, values;
    for (const auto& p : properties) {
        PutU32(table, p.id);
        PutU32(table, offset + std::uint32_t(values.size()));
        PutU16(values, p.type);
        PutU16(values, 0);
        values += p.value;
    }
    PutU32(section, std::uint32_t(8 + table.size() + values.size()));
    PutU32(section, std::uint32_t(properties.size()));
    section += table + values;

    std::string out;
    PutU16(out, 0xFFFE);
    PutU16(out, 0);
    PutU32(out, 0x00020005);
    out += std::string(16, '\0');
    PutU32(out, 1);
    out.append(reinterpret_cast<const char*>(fmtid), 16);
    PutU32(out, 48);
    return out + section;
}

// The summary information stream as libgsf writes it from document metadata; names are
// GSF_META_NAME_* ("dc:title", "dc:subject", "dc:keywords", ...), texts UTF-8.
inline std::string MetadataSummaryInformation(const std::vector<std::pair<const char*, std::string>>& texts) {
    gsf_init();
    GsfDocMetaData* meta = gsf_doc_meta_data_new();
    for (const auto& [name, text] : texts) {
        GValue* value = g_new0(GValue, 1);
        g_value_init(value, G_TYPE_STRING);
        g_value_set_string(value, text.c_str());
        gsf_doc_meta_data_insert(meta, g_strdup(name), value);
    }
    GsfOutput* sink = gsf_output_memory_new();
    const bool written = gsf_doc_meta_data_write_to_msole(meta, sink, FALSE);
    gsf_output_close(sink);
    std::string out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                    std::size_t(gsf_output_size(sink)));
    g_object_unref(sink);
    g_object_unref(meta);
    if (!written || out.empty())
        throw std::runtime_error("cannot write summary information");
    return out;
}

// A compound file holding the given streams in its root storage.
inline std::string CompoundFile(const std::vector<std::pair<std::string, std::string>>& streams) {
    gsf_init();
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* outfile = gsf_outfile_msole_new(sink);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(outfile, name.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    std::string out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                    std::size_t(gsf_output_size(sink)));
    g_object_unref(sink);
    if (out.empty())
        throw std::runtime_error("cannot build a compound file");
    return out;
}

} // namespace Corvane::Testing
