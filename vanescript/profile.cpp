/*
 * Reads a conversion profile from section-format text. Sections named "CV2PROFILE" set the
 * profile-wide options, and each "CV2PROFILESTYLE" section adds one style; sections of any other
 * name are ignored.
 */
#include "support/sectionformat.h"
#include "vanescript/worddoc.h"

namespace Corvane::VaneScript {

ConversionProfile ParseProfile(const std::string& text) {
    ConversionProfile profile;
    ImportData data;
    data.LoadFromBytes(text);
    // Sections are handled in text order. Several "CV2PROFILE" sections are each read in turn onto
    // the same profile fields, and styles keep the order of their sections.
    for (const ImportData::Section& section : data.sections) {
        if (section.name == "CV2PROFILE") {
            section.GetInt("PICTUREBORDER", profile.pictureBorder);
            section.GetBool("IGNOREWORDTOC", profile.ignoreWordToc);
        } else if (section.name == "CV2PROFILESTYLE") {
            // Each style section starts from a fresh ProfileStyle, so no value carries over from
            // the previous style. The style is appended even when none of its keys is present.
            ProfileStyle s;
            section.GetInt("WORDID", s.wordId);
            section.GetInt("FGCOLOUR", s.fgColour);
            section.GetString("NAME", s.name);
            section.GetBool("SPLIT", s.split);
            section.GetString("FONTFACE", s.fontFace);
            section.GetInt("FONTSIZE", s.fontSize);
            section.GetInt("SETBOLD", s.setBold);
            section.GetInt("SETITALIC", s.setItalic);
            section.GetInt("SETUNDERLINE", s.setUnderline);
            section.GetInt("SETSMALLCAPS", s.setSmallCaps);
            section.GetInt("SETBGCOLOUR", s.setBgColour);
            section.GetInt("ALIGNMENT", s.alignment);
            section.GetInt("VERTSPACEBEFORE", s.spaceBefore);
            section.GetInt("VERTSPACEAFTER", s.spaceAfter);
            section.GetInt("LEFTINDENT", s.leftIndent);
            section.GetInt("RIGHTINDENT", s.rightIndent);
            section.GetInt("FIRSTINDENT", s.firstIndent);
            section.GetBool("SHOWNUMBERING", s.showNumbering);
            section.GetInt("TOCLEVEL", s.tocLevel);
            section.GetBool("HIDEDOCOBJECT", s.hide);
            section.GetBool("SHOWHIDDENTEXT", s.showHiddenText);
            profile.styles.push_back(std::move(s));
        }
    }
    return profile;
}

} // namespace Corvane::VaneScript
