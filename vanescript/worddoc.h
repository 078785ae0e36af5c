#pragma once
// Word documents as pages: paragraphs by style through the site's conversion profile, runs, lists,
// tables and pictures.
#include <string>
#include <vector>

namespace Corvane::VaneScript {

// How one style converts; -1 (or empty) leaves the document's own formatting.
struct ProfileStyle {
    int wordId = -1;
    std::string name;
    int fgColour = -1;
    bool split = false;
    std::string fontFace;
    int fontSize = -1;
    int setBold = -1, setItalic = -1, setUnderline = -1, setSmallCaps = -1;
    int setBgColour = -1;
    int alignment = -1;
    int spaceBefore = -1, spaceAfter = -1;
    int leftIndent = -1, rightIndent = -1, firstIndent = -1;
    bool showNumbering = true;
    int tocLevel = 0;
    bool hide = false;
    bool showHiddenText = false;
};

struct ConversionProfile {
    int pictureBorder = 0;
    bool ignoreWordToc = false;
    std::vector<ProfileStyle> styles;

    // The entry for a style: built-in by number, else user-defined by name, else the implicit entry.
    const ProfileStyle* Find(int wordId, const std::string& name) const;
};

ConversionProfile ParseProfile(const std::string& text);

struct WordPicture {
    std::string name; // e.g. "picture1.png", beside the pages
    std::string data;
};

struct WordPage {
    std::string title; // the text of the paragraph that opened it (a split style); empty for the first
    std::string html;
};

// A link of the pages to another file of the site stands as kWordSiteLink, the number of its address in
// WordDocument::siteLinks and kWordSiteLinkEnd, for the renderer to turn into the file's address.
constexpr char kWordSiteLink = '\x03';
constexpr char kWordSiteLinkEnd = '\x04';

struct WordDocument {
    std::vector<WordPage> pages; // at least one
    std::vector<WordPicture> pictures;
    // Relative addresses as the document gives them ("../news/index.html#top", "sub\\page.doc").
    std::vector<std::string> siteLinks;
};

// Page names: the first is "index.html", page n is "page<n>.html". The conversion lives in the
// engine's media module, loaded on first use, so that an engine that renders no Word document
// never loads the libraries it needs.
bool ConvertWordDocument(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                         std::string& reason);
// The same inside the media module.
bool ConvertWordDocumentHere(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                             std::string& reason);

} // namespace Corvane::VaneScript
