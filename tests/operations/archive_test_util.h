#pragma once
// Shared by the archive tests: a site folder with its design files, synchronous job runs with
// recorded callbacks, containers made around arbitrary content, and the system's tar.
#include "engine/siteoperation.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "kestrix/tararchive.h"
#include "kestrix/zlibstream.h"
#include "operations/archiveheader.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Corvane::Testing {

// What a job told its callbacks.
struct Recorder {
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::pair<int, std::string>> closes;
    int cancelAfter = -1; // answer false to this progress call (0-based)

    void Attach(SiteOperation& op) {
        op.SetOnProgressUpdate([this](const std::string& name, int percent) {
            progress.emplace_back(name, percent);
            return cancelAfter < 0 || static_cast<int>(progress.size()) <= cancelAfter;
        });
        op.SetOnClose([this](int code, const std::string& text) { closes.emplace_back(code, text); });
    }
    std::vector<int> Percentages() const {
        std::vector<int> out;
        for (const auto& p : progress)
            out.push_back(p.second);
        return out;
    }
    // The one final report; a test fails when there is not exactly one.
    std::pair<int, std::string> Report() const {
        EXPECT_EQ(closes.size(), 1u) << "exactly one final report";
        return closes.empty() ? std::make_pair(-99, std::string()) : closes.back();
    }
};

// The design and profile files a site folder carries beside its project file.
inline void WriteSiteFiles(const std::string& siteDir, bool withDesignSettings = true) {
    WriteWholeFile(siteDir + "/template.tpl", "<html>{{content}}</html>\n");
    WriteWholeFile(siteDir + "/profile.prl", "[profile]\nname=Standard\n");
    if (withDesignSettings)
        WriteWholeFile(siteDir + "/designsettings.xml", "<designsettings/>\n");
}

// Entry kinds and names of a tar archive held in memory, in archive order; "d:" or "f:" first.
inline std::vector<std::string> ListTar(const std::string& gz) {
    std::vector<std::string> out;
    Kestrix::MemoryReadStream in(gz.data(), gz.size());
    auto gzip = Kestrix::ZlibDecompressStream::OpenGzip(in);
    if (!gzip)
        return {"not gzip"};
    auto tar = Kestrix::TarArchiveReader::Open(*gzip);
    if (!tar)
        return {"not tar"};
    Kestrix::NullStream sink;
    for (;;) {
        auto e = tar->NextEntry();
        using K = Kestrix::TarArchiveReader::Kind;
        if (e.kind == K::End)
            break;
        if (e.kind == K::Damaged)
            return {"damaged"};
        out.push_back((e.kind == K::Directory ? "d:" : "f:") + e.name);
        if (e.kind == K::File)
            tar->CopyEntry(sink);
    }
    return out;
}

inline std::string Gzip(const std::string& data) {
    Kestrix::MemoryRWStream out;
    Kestrix::ZlibCompressStream z(out, 6);
    z.Write(data.data(), data.size());
    z.Close();
    return out.ToString();
}

// A container: the header fields as given around the content.
inline std::string Container(const std::string& content, std::uint32_t version = 1, std::int64_t sizeDelta = 0,
                             std::uint32_t offset = 40, const char* magic = "CORVAN") {
    ArchiveHeader h = ArchiveHeader::ForContent(static_cast<std::uint32_t>(content.size()));
    std::copy(magic, magic + 6, h.magic.begin());
    h.version = version;
    h.totalSize = static_cast<std::uint32_t>(h.totalSize + sizeDelta);
    h.contentOffset = offset;
    auto bytes = h.Encode();
    return std::string(bytes.begin(), bytes.end()) + content;
}

// One entry of a hand-made tar archive: its name, its kind (AE_IF...) and its data.
struct RawEntry {
    std::string name;
    unsigned type = AE_IFREG;
    std::string data;
    std::int64_t declaredSize = -1; // header size when it differs from the data (a cut-off entry)
};

// A tar archive written with the library directly, so entries our writer never makes can be had.
// A cut-off entry ends the archive where its data ends.
inline std::string RawTar(const std::vector<RawEntry>& entries) {
    struct Sink {
        std::string out;
        bool closed = false; // refuses everything once the cut-off entry is written
    } sink;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_set_bytes_per_block(a, 0); // unblocked: everything reaches the callback at once
    archive_write_open(
        a, &sink, nullptr,
        [](archive*, void* self, const void* p, size_t n) -> la_ssize_t {
            auto* s = static_cast<Sink*>(self);
            if (s->closed)
                return -1;
            s->out.append(static_cast<const char*>(p), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, "/etc/passwd");
        if (e.type == AE_IFREG)
            archive_entry_set_size(entry,
                                   e.declaredSize >= 0 ? e.declaredSize : static_cast<la_int64_t>(e.data.size()));
        archive_write_header(a, entry);
        if (!e.data.empty())
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
        if (e.declaredSize >= 0) {
            // The rest of the entry (and the end of the archive) never arrives.
            sink.closed = true;
            break;
        }
    }
    archive_write_close(a);
    archive_write_free(a);
    return sink.out;
}

// Runs a shell command line; its standard output, and its exit status in status.
inline std::string Shell(const std::string& command, int& status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = ::pclose(p);
    return out;
}

// Single-quoted for the shell.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace Corvane::Testing
