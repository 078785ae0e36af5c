#include "site/projectfile.h"

#include "kestrix/errstream.h"
#include "site/site.h"
#include "support/helpers.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Corvane {

// ---- writing ----

void ProjectFileWriter::WriteProject(ExportData& data) const {
    const SiteSettings& s = site_.GetSettings();
    data.WriteSection("CORVANEPROJECT");
    data.WriteString("description", s.description);
    data.WriteString("outputfolder", s.outputfolder);
    data.WriteString("outputextension", ".html");
    data.WriteString("defaultpage", "index.html");
    data.WriteInt("corvane_updateprotocol", s.updateprotocol);
    data.WriteString("corvane_ftphostname", s.ftphostname);
    data.WriteInt("corvane_ftpport", s.ftpport);
    data.WriteString("corvane_ftpfolder", s.ftpfolder);
    data.WriteBool("corvane_ftppassive", s.ftppassive);
    data.WriteString("corvane_ftplogin", s.ftplogin);
    data.WriteBool("corvane_ftppasswordstore", s.ftppasswordstore);
    data.WriteString("corvane_webdavhostname", s.webdavhostname);
    data.WriteInt("corvane_webdavport", s.webdavport);
    data.WriteString("corvane_webdavfolder", s.webdavfolder);
    data.WriteBool("corvane_webdavsecure", s.webdavsecure);
    data.WriteString("corvane_webdavlogin", s.webdavlogin);
    data.WriteBool("corvane_webdavpasswordstore", s.webdavpasswordstore);
    data.WriteString("corvane_remotepath", s.remotepath);
    data.WriteString("corvane_liveurl", s.liveurl);
    data.WriteString("corvane_basepath", s.basepath);
    WriteFolder(data, *site_.GetRoot());
}

void ProjectFileWriter::WriteFolder(ExportData& data, const Folder& folder) const {
    const FolderSettings& s = folder.GetSettings();
    data.WriteSection("CORVANEDIR");
    data.WriteString("name", folder.GetName());
    data.WriteString("title", s.title);
    data.WriteString("description", s.description);
    data.WriteInt("id", folder.GetId());
    data.WriteInt("ordering", s.ordering);
    data.WriteInt("parent", folder.GetParent() ? folder.GetParent()->GetId() : 0);
    data.WriteInt("indexdoc", s.indexdoc);
    data.WriteInt("corvane_photorows", s.photorows);
    data.WriteInt("corvane_photocols", s.photocols);
    data.WriteInt("corvane_photothumbwidth", s.photothumbwidth);
    data.WriteInt("corvane_photolargewidth", s.photolargewidth);
    data.WriteInt("type", s.type);

    for (const File* file : folder.GetFiles()) {
        const FileSettings& f = file->GetSettings();
        data.WriteSection("CORVANEFILE");
        data.WriteInt("parent", folder.GetId());
        data.WriteString("name", file->GetName());
        data.WriteString("title", f.title);
        data.WriteString("description", f.description);
        data.WriteString("keywords", f.keywords);
        data.WriteInt("ordering", f.ordering);
        data.WriteInt("type", f.type);
        data.WriteInt("corvane_subtype", f.subtype);
        data.WriteInt("corvane_sitemaptype", f.sitemaptype);
        data.WriteInt("id", file->GetId());
    }
    for (const Folder* sub : folder.GetSubfolders(true))
        WriteFolder(data, *sub);
}

bool ProjectFileWriter::WriteToStream(Kestrix::Stream& stream) const {
    ExportData data;
    WriteProject(data);
    return data.SaveToStream(stream);
}

bool ProjectFileWriter::WriteToFile(const std::string& path) const {
    ExportData data;
    WriteProject(data);
    return data.SaveToFileAtomic(path, 0644);
}

// ---- reading ----

bool ProjectFileReader::ReadFromFile(const std::string& path) {
    ImportData data;
    if (!data.LoadFromFile(path))
        return false;
    return ReadSections(data);
}

bool ProjectFileReader::ReadFromStream(Kestrix::Stream& stream) {
    ImportData data;
    if (!data.LoadFromStream(stream))
        return false;
    return ReadSections(data);
}

bool ProjectFileReader::ReadSections(const ImportData& data) {
    site_.root_.reset();
    folders_.clear();
    fileIds_.clear();
    for (const auto& section : data.sections) {
        if (section.name == "CORVANEPROJECT")
            ReadProject(section);
        else if (section.name == "CORVANEDIR")
            ReadFolder(section);
        else if (section.name == "CORVANEFILE")
            ReadFile(section);
    }
    // Past the largest id the next ones are looked for among the free ones.
    site_.nextFileId_ = highestFileId_ < std::numeric_limits<int>::max() ? highestFileId_ + 1 : 0;
    site_.nextFolderId_ = highestFolderId_ < std::numeric_limits<int>::max() ? highestFolderId_ + 1 : 0;
    return site_.root_ != nullptr;
}

bool ProjectFileReader::ReadProject(const ImportData::Section& section) {
    SiteSettings s;
    section.GetString("description", s.description);
    section.GetString("outputfolder", s.outputfolder);
    section.GetInt("corvane_updateprotocol", s.updateprotocol);
    section.GetString("corvane_ftphostname", s.ftphostname);
    section.GetInt("corvane_ftpport", s.ftpport);
    section.GetString("corvane_ftpfolder", s.ftpfolder);
    section.GetBool("corvane_ftppassive", s.ftppassive);
    section.GetString("corvane_ftplogin", s.ftplogin);
    section.GetBool("corvane_ftppasswordstore", s.ftppasswordstore);
    section.GetString("corvane_webdavhostname", s.webdavhostname);
    section.GetInt("corvane_webdavport", s.webdavport);
    section.GetString("corvane_webdavfolder", s.webdavfolder);
    section.GetBool("corvane_webdavsecure", s.webdavsecure);
    section.GetString("corvane_webdavlogin", s.webdavlogin);
    section.GetBool("corvane_webdavpasswordstore", s.webdavpasswordstore);
    section.GetString("corvane_remotepath", s.remotepath);
    section.GetString("corvane_liveurl", s.liveurl);
    section.GetString("corvane_basepath", s.basepath);
    // Older project files kept the passwords here.
    section.GetString("corvane_ftppassword", s.ftppassword);
    section.GetString("corvane_webdavpassword", s.webdavpassword);
    site_.settings_ = s;
    return true;
}

void ProjectFileReader::ReadFolder(const ImportData::Section& section) {
    int type = FolderType::Normal;
    bool devdir = false;
    section.GetInt("type", type);
    section.GetBool("corvane_devdir", devdir);
    if (devdir && type == FolderType::Normal)
        type = FolderType::Development;

    FolderSettings s(type);
    section.GetString("title", s.title);
    section.GetString("description", s.description);
    section.GetInt("ordering", s.ordering);
    section.GetInt("indexdoc", s.indexdoc);
    section.GetInt("corvane_photorows", s.photorows);
    section.GetInt("corvane_photocols", s.photocols);
    section.GetInt("corvane_photothumbwidth", s.photothumbwidth);
    section.GetInt("corvane_photolargewidth", s.photolargewidth);
    std::string name;
    int id = 0, parent = 0;
    section.GetString("name", name);
    bool hasId = section.GetInt("id", id);
    bool hasParent = section.GetInt("parent", parent);
    if (hasId)
        highestFolderId_ = std::max(highestFolderId_, id);
    if (!hasId || !hasParent) {
        Kestrix::ErrStream() << "Project file: skipped a folder without id or parent";
        return;
    }

    if (parent == 0) {
        // A later root replaces the tree read so far.
        site_.root_ = std::make_shared<Folder>(&site_, nullptr, id, s, name);
        folders_.clear();
        fileIds_.clear();
        folders_.emplace(id, site_.root_.get());
        return;
    }
    auto it = folders_.find(parent);
    if (it == folders_.end())
        return;
    if (!IsValidFileName(name, false)) {
        Kestrix::ErrStream() << "Project file: skipped folder " << id << " with invalid name \""
                             << EncodeEscapedString(name) << "\"";
        return;
    }
    if (folders_.count(id)) {
        Kestrix::ErrStream() << "Project file: skipped folder \"" << EncodeEscapedString(name) << "\" with repeated id "
                             << id;
        return;
    }
    Folder* parentFolder = it->second;
    auto folder = std::make_shared<Folder>(&site_, parentFolder, id, s, name);
    folders_.emplace(id, folder.get());
    parentFolder->AppendSubfolder(std::move(folder));
}

void ProjectFileReader::ReadFile(const ImportData::Section& section) {
    int type = 0;
    bool hasType = section.GetInt("type", type);
    FileSettings s(type);
    section.GetString("title", s.title);
    section.GetString("description", s.description);
    section.GetString("keywords", s.keywords);
    section.GetInt("ordering", s.ordering);
    section.GetInt("corvane_subtype", s.subtype);
    section.GetInt("corvane_sitemaptype", s.sitemaptype);
    std::string name;
    int id = 0, parent = 0;
    section.GetString("name", name);
    bool hasId = section.GetInt("id", id);
    bool hasParent = section.GetInt("parent", parent);
    if (hasId)
        highestFileId_ = std::max(highestFileId_, id);
    if (!hasType || !hasId || !hasParent) {
        Kestrix::ErrStream() << "Project file: skipped a file without type, id or parent";
        return;
    }

    auto it = folders_.find(parent);
    if (it == folders_.end())
        return;
    if (!IsValidFileName(name, false)) {
        Kestrix::ErrStream() << "Project file: skipped file " << id << " with invalid name \""
                             << EncodeEscapedString(name) << "\"";
        return;
    }
    if (!fileIds_.insert(id).second) {
        Kestrix::ErrStream() << "Project file: skipped file \"" << EncodeEscapedString(name) << "\" with repeated id "
                             << id;
        return;
    }
    Folder* folder = it->second;
    folder->AppendFile(std::make_shared<File>(&site_, folder, id, s, name));
    if (s.type == FileType::VaneScript && s.subtype == PageSubtype::PhotoAlbum)
        folder->settings_.type = FolderType::PhotoAlbum;
}

} // namespace Corvane
