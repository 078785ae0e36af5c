#pragma once
// Writes site folders for tests from a compact description:
//
//   SiteFixture fixture("Demo");
//   fixture.Add(R"(
//       site description="My site" ftppassword=secret ftppasswordstore=1
//       folder about title="About us"
//       file about/index.html title="Welcome" content="<title>Welcome</title>"
//       file news.cvscr subtype=5
//   )");
//   fixture.WriteTo(sites.Path());
//
// Lines are "site", "root", "folder <path>" or "file <path>", then key=value pairs (a value may be
// double-quoted; inside quotes the backslash escapes of the section format apply). Keys are the
// field names of SiteSettings, FolderSettings and FileSettings, plus "id" for folders and files and
// "content" for files. Missing parent folders are made with defaults. Ids count up from 1 in the
// order items are added (the root folder is 1), unless given. A file's type defaults to the type of
// its extension. Project and secrets files are written by the fixture itself, in tree order, as the
// program writes them.
#include "site/settings.h"
#include "tests/common/testing/files.h"
#include "tests/common/testing/process.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane {
class Site;
}

namespace Corvane::Testing {

struct FixtureFolder {
    std::string path; // relative to the root; "" for the root
    int id;
    int parentId; // 0 for the root
    FolderSettings settings;
};

struct FixtureFile {
    std::string path;
    int id;
    int parentId;
    FileSettings settings;
    std::string content;
};

class SiteFixture {
public:
    explicit SiteFixture(std::string name = "Demo");
    ~SiteFixture();
    SiteFixture(SiteFixture&&) noexcept;

    // Adds the described items; throws std::invalid_argument on an unknown keyword or key.
    SiteFixture& Add(std::string_view description);

    SiteFixture& AddFolder(const std::string& path, const FolderSettings& settings = FolderSettings(0), int id = 0);
    SiteFixture& AddFile(const std::string& path, const FileSettings& settings, const std::string& content = {},
                         int id = 0);
    // A file whose type comes from its extension.
    SiteFixture& AddFile(const std::string& path, const std::string& content = {});

    SiteSettings& Settings() { return site_; }
    FolderSettings& RootSettings();
    const std::string& Name() const { return name_; }

    // Every folder (the root first) and every file, in the order the project file lists them.
    std::vector<FixtureFolder> Folders() const;
    std::vector<FixtureFile> Files() const;

    // The project and secrets files as the program writes them.
    std::string ProjectText() const;
    std::string SecretText() const;
    // Reads the project text into the site, as a load would, without a site folder on disk.
    void LoadInto(Site& site) const;
    // Writes <sitesFolder>/<name>: project.cvp, project.secret (owner-only), the content files and
    // empty preview and cache folders. Returns the site folder.
    std::string WriteTo(const std::string& sitesFolder) const;

private:
    struct Node;
    Node& FolderNode(const std::string& path, bool create);

    std::string name_;
    SiteSettings site_;
    std::unique_ptr<Node> root_;
    int nextFolderId_ = 2;
    int nextFileId_ = 1;
};

} // namespace Corvane::Testing
