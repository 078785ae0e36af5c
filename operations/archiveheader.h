#pragma once
// The container shared by site archives (.cvf), design archives (.cvd) and category templates
// (.cvc): a 40-byte header, then a gzip-compressed tar archive of the site folder's files.
#include <array>
#include <cstdint>
#include <string>

namespace Corvane {

// Report codes of the archive jobs, as the progress dialog knows them.
enum class ArchiveReport : int { Damaged = 0, IoError = 1, Done = 11, Cancelled = 12 };

struct ArchiveHeader {
    static constexpr std::size_t Size = 40;
    static constexpr std::uint32_t Version = 1;

    std::array<char, 6> magic{};
    std::uint32_t version = 0;
    std::uint32_t totalSize = 0;
    std::uint32_t contentOffset = 0;
    std::uint32_t contentLength = 0;

    // A header for content of the given length placed right after the header.
    static ArchiveHeader ForContent(std::uint32_t contentLength);
    std::array<unsigned char, Size> Encode() const;
    static ArchiveHeader Decode(const unsigned char* bytes);
    // Whether an archive file of this length can be read through this header: magic, version and
    // total size as written, content that is not empty and lies inside the file after the header.
    bool IsValidFor(std::uint64_t fileLength) const;
};

// Entry names beginning with this belong to the design.
inline constexpr const char* DesignPrefix = "content/corvane_design";
// The design importer strips this from entry names to get paths inside the site tree.
inline constexpr const char* ContentPrefix = "content/";

// A name that may be joined to the target folder: relative, without ".." components (either
// separator counts) and without a drive letter.
bool IsSafeEntryName(const std::string& name);

// A new empty file (mode 0644) in the folder of target, named after it, for writing what is then
// renamed over target; "" when it cannot be made.
std::string CreateTempBeside(const std::string& target);

} // namespace Corvane
