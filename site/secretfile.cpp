/*
 * Writes and reads the site's FTP and WebDAV passwords in a separate SECRET section file with
 * owner-only mode 0600. IsOnDisk reports whether an existing file already holds exactly the text a
 * save would write.
 */
#include "site/secretfile.h"

#include "kestrix/fileio.h"
#include "site/site.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

void SecretFileWriter::WriteSecrets(ExportData& data) const {
    const SiteSettings& s = site_.GetSettings();
    data.WriteSection("SECRET");
    // A password whose store flag is off is written as an empty string, so the file still holds
    // both keys.
    data.WriteString("corvane_ftppassword", s.ftppasswordstore ? s.ftppassword : std::string());
    data.WriteString("corvane_webdavpassword", s.webdavpasswordstore ? s.webdavpassword : std::string());
}

std::string SecretFileWriter::Text() const {
    ExportData data;
    WriteSecrets(data);
    return data.GetData();
}

bool SecretFileWriter::WriteToFile(const std::string& path) const {
    return Kestrix::WriteFileSynced(path, Text(), 0600);
}

bool SecretFileWriter::IsOnDisk(const std::string& path) const {
    // With O_NOFOLLOW, opening a symbolic link fails, so a link at the path counts as not on disk.
    Kestrix::UniqueFd fd = Kestrix::OpenFd(path, O_RDONLY | O_NOFOLLOW);
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0)
        return false;
    // Only a file a save of ours leaves: anything else is replaced.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600 || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    const std::string text = Text();
    // Sizes are compared first, so a file of the wrong length is rejected without being read.
    if (static_cast<std::uint64_t>(st.st_size) != text.size())
        return false;
    std::string onDisk;
    if (!Kestrix::ReadToEnd(fd.Get(), onDisk) || onDisk != text)
        return false;
    // Written by someone who may not have flushed it.
    return ::fsync(fd.Get()) == 0;
}

bool SecretFileReader::ReadFromFile(const std::string& path) {
    ImportData data;
    if (!data.LoadFromFile(path))
        return false;
    return ReadSections(data);
}

bool SecretFileReader::ReadSections(const ImportData& data) {
    // Each SECRET section is applied in file order, and sections with other names are ignored.
    for (const auto& section : data.sections)
        if (section.name == "SECRET")
            ReadSecrets(section);
    return true;
}

bool SecretFileReader::ReadSecrets(const ImportData::Section& section) {
    // Values go straight into the site's settings; the store flags are left as they are.
    section.GetString("corvane_ftppassword", site_.settings_.ftppassword);
    section.GetString("corvane_webdavpassword", site_.settings_.webdavpassword);
    return true;
}

} // namespace Corvane
