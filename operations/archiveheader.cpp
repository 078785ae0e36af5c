/*
 * Reads and writes the fixed 40-byte archive header and checks it against the file it came from.
 * It also supplies two helpers used around archives: a test that an entry name stays inside the
 * target folder, and the creation of a temporary file next to a target. Numbers in the header are
 * stored as 32-bit little-endian values at fixed offsets. Encode and Decode are each other's
 * inverse for the fields they handle.
 */
#include "operations/archiveheader.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvane {

namespace {
constexpr char Magic[6] = {'C', 'O', 'R', 'V', 'A', 'N'};

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
} // namespace

ArchiveHeader ArchiveHeader::ForContent(std::uint32_t contentLength) {
    ArchiveHeader h;
    std::memcpy(h.magic.data(), Magic, sizeof Magic);
    h.version = Version;
    h.contentOffset = Size;
    h.contentLength = contentLength;
    h.totalSize = static_cast<std::uint32_t>(Size) + contentLength;
    return h;
}

std::array<unsigned char, ArchiveHeader::Size> ArchiveHeader::Encode() const {
    // Bytes not set below stay zero. Bytes 6 and 7 get fixed values, and Decode does not read them
    // back.
    std::array<unsigned char, Size> b{};
    std::memcpy(b.data(), magic.data(), magic.size());
    b[6] = 0x20;
    b[7] = 0x05;
    Put32(&b[8], version);
    Put32(&b[12], totalSize);
    Put32(&b[32], contentOffset);
    Put32(&b[36], contentLength);
    return b;
}

// bytes must point at Size readable bytes. Nothing is checked here; that is left to IsValidFor.
ArchiveHeader ArchiveHeader::Decode(const unsigned char* bytes) {
    ArchiveHeader h;
    std::memcpy(h.magic.data(), bytes, h.magic.size());
    h.version = Get32(bytes + 8);
    h.totalSize = Get32(bytes + 12);
    h.contentOffset = Get32(bytes + 32);
    h.contentLength = Get32(bytes + 36);
    return h;
}

bool ArchiveHeader::IsValidFor(std::uint64_t fileLength) const {
    if (fileLength < Size || std::memcmp(magic.data(), Magic, sizeof Magic) != 0 || version != Version)
        return false;
    // totalSize must equal the file length exactly: a header claiming 1040 bytes rejects a
    // 1041-byte file.
    if (fileLength != totalSize || contentLength == 0)
        return false;
    // The content must lie behind the header and inside the file.
    const std::uint64_t end = static_cast<std::uint64_t>(contentOffset) + contentLength;
    // The end is summed in 64 bits so a large offset plus length cannot wrap. For example, offset
    // 40 and length 1000 in a 1040-byte file end exactly at 1040 and pass.
    return contentOffset >= Size && end <= fileLength;
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    if (name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Each component between separators is checked. start runs one past each separator so the last
    // component is seen too, and start = size + 1 ends the loop. "a/../b" fails at its second
    // component, while "a..b" passes.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // Only a component that is exactly ".." is refused.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

std::string CreateTempBeside(const std::string& target) {
    const std::string name = Kestrix::GetNameFromPath(target);
    if (name.empty())
        return {};
    const std::string dir = Kestrix::GetDirectoryFromPath(target);
    // Built piece by piece: GCC 12 warns falsely (-Wrestrict) about "." + name + ...
    std::string tempName = ".";
    tempName += name;
    tempName += ".XXXXXX";
    // An empty directory part means the current folder. For target sites/a.cvf the pattern is
    // .a.cvf.XXXXXX inside sites, so the temporary file sits in the same folder as the file it
    // will be renamed over.
    const std::string pattern = Kestrix::MergePath(dir.empty() ? "." : dir, tempName);
    // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated copy; the
    // rewritten buffer is the name returned.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        Kestrix::ErrStream() << "Cannot create " << pattern << ": " << std::strerror(errno);
        return {};
    }
    // mkostemp makes the file owner-only; archives and site files are readable like any other.
    ::fchmod(fd, 0644);
    ::close(fd);
    return buffer.data();
}

} // namespace Corvane
