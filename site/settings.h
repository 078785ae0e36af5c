#pragma once
// The stored settings of a site's items and the codes that classify them.
#include <string>
#include <string_view>

#include "site/filekind.h"
#include "support/language_core.h"

namespace Kestrix {
class RandomStream;
}

namespace Corvane {

// Meaningful for FileType::VaneScript only; any other value counts as a plain page.
namespace PageSubtype {
enum : int { Plain = 0, Sitemap = 1, PhotoAlbum = 4, Index = 5 };
}

namespace SitemapLayout {
enum : int { Blocks = 1, Columns = 2, Tree = 3 };
}

namespace FolderType {
enum : int { Normal = 0, Development = 2, PhotoAlbum = 3 };
}

namespace UpdateProtocol {
enum : int { None = 0, Ftp = 1, LocalFolder = 2, WebDav = 3 };
}

// The preview state of a file; held in memory only.
namespace PublishStatus {
enum Type : int { NotPublishable = 1, Queued = 2, UpToDate = 3, Failed = 4 };
}

struct FileSettings {
    std::string title;
    std::string description;
    std::string keywords;
    int ordering = 0;
    int type;
    int subtype = PageSubtype::Plain;
    int sitemaptype = SitemapLayout::Tree;

    explicit FileSettings(int type) : type(type) {}
    bool operator==(const FileSettings&) const = default;

    // Settings for a disk file being imported: the type from the path's extension, and for Word
    // documents and HTML pages the texts read from the content, always as UTF-8. An HTML page
    // leaves the stream at its start; everything else leaves its position alone.
    static FileSettings FromFile(Kestrix::RandomStream& stream, const std::string& path);
    static FileSettings FromWordDocument(Kestrix::RandomStream& stream);
    static FileSettings FromHtml(Kestrix::RandomStream& stream, const std::string& path);
};

struct FolderSettings {
    std::string title;
    std::string description;
    int ordering = 0;
    int indexdoc = 0; // file id of the index document; 0 = none
    int type;
    int photorows = 5;
    int photocols = 5;
    int photothumbwidth = 100;
    int photolargewidth = 800;

    explicit FolderSettings(int type) : type(type) {}
    bool operator==(const FolderSettings&) const = default;
};

struct SiteSettings {
    std::string description;
    std::string outputfolder;
    std::string outputextension = ".html";
    std::string liveurl;
    int updateprotocol = UpdateProtocol::None;
    std::string ftphostname;
    std::string ftpfolder;
    bool ftppassive = true;
    int ftpport = 21;
    std::string ftplogin;
    std::string ftppassword; // secrets file only; never logged
    bool ftppasswordstore = false;
    std::string remotepath;
    std::string webdavhostname;
    std::string webdavfolder;
    bool webdavsecure = false;
    int webdavport = 80;
    std::string webdavlogin;
    std::string webdavpassword; // secrets file only; never logged
    bool webdavpasswordstore = false;
    std::string basepath;

    SiteSettings() = default;
    bool operator==(const SiteSettings&) const = default;
};

} // namespace Corvane
