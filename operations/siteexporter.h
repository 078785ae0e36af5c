#pragma once
// Writers of the archive container: a whole site, or only its design.
#include "engine/siteoperation.h"
#include "kestrix/stream.h"
#include "kestrix/tararchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class Site;

class SiteExporterBase : public SiteOperation {
public:
    explicit SiteExporterBase(std::string archivePath);
    ~SiteExporterBase() override;

    // The bound job.
    void Run(const Site* site);
    // Writes the archive; true after the final report 11. The archive appears under its name only
    // when complete: it is written beside it under a temporary name, so a failed or cancelled run
    // leaves an existing file of that name as it was.
    [[nodiscard]] bool Export(const Site* site);

    // The container's 32-bit size fields cap an archive below 4 GiB; tests lower the cap.
    void SetSizeLimit(std::uint64_t limit) { sizeLimit_ = limit; }

protected:
    virtual bool AddFile(Kestrix::TarArchiveWriter& writer, const std::string& name, const std::string& diskPath,
                         bool& skipped);
    virtual bool AddDirectory(Kestrix::TarArchiveWriter& writer, const std::string& name, bool& skipped);

    std::string archivePath_;
    std::vector<std::string> files_;
    std::vector<std::string> directories_;
    Kestrix::MemoryRWStream projectData_;

private:
    std::string tempPath_; // our own file while it is being written; empty once renamed or removed
    std::uint64_t sizeLimit_ = std::uint64_t(1) << 32;
};

// Keeps every entry.
class SiteExporter : public SiteExporterBase {
public:
    using SiteExporterBase::SiteExporterBase;
};

// Keeps the project file, the template, profile and design-settings files and the design folder.
class DesignExporter : public SiteExporterBase {
public:
    using SiteExporterBase::SiteExporterBase;

protected:
    bool AddFile(Kestrix::TarArchiveWriter& writer, const std::string& name, const std::string& diskPath,
                 bool& skipped) override;
    bool AddDirectory(Kestrix::TarArchiveWriter& writer, const std::string& name, bool& skipped) override;
};

} // namespace Corvane
