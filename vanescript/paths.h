#pragma once
// Script paths ("currentsite::/a.html", "currentsitebase::template.tpl", …) and the names of outputs.
// Nothing the lines or the scripts name may lead outside the folders the host gave.
#include <cstdint>
#include <string>
#include <string_view>

namespace Corvane::VaneScript {

struct Folders {
    std::string contentDir;  // "currentsite::"
    std::string baseDir;     // "currentsitebase::"
    std::string installRoot; // "corvane::" below "modules", "cv::" below "lib"
};

// Where the folders really lie once links are resolved; a source is read only when its own real
// path lies inside one of them, so a link in the site cannot reach the rest of the machine.
class SourceRoots {
public:
    void Set(const Folders& folders);
    bool Contains(std::string_view realPath) const;

private:
    std::string roots_[3];
};

// Opens a source for reading. Refused (-1, `reason` says why, `refused` set) when its real path
// lies outside `roots` or, with `refuseLink`, when the file itself is a link.
int OpenSource(const SourceRoots& roots, const std::string& path, std::string& reason, bool refuseLink = false,
               bool* refused = nullptr);

// True when no "/"-separated segment is "." or "..".
bool HasNoDotSegments(std::string_view path);
// A single name: not empty, not "." or "..", without "/" or NUL.
bool IsPlainName(std::string_view name);
// An absolute path without "." or ".." segments and without NUL.
bool IsCleanAbsolutePath(std::string_view path);

// The file behind a script path. "direct::" paths must lie inside one of the three folders.
bool ResolveScriptPath(const Folders& folders, const std::string& scriptPath, std::string& diskPath,
                       std::string& reason);

// Opens a regular file for reading; -1 with `reason` set when it cannot be opened or is no regular file.
int OpenRegularFile(const std::string& path, std::string& reason, std::uint64_t* size = nullptr);
// Reads a whole regular file; on failure `reason` says why.
bool ReadFileText(const std::string& path, std::string& out, std::string& reason);
// Reads what an open descriptor holds from its current position on.
bool ReadAll(int fd, std::string& out, std::string& reason);

} // namespace Corvane::VaneScript
