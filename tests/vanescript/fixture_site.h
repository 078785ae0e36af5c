#pragma once
// A small site in a temporary folder: content files, project data, template, and the lines that
// the host sends for it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vstest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Every path below `root`, relative and sorted, folders with a trailing "/".
inline std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory())
            rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vanescript-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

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
