#pragma once
// The user's way to site and design archives: export the open site or its design, import a site.
#include <functional>
#include <memory>
#include <string>

#include "support/ui/entrypoints.h"

class QString;

namespace Corvane {

class Site;
class SiteManager;

// Asks for the archive's name and writes it; true when the archive was written.
bool ExportSite(const Site& site);
bool ExportDesign(const Site& site);
// Asks for a site archive and imports it into manager's sites folder.
ImportedSite ImportSite(SiteManager& manager);
// Imports the archive as a new site named after its file; a name that is taken or no valid site
// name is asked for again.
ImportedSite ImportSiteArchive(SiteManager& manager, const std::string& archivePath);

// The name question of an import: shows info with the name field as it was left; false for Cancel.
// The same prompt object serves one clash; a new one is made for the next clash.
class SiteNamePrompt {
public:
    virtual ~SiteNamePrompt() = default;
    virtual bool ShowModal() = 0;
    virtual std::string GetNewName() const = 0;
};
using SiteNamePromptFactory = std::function<std::unique_ptr<SiteNamePrompt>(const QString& info)>;
// Tests and the main window may give their own prompt; an empty factory restores the built-in one.
void SetSiteNamePromptFactory(SiteNamePromptFactory factory);

// Fills the wizards' section of the program's entry-point table.
void InstallWizardEntries();

} // namespace Corvane
