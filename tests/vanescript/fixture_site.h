#pragma once
// A small site in a temporary folder: content files, project data, template, and the lines that
// the host sends for it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/testing/files.h"

namespace vstest {

// The common helpers under this suite's names; a missing file reads as empty and a missing folder
// lists nothing.
inline bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

inline std::string ReadFile(const std::string& path) {
    return Exists(path) ? Corvane::Testing::ReadWholeFile(path) : std::string();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    Corvane::Testing::WriteWholeFile(path, data);
}

inline std::vector<std::string> ListTree(const std::string& root) {
    return Exists(root) ? Corvane::Testing::DiskTree(root) : std::vector<std::string>();
}

using TempDir = Corvane::Testing::TempDir;

struct FileBlock {
    int id = 0;
    std::string name;
    std::string scriptPath; // FILE_FILEPATH
    std::string templatePath = "currentsitebase::template.tpl";
    std::string outputFolder; // FILE_OUTPUTFOLDER
    bool inSubdir = false;
    bool isIndex = false;
    std::string siteName = "Demo Site";
};

class FixtureSite {
public:
    FixtureSite() { std::filesystem::create_directories(Base() + "/content"); }

    std::string Base() const { return dir_.Path() + "/site"; }
    std::string Content() const { return Base() + "/content"; }
    std::string Preview() const { return Base() + "/preview"; }
    std::string Cache() const { return Base() + "/cache"; }

    void AddContent(const std::string& rel, const std::string& data) { WriteFile(Content() + "/" + rel, data); }
    void SetTemplate(const std::string& text) { WriteFile(Base() + "/template.tpl", text); }
    void SetProjectData(const std::string& text) { WriteFile(Base() + "/project.cvp.pub", text); }

    std::vector<std::string> ProjectBlock() const {
        return {"PROJECT_COMPILECACHE=" + Cache(), "PROJECT_CONTENTDIR=" + Content(), "PROJECT_BASEDIR=" + Base(),
                "START_PROJECT"};
    }

    // The fourteen lines of a preview render; `folder` is the file's folder path ("" for the root,
    // else "/a/b", names as the preview spells them).
    std::vector<std::string> Block(const FileBlock& f) const {
        return {"PROJECT_INDEXPAGENAME=index.html",
                "PROJECT_SITENAME=" + f.siteName,
                "PROJECT_PROFILE=" + Base() + "/profile.prl",
                "PROJECT_ENCODE_UTF8=TRUE",
                "FILE_FILEID=" + std::to_string(f.id),
                "FILE_FILENAME=" + f.name,
                "FILE_FILEPATH=" + f.scriptPath,
                "FILE_TEMPLATEPATH=" + f.templatePath,
                "FILE_SOURCEFOLDER=",
                "FILE_OUTPUTFOLDER=" + f.outputFolder,
                "FILE_OUTPUTBASEURL=file://" + Preview(),
                std::string("FILE_INSUBDIR=") + (f.inSubdir ? "TRUE" : "FALSE"),
                std::string("FILE_ISINDEX=") + (f.isIndex ? "TRUE" : "FALSE"),
                "START_PUBLISH"};
    }

    // A block for a content file at "folder/name" rendered into the preview.
    FileBlock File(int id, const std::string& folder, const std::string& name) const {
        FileBlock f;
        f.id = id;
        f.name = name;
        f.scriptPath = "currentsite::" + folder + "/" + name;
        f.outputFolder = Preview() + folder;
        return f;
    }

private:
    TempDir dir_;
};

} // namespace vstest
