#include "site/secretfile.h"

#include "kestrix/fileio.h"
#include "site/site.h"

namespace Corvane {

void SecretFileWriter::WriteSecrets(ExportData& data) const {
    const SiteSettings& s = site_.GetSettings();
    data.WriteSection("SECRET");
    data.WriteString("corvane_ftppassword", s.ftppasswordstore ? s.ftppassword : std::string());
    data.WriteString("corvane_webdavpassword", s.webdavpasswordstore ? s.webdavpassword : std::string());
}

bool SecretFileWriter::WriteToFile(const std::string& path) const {
    ExportData data;
    WriteSecrets(data);
    const std::string text = data.GetData();
    return Kestrix::WriteFileSynced(path, text, 0600);
}

bool SecretFileReader::ReadFromFile(const std::string& path) {
    ImportData data;
    if (!data.LoadFromFile(path))
        return false;
    return ReadSections(data);
}

bool SecretFileReader::ReadSections(const ImportData& data) {
    for (const auto& section : data.sections)
        if (section.name == "SECRET")
            ReadSecrets(section);
    return true;
}

bool SecretFileReader::ReadSecrets(const ImportData::Section& section) {
    section.GetString("corvane_ftppassword", site_.settings_.ftppassword);
    section.GetString("corvane_webdavpassword", site_.settings_.webdavpassword);
    return true;
}

} // namespace Corvane
