#pragma once
// The project file "project.cvp": site settings and the whole tree, in the section format.
#include "support/sectionformat.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Kestrix {
class Stream;
}

namespace Corvane {

class Site;
class Folder;

class ProjectFileWriter {
public:
    explicit ProjectFileWriter(const Site& site) : site_(site) {}

    // The site must have a root folder.
    void WriteProject(ExportData& data) const;
    // False when the stream took fewer bytes than written.
    bool WriteToStream(Kestrix::Stream& stream) const;
    // Replaces the file atomically (temporary file, flush, rename); false on any failure, and the
    // old file is then untouched.
    bool WriteToFile(const std::string& path) const;

private:
    void WriteFolder(ExportData& data, const Folder& folder) const;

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
    // True when the site has a root folder afterwards.
    bool ReadSections(const ImportData& data);

private:
    bool ReadProject(const ImportData::Section& section);
    void ReadFolder(const ImportData::Section& section);
    void ReadFile(const ImportData::Section& section);

    Site& site_;
    int highestFileId_ = 0;
    int highestFolderId_ = 0;
    // The tree read so far, by id; emptied when a new root replaces it.
    std::unordered_map<int, Folder*> folders_;
    std::unordered_set<int> fileIds_;
};

} // namespace Corvane
