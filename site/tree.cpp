/*
 * Holds the in-memory site tree: a Folder keeps its files in files_ and its subfolders in
 * subfolders_, while each File and Folder keeps plain pointers back to its site and its parent.
 * Name lookups ignore ASCII case, path lookups compare each part with StrCompare, and id lookups
 * search this folder and, in the recursive forms, every folder below it. Paths are built by
 * walking parent pointers up to the root, which has no parent and stands for the base path;
 * GetDiskPath passes the site's "content" folder as that base. Flags such as publishable,
 * previewable or uses-a-template are read from settings_.type and subtype.
 */
#include "site/tree.h"

#include "kestrix/path.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/language.h"

#include <algorithm>
#include <utility>

namespace Corvane {

namespace {

std::string ContentDirectory(const Site* site) {
    // Disk paths of all files and folders start at this "content" folder inside the site
    // directory.
    return Kestrix::MergePath(site->GetDirectory(), "content");
}

} // namespace

// ---- File ----

File::File(Site* site, Folder* parent, int id, FileSettings settings, std::string name)
    : settings_(std::move(settings)), site_(site), parent_(parent), id_(id), name_(std::move(name)),
      publishStatus_(PublishStatus::UpToDate) {
    // Unpublishable types start as NotPublishable, a status that SetPublishStatus never
    // overwrites.
    if (!IsPublishable())
        publishStatus_ = PublishStatus::NotPublishable;
}

int File::TypeFromExtension(const std::string& extension) {
    return FileTypeFromExtension(extension);
}

std::string File::ExtensionForType(int type) {
    switch (type) {
    case FileType::WordDocument:
        return ".doc";
    case FileType::Html:
        return ".html";
    case FileType::JavaScript:
        return ".js";
    case FileType::VaneScript:
        // VaneScript pages map to the same .html extension as plain HTML.
        return ".html";
    case FileType::Css:
        return ".css";
    case FileType::Pdf:
        return ".pdf";
    case FileType::VaneScriptLibrary:
        return ".cvlib";
    case FileType::Text:
        return ".txt";
    case FileType::Template:
        return ".tpl";
    case FileType::Xml:
        return ".xml";
    default:
        return ".bin";
    }
}

bool File::IsPublishable() const {
    int t = settings_.type;
    return t != FileType::Reserved2 && t != FileType::Reserved3 && t != FileType::VaneScriptLibrary;
}

bool File::UsesTemplate() const {
    int t = settings_.type;
    return t == FileType::WordDocument || t == FileType::Html || t == FileType::VaneScript;
}

bool File::IsGeneratedPage() const {
    int s = settings_.subtype;
    return settings_.type == FileType::VaneScript &&
           (s == PageSubtype::Sitemap || s == PageSubtype::PhotoAlbum || s == PageSubtype::Index);
}

bool File::IsPreviewable() const {
    switch (settings_.type) {
    case FileType::WordDocument:
    case FileType::Html:
    case FileType::VaneScript:
    case FileType::Picture:
    case FileType::Text:
    case FileType::Xml:
        return true;
    default:
        return false;
    }
}

bool File::IsIndexFile() const {
    const File* index = parent_ ? parent_->GetIndexFile() : nullptr;
    // Compares ids, not pointers, with the parent's index file; a file with no parent is never the
    // index.
    return index && index->id_ == id_;
}

std::string File::GetPath(const std::string& base, bool latin1ToUtf8) const {
    // Needs a parent folder. Example: "a.html" in folder "docs" under the root, with base
    // "/s/content", gives "/s/content/docs/a.html".
    std::string path = parent_->GetPath(base, latin1ToUtf8);
    path += '/';
    path += latin1ToUtf8 ? ConvertLatin1ToUtf8(name_) : name_;
    return path;
}

std::string File::GetDiskPath() const {
    return GetPath(ContentDirectory(site_), false);
}

void File::SetPublishStatus(PublishStatus::Type status) {
    if (publishStatus_ != PublishStatus::NotPublishable)
        publishStatus_ = status;
}

void File::SetSettings(const FileSettings& newSettings) {
    settings_ = newSettings;
    // Making a page a photo album turns its folder into a PhotoAlbum folder; changing the page
    // back leaves the folder's type as it is.
    if (settings_.type == FileType::VaneScript && settings_.subtype == PageSubtype::PhotoAlbum && parent_)
        parent_->settings_.type = FolderType::PhotoAlbum;
}

void File::UpdateTypeFromName(const std::string& newName) {
    // VaneScript pages and templates keep their type across renames; any other file is retyped
    // from the new extension and its subtype reset to Plain.
    if (settings_.type == FileType::VaneScript || settings_.type == FileType::Template)
        return;
    settings_.type = TypeFromExtension(Kestrix::GetExtensionFromPath(newName));
    settings_.subtype = PageSubtype::Plain;
}

// ---- Folder ----

Folder::Folder(Site* site, Folder* parent, int id, FolderSettings settings, std::string name)
    : site_(site), parent_(parent), settings_(std::move(settings)), id_(id), name_(std::move(name)) {}

Folder::~Folder() {
    files_.clear();
    subfolders_.clear();
}

const File* Folder::FindFileByName(const std::string& fileName) const {
    for (const auto& f : files_)
        if (StrCaseCompare(f->name_, fileName) == 0)
            return f.get();
    return nullptr;
}

const Folder* Folder::FindSubfolderByName(const std::string& folderName) const {
    for (const auto& f : subfolders_)
        if (StrCaseCompare(f->name_, folderName) == 0)
            return f.get();
    return nullptr;
}

const File* Folder::FindFileById(int fileId) const {
    for (const auto& f : files_)
        if (f->id_ == fileId)
            return f.get();
    return nullptr;
}

const File* Folder::FindFileByIdRecursive(int fileId) const {
    if (const File* f = FindFileById(fileId))
        return f;
    for (const auto& sub : subfolders_)
        if (const File* f = sub->FindFileByIdRecursive(fileId))
            return f;
    return nullptr;
}

const Folder* Folder::FindFolderById(int folderId) const {
    if (id_ == folderId)
        return this;
    for (const auto& sub : subfolders_)
        if (const Folder* f = sub->FindFolderById(folderId))
            return f;
    return nullptr;
}

const Folder* Folder::FindFolderByPath(const std::string& path) const {
    if (path.empty() || path == "/")
        return this;
    const Folder* folder = this;
    // Example: "docs/img" returns img inside docs, while a trailing slash, as in "docs/", still
    // returns docs.
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        const Folder* next = nullptr;
        for (const auto& sub : folder->subfolders_)
            if (StrCompare(sub->name_, part) == 0) {
                next = sub.get();
                break;
            }
        if (!next)
            return nullptr;
        folder = next;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return folder;
}

const File* Folder::FindFileByPath(const std::string& path) const {
    const Folder* folder = this;
    std::string_view rest = path;
    for (;;) {
        auto slash = rest.find('/');
        // Each part before the last slash names a folder and the rest is the file name, so
        // "docs/a.html" looks for a.html in docs, and a path ending in "/" finds nothing.
        if (slash == std::string_view::npos)
            break;
        std::string_view part = rest.substr(0, slash);
        const Folder* next = nullptr;
        for (const auto& sub : folder->subfolders_)
            if (StrCompare(sub->name_, part) == 0) {
                next = sub.get();
                break;
            }
        if (!next)
            return nullptr;
        folder = next;
        rest.remove_prefix(slash + 1);
    }
    if (rest.empty())
        return nullptr;
    for (const auto& f : folder->files_)
        if (StrCompare(f->name_, rest) == 0)
            return f.get();
    return nullptr;
}

std::optional<std::size_t> Folder::FindFileEntry(const File* file) const {
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i].get() == file)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> Folder::FindSubfolderEntry(const Folder* folder) const {
    for (std::size_t i = 0; i < subfolders_.size(); ++i)
        if (subfolders_[i].get() == folder)
            return i;
    return std::nullopt;
}

const File* Folder::GetIndexFile() const {
    // A file named index.html, in any letter case, wins over settings_.indexdoc; an indexdoc of 0
    // means no index was chosen.
    if (const File* f = FindFileByName("index.html"))
        return f;
    if (settings_.indexdoc == 0)
        return nullptr;
    return FindFileById(settings_.indexdoc);
}

std::string Folder::GetPath(const std::string& base, bool latin1ToUtf8) const {
    // The root stands for base itself, so its own name never appears in paths.
    if (!parent_)
        return base;
    std::string path = parent_->GetPath(base, latin1ToUtf8);
    path += '/';
    path += latin1ToUtf8 ? ConvertLatin1ToUtf8(name_) : name_;
    return path;
}

std::string Folder::GetDiskPath() const {
    return GetPath(ContentDirectory(site_), false);
}

std::string Folder::GetUniqueName(const std::string& wanted) const {
    auto taken = [this](const std::string& n) { return FindFileByName(n) || FindSubfolderByName(n); };
    if (!taken(wanted))
        return wanted;
    auto dot = wanted.rfind('.');
    std::string stem = dot == std::string::npos ? wanted : wanted.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : wanted.substr(dot);
    // Example: with "page.html" taken, tries "page (2).html", then "page (3).html"; a name without
    // a dot gets the number at its end, as in "notes (2)". Files and subfolders share one name
    // space.
    for (long long n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!taken(candidate))
            return candidate;
    }
}

FileObjList Folder::GetFiles() const {
    FileObjList out;
    out.reserve(files_.size());
    for (const auto& f : files_)
        out.push_back(f.get());
    return out;
}

FolderObjList Folder::GetSubfolders(bool includeDevelopment) const {
    FolderObjList out;
    out.reserve(subfolders_.size());
    for (const auto& f : subfolders_)
        if (includeDevelopment || f->settings_.type != FolderType::Development)
            out.push_back(f.get());
    return out;
}

void Folder::CollectFiles(FileObjList& out) const {
    // This folder's own files come first, then each subfolder's files, depth first.
    for (const auto& f : files_)
        out.push_back(f.get());
    for (const auto& sub : subfolders_)
        sub->CollectFiles(out);
}

void Folder::CollectFolders(FolderObjList& out) const {
    // Each level lists its direct subfolders before descending: A (holding A1) and B give A, B,
    // A1. The folder itself is not included.
    for (const auto& sub : subfolders_)
        out.push_back(sub.get());
    for (const auto& sub : subfolders_)
        sub->CollectFolders(out);
}

FileObjList Folder::GetFilesRecursive() const {
    FileObjList out;
    CollectFiles(out);
    return out;
}

FolderObjList Folder::GetFoldersRecursive() const {
    FolderObjList out;
    CollectFolders(out);
    return out;
}

void Folder::SetDevelopment(bool development) {
    // Only Normal and Development swap; other types such as PhotoAlbum stay as they are, while the
    // call still goes down to every subfolder.
    if (development && settings_.type == FolderType::Normal)
        settings_.type = FolderType::Development;
    else if (!development && settings_.type == FolderType::Development)
        settings_.type = FolderType::Normal;
    for (const auto& sub : subfolders_)
        sub->SetDevelopment(development);
}

bool Folder::IsAncestorOf(const Folder* other) const {
    // Walks up from other comparing ids, so a folder counts as its own ancestor, and a null other
    // gives false.
    for (const Folder* f = other; f; f = f->parent_)
        if (f->id_ == id_)
            return true;
    return false;
}

} // namespace Corvane
