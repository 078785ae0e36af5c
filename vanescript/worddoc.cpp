/*
 * Converts a Word document held in memory into HTML pages, pictures and a list of site links,
 * shaped by a conversion profile. ConvertWordDocumentHere opens the bytes with libgsf and libwv
 * and reads the character-run and bookmark tables ahead. It then lets wvText drive the parse
 * through OnChar, OnSpecialChar and OnElement, each of which forwards to one Converter kept in the
 * parser's userData. The Converter gathers characters into a run, writes runs into the paragraph's
 * HTML at each formatting change, and writes each finished paragraph to the last page, opening
 * tables, lists and new pages as the paragraph requires. Bookmark links stay marks until the parse
 * ends and every bookmark's page is known; a table of contents, if any, is then put at the head of
 * the first page.
 */
#include "vanescript/worddoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <wv.h>

namespace Corvane::VaneScript {

// Searches in three passes of falling priority: a style whose Word id matches, then a style with
// no id whose non-empty name matches, then a catch-all with neither id nor name. Within a pass the
// first entry wins, so later duplicates are never returned. For example, id 1015 named "Quote",
// against styles {id -1 "Quote"} and {id -1 ""}, gets the first in the second pass. Null when no
// pass matches.
const ProfileStyle* ConversionProfile::Find(int wordId, const std::string& name) const {
    for (const ProfileStyle& s : styles) {
        if (s.wordId >= 0 && s.wordId == wordId)
            return &s;
    }
    for (const ProfileStyle& s : styles) {
        if (s.wordId < 0 && !s.name.empty() && s.name == name)
            return &s;
    }
    for (const ProfileStyle& s : styles) {
        if (s.wordId < 0 && s.name.empty())
            return &s;
    }
    return nullptr;
}

namespace {

// Replaces the five characters that are special in HTML text and quoted attribute values, so "a<b"
// becomes "a&lt;b"; every other byte, UTF-8 included, is copied unchanged.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The sixteen colours a run's colour index names.
const char* kIcoColours[] = {nullptr,   "#000000", "#0000ff", "#00ffff", "#00ff00", "#ff00ff",
                             "#ff0000", "#ffff00", "#ffffff", "#000080", "#008080", "#008000",
                             "#800080", "#800000", "#808000", "#808080", "#c0c0c0"};

// Windows-1252 for the bytes that differ from Latin-1.
const char16_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Encodes one code point as one to four UTF-8 bytes, chosen by the limits 0x80, 0x800 and 0x10000;
// for example 0x20AC is below 0x10000 and gives the three bytes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Red is taken from the lowest byte, so 0x00336699 gives "#996633"; the eight-byte buffer holds
// the seven characters and the terminator.
std::string ColourRef(int value) {
    // Colours are stored as 0x00BBGGRR.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return buf;
}

// Builds a CSS class from a style name: capitals are lowered, ASCII letters, digits, '-' and '_'
// are kept, spaces become '-' and anything else is dropped, so "Body (Text) 2" gives
// "cv-s-body-text-2". Different names can therefore share a class.
std::string StyleClass(const std::string& name) {
    std::string out = "cv-s-";
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += c;
        else if (c == ' ')
            out += '-';
    }
    return out;
}

// The address a HYPERLINK field's code names: HYPERLINK "address" [\l "bookmark"] [switches]. Only
// web and mail addresses are kept, a bookmark of the document alone (kWordBookmarkLink and its name) and a
// relative address (kWordSiteLink and the address, for another file of the site): other schemes
// (javascript:, file:, a Windows path) and absolute paths are not for a published page.
std::string HyperlinkTarget(std::string_view code) {
    // Splits the code into words at spaces and tabs; a quoted text is one word without its quotes
    // and may hold spaces.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < code.size()) {
        while (i < code.size() && (code[i] == ' ' || code[i] == '\t'))
            ++i;
        if (i >= code.size())
            break;
        std::string word;
        if (code[i] == '"') {
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                // Quoted texts double their backslashes.
                if (code[i] == '\\' && i + 1 < code.size() && code[i + 1] == '\\')
                    ++i;
                word += code[i];
            }
            // Steps over the closing quote; a quote that is never closed runs to the end of the
            // code.
            ++i;
        } else {
            while (i < code.size() && code[i] != ' ' && code[i] != '\t')
                word += code[i++];
        }
        words.push_back(std::move(word));
    }
    if (words.empty())
        return {};
    // The field keyword is compared in capitals, so "hyperlink" is accepted too.
    std::string keyword = words[0];
    for (char& ch : keyword)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (keyword != "HYPERLINK")
        return {};
    std::string address, bookmark;
    for (std::size_t w = 1; w < words.size(); ++w) {
        const std::string& word = words[w];
        // A two-character word starting with a backslash is a switch; the word after \l, \o or \t
        // is its value and is skipped as an address, and only \l's value is kept, as the bookmark.
        if (word.size() == 2 && word[0] == '\\') {
            const char sw = char(std::tolower(static_cast<unsigned char>(word[1])));
            // \l, \o and \t take a value; \m and \n none.
            if (sw == 'l' || sw == 'o' || sw == 't') {
                if (sw == 'l' && w + 1 < words.size())
                    bookmark = words[w + 1];
                ++w;
            }
        } else if (address.empty()) {
            address = word;
        }
    }
    // A bookmark alone, as in HYPERLINK \l "Intro", gives kWordBookmarkLink followed by "Intro";
    // with neither address nor bookmark the result is empty.
    if (address.empty())
        return bookmark.empty() ? std::string() : kWordBookmarkLink + bookmark;
    if (address[0] == '#')
        return kWordBookmarkLink + address.substr(1);
    if (address[0] == '/' || address[0] == '\\')
        return {};
    // No colon, or a '/', '\', '?' or '#' before the first colon, makes a relative address:
    // "page.html" with \l "x" gives kWordSiteLink followed by "page.html#x".
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || address.find_first_of("/\\?#") < colon)
        return kWordSiteLink + (bookmark.empty() ? address : address + "#" + bookmark);
    std::string scheme = address.substr(0, colon);
    for (char& ch : scheme)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "ftp")
        return {};
    return bookmark.empty() ? address : address + "#" + bookmark;
}

// A run's character formatting; FlushRun compares it with the paragraph style's run so that only
// differences are written. An ico of 0 names no colour.
struct RunProps {
    bool bold = false, italic = false, underline = false, strike = false, smallCaps = false, hidden = false;
    int ico = 0;
    std::string colour; // "#rrggbb" when the run names its own 24-bit colour
    std::string font;
    int halfPoints = 0;
};

// The whole state of one conversion, shared by the three parser callbacks; it lives on
// ConvertWordDocumentHere's stack for the parse.
struct Converter {
    wvParseStruct* ps = nullptr;
    const ConversionProfile* profile = nullptr;
    WordDocument* doc = nullptr;

    // The paragraph under way.
    bool inPara = false;
    // The paragraph style's built-in identifier; the code treats 1 to 9 as heading levels and 0 as
    // no style found.
    int sti = 0;
    std::string styleName;
    // Paragraph alignment as an index into left, center, right and justify; ParagraphCss treats
    // values outside 0 to 3 as left.
    int jc = 0;
    // rowEnd marks the paragraph that ends a table row; EndParagraphHere closes the cell and row
    // for it instead of writing text.
    bool inTable = false, rowEnd = false;
    // ilfo is a 1-based index into the parser's list overrides, 0 for a paragraph outside any
    // list; ilvl is its list level.
    int ilfo = 0, ilvl = 0;
    // The run formatting the paragraph's style gives, the base FlushRun measures each run against.
    RunProps styleRun;
    // paraHtml is the paragraph's finished runs, paraText its plain visible text, used as a page
    // title or a table-of-contents entry.
    std::string paraHtml, paraText;
    // The profile entry matched at the paragraph's start, or null when the profile has none for
    // it.
    const ProfileStyle* style = nullptr;

    // The run under way.
    RunProps run;
    // Unescaped UTF-8 text of the run under way; it is escaped only when FlushRun writes it.
    std::string runText;
    bool runOpen = false;

    // Open fields, innermost last. A field's code (its instruction) comes first, then from its
    // separator on the result that the page shows.
    struct Field {
        // True from the field's begin mark until its separator, while its characters are its
        // instruction.
        bool code = true;
        std::string instruction;
        std::string href; // a hyperlink's address, for its result
    };
    // A stack: field begin pushes, end pops, so nested fields each see their own instruction and
    // result.
    std::vector<Field> fields;
    // The link open in paraHtml.
    std::string openHref;
    // A high surrogate waiting for the low one that completes the character; 0 when none is
    // waiting.
    char16_t highSurrogate = 0;

    // Structure around paragraphs.
    bool tableOpen = false, rowOpen = false, cellOpen = false;
    // One entry per open <ol> or <ul>, outermost first, so its size is the nesting depth.
    std::vector<bool> lists; // open lists, true for numbered
    struct TocEntry {
        int level;
        std::string text;
        std::size_t page;
        int anchor;
    };
    // page is the index of the page the entry's paragraph went to; anchor is the number in its
    // cv-toc id.
    std::vector<TocEntry> toc;
    // Counts table-of-contents anchors; the first is 1.
    int anchors = 0;

    // libwv keeps a run's colour only as one of 16; the run's own formatting, read again from its
    // page of character runs, may hold the exact colour beside it.
    bool runColourPending = false;
    // The character-run page table read by ReadTables; chpxCount 0 turns exact colours off.
    BTE* chpxBte = nullptr;
    U32* chpxFcs = nullptr;
    U32 chpxCount = 0;
    // Character-run pages already read, by page number, so each is read from the file once; the
    // destructor releases them.
    std::map<U32, CHPX_FKP> chpxPages;

    // The document's bookmarks by position; each is marked where its text begins, and its page is
    // known once its paragraph has gone to one.
    struct Bookmark {
        U32 cp = 0;
        std::string name;
        int page = -1;
    };
    // Named bookmarks sorted by position; a bookmark's index here is the number in its cv-bm
    // marker and in bookmark link marks.
    std::vector<Bookmark> bookmarks;
    // Index of the first bookmark not yet marked in the HTML; it only moves forward, as the parse
    // does.
    std::size_t nextBookmark = 0;
    // Bookmarks marked in the paragraph under way; EndParagraph gives them the page the paragraph
    // went to.
    std::vector<std::size_t> paraBookmarks;

    Converter() = default;
    // Copying is removed because the destructor frees the libwv tables and pages, which a copy
    // would free again.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        for (auto& [pn, page] : chpxPages)
            wvReleaseCHPX_FKP(&page);
        wvFree(chpxBte);
        wvFree(chpxFcs);
    }

    // The 24-bit colour (sprmCCv) the character run at the current position sets, or empty.
    std::string ExactRunColour() {
        // No page table was read, so there is no exact colour to find.
        if (chpxCount == 0)
            return {};
        // Turns the parser's character position into a file offset; all bits set means the
        // position maps to no offset.
        const U32 fc = wvConvertCPToFC(ps->currentcp, &ps->clx);
        BTE entry;
        if (fc == 0xffffffffU || wvGetBTE_FromFC(&entry, fc, chpxBte, chpxFcs, int(chpxCount)) != 0)
            return {};
        // The number of the page of character runs that holds the offset; pages read once are kept
        // in chpxPages.
        const U32 pn = entry.pn;
        auto page = chpxPages.find(pn);
        if (page == chpxPages.end()) {
            CHPX_FKP fkp;
            wvInitCHPX_FKP(&fkp);
            // The parser reads on from where it stands.
            const long at = long(wvStream_tell(ps->mainfd));
            wvGetCHPX_FKP(WORD8, &fkp, pn, ps->mainfd);
            // Puts the main stream back where the parser left it, since reading the page moved it.
            wvStream_goto(ps->mainfd, at);
            page = chpxPages.emplace(pn, fkp).first;
        }
        const CHPX_FKP& fkp = page->second;
        // Finds the run whose range, from its start offset up to the next run's start, holds the
        // current offset.
        for (U32 i = 0; i < fkp.crun; ++i) {
            if (fc < wvNormFC(fkp.rgfc[i], nullptr) || fc >= wvNormFC(fkp.rgfc[i + 1], nullptr))
                continue;
            const CHPX& chpx = fkp.grpchpx[i];
            // The run's properties are a sequence of two-byte little-endian operation codes, each
            // followed by its operand.
            for (U32 at = 0; chpx.grpprl && at + 2 <= chpx.cbGrpprl;) {
                const unsigned sprm = unsigned(chpx.grpprl[at]) | (unsigned(chpx.grpprl[at + 1]) << 8);
                at += 2;
                // A fixed operand size, or the operand's length comes first.
                const int fixed = wvSprmLen(int(sprm >> 13));
                // For an operand of variable size the first byte is its length, and the size
                // counts that byte too: a length byte of 3 gives a size of 4.
                const U32 size = fixed >= 0 ? static_cast<U32>(fixed) : at < chpx.cbGrpprl ? chpx.grpprl[at] + 1U : 0U;
                // A zero size or an operand running past the end of the properties stops the walk.
                if (size == 0 || at + size > chpx.cbGrpprl)
                    break;
                // sprmCCv: red, green, blue and a byte that says "automatic".
                if (sprm == 0x6870 && chpx.grpprl[at + 3] == 0) {
                    char buf[8];
                    // The operand bytes are red, green and blue in that order, so bytes 12 34 56
                    // 00 give "#123456".
                    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", chpx.grpprl[at], chpx.grpprl[at + 1],
                                  chpx.grpprl[at + 2]);
                    return buf;
                }
                at += size;
            }
            // Only the run that holds the offset is examined; with no colour there, the result is
            // empty.
            break;
        }
        return {};
    }

    // Reads, before the parser runs, the tables the page-by-page conversion looks up beside it: the
    // character runs' pages and the bookmarks.
    void ReadTables() {
        // Only documents the parser reports as WORD8 get exact colours and bookmarks; others keep
        // neither table.
        if (!ps || wvQuerySupported(&ps->fib, nullptr) != WORD8)
            return;
        // A fast-saved document may change a run in its piece table, which the exact colours do not read:
        // there the 16 colours stay.
        if (!ps->fib.fComplex && ps->fib.lcbPlcfbteChpx > 0 &&
            wvGetBTE_PLCF(&chpxBte, &chpxFcs, &chpxCount, ps->fib.fcPlcfbteChpx, ps->fib.lcbPlcfbteChpx, ps->tablefd) !=
                0)
            chpxCount = 0;
        // Without both a bookmark position table and a name table the document has no bookmarks to
        // mark.
        if (ps->fib.lcbPlcfbkf <= 0 || ps->fib.lcbSttbfbkmk <= 0)
            return;
        BKF* bkf = nullptr;
        U32* starts = nullptr;
        U32 count = 0;
        if (wvGetBKF_PLCF(&bkf, &starts, &count, ps->fib.fcPlcfbkf, ps->fib.lcbPlcfbkf, ps->tablefd) != 0)
            count = 0;
        STTBF names;
        std::memset(&names, 0, sizeof names);
        wvGetSTTBF(&names, ps->fib.fcSttbfbkmk, ps->fib.lcbSttbfbkmk, ps->tablefd);
        // The i-th start position goes with the i-th name, as far as the shorter of the two lists
        // reaches.
        for (U32 i = 0; i < count && i < names.nostrings; ++i) {
            Bookmark b;
            b.cp = starts[i];
            // The table's flag selects 16-bit names; otherwise 8-bit names are taken one byte per
            // character.
            if (names.extendedflag == 0xFFFF && names.u16strings && names.u16strings[i]) {
                for (const U16* u = names.u16strings[i]; *u; ++u)
                    AppendUtf8(b.name, *u);
            } else if (names.s8strings && names.s8strings[i]) {
                for (const S8* c = names.s8strings[i]; *c; ++c)
                    AppendUtf8(b.name, static_cast<unsigned char>(*c));
            }
            // Nameless bookmarks are dropped, since no link can name them.
            if (!b.name.empty())
                bookmarks.push_back(std::move(b));
        }
        // Sorting keeps MarkBookmarks a single forward walk; a stable sort keeps the file's order
        // for bookmarks at one position.
        std::stable_sort(bookmarks.begin(), bookmarks.end(),
                         [](const Bookmark& a, const Bookmark& b) { return a.cp < b.cp; });
        wvReleaseSTTBF(&names);
        wvFree(bkf);
        wvFree(starts);
    }

    // Marks the bookmarks that begin at or before the character the parser stands on.
    void MarkBookmarks() {
        // Each bookmark at or before the current position is marked once; the run is flushed first
        // so the marker falls between the text before it and the text after it.
        while (nextBookmark < bookmarks.size() && bookmarks[nextBookmark].cp <= ps->currentcp) {
            FlushRun();
            paraHtml += "<span id=\"cv-bm-" + std::to_string(nextBookmark) + "\"></span>";
            paraBookmarks.push_back(nextBookmark++);
        }
    }

    // A link's address for the page: a bookmark's marker gets the bookmark's number, or nothing when the
    // document has no such bookmark; a site link's address goes to the document's list.
    std::string LinkAddress(const std::string& target) {
        // Each site link gets the next index in doc->siteLinks, so the same address linked twice
        // is listed twice.
        if (!target.empty() && target[0] == kWordSiteLink) {
            doc->siteLinks.push_back(target.substr(1));
            return WordLinkMark(kWordSiteLink, doc->siteLinks.size() - 1);
        }
        if (target.empty() || target[0] != kWordBookmarkLink)
            return target;
        const std::string_view name = std::string_view(target).substr(1);
        // The first bookmark with the name gives the index in the mark.
        for (std::size_t i = 0; i < bookmarks.size(); ++i) {
            if (bookmarks[i].name == name)
                return WordLinkMark(kWordBookmarkLink, i);
        }
        // An unknown bookmark gives an empty address, which FollowLink writes as no link at all.
        return {};
    }

    // The bookmark marks of every page become the address of the bookmark's page and its mark.
    void ResolveBookmarkLinks() {
        for (std::size_t page = 0; page < doc->pages.size(); ++page) {
            std::string& html = doc->pages[page].html;
            // A bookmark on the linking page gives "#cv-bm-3"; one on another page gives that
            // page's name before the mark; an index out of range or a bookmark with no page keeps
            // the bare mark.
            html = ResolveWordLinks(html, kWordBookmarkLink, [&](std::size_t index) {
                const int target = index < bookmarks.size() ? bookmarks[index].page : -1;
                const std::string mark = "#cv-bm-" + std::to_string(index);
                return target >= 0 && std::size_t(target) != page ? WordPageName(std::size_t(target)) + mark : mark;
            });
        }
    }

    // A run's exact colour is looked up at its first character, where the parser's position is known.
    void TakeRunColour() {
        if (!runColourPending)
            return;
        // The colour is read only at a run's first character; later characters of the run keep it.
        runColourPending = false;
        run.colour = ExactRunColour();
    }

    // The page being written; never empty, since the conversion adds the first page before
    // parsing.
    std::string& Page() { return doc->pages.back().html; }

    // Any kind of underline counts as underline; the font name comes from the font table by the
    // run's ASCII font code and is copied before libwv's string is freed.
    RunProps PropsOf(const CHP& chp) const {
        RunProps p;
        p.bold = chp.fBold;
        p.italic = chp.fItalic;
        p.underline = chp.kul != 0;
        p.strike = chp.fStrike;
        p.smallCaps = chp.fSmallCaps;
        p.hidden = chp.fVanish;
        p.ico = chp.ico;
        p.halfPoints = chp.hps;
        if (ps) {
            char* name = wvGetFontnameFromCode(&ps->fonts, chp.ftcAscii);
            if (name) {
                p.font = name;
                wvFree(name);
            }
        }
        return p;
    }

    void FlushRun() {
        // An empty run writes nothing, so formatting changes around no text leave no tags behind.
        if (runText.empty())
            return;
        // A property is written only when the run has it and the style's run does not; a run that
        // turns off a style's bold writes nothing for it.
        const RunProps& base = styleRun;
        std::string open, close;
        // Each tag opens after the ones before and closes before them, so bold and italic give
        // "<strong><em>text</em></strong>".
        auto wrap = [&](const char* tag) {
            open += std::string("<") + tag + ">";
            close = std::string("</") + tag + ">" + close;
        };
        // Bold is not marked in heading styles 1 to 9.
        const bool heading = sti >= 1 && sti <= 9;
        if (run.bold && !base.bold && !heading)
            wrap("strong");
        if (run.italic && !base.italic)
            wrap("em");
        if (run.underline && !base.underline)
            wrap("u");
        if (run.strike && !base.strike)
            wrap("s");
        std::string css;
        // An exact colour is always written; an indexed colour only when it is in 1 to 16 and
        // differs from the style's.
        if (!run.colour.empty())
            css += "color:" + run.colour + ";";
        else if (run.ico != base.ico && run.ico > 0 && run.ico <= 16)
            css += std::string("color:") + kIcoColours[run.ico] + ";";
        if (run.font != base.font && !run.font.empty())
            css += "font-family:'" + EscapeHtml(run.font) + "';";
        if (run.smallCaps && !base.smallCaps)
            css += "font-variant:small-caps;";
        if (!css.empty()) {
            open += "<span style=\"" + css + "\">";
            close = "</span>" + close;
        }
        // The link is brought in line before the run is written, so the <a> encloses the run's
        // formatting tags rather than sitting inside them.
        FollowLink();
        paraHtml += open + EscapeHtml(runText) + close;
        runText.clear();
    }

    // True while any open field is still in its code, so the result of a field nested inside
    // another field's code stays off the page too.
    bool InFieldCode() const {
        for (const Field& field : fields) {
            if (field.code)
                return true;
        }
        return false;
    }

    // Opens or closes a link in paraHtml to match the innermost hyperlink whose result is running.
    void FollowLink() {
        std::string href;
        // The innermost field with an address wins; fields still in their code and fields that are
        // not hyperlinks have none.
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            if (!it->href.empty()) {
                href = it->href;
                break;
            }
        }
        // An unchanged address keeps one <a> open across runs with different formatting.
        if (href == openHref)
            return;
        if (!openHref.empty())
            paraHtml += "</a>";
        if (!href.empty())
            paraHtml += "<a href=\"" + EscapeHtml(href) + "\">";
        openHref = href;
    }

    void CloseLink() {
        if (!openHref.empty())
            paraHtml += "</a>";
        openHref.clear();
    }

    // A field's begin, separator or end mark; false for any other character.
    bool FieldMark(unsigned mark) {
        switch (mark) {
        // A begin mark opens a field whose next characters are its instruction.
        case 0x13:
            fields.emplace_back();
            return true;
        case 0x14:
            if (!fields.empty() && fields.back().code) {
                // Text written before the field began leaves paraHtml before the field's link can
                // apply to it.
                FlushRun();
                Field& field = fields.back();
                field.code = false;
                // Fields other than hyperlinks get an empty address, so their results show as
                // plain text.
                field.href = LinkAddress(HyperlinkTarget(field.instruction));
                field.instruction.clear();
            }
            return true;
        case 0x15:
            // An end mark closes the innermost field, in code or in result; an end mark with no
            // open field is ignored.
            if (!fields.empty()) {
                // The result's last text is written while the field still gives its link.
                FlushRun();
                fields.pop_back();
            }
            return true;
        default:
            return false;
        }
    }

    void Text(char32_t c) {
        // The colour is taken even for field code, so a run's colour is read at its first
        // character whatever that character is.
        TakeRunColour();
        if (InFieldCode()) {
            // Only the innermost field's own code; a sane instruction is short.
            if (fields.back().code && fields.back().instruction.size() < 4096)
                AppendUtf8(fields.back().instruction, c);
            return;
        }
        // Hidden text is dropped unless the paragraph's profile style asks to show it.
        if (run.hidden && !(style && style->showHiddenText))
            return;
        // Bookmarks are marked only in front of visible characters, so one inside hidden text is
        // marked at the next visible character.
        MarkBookmarks();
        std::string utf8;
        AppendUtf8(utf8, c);
        runText += utf8;
        paraText += utf8;
    }

    void CloseLists(std::size_t depth) {
        // Closes the innermost list first until depth lists remain; depth 0 closes every list.
        while (lists.size() > depth) {
            Page() += lists.back() ? "</ol>\n" : "</ul>\n";
            lists.pop_back();
        }
    }

    void CloseTable() {
        if (cellOpen)
            Page() += "</td>";
        if (rowOpen)
            Page() += "</tr>\n";
        if (tableOpen)
            Page() += "</table>\n";
        // All three flags are cleared, so the next table paragraph opens a new table.
        tableOpen = rowOpen = cellOpen = false;
    }

    bool Numbered() const {
        // A missing list or an index outside the parser's overrides counts as a bullet list.
        if (!ps || ilfo <= 0 || std::uint32_t(ilfo) > ps->nolfo || !ps->lfo)
            return false;
        const U32 lsid = ps->lfo[ilfo - 1].lsid;
        for (U16 i = 0; i < ps->noofLST; ++i) {
            const LST& lst = ps->lst[i];
            if (lst.lstf.lsid != lsid || !lst.lvl)
                continue;
            // A simple list has one level; otherwise the level is capped at 8, the last of nine.
            const int level = lst.lstf.fSimpleList ? 0 : std::min(ilvl, 8);
            // Two number formats count as unnumbered; any other makes the list numbered.
            return lst.lvl[level].lvlf.nfc != 23 && lst.lvl[level].lvlf.nfc != 255;
        }
        return false;
    }

    void BeginParagraph(const PAP& pap) {
        inPara = true;
        paraHtml.clear();
        openHref.clear();
        paraText.clear();
        jc = pap.jc;
        inTable = pap.fInTable != 0;
        rowEnd = pap.fTtp != 0;
        ilfo = pap.ilfo;
        ilvl = pap.ilvl;
        sti = 0;
        styleName.clear();
        styleRun = RunProps();
        // The style is read only when its index lies inside the stylesheet; otherwise the
        // paragraph has sti 0, no name and default run formatting.
        if (ps && pap.istd < ps->stsh.Stshi.cstd && ps->stsh.std) {
            const STD& std = ps->stsh.std[pap.istd];
            sti = int(std.sti);
            styleName = std.xstzName ? std.xstzName : "";
            // For a style whose property groups number at least two, the second group's character
            // properties are the base run formatting.
            if (std.sgc == 1 && std.cupx >= 2 && std.grupe)
                styleRun = PropsOf(std.grupe[1].achp);
        }
        // Built-in identifiers 0 to 9 are used as they are and others are offset by 1000, so sti
        // 15 is looked up as 1015.
        const int wordId = sti <= 9 ? sti : 1000 + sti;
        style = profile->Find(wordId, styleName);
    }

    std::string ParagraphCss() const {
        std::string css;
        static const char* align[] = {"left", "center", "right", "justify"};
        // The profile's alignment, when in 0 to 3, overrides the paragraph's; left writes no CSS.
        int a = jc >= 0 && jc <= 3 ? jc : 0;
        if (style && style->alignment >= 0 && style->alignment <= 3)
            a = style->alignment;
        if (a != 0)
            css += std::string("text-align:") + align[a] + ";";
        if (!style)
            return css;
        // Every profile value below zero means not set and writes nothing; colours are converted
        // by ColourRef and sizes are written in px.
        if (style->fgColour >= 0)
            css += "color:" + ColourRef(style->fgColour) + ";";
        if (style->setBgColour >= 0)
            css += "background-color:" + ColourRef(style->setBgColour) + ";";
        if (!style->fontFace.empty())
            css += "font-family:" + EscapeHtml(style->fontFace) + ";";
        if (style->fontSize >= 0)
            css += "font-size:" + std::to_string(style->fontSize) + "px;";
        if (style->setBold >= 0)
            css += style->setBold ? "font-weight:bold;" : "font-weight:normal;";
        if (style->setItalic >= 0)
            css += style->setItalic ? "font-style:italic;" : "font-style:normal;";
        if (style->setUnderline >= 0)
            css += style->setUnderline ? "text-decoration:underline;" : "text-decoration:none;";
        if (style->setSmallCaps >= 0)
            css += style->setSmallCaps ? "font-variant:small-caps;" : "font-variant:normal;";
        if (style->spaceBefore >= 0)
            css += "margin-top:" + std::to_string(style->spaceBefore) + "px;";
        if (style->spaceAfter >= 0)
            css += "margin-bottom:" + std::to_string(style->spaceAfter) + "px;";
        if (style->leftIndent >= 0)
            css += "margin-left:" + std::to_string(style->leftIndent) + "px;";
        if (style->rightIndent >= 0)
            css += "margin-right:" + std::to_string(style->rightIndent) + "px;";
        if (style->firstIndent >= 0)
            css += "text-indent:" + std::to_string(style->firstIndent) + "px;";
        return css;
    }

    void EndParagraph() {
        EndParagraphHere();
        // The bookmarks begun in the paragraph are on the page it went to.
        for (std::size_t index : paraBookmarks)
            bookmarks[index].page = int(doc->pages.size()) - 1;
        paraBookmarks.clear();
    }

    void EndParagraphHere() {
        // Returns when no paragraph is open, so the closing call after the parse is harmless when
        // the last paragraph already ended.
        if (!inPara)
            return;
        FlushRun();
        // A link running on into the next paragraph opens again there.
        CloseLink();
        inPara = false;
        // A hidden style's paragraph is dropped after its runs were flushed into paraHtml, which
        // the next paragraph clears.
        if (style && style->hide)
            return;
        // The row's end mark closes its cell and row but leaves the table open for the next row.
        if (inTable && rowEnd) {
            // The row's end mark carries no text.
            if (cellOpen)
                Page() += "</td>";
            if (rowOpen)
                Page() += "</tr>\n";
            rowOpen = cellOpen = false;
            return;
        }
        // The first paragraph outside a table closes any open table.
        if (!inTable && tableOpen)
            CloseTable();

        const bool split = style && style->split;
        // A split style starts a new page titled with the paragraph's text, except while the only
        // page is still empty, so a document opening with such a paragraph does not leave a blank
        // first page.
        if (split && !inTable) {
            CloseLists(0);
            const bool empty = doc->pages.size() == 1 && doc->pages.back().html.empty();
            if (!empty)
                doc->pages.push_back(WordPage());
            doc->pages.back().title = paraText;
        }

        // Headings carry the outline numbering as a list; they stay headings.
        const bool heading = sti >= 1 && sti <= 9;
        // A list item is outside tables and headings, in a list, and not in a profile style that
        // hides numbering.
        const bool listItem = !inTable && !heading && ilfo > 0 && !(style && !style->showNumbering);
        if (!listItem)
            CloseLists(0);

        std::string tag = "p";
        std::string attrs;
        // Styles 1 to 6 become h1 to h6; 7 to 9 keep a p element with a cv-h class and an ARIA
        // heading level.
        if (sti >= 1 && sti <= 6)
            tag = "h" + std::to_string(sti);
        else if (sti >= 7 && sti <= 9)
            attrs = " class=\"cv-h" + std::to_string(sti) + "\" role=\"heading\" aria-level=\"" + std::to_string(sti) +
                    "\"";
        // A heading class takes the place of the style's class.
        if (attrs.empty() && !styleName.empty())
            attrs = " class=\"" + StyleClass(styleName) + "\"";
        const int tocLevel = style ? style->tocLevel : 0;
        // A table-of-contents entry needs a profile level and visible text; its anchor goes on
        // this paragraph's element.
        if (tocLevel > 0 && !paraText.empty()) {
            ++anchors;
            attrs += " id=\"cv-toc-" + std::to_string(anchors) + "\"";
            toc.push_back({tocLevel, paraText, doc->pages.size() - 1, anchors});
        }
        const std::string css = ParagraphCss();
        if (!css.empty())
            attrs += " style=\"" + css + "\"";

        // Table, row and cell are opened only when needed, so consecutive table paragraphs share
        // one cell until a cell mark closes it.
        if (inTable) {
            if (!tableOpen) {
                CloseLists(0);
                Page() += "<table class=\"cv-table\">\n";
                tableOpen = true;
            }
            if (!rowOpen) {
                Page() += "<tr>";
                rowOpen = true;
            }
            if (!cellOpen) {
                Page() += "<td>";
                cellOpen = true;
            }
        }
        // An empty paragraph writes no element, though in a table its cell has been opened above.
        if (paraHtml.empty() && !listItem) {
            if (inTable)
                return;
            return; // empty paragraphs only make space
        }
        if (listItem) {
            // The depth is the level plus one, capped at 9: ilvl 2 needs three open lists, deeper
            // ones are closed and missing ones opened with this paragraph's kind.
            const std::size_t depth = std::size_t(std::min(ilvl, 8)) + 1;
            const bool numbered = Numbered();
            CloseLists(depth);
            while (lists.size() < depth) {
                Page() += numbered ? "<ol>\n" : "<ul>\n";
                lists.push_back(numbered);
            }
            Page() += "<li" + attrs + ">" + paraHtml + "</li>\n";
            return;
        }
        // Paragraphs inside cells are not followed by a newline.
        Page() += "<" + tag + attrs + ">" + paraHtml + "</" + tag + ">" + (inTable ? "" : "\n");
    }

    void CellEnd() {
        // A cell mark ends the cell's last paragraph and the cell.
        if (rowEnd)
            return;
        EndParagraph();
        if (cellOpen) {
            Page() += "</td>";
            cellOpen = false;
        }
        // The parser still sends PARAEND for the same mark; suppressNextEnd makes OnElement
        // swallow it, and the empty open paragraph catches any text before it.
        inPara = true; // the paragraph's end follows and must not close anything further
        paraHtml.clear();
        openHref.clear();
        paraText.clear();
        suppressNextEnd = true;
    }
    bool suppressNextEnd = false;

    void Picture(const CHP& chp, bool drawn) {
        if (!ps)
            return;
        Blip blip;
        std::memset(&blip, 0, sizeof blip);
        bool got = false;
        wvStream* picfStream = nullptr;
        // A drawn picture (0x08) is found through the shape anchored at the current position; an
        // inline one through the picture header its run points to in the data stream.
        if (drawn) {
            if (ps->fspa && ps->nooffspa > 0) {
                FSPA* fspa = wvGetFSPAFromCP(ps->currentcp, ps->fspa, ps->fspapos, ps->nooffspa);
                if (fspa) {
                    wv0x08(&blip, S32(fspa->spid), ps);
                    got = blip.type != msoblipERROR && blip.type != msoblipUNKNOWN;
                }
            }
        } else if (chp.fSpec && ps->data) {
            PICF picf;
            std::memset(&picf, 0, sizeof picf);
            wvStream_goto(ps->data, chp.fcPic_fcObj_lTagObj);
            wvGetPICF(wvQuerySupported(&ps->fib, nullptr), &picf, ps->data);
            // The header's stream is remembered so it is closed on every way out below.
            picfStream = picf.rgb;
            if (picf.rgb && picf.lcb > picf.cbHeader) {
                // The call's result does not say whether a picture was found; its type does.
                wv0x01(&blip, picf.rgb, picf.lcb - picf.cbHeader);
                got = blip.type != msoblipERROR && blip.type != msoblipUNKNOWN;
            }
        }
        if (!got) {
            if (picfStream)
                wvStream_close(picfStream);
            return;
        }
        const char* ext = nullptr;
        wvStream* bits = nullptr;
        // Only PNG and JPEG pictures are kept; other types are released without output.
        switch (blip.type) {
        case msoblipPNG:
            ext = "png";
            bits = blip.blip.bitmap.m_pvBits;
            break;
        case msoblipJPEG:
            ext = "jpg";
            bits = blip.blip.bitmap.m_pvBits;
            break;
        default:
            break;
        }
        if (ext && bits) {
            std::string data;
            // The whole stream is read, and the buffer shrinks to the bytes actually read; nothing
            // is written if none were.
            const U32 size = wvStream_size(bits);
            wvStream_rewind(bits);
            data.resize(size);
            if (size > 0)
                data.resize(wvStream_read(data.data(), 1, size, bits));
            if (!data.empty()) {
                // Pictures are numbered from 1 in document order: picture1.png, picture2.jpg.
                const std::string name = "picture" + std::to_string(doc->pictures.size() + 1) + "." + ext;
                doc->pictures.push_back({name, std::move(data)});
                FlushRun();
                std::string attrs;
                if (profile->pictureBorder > 0)
                    attrs = " style=\"border:" + std::to_string(profile->pictureBorder) + "px solid\"";
                FlushRun();
                // The image goes inside the link open at that point, if any.
                FollowLink();
                paraHtml += "<img src=\"" + name + "\" alt=\"\"" + attrs + ">";
            }
        }
        wvReleaseBlip(&blip);
        if (picfStream)
            wvStream_close(picfStream);
    }
};

// The Converter that ConvertWordDocumentHere put in the parser's userData before the parse.
Converter* Of(wvParseStruct* ps) {
    return static_cast<Converter*>(ps->userData);
}

int OnChar(wvParseStruct* ps, U16 eachchar, U8 chartype, U16 /*lid*/) {
    Converter& c = *Of(ps);
    try {
        char32_t ch = eachchar;
        // Eight-bit text is Windows-1252; Unicode text in this range means the same characters.
        if (eachchar >= 0x80 && eachchar < 0xA0)
            ch = kCp1252[eachchar - 0x80];
        switch (eachchar) {
        // Nothing is written for the paragraph mark; the PARAEND that follows ends the paragraph.
        case 13: // paragraph end: the element handler follows
            return 0;
        case 7:
            c.CellEnd();
            return 0;
        case 11:
            // A line break becomes <br> only outside field code, after the run before it.
            if (!c.InFieldCode()) {
                c.FlushRun();
                c.paraHtml += "<br>";
            }
            return 0;
        // These codes, and 31 below, are dropped without output.
        case 12:
        case 14:
            return 0;
        case 9:
            ch = ' ';
            break;
        case 30:
            // A non-breaking hyphen, U+2011.
            ch = 0x2011;
            break;
        case 31:
            return 0;
        case 0x13:
        case 0x14:
        case 0x15:
            c.FieldMark(eachchar);
            return 0;
        default:
            break;
        }
        // Any other control character is dropped.
        if (ch < 32)
            return 0;
        if (chartype == 0 && eachchar < 0x80)
            ch = eachchar;
        // Characters beyond the basic plane arrive as surrogate pairs.
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            c.highSurrogate = char16_t(ch);
            return 0;
        }
        if (ch >= 0xDC00 && ch <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a low half with
            // no high half waiting passes on as it is.
            if (c.highSurrogate)
                ch = 0x10000 + ((char32_t(c.highSurrogate) - 0xD800) << 10) + (ch - 0xDC00);
            c.highSurrogate = 0;
        }
        c.Text(ch);
    } catch (const std::exception&) {
    }
    return 0;
}

int OnSpecialChar(wvParseStruct* ps, U16 eachchar, CHP* chp) {
    Converter& c = *Of(ps);
    try {
        // Field marks come as special characters.
        if (c.FieldMark(eachchar))
            return 0;
        // Pictures inside field code are skipped; 0x01 is an inline picture and 0x08 a drawn one.
        if (!c.InFieldCode() && chp && (eachchar == 0x01 || eachchar == 0x08))
            c.Picture(*chp, eachchar == 0x08);
    } catch (const std::exception&) {
    }
    return 0;
}

int OnElement(wvParseStruct* ps, wvTag tag, void* props, int /*dirty*/) {
    Converter& c = *Of(ps);
    try {
        switch (tag) {
        case PARABEGIN:
            // A new paragraph ends any swallowing left from a cell mark.
            c.suppressNextEnd = false;
            c.BeginParagraph(*static_cast<PAP*>(props));
            break;
        case PARAEND:
            // The PARAEND of a paragraph that CellEnd already ended closes nothing more and
            // discards the empty paragraph.
            if (c.suppressNextEnd) {
                c.suppressNextEnd = false;
                c.inPara = false;
                c.paraHtml.clear();
                c.openHref.clear();
                break;
            }
            c.EndParagraph();
            break;
        case CHARPROPBEGIN:
            // The old run is written with its own formatting before the new formatting replaces
            // it.
            c.FlushRun();
            c.run = c.PropsOf(*static_cast<CHP*>(props));
            // The exact colour waits for the run's first character, where the parser's position
            // points into the run.
            c.runColourPending = true;
            break;
        case CHARPROPEND:
            c.FlushRun();
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}

// wvInit runs once per process, even when conversions start on several threads.
std::once_flag wvOnce;

} // namespace

bool ConvertWordDocumentHere(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                             std::string& reason) {
    // Initialises libwv on the first call only.
    std::call_once(wvOnce, [] { wvInit(); });
    // Clears any earlier result and adds the first page, which Page() and EndParagraphHere rely
    // on.
    out = WordDocument();
    out.pages.emplace_back();
    // With FALSE the memory input does not free the bytes, which stay owned by the caller for the
    // whole parse.
    GsfInput* input =
        gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE);
    if (!input) {
        reason = "The document cannot be read";
        return false;
    }
    wvParseStruct ps;
    std::memset(&ps, 0, sizeof ps);
    // The parser takes the input over.
    const int rc = wvInitParser_gsf(&ps, input);
    if (rc != 0) {
        // Return code 4 is reported as a password; any other failure as not a Word document.
        reason = rc == 4 ? "The document is protected by a password" : "This is not a Word document";
        wvOLEFree(&ps);
        return false;
    }
    Converter c;
    c.ps = &ps;
    c.profile = &profile;
    c.doc = &out;
    // The handlers and userData are set before the parse; each handler finds the Converter through
    // userData.
    ps.userData = &c;
    wvSetCharHandler(&ps, OnChar);
    wvSetSpecialCharHandler(&ps, OnSpecialChar);
    wvSetElementHandler(&ps, OnElement);
    // The tables are read before wvText because ExactRunColour and MarkBookmarks look them up
    // during the parse.
    c.ReadTables();
    wvText(&ps);
    // Ends a last paragraph the parse left open, then closes open lists and any table.
    c.EndParagraph();
    c.CloseLists(0);
    c.CloseTable();
    // The parser's file state is freed here; the Converter's own libwv tables are freed by its
    // destructor when the function returns.
    wvOLEFree(&ps);

    // Bookmark links are resolved only now, when every marked bookmark's page is known.
    c.ResolveBookmarkLinks();

    // The table of contents heads the first page, linking to each entry's page.
    if (!c.toc.empty()) {
        std::string nav = "<nav class=\"cv-toc\"><ul>\n";
        for (const auto& entry : c.toc) {
            // Each entry links to its page's name and its anchor, such as the name of page 2
            // followed by "#cv-toc-4".
            const std::string page = WordPageName(entry.page);
            nav += "<li class=\"cv-toc-" + std::to_string(entry.level) + "\"><a href=\"" + page + "#cv-toc-" +
                   std::to_string(entry.anchor) + "\">" + EscapeHtml(entry.text) + "</a></li>\n";
        }
        nav += "</ul></nav>\n";
        // The table of contents goes before everything else on the first page, after bookmark
        // links were resolved.
        out.pages.front().html.insert(0, nav);
    }
    return true;
}

} // namespace Corvane::VaneScript

// The exported entry: any exception from the conversion becomes its message in reason and a false
// result.
extern "C" __attribute__((visibility("default"))) bool
corvane_media_convert_word(const std::string& bytes, const Corvane::VaneScript::ConversionProfile& profile,
                           Corvane::VaneScript::WordDocument& out, std::string& reason) {
    try {
        return Corvane::VaneScript::ConvertWordDocumentHere(bytes, profile, out, reason);
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}
