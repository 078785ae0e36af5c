/*
 * Saves and loads a conversion profile in the section format: one CV2PROFILE section of global
 * options, followed by one CV2PROFILESTYLE section for each style override. Load parses a file
 * into ImportData and hands it to Read. Save builds ExportData through Write and stores it
 * atomically with mode 0644. FindStyle and RemoveStyle look up entries in the style list and drop
 * them by address, so callers can hold pointers into it.
 */
#include "site/profile.h"

#include "support/language.h"

namespace Corvane {

// The section header comes first so that every key written after it belongs to this style's
// section.
void ProfileStyle::Write(ExportData& data) const {
    data.WriteSection("CV2PROFILESTYLE");
    data.WriteInt("WORDID", wordid);
    data.WriteInt("FGCOLOUR", fgcolour);
    data.WriteString("NAME", name);
    data.WriteBool("SPLIT", split);
    data.WriteString("FONTFACE", fontface);
    data.WriteInt("FONTSIZE", fontsize);
    data.WriteInt("SETBOLD", setbold);
    data.WriteInt("SETITALIC", setitalic);
    data.WriteInt("SETUNDERLINE", setunderline);
    data.WriteInt("SETSMALLCAPS", setsmallcaps);
    data.WriteInt("SETBGCOLOUR", setbgcolour);
    data.WriteInt("ALIGNMENT", alignment);
    data.WriteInt("VERTSPACEBEFORE", vertspacebefore);
    data.WriteInt("VERTSPACEAFTER", vertspaceafter);
    data.WriteInt("LEFTINDENT", leftindent);
    data.WriteInt("RIGHTINDENT", rightindent);
    data.WriteInt("FIRSTINDENT", firstindent);
    data.WriteBool("SHOWNUMBERING", shownumbering);
    data.WriteInt("TOCLEVEL", toclevel);
    data.WriteBool("HIDEDOCOBJECT", hidedocobject);
    data.WriteBool("SHOWHIDDENTEXT", showhiddentext);
}

// Profile::Read passes a freshly built ProfileStyle, so a key absent from the section keeps the
// struct default, for example fontsize -1, meaning not overridden.
void ProfileStyle::Read(const ImportData::Section& s) {
    s.GetInt("WORDID", wordid);
    s.GetInt("FGCOLOUR", fgcolour);
    s.GetString("NAME", name);
    s.GetBool("SPLIT", split);
    s.GetString("FONTFACE", fontface);
    s.GetInt("FONTSIZE", fontsize);
    s.GetInt("SETBOLD", setbold);
    s.GetInt("SETITALIC", setitalic);
    s.GetInt("SETUNDERLINE", setunderline);
    s.GetInt("SETSMALLCAPS", setsmallcaps);
    s.GetInt("SETBGCOLOUR", setbgcolour);
    s.GetInt("ALIGNMENT", alignment);
    s.GetInt("VERTSPACEBEFORE", vertspacebefore);
    s.GetInt("VERTSPACEAFTER", vertspaceafter);
    s.GetInt("LEFTINDENT", leftindent);
    s.GetInt("RIGHTINDENT", rightindent);
    s.GetInt("FIRSTINDENT", firstindent);
    s.GetBool("SHOWNUMBERING", shownumbering);
    s.GetInt("TOCLEVEL", toclevel);
    s.GetBool("HIDEDOCOBJECT", hidedocobject);
    s.GetBool("SHOWHIDDENTEXT", showhiddentext);
}

bool Profile::Load(const std::string& path) {
    ImportData data;
    if (!data.LoadFromFile(path))
        return false;
    return Read(data);
}

bool Profile::Save(const std::string& path) const {
    ExportData data;
    Write(data);
    return data.SaveToFileAtomic(path, 0644);
}

// Sections are handled in file order. A repeated CV2PROFILE section sets the options again, key by
// key, and sections with other names are ignored. The result is always true, so Load fails only
// when LoadFromFile does.
bool Profile::Read(const ImportData& data) {
    for (const auto& section : data.sections) {
        if (section.name == "CV2PROFILE") {
            section.GetInt("PICTUREBORDER", pictureborder);
            section.GetBool("NOLONELYTITLE", nolonelytitle);
            section.GetBool("SHOWTRACKCHANGES", showtrackchanges);
            section.GetBool("IGNOREWORDTOC", ignorewordtoc);
            section.GetBool("EMPTYDOCOBJECTS", emptydocobjects);
        } else if (section.name == "CV2PROFILESTYLE") {
            ProfileStyle style;
            style.Read(section);
            styles.push_back(style);
        }
    }
    return true;
}

// Styles follow the CV2PROFILE section in list order, so reading the output back rebuilds them in
// the same order.
void Profile::Write(ExportData& data) const {
    data.WriteSection("CV2PROFILE");
    data.WriteInt("PICTUREBORDER", pictureborder);
    data.WriteBool("NOLONELYTITLE", nolonelytitle);
    data.WriteBool("SHOWTRACKCHANGES", showtrackchanges);
    data.WriteBool("IGNOREWORDTOC", ignorewordtoc);
    data.WriteBool("EMPTYDOCOBJECTS", emptydocobjects);
    for (const auto& style : styles)
        style.Write(data);
}

// Example: with entries {wordid 3} and {wordid -1, name "Quote"}, FindStyle(3, "x") returns the
// first and ignores the name, while FindStyle(-1, "quote") returns the second.
ProfileStyle* Profile::FindStyle(int wordid, const std::string& name) {
    for (auto& style : styles) {
        if (wordid != -1) {
            if (style.wordid == wordid)
                return &style;
        } else if (style.wordid == -1 && StrCaseCompare(style.name, name) == 0) {
            return &style;
        }
    }
    return nullptr;
}

// Matches by address, not by content, so of two equal styles only the one pointed at is erased. A
// pointer that is not in the list leaves the list unchanged, and erasing from a std::list keeps
// pointers to the other styles valid.
void Profile::RemoveStyle(const ProfileStyle* style) {
    for (auto it = styles.begin(); it != styles.end(); ++it)
        if (&*it == style) {
            styles.erase(it);
            return;
        }
}

} // namespace Corvane
