#pragma once
// The project file "project.cvp": site settings and the whole tree, in the section format. Read and
// written here directly rather than through ImportData/ExportData: a large site has one small
// section per item, and the general parser's per-line strings and sorted maps cost more than the
// rest of loading.
#include "site/tree.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Kestrix {
class Stream;
}

namespace Corvane {

class Site;

class ProjectFileWriter {
public:
    explicit ProjectFileWriter(const Site& site) : site_(site) {}

    // The whole file text, appended to `out`. The site must have a root folder.
    void AppendText(std::string& out) const;
    std::string Text() const;
    // False when the stream took fewer bytes than written.
    bool WriteToStream(Kestrix::Stream& stream) const;
    static bool WriteTextToStream(std::string_view text, Kestrix::Stream& stream);

private:
    const Site& site_;
};

// Serves one read. Names that are no valid file name and ids already read are skipped with a
// debug-log line, so a file from an archive can neither reach outside the site folder nor put
// line breaks into the engine's protocol.
class ProjectFileReader {
public:
    explicit ProjectFileReader(Site& site) : site_(site) {}

    bool ReadFromFile(const std::string& path);
    bool ReadFromStream(Kestrix::Stream& stream);
    // False, with the site untouched, when a line is malformed; else the tree and settings read
    // replace the site's, and the result is true when the site has a root folder afterwards.
    bool ReadText(std::string_view text);

    // One section's values by key index; the last line of a key wins.
    struct Field {
        std::string_view type;
        std::string_view value;
        bool present = false;
    };

private:
    void ReadProject(const Field* fields);
    void ReadFolder(const Field* fields);
    void ReadFile(const Field* fields);
    Folder* FindFolder(int id);

    Site& site_;
    // Staged until the whole text parsed, so malformed text leaves the site as it was.
    FolderPtr root_;
    std::optional<SiteSettings> settings_;
    int highestFileId_ = 0;
    int highestFolderId_ = 0;
    // The tree read so far, by id; emptied when a new root replaces it.
    std::unordered_map<int, Folder*> folders_;
    std::unordered_set<int> fileIds_;
    // Files come in runs of one folder: the last folder looked up.
    int lastFolderId_ = 0;
    Folder* lastFolder_ = nullptr;
};

} // namespace Corvane
