/*
 * Packs a site into the archive container: a fixed-size header slot, then a gzip-compressed tar of
 * the site's folders and files. Export collects the disk paths and serialises the project into
 * memory. It writes folders shortest path first, then files, and only after both streams close
 * does it fill the header with the content length and rename the temporary file onto the archive
 * name. The two virtual Add methods decide each entry; DesignExporter overrides them to keep a
 * subset and flags the rest as skipped.
 */
#include "operations/siteexporter.h"

#include "kestrix/datetime.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "kestrix/zlibstream.h"
#include "operations/archiveheader.h"
#include "site/site.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

namespace {

constexpr std::size_t CopyBlock = 16384;
constexpr int CompressionLevel = 9;

// Strips the site folder and its slash, so with siteDir "/s/a" the path "/s/a/b/c" becomes "b/c",
// while "/s/ab" stays whole because the character after the prefix is not a slash.
std::string EntryName(const std::string& siteDir, const std::string& path) {
    if (path.size() > siteDir.size() && path.compare(0, siteDir.size(), siteDir) == 0 && path[siteDir.size()] == '/')
        return path.substr(siteDir.size() + 1);
    return path;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

SiteExporterBase::SiteExporterBase(std::string archivePath) : archivePath_(std::move(archivePath)) {}

// Export may end without Run's cleanup, for example when called directly, so a temporary file
// still on record is removed here.
SiteExporterBase::~SiteExporterBase() {
    if (!tempPath_.empty())
        Kestrix::RemoveFile(tempPath_);
}

void SiteExporterBase::Run(const Site* site) {
    if (!Export(site) && !tempPath_.empty()) {
        // Only our own half-written file goes; whatever stood at the archive path stays.
        Kestrix::RemoveFile(tempPath_);
        tempPath_.clear();
    }
}

bool SiteExporterBase::Export(const Site* site) {
    auto close = [this](ArchiveReport code, const std::string& text) { ReportClose(static_cast<int>(code), text); };
    auto progress = [this](const std::string& name, int percent) { return ReportProgress(name, percent); };

    // The file is written beside the archive so the final MovePath is a rename within one folder;
    // an empty result means no temporary file could be made.
    tempPath_ = CreateTempBeside(archivePath_);
    std::unique_ptr<Kestrix::FileStream> file =
        tempPath_.empty() ? nullptr : Kestrix::FileStream::OpenWrite(tempPath_, false, false, 0644);
    if (!file) {
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }

    // Zeros reserve the header's room; the real header needs the compressed length, which is known
    // only after the tar and gzip streams are closed.
    const unsigned char zeros[ArchiveHeader::Size] = {};
    if (file->Write(zeros, sizeof zeros) != sizeof zeros) {
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }
    const std::uint64_t contentOffset = file->GetOffset();
    Kestrix::ErrStream() << "Get offset: " << contentOffset;
    Kestrix::ErrStream() << "Writing content offset: " << contentOffset;

    auto gzip = std::make_unique<Kestrix::ZlibCompressStream>(*file, CompressionLevel);
    auto tar = std::make_unique<Kestrix::TarArchiveWriter>(*gzip);

    const std::string siteDir = site->GetDirectory();
    files_.clear();
    directories_.clear();
    // Only the name of this path matters: AddFile sends the in-memory project written below, not
    // the disk file.
    files_.push_back(Kestrix::MergePath(siteDir, "project.cvp"));
    const std::string designSettings = Kestrix::MergePath(siteDir, "designsettings.xml");
    // The design settings file is optional; the template and profile are listed unconditionally,
    // so if either is missing AddFile finds no regular file and the export ends with an IO error.
    if (Kestrix::PathStatus::Stat(designSettings).Exists())
        files_.push_back(designSettings);
    files_.push_back(Kestrix::MergePath(siteDir, "template.tpl"));
    files_.push_back(Kestrix::MergePath(siteDir, "profile.prl"));
    for (const File* f : site->GetRoot()->GetFilesRecursive())
        files_.push_back(f->GetDiskPath());
    projectData_.SetFileLength(0);
    projectData_.SetOffset(0);
    // The project is serialised into memory and rewound so AddFile knows its exact length before
    // creating the tar entry.
    if (!site->WriteProject(projectData_)) {
        close(ArchiveReport::IoError, "project.cvp");
        return false;
    }
    projectData_.SetOffset(0);
    for (const Folder* d : site->GetRoot()->GetFoldersRecursive())
        directories_.push_back(d->GetDiskPath());

    // A file weighs ten and a folder one: with 3 files and 2 folders the total is 32, so after the
    // folders the bar shows 6% and after the first file 37%.
    const std::uint64_t total = 10 * files_.size() + directories_.size();
    // A parent's path is strictly shorter than any path below it, so sorting by length puts every
    // folder before its subfolders; the stable sort keeps the tree's order among equal lengths.
    std::stable_sort(directories_.begin(), directories_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

    std::uint64_t counter = 0;
    for (const std::string& dir : directories_) {
        const std::string name = EntryName(siteDir, dir);
        bool skipped = false;
        if (!AddDirectory(*tar, name, skipped)) {
            close(ArchiveReport::IoError, name);
            return false;
        }
        counter += 1;
        // A skipped entry still advances the counter but reports nothing, so cancelling is only
        // noticed at entries that were written.
        if (!skipped && !progress(Kestrix::GetNameFromPath(dir), static_cast<int>(counter * 100 / total))) {
            close(ArchiveReport::Cancelled, "");
            return false;
        }
    }
    for (const std::string& path : files_) {
        const std::string name = EntryName(siteDir, path);
        bool skipped = false;
        if (!AddFile(*tar, name, path, skipped)) {
            close(ArchiveReport::IoError, name);
            return false;
        }
        counter += 10;
        if (!skipped && !progress(Kestrix::GetNameFromPath(path), static_cast<int>(counter * 100 / total))) {
            close(ArchiveReport::Cancelled, "");
            return false;
        }
        // Stop as soon as the cap is passed rather than compressing the rest for nothing.
        if (file->GetOffset() >= sizeLimit_)
            break;
    }

    // The tar writer closes first because its trailer goes through the gzip stream, which must
    // then flush its own trailer before the file offset is final.
    const bool tarOk = tar->Close();
    const bool gzipOk = gzip->Close();
    const std::uint64_t end = file->GetOffset();
    Kestrix::ErrStream() << "Get offset: " << end;
    if (!tarOk || !gzipOk) {
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }
    if (end >= sizeLimit_) {
        Kestrix::ErrStream() << "Archive would reach 4 GiB: " << archivePath_;
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }
    // The narrowing cast holds because end is below sizeLimit_, which by default is 2^32.
    const auto header = ArchiveHeader::ForContent(static_cast<std::uint32_t>(end - contentOffset)).Encode();
    // The header overwrites the zero placeholder at offset 0, and the data is synced before the
    // rename makes the archive visible.
    if (file->DirectWrite(0, header.data(), header.size()) != header.size() || !file->Sync()) {
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }
    file.reset();
    if (!Kestrix::MovePath(tempPath_, archivePath_)) {
        Kestrix::ErrStream() << "Cannot rename " << tempPath_ << " to " << archivePath_ << ": " << std::strerror(errno);
        close(ArchiveReport::IoError, archivePath_);
        return false;
    }
    // Clearing the path keeps Run and the destructor from removing what is now the finished
    // archive.
    tempPath_.clear();
    close(ArchiveReport::Done, "");
    return true;
}

bool SiteExporterBase::AddFile(Kestrix::TarArchiveWriter& writer, const std::string& name, const std::string& diskPath,
                               bool& skipped) {
    skipped = false;
    if (name == "project.cvp") {
        // The project entry takes its length from the memory stream and the current time as its
        // date, since it has no disk file of its own.
        auto entry = writer.CreateFileStream(name, projectData_.GetFileLength(), Kestrix::DateTime::Now().GetTimeT());
        if (!entry)
            return false;
        projectData_.SetOffset(0);
        projectData_.SendAllTo(*entry, CopyBlock);
        return entry->Close();
    }
    const Kestrix::PathStatus status = Kestrix::PathStatus::Stat(diskPath);
    // Anything not a regular file fails the entry, and Export turns that into an IO error naming
    // it.
    if (!status.IsFile())
        return false;
    auto source = Kestrix::FileStream::OpenRead(diskPath);
    if (!source)
        return false;
    auto entry = writer.CreateFileStream(name, status.size, status.modified);
    if (!entry)
        return false;
    // At most the size announced in the entry header: a file that grows meanwhile must not shift
    // the following entries.
    const std::uint64_t copied = source->LimitedSendTo(*entry, status.size, CopyBlock);
    const bool closed = entry->Close();
    // A file that shrank after the stat yields fewer bytes than announced and counts as a failure.
    return closed && copied == status.size;
}

bool SiteExporterBase::AddDirectory(Kestrix::TarArchiveWriter& writer, const std::string& name, bool& skipped) {
    skipped = false;
    return writer.CreateDir(name);
}

bool DesignExporter::AddFile(Kestrix::TarArchiveWriter& writer, const std::string& name, const std::string& diskPath,
                             bool& skipped) {
    // Only the design folder's entries and the four top-level site files pass through; any other
    // entry succeeds as skipped, so it never reaches the tar.
    if (StartsWith(name, DesignPrefix) || name == "project.cvp" || name == "profile.prl" ||
        name == "designsettings.xml" || name == "template.tpl")
        return SiteExporterBase::AddFile(writer, name, diskPath, skipped);
    skipped = true;
    return true;
}

bool DesignExporter::AddDirectory(Kestrix::TarArchiveWriter& writer, const std::string& name, bool& skipped) {
    if (StartsWith(name, DesignPrefix))
        return SiteExporterBase::AddDirectory(writer, name, skipped);
    skipped = true;
    return true;
}

} // namespace Corvane
