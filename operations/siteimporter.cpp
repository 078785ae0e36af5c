/*
 * Unpacks the archive container: CheckHeader validates the fixed header against the file length,
 * then Extract reads the gzip-compressed tar inside the header's content window twice. The first
 * pass refuses damaged or unsafe entry names, sums the sizes of kept entries against free space
 * and collects folder names, all before anything is written. Folders are then created parents
 * first, and the second pass writes each file through the virtual WriteFile. SiteImporter fills a
 * newly created site and deletes it on failure; DesignImporter routes design entries into the open
 * site through its transaction and copies settings from the archived project.
 */
#include "operations/siteimporter.h"

#include "kestrix/errstream.h"
#include "kestrix/limitedstream.h"
#include "kestrix/path.h"
#include "kestrix/zlibstream.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Corvane {

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool IsDesignTopFile(const std::string& name) {
    return name == "template.tpl" || name == "profile.prl" || name == "designsettings.xml";
}

std::uint64_t SystemFreeSpace(const std::string& folder) {
    struct statvfs info {};
    // With an unknown size the space check in Extract can never trip.
    if (::statvfs(folder.c_str(), &info) != 0)
        return UINT64_MAX; // unknown: the writes themselves will tell
    // Counts the blocks available to ordinary users, each of the fragment size.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// The gzip and tar readers stacked over the content window of the archive.
struct Content {
    std::unique_ptr<Kestrix::LimitedStream> view;
    std::unique_ptr<Kestrix::ZlibDecompressStream> gzip;
    std::unique_ptr<Kestrix::TarArchiveReader> tar;

    bool Open(Kestrix::RandomStream& archive, const ArchiveHeader& header) {
        // The window runs from contentOffset to contentOffset + contentLength, so readers above it
        // never see the header or bytes past the content.
        view = std::make_unique<Kestrix::LimitedStream>(archive, header.contentOffset,
                                                        std::uint64_t(header.contentOffset) + header.contentLength);
        gzip = Kestrix::ZlibDecompressStream::OpenGzip(*view);
        if (gzip)
            tar = Kestrix::TarArchiveReader::Open(*gzip);
        return tar != nullptr;
    }
    // Readers go before what they read from.
    void Reset() {
        tar.reset();
        gzip.reset();
        view.reset();
    }
    // Compressed bytes consumed, scaled into [base, base + span).
    int Percent(const ArchiveHeader& header, int base, int span) const {
        // With base 20 and span 80, a view halfway through the compressed content gives 20 + 40 =
        // 60.
        return base + static_cast<int>(view->GetOffset() * static_cast<std::uint64_t>(span) / header.contentLength);
    }
};

// Streams the entry into a new file beside the target and renames it over the target, so a
// failure leaves the old file as it was.
bool WriteEntryAtomic(Kestrix::TarArchiveReader& reader, const std::string& path) {
    const std::string temp = CreateTempBeside(path);
    if (temp.empty())
        return false;
    bool ok = false;
    // The entry must be copied and synced before the rename; any failure removes the temporary
    // file, so the target keeps its old contents.
    if (auto out = Kestrix::FileStream::OpenWrite(temp, false, false, 0644))
        ok = reader.CopyEntry(*out) && out->Sync();
    ok = ok && Kestrix::MovePath(temp, path);
    if (!ok)
        Kestrix::RemoveFile(temp);
    return ok;
}

bool ReadEntry(Kestrix::TarArchiveReader& reader, Kestrix::MemoryRWStream& into) {
    bool ok = reader.CopyEntry(into);
    // Rewinds so the consumer reads the entry from its first byte.
    into.SetOffset(0);
    return ok;
}

} // namespace

SiteImporterBase::SiteImporterBase(std::string archivePath)
    : archivePath_(std::move(archivePath)), freeSpace_(SystemFreeSpace) {}

SiteImporterBase::~SiteImporterBase() = default;

// The header is decoded from the first bytes and checked against the real file length; the
// caller's header is filled only on success.
bool SiteImporterBase::CheckHeader(Kestrix::RandomStream& archive, ArchiveHeader& header) {
    const std::uint64_t length = archive.GetFileLength();
    if (length < ArchiveHeader::Size)
        return false;
    unsigned char bytes[ArchiveHeader::Size];
    if (archive.DirectRead(0, bytes, sizeof bytes) != sizeof bytes)
        return false;
    ArchiveHeader read = ArchiveHeader::Decode(bytes);
    if (!read.IsValidFor(length))
        return false;
    header = read;
    return true;
}

// The base importer keeps every entry, so every file's size counts toward the space needed.
bool SiteImporterBase::Keeps(const std::string&) const {
    return true;
}

bool SiteImporterBase::Extract(Kestrix::RandomStream& archive, const std::string& target) {
    auto progress = [this](const std::string& name, int percent) { return ReportProgress(name, percent); };
    using Kind = Kestrix::TarArchiveReader::Kind;

    // First pass: names and sizes are checked before anything is written.
    Content first;
    if (!first.Open(archive, header_)) {
        Close(ArchiveReport::Damaged, "");
        return false;
    }
    std::vector<std::string> folders;
    // Without a free-space function the available space is treated as unlimited.
    const std::uint64_t available = freeSpace_ ? freeSpace_(target) : UINT64_MAX;
    std::uint64_t needed = 0;
    Kestrix::NullStream discard;
    for (;;) {
        const auto entry = first.tar->NextEntry();
        if (entry.kind == Kind::End)
            break;
        if (entry.kind == Kind::Damaged || !IsSafeEntryName(entry.name)) {
            Kestrix::ErrStream() << "Archive entry refused: " << entry.name;
            Close(ArchiveReport::Damaged, "");
            return false;
        }
        if (!progress(entry.name, first.Percent(header_, 0, 20))) {
            Close(ArchiveReport::Cancelled, "");
            return false;
        }
        if (entry.kind == Kind::Directory) {
            folders.push_back(entry.name);
            continue;
        }
        // Only kept entries add to the total: with 100 bytes free, two kept files of 60 bytes fail
        // at the second, while a skipped entry of any size passes.
        if (Keeps(entry.name)) {
            needed += entry.size;
            if (needed > available) {
                Kestrix::ErrStream() << "Not enough free space for " << entry.name;
                Close(ArchiveReport::IoError, entry.name);
                return false;
            }
        }
        // The entry's data is drained so the reader reaches the next header; a failed read means
        // the archive is damaged.
        if (!first.tar->CopyEntry(discard)) {
            Close(ArchiveReport::Damaged, "");
            return false;
        }
    }
    // The first pass's readers are dropped and the second pass opens a fresh stack from the start
    // of the window, since the gzip stream is read only forward.
    first.Reset();

    // Sorting by length creates each parent before its subfolders, as a parent path is always
    // shorter.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& name : folders) {
        if (!CreateDirectory(name, Kestrix::MergePath(target, name))) {
            Close(ArchiveReport::IoError, name);
            return false;
        }
    }

    Content second;
    if (!second.Open(archive, header_)) {
        Close(ArchiveReport::Damaged, "");
        return false;
    }
    for (;;) {
        const auto entry = second.tar->NextEntry();
        if (entry.kind == Kind::End)
            break;
        // The checks repeat on the second read rather than relying on the first pass.
        if (entry.kind == Kind::Damaged || !IsSafeEntryName(entry.name)) {
            Close(ArchiveReport::Damaged, "");
            return false;
        }
        const std::string full = Kestrix::MergePath(target, entry.name);
        if (!progress(entry.name, second.Percent(header_, 20, 80))) {
            Close(ArchiveReport::Cancelled, "");
            return false;
        }
        // Only files are written here: folders already exist and other entry kinds are passed
        // over.
        if (entry.kind == Kind::File && !WriteFile(*second.tar, entry.name, full)) {
            Close(ArchiveReport::IoError, entry.name);
            return false;
        }
    }
    // Success sends no report; each caller sends its own Done once its remaining steps succeed.
    return true;
}

bool SiteImporterBase::WriteFile(Kestrix::TarArchiveReader& reader, const std::string&, const std::string& fullPath) {
    auto out = Kestrix::FileStream::OpenWrite(fullPath, true, false, 0644);
    if (!out)
        return false;
    // Cut only what has a length: a truncation makes some file systems write the file out at close,
    // which would slow the import of a site of many new files several times over.
    if (out->GetFileLength() != 0 && !out->SetFileLength(0))
        return false;
    return reader.CopyEntry(*out);
}

bool SiteImporterBase::CreateDirectory(const std::string&, const std::string& fullPath) {
    return Kestrix::CreateDirRecursive(fullPath);
}

SiteImporter::SiteImporter(std::string siteName, std::string archivePath)
    : SiteImporterBase(std::move(archivePath)), siteName_(std::move(siteName)) {}

void SiteImporter::Import(SiteManager& manager) {
    const std::string sitePath = manager.GetSitePath(siteName_);
    auto archive = Kestrix::FileStream::OpenRead(archivePath_);
    if (!archive) {
        Close(ArchiveReport::IoError, archivePath_);
        return;
    }
    if (!CheckHeader(*archive, header_)) {
        Close(ArchiveReport::Damaged, archivePath_);
        return;
    }
    // The site exists before extraction so the files have a folder to go to; if creating it fails
    // there is nothing to remove.
    if (!manager.CreateSite(siteName_)) {
        Close(ArchiveReport::IoError, sitePath);
        return;
    }
    // Extract has already reported its failure, so only the half-filled site is deleted here.
    if (Extract(*archive, sitePath))
        Close(ArchiveReport::Done, "");
    else
        manager.DeleteSite(siteName_);
}

DesignImporter::DesignImporter(SiteManager& manager, SiteTransaction* transaction, std::string archivePath)
    : SiteImporterBase(std::move(archivePath)), manager_(manager), transaction_(transaction) {}

// Counts the design entries and the project file, which is the only part of the archive this
// importer stores or parses.
bool DesignImporter::Keeps(const std::string& name) const {
    return IsDesignTopFile(name) || name == "project.cvp" || StartsWith(name, DesignPrefix);
}

void DesignImporter::Import() {
    Site* site = transaction_->GetSite();
    const std::string siteDir = site->GetDirectory();
    auto archive = Kestrix::FileStream::OpenRead(archivePath_);
    if (!archive) {
        Close(ArchiveReport::IoError, archivePath_);
        return;
    }
    if (!CheckHeader(*archive, header_)) {
        Close(ArchiveReport::Damaged, archivePath_);
        return;
    }
    // The old design folder is deleted through the transaction before anything is written, and
    // nothing restores it if a later step fails.
    if (const Folder* old = site->FindFolderByPath("corvane_design")) {
        if (transaction_->DeleteFolder(old) != SiteResult::Ok) {
            Close(ArchiveReport::IoError, "corvane_design");
            return;
        }
    }
    // Extract has already sent its report on failure.
    if (!Extract(*archive, siteDir))
        return;
    // An unreadable project leaves no source for the settings, so the run ends as damaged even
    // though the design files are already in the transaction.
    if (!archiveSite_) {
        Close(ArchiveReport::Damaged, archivePath_);
        return;
    }
    // Folder settings are copied by path from the archived project to the same folder in the open
    // site; paths missing on either side are passed over.
    for (const std::string& path : designFolders_) {
        const Folder* from = archiveSite_->FindFolderByPath(path);
        const Folder* to = site->FindFolderByPath(path);
        if (!from || !to)
            continue;
        FolderSettings settings = from->GetSettings();
        // The index document is a file id, and ids differ between the two sites: take the file
        // of the same name here, or none.
        const File* index = settings.indexdoc ? from->FindFileById(settings.indexdoc) : nullptr;
        const File* ownIndex = index ? to->FindFileByName(index->GetName()) : nullptr;
        // If the archived folder's index is file 17 named "index.html" and this folder holds
        // "index.html" as file 5, the index becomes 5; without such a file it becomes 0.
        settings.indexdoc = ownIndex ? ownIndex->GetId() : 0;
        (void)transaction_->SetFolderSettings(to, settings);
    }
    for (const std::string& path : designFiles_) {
        const File* from = archiveSite_->FindFileByPath(path);
        const File* to = site->FindFileByPath(path);
        if (from && to)
            (void)transaction_->SetFileSettings(to, from->GetSettings());
    }
    transaction_->SetSiteChanged();
    Close(ArchiveReport::Done, "");
}

bool DesignImporter::WriteFile(Kestrix::TarArchiveReader& reader, const std::string& name,
                               const std::string& fullPath) {
    if (IsDesignTopFile(name))
        return WriteEntryAtomic(reader, fullPath);
    // The project is parsed into a separate Site, never into the open one; a read or parse failure
    // is not an error here but leaves archiveSite_ empty for Import to report.
    if (name == "project.cvp") {
        Kestrix::MemoryRWStream data;
        if (!ReadEntry(reader, data)) {
            archiveSite_.reset();
            return true;
        }
        archiveSite_ = ShareNewSite(new Site(&manager_));
        if (archiveSite_->ReadProject("design", data) != LoadResult::Ok)
            archiveSite_.reset();
        return true;
    }
    if (StartsWith(name, DesignPrefix)) {
        const std::string path = name.substr(std::strlen(ContentPrefix));
        designFiles_.push_back(path);
        Site* site = transaction_->GetSite();
        const std::string parentPath = GetParentPath(path);
        // The parent folder exists because CreateDirectory made every design folder before the
        // second pass began.
        const Folder* folder = parentPath.empty() ? site->GetRoot() : site->FindFolderByPath(parentPath);
        if (!folder)
            return false;
        Kestrix::MemoryRWStream data;
        if (!ReadEntry(reader, data))
            return false;
        // The entry is read whole into memory and the file is created through the transaction from
        // that data.
        auto created = transaction_->CreateFile(folder, Kestrix::GetNameFromPath(path), FileSettings(1), &data);
        return created.code == SiteResult::Ok;
    }
    // Any other entry is drained so the reader can move on to the next header.
    Kestrix::NullStream discard;
    reader.CopyEntry(discard);
    return true;
}

bool DesignImporter::CreateDirectory(const std::string& name, const std::string&) {
    // Folders outside the design prefix are not created and count as success.
    if (!StartsWith(name, DesignPrefix))
        return true;
    const std::string path = name.substr(std::strlen(ContentPrefix));
    designFolders_.push_back(path);
    Site* site = transaction_->GetSite();
    const std::string parentPath = GetParentPath(path);
    const Folder* parent = parentPath.empty() ? site->GetRoot() : site->FindFolderByPath(parentPath);
    if (!parent)
        return false;
    // The folder is created through the transaction under its parent, and its path is kept so
    // Import can copy its settings afterwards.
    auto created = transaction_->CreateFolder(parent, Kestrix::GetNameFromPath(path), FolderSettings(0));
    return created.code == SiteResult::Ok;
}

} // namespace Corvane
