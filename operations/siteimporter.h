#pragma once
// Readers of the archive container: a site archive or category template becomes a new site; a
// design archive replaces the design of the open site.
#include "engine/siteoperation.h"
#include "kestrix/stream.h"
#include "kestrix/tararchive.h"
#include "operations/archiveheader.h"
#include "site/site.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class SiteManager;
class SiteTransaction;

class SiteImporterBase : public SiteOperation {
public:
    // Bytes free for new files in a folder.
    using FreeSpaceProbe = std::function<std::uint64_t(const std::string& folder)>;

    explicit SiteImporterBase(std::string archivePath);
    ~SiteImporterBase() override;

    [[nodiscard]] bool CheckHeader(Kestrix::RandomStream& archive, ArchiveHeader& header);
    // Both passes over the content into the target folder; on false the final report is made.
    [[nodiscard]] bool Extract(Kestrix::RandomStream& archive, const std::string& target);

    // Tests stand in for the file system's free-space figure.
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = std::move(probe); }

protected:
    virtual bool WriteFile(Kestrix::TarArchiveReader& reader, const std::string& name, const std::string& fullPath);
    virtual bool CreateDirectory(const std::string& name, const std::string& fullPath);
    // Whether the entry's data ends up on disk (counted by the free-space guard).
    virtual bool Keeps(const std::string& name) const;

    void Close(ArchiveReport code, const std::string& text) { ReportClose(static_cast<int>(code), text); }

    std::string archivePath_;
    ArchiveHeader header_;

private:
    FreeSpaceProbe freeSpace_;
};

class SiteImporter : public SiteImporterBase {
public:
    SiteImporter(std::string siteName, std::string archivePath);
    // The bound job.
    void Import(SiteManager& manager);

private:
    std::string siteName_;
};

// Works inside the caller's transaction; the caller commits it whatever the report, so that the
// site tree, its project file and the disk agree also after a failed import.
class DesignImporter : public SiteImporterBase {
public:
    DesignImporter(SiteManager& manager, SiteTransaction* transaction, std::string archivePath);
    // The bound job.
    void Import();

    const std::vector<std::string>& DesignFiles() const { return designFiles_; }
    const std::vector<std::string>& DesignFolders() const { return designFolders_; }

protected:
    bool WriteFile(Kestrix::TarArchiveReader& reader, const std::string& name, const std::string& fullPath) override;
    bool CreateDirectory(const std::string& name, const std::string& fullPath) override;
    bool Keeps(const std::string& name) const override;

private:
    SiteManager& manager_;
    SiteTransaction* transaction_;
    SitePtr archiveSite_;
    std::vector<std::string> designFiles_;
    std::vector<std::string> designFolders_;
};

} // namespace Corvane
