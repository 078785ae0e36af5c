#pragma once
// Packs a site folder kept in the source tree into an archive, as the build does for the designs
// and site categories it installs.
//
// Source folder of a design (data/designs/<name>/ -> designs/<name>.cvd) or a site category
// (data/categories/<name>/ -> categories/<name>.cvc), laid out as the archive's entries:
//
//   project.cvp          the project file: site settings and every folder and file below content/
//                        with its settings (a design lists the corvane_design folder and its files)
//   template.tpl         the page template
//   profile.prl          the conversion profile
//   designsettings.xml   the design's settings form and values (optional)
//   content/             the site's files; a design keeps its own below content/corvane_design/
//
// Every folder and file below content/ must be listed in project.cvp, and everything listed must
// exist; anything else in the source folder is not packed. A design archive keeps only the design
// part (the project file, the three files above and content/corvane_design...).
#include <string>

namespace Corvane {

struct PackResult {
    bool ok = false;
    std::string message; // what went wrong, in English, for the build log
};

PackResult PackSiteFolder(const std::string& sourceFolder, const std::string& archivePath, bool designOnly);

} // namespace Corvane
