#pragma once
// The tests' file helpers: a temporary folder, whole-file reads and writes, and a listing of a tree.
#include <string>
#include <vector>

namespace Corvane::Testing {

// A fresh folder under the system's temporary folder, removed with everything in it (read-only
// folders included).
class TempDir {
public:
    TempDir();
    // Under the given folder instead, e.g. on another file system.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// The whole file, or throws std::runtime_error.
std::string ReadWholeFile(const std::string& path);
// Replaces the file's content, making missing parent folders; throws std::runtime_error on failure.
void WriteWholeFile(const std::string& path, const std::string& content);

// Every entry below a folder as a sorted list of relative paths; folders end in "/", links to
// folders are listed without being followed.
std::vector<std::string> DiskTree(const std::string& folder);

} // namespace Corvane::Testing
