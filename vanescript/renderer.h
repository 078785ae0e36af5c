#pragma once
// Render mode: one file block in, its output on disk and its reply lines out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/language_core.h"
#include "vanescript/designsettings.h"
#include "vanescript/interpreter.h"
#include "vanescript/output.h"
#include "vanescript/paths.h"
#include "vanescript/projectdata.h"
#include "vanescript/sitetree.h"

namespace Corvane::VaneScript {

// The values of the "PROJECT_" lines.
struct ProjectLines {
    std::string compileCache;
    std::string contentDir;
    std::string baseDir;
    std::string indexPageName;
    std::string siteName;
    std::string profile;
    bool encodeUtf8 = true;
};

// The values of the "FILE_" lines.
struct FileLines {
    std::string fileId;
    std::string fileName;
    std::string filePath;
    std::string templatePath;
    std::string sourceFolder;
    std::string outputFolder;
    std::string outputBaseUrl;
    bool inSubdir = false;
    bool isIndex = false;
};

// One page of a file's output: what it shows, and where it lies below the output root.
struct PageJob {
    std::string kind; // "html", "word", "script", "sitemap", "album", "photo", "index", "template"
    std::string title;
    std::string content;
    std::string target;     // the output's path below the output root
    std::string pageScript; // run first; its output becomes the content
    struct Part {
        std::string title;
        std::string target;
    };
    std::vector<Part> parts; // the pages this page is one of (split documents, albums)
    int part = 1;
    int folderId = 0; // the folder the page belongs to
};

class Renderer {
public:
    explicit Renderer(std::string installRoot);

    // The project block ended: remember the folders.
    void StartProject(const ProjectLines& project);
    // Renders one file. Every reply line except the final "Done" is appended to `replies`.
    void Render(const ProjectLines& project, const FileLines& file, std::vector<std::string>& replies);
    // True when work that waits until the engine has answered is left: the project data's new index.
    bool HasWorkOwed() const { return data_.IndexOwed(); }
    // Does that work; for when the engine waits for input and before it ends.
    void DoWorkOwed() { data_.WriteOwedIndex(); }
    // True after a project block until the project data has been read; reading it ahead, while no
    // file is waiting, spares the first file that wait.
    bool ProjectDataUnread() const { return dataUnread_; }
    void ReadProjectData() { RefreshProjectData(); }

    // Where the output of a file goes: a Word document is a folder holding "index.html", a folder's
    // index file is its "index.html", anything else keeps its name. Names pass the Latin-1 to UTF-8
    // conversion of the preview names (`rawNames`: the live output, which keeps them as they are).
    // Empty when the lines name no safe place.
    static std::string OutputPath(const FileLines& file, bool isIndexFile, bool wordDocument, bool rawNames = false);

private:
    void RefreshProjectData();
    // Runs the page's script (if any) and the template; false with the error in `replies`.
    bool RenderPage(PageJob& job, std::string& html, std::vector<std::string>& replies);
    bool WriteOutput(const std::string& target, std::string_view data, std::vector<std::string>& replies);
    bool ReadSource(const std::string& scriptPath, std::string& text, std::vector<std::string>& replies);
    Values MakeValues(const PageJob& job) const;
    void ResolveNode(const std::string& nodeKind, long long id, const std::string& key, Value& out) const;
    std::string Text(const char* key) const;

    void RenderAlbum(const PageJob& base, std::vector<std::string>& replies);
    void RenderWord(const PageJob& base, std::vector<std::string>& replies);
    // The output path below the output root of the site file or folder a Word document's relative
    // address names, and the mark on its page ("#later") in `fragment`; empty when the site has none.
    std::string SiteLinkTarget(const std::string& address, std::string& fragment) const;
    // The document's links to other files of the site as addresses from the output folder `fromDir`;
    // a link to what the site lacks keeps its text only.
    std::string ResolveSiteLinks(const std::string& html, const std::vector<std::string>& addresses,
                                 const std::string& fromDir) const;

    Folders folders_;
    SourceRoots roots_;
    ProjectLines project_;
    std::unique_ptr<Interpreter> interpreter_;
    OutputWriter writer_;
    ProjectData data_;
    DesignSettings design_;
    std::string dataPath_;
    std::uint64_t dataStamp_[4] = {0, 0, 0, 0};
    bool dataKnown_ = false;
    bool dataUnread_ = false;

    // The file under way.
    const FileLines* file_ = nullptr;
    const ProjectFile* entry_ = nullptr;
    std::string outputRoot_; // the folder the output tree starts at
    std::unique_ptr<SiteTree> tree_;
    mutable std::unique_ptr<Kestrix::Language::Language> texts_;
};

// Reply lines, their texts escaped so that each stays one line.
std::string ErrorLine(const std::string& text);
std::string WarningLine(const std::string& text);
std::string FatalLine(const std::string& text);

} // namespace Corvane::VaneScript
