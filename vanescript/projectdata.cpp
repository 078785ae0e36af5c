#include "vanescript/projectdata.h"

#include "support/language.h"
#include "support/sectionformat.h"

namespace Corvane::VaneScript {

namespace {

// Ids of a subtree that a later root replaced, so its remaining sections find no parent.
void EraseSubtree(std::unordered_map<int, ProjectFolder>& folders, std::unordered_map<int, ProjectFile>& files) {
    folders.clear();
    files.clear();
}

} // namespace

void ProjectData::Clear() {
    folders_.clear();
    files_.clear();
    description.clear();
    liveUrl.clear();
    hasRoot_ = false;
}

bool ProjectData::Load(const std::string& path) {
    Clear();
    ImportData data;
    if (!data.LoadFromFile(path))
        return false;
    return Read(data);
}

bool ProjectData::Read(const ImportData& data) {
    Clear();
    for (const ImportData::Section& section : data.sections) {
        if (section.name == "CORVANEPROJECT") {
            description.clear();
            liveUrl.clear();
            section.GetString("description", description);
            section.GetString("corvane_liveurl", liveUrl);
        } else if (section.name == "CORVANEDIR") {
            ProjectFolder folder;
            bool devdir = false;
            section.GetInt("type", folder.type);
            section.GetBool("corvane_devdir", devdir);
            if (devdir && folder.type == 0)
                folder.type = 2;
            section.GetString("title", folder.title);
            section.GetString("description", folder.description);
            section.GetInt("ordering", folder.ordering);
            section.GetInt("indexdoc", folder.indexdoc);
            section.GetString("name", folder.name);
            // A section without its id or parent cannot be placed; it is left out.
            if (!section.GetInt("id", folder.id) || !section.GetInt("parent", folder.parent))
                continue;
            if (folder.parent == 0) {
                EraseSubtree(folders_, files_);
                hasRoot_ = true;
            } else if (!folders_.count(folder.parent)) {
                continue;
            }
            folders_.emplace(folder.id, std::move(folder));
        } else if (section.name == "CORVANEFILE") {
            ProjectFile file;
            if (!section.GetInt("type", file.type) || !section.GetInt("id", file.id) ||
                !section.GetInt("parent", file.parent)) {
                continue;
            }
            section.GetString("title", file.title);
            section.GetString("description", file.description);
            section.GetString("keywords", file.keywords);
            section.GetInt("ordering", file.ordering);
            section.GetInt("corvane_subtype", file.subtype);
            section.GetInt("corvane_sitemaptype", file.sitemaptype);
            section.GetString("name", file.name);
            auto parent = folders_.find(file.parent);
            if (parent == folders_.end())
                continue;
            parent->second.files.push_back(file.id);
            if (file.type == 7 && file.subtype == 4)
                parent->second.type = 3;
            files_.emplace(file.id, std::move(file));
        }
    }
    if (!hasRoot_)
        Clear();
    return hasRoot_;
}

const ProjectFile* ProjectData::FindFile(int id) const {
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

const ProjectFolder* ProjectData::FindFolder(int id) const {
    auto it = folders_.find(id);
    return it == folders_.end() ? nullptr : &it->second;
}

bool ProjectData::IsIndexFile(const ProjectFile& file) const {
    const ProjectFolder* folder = FindFolder(file.parent);
    if (!folder)
        return false;
    for (int id : folder->files) {
        const ProjectFile* f = FindFile(id);
        if (f && StrCaseCompare(f->name, "index.html") == 0)
            return f->id == file.id;
    }
    if (folder->indexdoc == 0)
        return false;
    for (int id : folder->files) {
        if (id == folder->indexdoc)
            return id == file.id;
    }
    return false;
}

int TypeFromExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return 1;
    const std::string_view ext = fileName.substr(dot);
    static const struct {
        const char* ext;
        int type;
    } table[] = {{".doc", 4},    {".htm", 5},   {".html", 5}, {".shtml", 5}, {".js", 6},    {".css", 9},
                 {".pdf", 11},   {".gif", 12},  {".bmp", 12}, {".jpg", 12},  {".jpeg", 12}, {".png", 12},
                 {".cvlib", 16}, {".cvscr", 7}, {".txt", 21}, {".tpl", 22},  {".xml", 23}};
    for (const auto& entry : table) {
        if (StrCaseCompare(ext, entry.ext) == 0)
            return entry.type;
    }
    return 1;
}

} // namespace Corvane::VaneScript
