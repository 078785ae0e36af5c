#pragma once
// Writes outputs so that a render killed at any moment never leaves a half-written file: each output
// is written to a temporary file first and then renamed into place.
#include <string>
#include <string_view>

namespace Corvane::VaneScript {

class OutputWriter {
public:
    // Temporaries go to "engine-tmp" in this folder (the compile cache); outputs on another file
    // system, or an empty folder, get their temporary beside the output instead.
    void SetScratchFolder(std::string folder);
    // Removes temporaries that engines killed earlier left in the scratch folder.
    void SweepStale();

    // Missing folders of the output path are created.
    bool WriteFile(const std::string& path, std::string_view data, std::string& reason);
    bool CopyFile(const std::string& source, const std::string& path, std::string& reason);

private:
    bool Write(const std::string& path, std::string_view data, int sourceFd, std::string& reason);
    bool WriteTo(int fd, std::string_view data, int sourceFd, std::string& reason);
    int OpenTemp(const std::string& folder, const std::string& prefix, std::string& tempPath);
    std::string scratch_;
    bool scratchReady_ = false;
    unsigned long counter_ = 0;
};

// Creates a folder and its missing parents.
bool MakeFolders(const std::string& path);

} // namespace Corvane::VaneScript
