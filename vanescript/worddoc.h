#pragma once
// Word documents as pages: paragraphs by style through the site's conversion profile, runs, lists,
// tables and pictures.
#include <cstdlib>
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

// A link whose address is known only once the pages are made stands in them as a mark: its kind, a
// number and kWordLinkEnd. A bookmark of the document (the number of the bookmark) is resolved by
// the converter; another file of the site (the number of its address in WordDocument::siteLinks) by
// the renderer.
constexpr char kWordBookmarkLink = '\x01';
constexpr char kWordSiteLink = '\x03';
constexpr char kWordLinkEnd = '\x04';

inline std::string WordLinkMark(char kind, std::size_t number) {
    return kind + std::to_string(number) + kWordLinkEnd;
}

// `html` with each mark of `kind` replaced by the address `address(number)` gives; where that is empty,
// the link's <a> tag and its end go and its text stays.
template <typename Address> std::string ResolveWordLinks(const std::string& html, char kind, const Address& address) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    for (std::size_t at = html.find(kind); at != std::string::npos; at = html.find(kind, pos)) {
        const std::size_t end = html.find(kWordLinkEnd, at);
        if (end == std::string::npos)
            break;
        const std::string target = address(std::strtoul(html.c_str() + at + 1, nullptr, 10));
        const std::size_t open = html.rfind("<a ", at);
        const std::size_t tagEnd = html.find('>', end);
        const std::size_t close = tagEnd == std::string::npos ? std::string::npos : html.find("</a>", tagEnd);
        if (!target.empty() || open == std::string::npos || open < pos || close == std::string::npos) {
            out.append(html, pos, at - pos);
            out += target;
            pos = end + 1;
            continue;
        }
        out.append(html, pos, open - pos);
        out.append(html, tagEnd + 1, close - tagEnd - 1);
        pos = close + 4;
    }
    out.append(html, pos, std::string::npos);
    return out;
}

// The file name of a converted document's page: "index.html" for the first, "page<n>.html" for page n.
inline std::string WordPageName(std::size_t page) {
    return page == 0 ? std::string("index.html") : "page" + std::to_string(page + 1) + ".html";
}

struct WordDocument {
    std::vector<WordPage> pages; // at least one
    std::vector<WordPicture> pictures;
    // Relative addresses as the document gives them ("../news/index.html#top", "sub\\page.doc").
    std::vector<std::string> siteLinks;
};

// Page names: WordPageName. The conversion lives in the engine's media module, loaded on first use,
// so that an engine that renders no Word document never loads the libraries it needs.
bool ConvertWordDocument(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                         std::string& reason);
// The same inside the media module.
bool ConvertWordDocumentHere(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                             std::string& reason);

} // namespace Corvane::VaneScript
