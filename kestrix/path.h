#pragma once
// Paths are UTF-8 with "/" throughout the program.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kestrix {

// Joins with exactly one "/" between the parts; an empty part yields the other unchanged.
std::string MergePath(const std::string& a, const std::string& b);
// Moves a file or folder; replaces a target file (never a target folder). False on failure.
bool MovePath(const std::string& from, const std::string& to);
// Moves like MovePath but fails when anything stands at the target.
bool MovePathNoReplace(const std::string& from, const std::string& to);
// Creates the folder and any missing parents. True when the folder exists afterwards.
bool CreateDirRecursive(const std::string& path);
// Removes a file or a whole folder tree; symbolic links are removed, never followed.
bool RemoveDirRecursive(const std::string& path);
bool RemoveFile(const std::string& path);
// Removes the entry of the folder open at dirFd: a file or link itself, a folder with everything
// below it. Links are never followed. True when the entry is gone.
bool RemoveEntryAt(int dirFd, const std::string& name);
// The names in the folder open at dirFd, without "." and ".."; the descriptor stays open.
bool ListFolderAt(int dirFd, std::vector<std::string>& names);
// Copies one regular file's bytes to a new or replaced target.
bool CopySingleFile(const std::string& from, const std::string& to);
std::string GetNameFromPath(const std::string& path);      // after the last "/"
std::string GetDirectoryFromPath(const std::string& path); // before the last "/" ("/" for "/a"), "" when none
// From the last "." of the name, with it; "" when none. A name's leading dot (".htaccess") starts no extension.
std::string GetExtensionFromPath(const std::string& path);
std::string StripExtensionFromPath(const std::string& path);
// Resolves "." and ".." segments and doubled separators textually; ".." above the root is dropped,
// above a relative start kept; an empty result is ".".
std::string CollapsePathString(const std::string& path);

struct PathStatus {
    enum class Kind : int { Missing = 0, Folder = 1, File = 2, Other = 3 }; // Other: device, pipe, socket
    Kind kind = Kind::Missing;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // seconds since the epoch
    bool isSymlink = false;

    // Follows symbolic links like stat(2); a dangling link is Missing.
    static PathStatus Stat(const std::string& path);
    bool Exists() const { return kind != Kind::Missing; }
    bool IsFolder() const { return kind == Kind::Folder; }
    bool IsFile() const { return kind == Kind::File; }
};

// Lists a folder entry by entry, "." and ".." included, in the order the system gives.
// The mask takes "*" and "?" wildcards; "*" lists everything.
class Directory {
public:
    explicit Directory(const std::string& path, const std::string& mask = "*");
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool IsOpen() const;
    // Advances to the next entry; false at the end.
    bool Next();
    const std::string& Name() const { return name_; }
    std::string FullPath() const;
    // Status of the current entry (one stat, links followed).
    PathStatus Status() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    std::string mask_;
    std::string name_;
};

// Identity conversions: paths are already what the system takes.
inline std::string UTF8ToNTPath(const std::string& p) {
    return p;
}
inline std::string UTF8ToW95Path(const std::string& p) {
    return p;
}
inline std::string NTPathToUTF8(const std::string& p) {
    return p;
}
inline std::string W95PathToUTF8(const std::string& p) {
    return p;
}

inline bool IsThisNT() {
    return true;
}
inline bool IsWindowsVersionOK() {
    return true;
}

} // namespace Kestrix
