#pragma once
// The secrets file "project.secret": the FTP and WebDAV passwords the user chose to keep.
// Owner-only on disk; its contents never reach the debug log.
#include "support/sectionformat.h"

#include <string>

namespace Corvane {

class Site;

class SecretFileWriter {
public:
    explicit SecretFileWriter(const Site& site) : site_(site) {}

    void WriteSecrets(ExportData& data) const;
    std::string Text() const;
    // True when the file at path already holds exactly this text, as a save leaves it (a regular
    // file of this user with mode 0600 and one link), flushed to disk.
    bool IsOnDisk(const std::string& path) const;
    // Replaces the file with mode 0600 through a complete, flushed temporary; false on any failure,
    // the old file untouched. The caller flushes the folder (Kestrix::SyncFolder).
    bool WriteToFile(const std::string& path) const;

private:
    const Site& site_;
};

class SecretFileReader {
public:
    explicit SecretFileReader(Site& site) : site_(site) {}

    bool ReadFromFile(const std::string& path);
    // True, also without a "SECRET" section.
    bool ReadSections(const ImportData& data);
    bool ReadSecrets(const ImportData::Section& section);

private:
    Site& site_;
};

} // namespace Corvane
