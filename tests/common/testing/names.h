/*
 * Maps the site layer's result codes, path kinds and transaction event types to their enumerator
 * names. It also flattens a commit's events into readable lines. Each Name overload handles the
 * listed enumerators and formats any other value as a short type name with its number. PrintTo
 * overloads are placed in namespace Corvane for the site codes and in Kestrix for
 * PathStatus::Kind, so GoogleTest's lookup finds each one beside its enum. SiteResult, LoadResult
 * and LockResult all name their first value "Ok", so the printed word alone does not tell which
 * type a value has.
 */
#pragma once
// The names of the result codes and kinds, so that a failing check says "NameInUse" instead of 1.
// GoogleTest finds the PrintTo overloads by the enums' namespaces.
#include <ostream>
#include <string>

#include "kestrix/path.h"
#include "site/site.h"
#include "site/transaction.h"

namespace Corvane::Testing {

inline std::string Name(SiteResult code) {
    switch (code) {
    case SiteResult::Ok:
        return "Ok";
    case SiteResult::NameInUse:
        return "NameInUse";
    case SiteResult::AlbumPageNoForce:
        return "AlbumPageNoForce";
    case SiteResult::AlbumPageMoveCopy:
        return "AlbumPageMoveCopy";
    case SiteResult::RootFolder:
        return "RootFolder";
    case SiteResult::IllegalTarget:
        return "IllegalTarget";
    case SiteResult::InvalidName:
        return "InvalidName";
    case SiteResult::DiskFailure:
        return "DiskFailure";
    case SiteResult::NoFreeId:
        return "NoFreeId";
    }
    // Only values outside the listed cases get here. A code cast from 12, for example, prints as
    // "SiteResult(12)".
    return "SiteResult(" + std::to_string(static_cast<int>(code)) + ")";
}

inline std::string Name(LoadResult code) {
    switch (code) {
    case LoadResult::Ok:
        return "Ok";
    case LoadResult::NoProjectFile:
        return "NoProjectFile";
    case LoadResult::Unreadable:
        return "Unreadable";
    }
    return "LoadResult(" + std::to_string(static_cast<int>(code)) + ")";
}

inline std::string Name(LockResult code) {
    switch (code) {
    case LockResult::Ok:
        return "Ok";
    case LockResult::CannotOpen:
        return "CannotOpen";
    case LockResult::Locked:
        return "Locked";
    }
    return "LockResult(" + std::to_string(static_cast<int>(code)) + ")";
}

inline std::string Name(Kestrix::PathStatus::Kind kind) {
    switch (kind) {
    case Kestrix::PathStatus::Kind::Missing:
        return "Missing";
    case Kestrix::PathStatus::Kind::Folder:
        return "Folder";
    case Kestrix::PathStatus::Kind::File:
        return "File";
    case Kestrix::PathStatus::Kind::Other:
        return "Other";
    }
    return "Kind(" + std::to_string(static_cast<int>(kind)) + ")";
}

// The cases name the enumerators straight through SiteTransaction, without the enum's name in
// front.
inline std::string Name(SiteTransaction::FileEventType type) {
    switch (type) {
    case SiteTransaction::FileChanged:
        return "FileChanged";
    case SiteTransaction::FileCreated:
        return "FileCreated";
    case SiteTransaction::FileMoved:
        return "FileMoved";
    }
    // The fallback says "FileEvent", not the enum's name, and the folder overload below does the
    // same with "FolderEvent".
    return "FileEvent(" + std::to_string(static_cast<int>(type)) + ")";
}

inline std::string Name(SiteTransaction::FolderEventType type) {
    switch (type) {
    case SiteTransaction::FolderSettingsChanged:
        return "FolderSettingsChanged";
    case SiteTransaction::FolderContentsChanged:
        return "FolderContentsChanged";
    case SiteTransaction::FolderCreated:
        return "FolderCreated";
    case SiteTransaction::FolderMoved:
        return "FolderMoved";
    }
    return "FolderEvent(" + std::to_string(static_cast<int>(type)) + ")";
}

// One line per event of a commit, in order: "FileCreated /a.html", "FolderMoved /docs",
// "removed file 7", "site changed", then "save failed" and "lock lost" when set.
inline std::vector<std::string> DescribeEvents(const SiteTransaction::Events& events) {
    // A null file or folder pointer prints "(null)" instead of being dereferenced.
    auto path = [](const auto* item) { return item ? item->GetPath("", false) : std::string("(null)"); };
    std::vector<std::string> out;
    // Lines are grouped by sort rather than merged by time: all file events come first, then
    // folder events, then removed file ids, then removed folder ids, then the three flags. A test
    // therefore compares against this grouping.
    for (const auto& e : events.fileEvents)
        out.push_back(Name(static_cast<SiteTransaction::FileEventType>(e.type)) + " " + path(e.file));
    for (const auto& e : events.folderEvents)
        out.push_back(Name(static_cast<SiteTransaction::FolderEventType>(e.type)) + " " + path(e.folder));
    for (long id : events.removedFileIds)
        out.push_back("removed file " + std::to_string(id));
    for (long id : events.removedFolderIds)
        out.push_back("removed folder " + std::to_string(id));
    if (events.siteChanged)
        out.push_back("site changed");
    if (events.saveFailed)
        out.push_back("save failed");
    if (events.lockLost)
        out.push_back("lock lost");
    return out;
}

} // namespace Corvane::Testing

namespace Corvane {
inline void PrintTo(SiteResult code, std::ostream* out) {
    *out << Testing::Name(code);
}
inline void PrintTo(LoadResult code, std::ostream* out) {
    *out << Testing::Name(code);
}
inline void PrintTo(LockResult code, std::ostream* out) {
    *out << Testing::Name(code);
}
} // namespace Corvane

namespace Kestrix {
// PathStatus::Kind belongs to Kestrix, so its printer must sit in that namespace for the lookup to
// find it.
inline void PrintTo(PathStatus::Kind kind, std::ostream* out) {
    *out << Corvane::Testing::Name(kind);
}
} // namespace Kestrix
