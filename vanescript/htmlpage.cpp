/*
 * Splits an HTML page into its title text and its body by scanning for tags without regard to
 * case, with no parse tree. FindTag and FindLastClosingTag find where tags start, and TagEnd steps
 * past the '>' of an opening tag while skipping quoted attribute values. SplitHtmlPage combines
 * them: the title is the trimmed text up to the next "</title", and the body runs from the end of
 * the first <body> tag to the last </body>, or otherwise from after </head> to the last </html>.
 */
#include "vanescript/htmlpage.h"

namespace Corvane::VaneScript {

namespace {

// ASCII only; every other byte, including those of UTF-8 sequences, passes through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// lowerWord must already be lower case, because only the text side is folded; returns false when
// the word would run past the end of s.
bool MatchAt(std::string_view s, std::size_t pos, std::string_view lowerWord) {
    if (pos + lowerWord.size() > s.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        if (Lower(s[pos + i]) != lowerWord[i])
            return false;
    }
    return true;
}

// The end of the text counts as the end of a tag name, so "<body" as the very last characters
// still matches.
bool EndsTagName(std::string_view s, std::size_t pos) {
    if (pos >= s.size())
        return true;
    const char c = s[pos];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Position of the first "<name" tag (not "<namex"), from `from`; npos when none.
std::size_t FindTag(std::string_view s, std::string_view lowerName, std::size_t from = 0) {
    for (std::size_t pos = s.find('<', from); pos != std::string_view::npos; pos = s.find('<', pos + 1)) {
        if (MatchAt(s, pos + 1, lowerName) && EndsTagName(s, pos + 1 + lowerName.size()))
            return pos;
    }
    return std::string_view::npos;
}

// Position of the last "</name" tag; npos when none.
std::size_t FindLastClosingTag(std::string_view s, std::string_view lowerName) {
    std::size_t pos = s.rfind("</");
    while (pos != std::string_view::npos) {
        if (MatchAt(s, pos + 2, lowerName) && EndsTagName(s, pos + 2 + lowerName.size()))
            return pos;
        // Stops at position 0 because pos - 1 would wrap around to the largest size_t.
        if (pos == 0)
            break;
        pos = s.rfind("</", pos - 1);
    }
    return std::string_view::npos;
}

// Past the ">" that ends the tag opened at `pos`, skipping quoted attribute values.
std::size_t TagEnd(std::string_view s, std::size_t pos) {
    char quote = 0;
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    // A tag that is never closed, or an open quote, ends at the end of the text, which leaves an
    // empty part after it.
    return s.size();
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n\f";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

} // namespace

HtmlParts SplitHtmlPage(std::string_view html) {
    HtmlParts parts;
    const std::size_t titleOpen = FindTag(html, "title");
    if (titleOpen != std::string_view::npos) {
        const std::size_t start = TagEnd(html, titleOpen);
        std::size_t end = start;
        // A title that is never closed runs to the end of the text.
        while (end < html.size() && !(html[end] == '<' && MatchAt(html, end + 1, "/title")))
            ++end;
        parts.title = std::string(Trim(html.substr(start, end - start)));
    }

    const std::size_t bodyOpen = FindTag(html, "body");
    std::size_t start = 0;
    std::size_t end = html.size();
    if (bodyOpen != std::string_view::npos) {
        start = TagEnd(html, bodyOpen);
        const std::size_t close = FindLastClosingTag(html, "body");
        // A </body> that lies before the body's start is ignored, so end never falls below start
        // and the substr length cannot wrap.
        if (close != std::string_view::npos && close >= start)
            end = close;
    } else {
        // Without a </head>, start stays 0 and the whole text up to the last </html> is used.
        const std::size_t headClose = FindLastClosingTag(html, "head");
        if (headClose != std::string_view::npos)
            start = TagEnd(html, headClose);
        const std::size_t htmlClose = FindLastClosingTag(html, "html");
        if (htmlClose != std::string_view::npos && htmlClose >= start)
            end = htmlClose;
    }
    parts.body = std::string(html.substr(start, end - start));
    return parts;
}

} // namespace Corvane::VaneScript
