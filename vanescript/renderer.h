#pragma once
// Render mode: one file block in, its output on disk and its reply lines out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vanescript/interpreter.h"
#include "vanescript/output.h"
#include "vanescript/paths.h"
#include "vanescript/projectdata.h"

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

class Renderer {
public:
    explicit Renderer(std::string installRoot);

    // The project block ended: remember the folders.
    void StartProject(const ProjectLines& project);
    // Renders one file. Every reply line except the final "Done" is appended to `replies`.
    void Render(const ProjectLines& project, const FileLines& file, std::vector<std::string>& replies);

    // Where the output of a file goes: a Word document is a folder holding "index.html", a folder's
    // index file is its "index.html", anything else keeps its name. Names pass the Latin-1 to UTF-8
    // conversion of the preview names. Empty when the lines name no safe place.
    static std::string OutputPath(const FileLines& file, bool isIndexFile, bool wordDocument);

private:
    void RefreshProjectData();
    void RenderThroughTemplate(const FileLines& file, const ProjectFile* entry, int type, const std::string& outputPath,
                               std::vector<std::string>& replies);
    bool ReadSource(const FileLines& file, std::string& text, std::vector<std::string>& replies);
    Values MakeValues(const FileLines& file, const ProjectFile* entry, const std::string& content,
                      const std::string& title) const;

    Folders folders_;
    SourceRoots roots_;
    ProjectLines project_;
    std::unique_ptr<Interpreter> interpreter_;
    OutputWriter writer_;
    ProjectData data_;
    std::string dataPath_;
    std::uint64_t dataStamp_[4] = {0, 0, 0, 0};
    bool dataKnown_ = false;
};

// Reply lines, their texts escaped so that each stays one line.
std::string ErrorLine(const std::string& text);
std::string WarningLine(const std::string& text);
std::string FatalLine(const std::string& text);

} // namespace Corvane::VaneScript
