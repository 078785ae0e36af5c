#pragma once
// Sites put together from the archives of the installation: a new site from a category template and
// a design, and a new design for the open site.
#include <string>

namespace Corvane {

class SiteManager;
class SiteTransaction;
struct ProgressFormTitle;

namespace ProgressTitles {
extern const ProgressFormTitle NewSite;
extern const ProgressFormTitle ChangeDesign;
extern const ProgressFormTitle ImportSite;
extern const ProgressFormTitle ExportSite;
} // namespace ProgressTitles

// Makes the site name in manager's sites folder from the template archive, gives it the design of
// the design archive and the description. True when the site exists, complete; on false nothing of
// it is left (a folder that cannot be removed is reported).
bool CreateNewSite(SiteManager& manager, const std::string& siteName, const std::string& templatePath,
                   const std::string& designPath, const std::string& description);
// Replaces the design of the transaction's site; true when the import finished. The caller commits
// the transaction whatever the result, so that tree, project file and disk agree.
bool ChangeSiteDesign(SiteTransaction* transaction, const std::string& designPath);

} // namespace Corvane
