/*
 * Lists, for each of the three project-file sections, an enum of key indexes and an array of key
 * names in the same order. Readers can thus keep a section's values in fixed slots instead of a
 * map. Find turns a key name into its slot index, and MaxNames sizes a slot array large enough for
 * any section. Each enum and its array must agree entry for entry, because an index from Find is
 * used directly with the enum names.
 */
#pragma once
// The parameter names the readers of the project file know, per section, in the order the writer
// puts them, and the lookup both of its readers (the site's and the engine's) use.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace Corvane::ProjectKeys {

namespace Project {
// Count closes each enum and sizes its Names array. A new key needs an enumerator before Count and
// its name at the same position in Names.
enum : std::size_t {
    Description,
    OutputFolder,
    Protocol,
    FtpHostName,
    FtpPort,
    FtpFolder,
    FtpPassive,
    FtpLogin,
    FtpPasswordStore,
    WebDavHostName,
    WebDavPort,
    WebDavFolder,
    WebDavSecure,
    WebDavLogin,
    WebDavPasswordStore,
    RemotePath,
    LiveUrl,
    BasePath,
    // The two password keys are read only; WriteProject emits neither of them.
    FtpPassword,
    WebDavPassword,
    Count
};
constexpr std::array<std::string_view, Count> Names = {"description",
                                                       "outputfolder",
                                                       "corvane_updateprotocol",
                                                       "corvane_ftphostname",
                                                       "corvane_ftpport",
                                                       "corvane_ftpfolder",
                                                       "corvane_ftppassive",
                                                       "corvane_ftplogin",
                                                       "corvane_ftppasswordstore",
                                                       "corvane_webdavhostname",
                                                       "corvane_webdavport",
                                                       "corvane_webdavfolder",
                                                       "corvane_webdavsecure",
                                                       "corvane_webdavlogin",
                                                       "corvane_webdavpasswordstore",
                                                       "corvane_remotepath",
                                                       "corvane_liveurl",
                                                       "corvane_basepath",
                                                       "corvane_ftppassword",
                                                       "corvane_webdavpassword"};
} // namespace Project

namespace Folder {
enum : std::size_t {
    Name,
    Title,
    Description,
    Id,
    Ordering,
    Parent,
    IndexDoc,
    PhotoRows,
    PhotoCols,
    PhotoThumbWidth,
    PhotoLargeWidth,
    Type,
    // DevDir is read only; the writer emits no corvane_devdir line.
    DevDir,
    Count
};
constexpr std::array<std::string_view, Count> Names = {"name",
                                                       "title",
                                                       "description",
                                                       "id",
                                                       "ordering",
                                                       "parent",
                                                       "indexdoc",
                                                       "corvane_photorows",
                                                       "corvane_photocols",
                                                       "corvane_photothumbwidth",
                                                       "corvane_photolargewidth",
                                                       "type",
                                                       "corvane_devdir"};
} // namespace Folder

namespace File {
// parent comes first here, matching the order in which WriteFolder writes a file section, so the
// hint path of Find hits from the first line on.
enum : std::size_t { Parent, Name, Title, Description, Keywords, Ordering, Type, Subtype, SitemapType, Id, Count };
constexpr std::array<std::string_view, Count> Names = {
    "parent",   "name", "title",           "description",         "keywords",
    "ordering", "type", "corvane_subtype", "corvane_sitemaptype", "id"};
} // namespace File

// The most names a section has.
constexpr std::size_t MaxNames = std::max<std::size_t>({Project::Count, Folder::Count, File::Count});

// The index of `key` among `count` names, or `count`. Lines mostly come in the writer's order, so
// the name after the last one found (`hint`) is tried first.
inline std::size_t Find(const std::string_view* names, std::size_t count, std::string_view key, std::size_t& hint) {
    // Example: once "name" is found at index 0, hint is 1, so a following "title" hits on the
    // first test and hint moves on to 2. A key out of order falls back to the full scan, and hint
    // then points past the index found. A key found nowhere returns count and leaves hint as it
    // was.
    if (hint < count && names[hint] == key)
        return hint++;
    for (std::size_t i = 0; i < count; ++i)
        if (names[i] == key) {
            hint = i + 1;
            return i;
        }
    return count;
}

} // namespace Corvane::ProjectKeys
