#pragma once
// The conversion profile "profile.prl": how a site's Word documents become HTML. The engine reads
// the same file, so sections, keys and types are fixed.
#include "support/sectionformat.h"

#include <list>
#include <string>

namespace Corvane {

// A style override. Built-in: wordid 0 or more; user-defined: wordid -1 and a name; implicit:
// wordid -1 and no name (every style no other entry names). -1 means "not overridden".
struct ProfileStyle {
    int wordid = -1;
    int fgcolour = -1;
    std::string name;
    bool split = false;
    std::string fontface;
    int fontsize = -1;
    int setbold = -1;
    int setitalic = -1;
    int setunderline = -1;
    int setsmallcaps = -1;
    int setbgcolour = -1;
    int alignment = -1;
    int vertspacebefore = -1;
    int vertspaceafter = -1;
    int leftindent = -1;
    int rightindent = -1;
    int firstindent = -1;
    bool shownumbering = true;
    int toclevel = 0;
    bool hidedocobject = false;
    bool showhiddentext = false;

    bool operator==(const ProfileStyle&) const = default;

    void Write(ExportData& data) const;
    // Missing or mistyped parameters leave the fields as they are.
    void Read(const ImportData::Section& section);
};

struct Profile {
    int pictureborder = 0;
    bool nolonelytitle = true;
    bool showtrackchanges = false;
    bool ignorewordtoc = false;
    bool emptydocobjects = false;
    // A list, so that pointers to styles stay valid while others are added or removed.
    std::list<ProfileStyle> styles;

    bool operator==(const Profile&) const = default;

    // False when the file cannot be opened or does not parse; the profile is then untouched.
    // Styles are appended to those already held.
    bool Load(const std::string& path);
    // Replaces the file atomically; false on any failure, the old file then untouched.
    bool Save(const std::string& path) const;
    bool Read(const ImportData& data);
    void Write(ExportData& data) const;
    // wordid other than -1: the first entry with that wordid; -1: the first entry with wordid -1
    // whose name matches without ASCII case. Null when none.
    ProfileStyle* FindStyle(int wordid, const std::string& name);
    void RemoveStyle(const ProfileStyle* style);
};

} // namespace Corvane
