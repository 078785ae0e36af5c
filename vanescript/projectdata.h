#pragma once
// The project data the host writes beside the project file: site settings and the folder and file
// tree, read the way the project file reader reads them.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Corvane {
class ImportData;
} // namespace Corvane

namespace Corvane::VaneScript {

struct ProjectFolder {
    int id = 0;
    int parent = 0;
    int type = 0;
    int indexdoc = 0;
    int ordering = 0;
    std::string name, title, description;
    std::vector<int> files; // in list order
};

struct ProjectFile {
    int id = 0;
    int parent = 0;
    int type = 1;
    int subtype = 0;
    int sitemaptype = 3;
    int ordering = 0;
    std::string name, title, description, keywords;
};

class ProjectData {
public:
    // False when the file cannot be read, does not parse or has no root folder; the data is then empty.
    bool Load(const std::string& path);
    bool Read(const ImportData& data);

    const ProjectFile* FindFile(int id) const;
    const ProjectFolder* FindFolder(int id) const;
    // The folder's own file named "index.html" (any case) wins over its index document.
    bool IsIndexFile(const ProjectFile& file) const;

    std::string description;
    std::string liveUrl;

private:
    void Clear();

    std::unordered_map<int, ProjectFolder> folders_;
    std::unordered_map<int, ProjectFile> files_;
    bool hasRoot_ = false;
};

// The file type a name's extension gives, as the site model assigns it.
int TypeFromExtension(std::string_view fileName);

} // namespace Corvane::VaneScript
