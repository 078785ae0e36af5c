#pragma once
// Writes outputs so that a render killed at any moment never leaves a half-written file: each output
// is written to a temporary file first and then renamed into place.
//
// Outputs go only to the site's "preview" and "live" folders. Every folder from the site folder down
// to the output is opened without following links, so a link in the site (a linked preview folder,
// a linked subfolder) can never lead a write elsewhere.
#include <functional>
#include <string>
#include <string_view>

namespace Corvane::VaneScript {

class OutputWriter {
public:
    OutputWriter() = default;
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // The site folder, and the compile cache whose "engine-tmp" holds the temporaries. Without a
    // usable scratch folder temporaries stand beside their outputs.
    void SetFolders(std::string siteFolder, std::string compileCache);
    // Removes temporaries that engines killed earlier left in the scratch folder: only names this
    // writer makes, only regular files, only of processes that no longer run.
    void SweepStale();

    // Missing folders of the output path are created.
    bool WriteFile(const std::string& path, std::string_view data, std::string& reason);
    // Copies what an open source holds.
    bool CopyFrom(int sourceFd, const std::string& path, std::string& reason);

    // Removes the regular files of an output folder (never through a link) for which `stale` holds.
    void Prune(const std::string& folder, const std::function<bool(const std::string& name)>& stale);

    // True when `path` lies in one of the site's output folders (by name; links are checked on writing).
    bool IsOutputPath(const std::string& path) const;

private:
    bool Write(const std::string& path, std::string_view data, int sourceFd, std::string& reason);
    bool WriteTo(int fd, std::string_view data, int sourceFd, std::string& reason);
    // The folder below the site folder, created where missing, opened without following links.
    int OpenBelowSite(const std::string& relative, std::string& reason);
    int OpenScratch();
    // "<prefix><pid>-<n>.tmp": a name no other process and no earlier call of this one uses.
    std::string NextTempName(const std::string& prefix);
    int OpenTemp(int folderFd, const std::string& prefix, std::string& tempName);
    enum class Unnamed { Written, Failed, Unsupported };
    Unnamed WriteUnnamed(int outFd, const std::string& name, std::string_view data, int sourceFd, std::string& reason);

    // The folder the last output went to, kept open: pages of one folder come one after another.
    // `folder` is relative to the site folder.
    int OpenOutputFolder(const std::string& folder, std::string& reason);
    void ForgetOutputFolder();

    std::string site_;
    std::string cache_;
    int scratchFd_ = -1;
    bool scratchTried_ = false;
    unsigned long counter_ = 0;
    long pid_ = 0;
    std::string outFolder_;
    int outFd_ = -1;
    unsigned long long outDev_ = 0, outIno_ = 0;
};

} // namespace Corvane::VaneScript
