/*
 * Checks that a site folder in the source tree is complete, then packs it into an archive through
 * the site or design exporter. PackSiteFolder loads the folder as a site, using a SiteManager
 * pointed at its parent. It then uses FindUnlisted to refuse any content the project file does not
 * list. Finally it runs the exporter and turns the exporter's close report into a PackResult.
 */
#include "operations/archivepack.h"

#include "kestrix/path.h"
#include "operations/archiveheader.h"
#include "operations/siteexporter.h"
#include "site/site.h"
#include "site/sitemanager.h"

#include <memory>

namespace Corvane {

namespace {

// The first folder or file below content/ that the project file does not list; "" when none.
std::string FindUnlisted(const Site& site, const std::string& folder, const std::string& relative) {
    // Depth first: a listed folder is searched inside before the next entry is read. Paths are
    // joined with / and are relative to content/, for example img/logo.png.
    Kestrix::Directory listing(folder);
    while (listing.Next()) {
        const std::string& name = listing.Name();
        if (name == "." || name == "..")
            continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        const Kestrix::PathStatus status = listing.Status();
        if (status.IsFolder()) {
            if (!site.FindFolderByPath(path))
                return path + "/";
            std::string inner = FindUnlisted(site, listing.FullPath(), path);
            if (!inner.empty())
                return inner;
        } else if (!site.FindFileByPath(path)) {
            return path;
        }
    }
    return {};
}

} // namespace

PackResult PackSiteFolder(const std::string& sourceFolder, const std::string& archivePath, bool designOnly) {
    std::string folder = sourceFolder;
    // Trailing slashes are stripped, keeping a lone "/", so the last component is the site name:
    // data/designs/blue/ gives blue.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name = Kestrix::GetNameFromPath(folder);
    if (!Kestrix::PathStatus::Stat(Kestrix::MergePath(folder, "project.cvp")).IsFile())
        return {false, folder + ": no project.cvp"};

    SiteManager manager;
    // The site is loaded by name from its parent folder, so that parent acts as the sites folder.
    manager.SetSitesFolder(Kestrix::GetDirectoryFromPath(folder));
    Site site(&manager);
    if (site.Load(name) != LoadResult::Ok || !site.GetRoot())
        return {false, folder + "/project.cvp cannot be read"};
    const std::string unlisted = FindUnlisted(site, Kestrix::MergePath(folder, "content"), "");
    if (!unlisted.empty())
        return {false, folder + "/content/" + unlisted + " is not listed in project.cvp"};

    std::unique_ptr<SiteExporterBase> exporter;
    if (designOnly)
        exporter = std::make_unique<DesignExporter>(archivePath);
    else
        exporter = std::make_unique<SiteExporter>(archivePath);
    PackResult result;
    // The callback fills result by reference while Run executes. If it is never called, ok stays
    // false and message stays empty.
    exporter->SetOnClose([&result, &folder](int code, const std::string& text) {
        result.ok = code == static_cast<int>(ArchiveReport::Done);
        if (!result.ok)
            result.message = folder + ": cannot pack " + text + " (report " + std::to_string(code) + ")";
    });
    exporter->Run(&site);
    return result;
}

} // namespace Corvane
