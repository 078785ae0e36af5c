#pragma once
// The sites folder: one folder per site, plus the "lock" file that keeps two running instances from
// creating or renaming sites at the same moment.
#include "kestrix/stream.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class Site;
enum class SiteResult : int;
enum class LockResult : int;

class SiteManager {
public:
    SiteManager() = default;
    ~SiteManager();
    SiteManager(const SiteManager&) = delete;
    SiteManager& operator=(const SiteManager&) = delete;

    // Empty means the default: the application-data folder joined with "Corvane Sites".
    // The folder is not created here.
    void SetSitesFolder(const std::string& path);
    const std::string& GetSitesFolder() const { return root_; }
    std::string GetSitePath(const std::string& name) const;

    // Folders of the sites folder, in listing order; names starting with "." are left out.
    std::vector<std::string> ListSites() const;
    // An entry of any kind whose name equals this one without ASCII case.
    bool SiteExists(const std::string& name) const;
    // A new, empty site folder with "content", "preview" and "cache"; false when the name is taken.
    bool CreateSite(const std::string& name);
    // Deletes a site folder with everything in it; false when another holder has the site locked.
    bool DeleteSite(const std::string& name);
    // Renames an open, locked site's folder and locks it again: DiskFailure when the manager lock
    // cannot be taken, else the result of Site::RenameDirectory. relockResult (when given) receives
    // the result of the relock, which is also logged when it fails.
    [[nodiscard]] SiteResult RenameSite(Site& site, const std::string& newName, LockResult* relockResult = nullptr);

    [[nodiscard]] bool Lock();
    void Unlock();

private:
    std::string root_;
    std::unique_ptr<Kestrix::FileStream> lockFile_;
    std::unique_ptr<Kestrix::FileStream::Lock> lock_;
};

// Opens (creating when missing) the 10-byte lock file and locks it; the two failures are logged.
[[nodiscard]] LockResult TakeLockFile(const std::string& path, std::unique_ptr<Kestrix::FileStream>& file,
                                      std::unique_ptr<Kestrix::FileStream::Lock>& lock);
void ReleaseLockFile(std::unique_ptr<Kestrix::FileStream>& file, std::unique_ptr<Kestrix::FileStream::Lock>& lock);

} // namespace Corvane
