/*
 * Implements the tests' file helpers with std::filesystem and POSIX mkdtemp. TempDir creates a
 * uniquely named folder when constructed and deletes the whole tree when destroyed, ignoring
 * errors there. ReadWholeFile and WriteWholeFile move bytes in binary mode and throw
 * std::runtime_error when a file cannot be opened or flushed. DiskTree walks a tree and returns
 * its entries as sorted relative paths.
 */
#include "tests/common/testing/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace Corvane::Testing {

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) {
    std::string tmpl = (fs::path(base) / "corvane-test-XXXXXX").string();
    // mkdtemp overwrites the trailing six X's in the buffer it is given, so tmpl must be writable.
    // After success it holds the created folder's path.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Every call reports through ec, so the destructor never throws. An iteration error ends the
    // loop, but remove_all still runs.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // A folder's entry is visited before the iterator descends into it, so adding owner rights
        // here lets the following step read and empty it. Links to folders are skipped so that no
        // target outside the tree is changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // A bare name such as "a.txt" has an empty parent, so no folder is made. A failure to make the
    // parent shows up below as the write failure.
    if (!parent.empty())
        fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A stream that failed to open also fails to flush, so this one check covers both opening and
    // writing.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> DiskTree(const std::string& folder) {
    std::vector<std::string> entries;
    // Without an error_code, an unreadable folder throws std::filesystem_error here.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: relative() would resolve a link to where it points.
        std::string rel = it->path().lexically_relative(folder).string();
        // is_directory follows links, so the is_symlink test keeps a link to a folder without the
        // slash. For example, "sub/" and "sub/a.txt" sort after "link".
        if (it->is_directory() && !it->is_symlink())
            rel += '/';
        entries.push_back(rel);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace Corvane::Testing
