/*
 * Window-free text helpers of the editor: picking a colouring mode from a file extension, reading
 * colour scheme files into styles and keyword sets, a path containment test, expansion of engine
 * script prefixes, a UTF-8 safe cut, bracket matching and bookmark stepping. Scheme parsing throws
 * std::runtime_error at the first line it does not understand, so the caller gets either a whole
 * scheme or none. The bracket and bookmark functions take plain lines and flags and return
 * positions, and moving the caret is left to the caller.
 */
#include "editor/syntax.h"

#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "support/language.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Corvane {

SyntaxMode SyntaxModeForPath(const std::string& path) {
    // Only the file name's extension is used, so a dot in a folder name cannot change the mode; a
    // name without a listed extension falls through to Plain.
    const std::string extension = Kestrix::GetExtensionFromPath(Kestrix::GetNameFromPath(path));
    for (const char* e : {".shtml", ".html", ".htm", ".xml"})
        if (StrCaseCompare(extension, e) == 0)
            return SyntaxMode::Html;
    for (const char* e : {".cvscr", ".cvlib", ".tpl"})
        if (StrCaseCompare(extension, e) == 0)
            return SyntaxMode::VaneScript;
    if (StrCaseCompare(extension, ".css") == 0)
        return SyntaxMode::Css;
    return SyntaxMode::Plain;
}

SyntaxScheme ParseSyntaxScheme(const std::string& text, const std::string& name) {
    SyntaxScheme scheme;
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QStringList lines = QString::fromUtf8(text.data(), qsizetype(text.size())).split(QLatin1Char('\n'));
    // Every line is counted, blank and comment lines included, so the number in an error message
    // is the file's own line number.
    int number = 0;
    for (QString line : lines) {
        ++number;
        // Trimming also drops a CR left by CR LF line ends, since the split is on LF alone.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const auto fail = [&] {
            throw std::runtime_error("Scheme file " + name + ", line " + std::to_string(number) + " not understood");
        };
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            fail();
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A key needs a dot followed by a non-negative integer: "style.12" gives kind "style" and
        // index 12, while "style" alone gives index -1 with ok false and fails.
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        bool ok = false;
        const int index = dot < 0 ? -1 : key.mid(dot + 1).toInt(&ok);
        if (!ok || index < 0)
            fail();
        const QString kind = key.left(dot);
        if (kind == QLatin1String("keywords")) {
            // Keyword sets are 1 to 9; repeating a set replaces its earlier word list.
            if (index < 1 || index > 9)
                fail();
            scheme.keywords[index] = value.toStdString();
        } else if (kind == QLatin1String("style")) {
            // Style numbers run from 0 to 255; a repeated number is appended as a further entry,
            // not merged.
            if (index > 255)
                fail();
            SchemeStyle style;
            style.style = index;
            const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& word : words) {
                // The first colour is the foreground and the second the background, in any order
                // with the flags: "bold #FF0000 #000000" gives that foreground and background with
                // bold set; a third colour fails.
                if (colour.match(word).hasMatch()) {
                    if (style.foreground.isEmpty())
                        style.foreground = word;
                    else if (style.background.isEmpty())
                        style.background = word;
                    else
                        fail();
                } else if (word == QLatin1String("bold")) {
                    style.bold = true;
                } else if (word == QLatin1String("italic")) {
                    style.italic = true;
                } else {
                    fail();
                }
            }
            scheme.styles.push_back(style);
        } else {
            fail();
        }
    }
    return scheme;
}

SyntaxScheme LoadSyntaxScheme(const std::string& path) {
    std::string text;
    if (!Kestrix::ReadFileToString(path, text))
        throw std::runtime_error("Scheme file " + path + " cannot be read");
    // The path serves as the name, so parse errors name the file too.
    return ParseSyntaxScheme(text, path);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    // Only absolute paths are compared; both sides go through the same collapsing first.
    if (path.empty() || folder.empty() || path[0] != '/' || folder[0] != '/')
        return false;
    std::string base = Kestrix::CollapsePathString(folder);
    const std::string target = Kestrix::CollapsePathString(path);
    // The trailing separator stops sibling prefixes from matching: folder "/site" becomes
    // "/site/", so "/siteold/a.html" is outside it. The strict length check excludes a target
    // equal to the base.
    if (base.empty() || base.back() != '/')
        base += '/';
    return target.size() > base.size() && target.compare(0, base.size(), base) == 0;
}

std::string ResolveLibraryPath(const std::string& siteFolder, const std::string& scriptPath) {
    static const std::string site = "currentsite::";
    static const std::string siteBase = "currentsitebase::";
    // "currentsite::a/b.cvlib" becomes siteFolder/content/a/b.cvlib. The two prefixes already
    // differ at their twelfth character, so the order of the tests does not matter.
    if (scriptPath.compare(0, site.size(), site) == 0)
        return Kestrix::MergePath(Kestrix::MergePath(siteFolder, "content"), scriptPath.substr(site.size()));
    if (scriptPath.compare(0, siteBase.size(), siteBase) == 0)
        return Kestrix::MergePath(siteFolder, scriptPath.substr(siteBase.size()));
    return scriptPath;
}

std::string CutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    // Here end equals limit, which is below size, so text[end] is a valid index. For "aé" (bytes
    // a, C3, A9) with limit 2, byte A9 is a continuation byte, so end moves back to 1 and the
    // result is "a".
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the character the limit cuts.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

QString MatchingBracket(const QString& character, int& direction) {
    static const char* const pairs[][2] = {{"{", "}"}, {"[", "]"}, {"(", ")"}, {"<", ">"}};
    for (const auto& pair : pairs) {
        if (character == QLatin1String(pair[0])) {
            direction = 1;
            return QLatin1String(pair[1]);
        }
        if (character == QLatin1String(pair[1])) {
            direction = -1;
            return QLatin1String(pair[0]);
        }
    }
    direction = 0;
    return {};
}

std::optional<TextPoint> FindMatchingBracket(const QStringList& lines, TextPoint caret, const QString& selection) {
    if (caret.line < 0 || caret.line >= lines.size())
        return std::nullopt;
    const QString& text = lines[caret.line];
    const int x = caret.column;
    QString bracket;
    // The bracket is the selection's first character, else the one under the caret; only when that
    // is no bracket is the character to the caret's left tried.
    if (!selection.isEmpty())
        bracket = selection.left(1);
    else if (x >= 0 && x < text.size())
        bracket = text.mid(x, 1);
    int direction = 0;
    QString partner = MatchingBracket(bracket, direction);
    bool leftOfCaret = false;
    if (direction == 0 && x > 0 && x <= text.size()) {
        bracket = text.mid(x - 1, 1);
        partner = MatchingBracket(bracket, direction);
        leftOfCaret = true;
    }
    if (direction == 0)
        return std::nullopt;
    // The scan starts one step beyond the bracket, in its direction. For "f(a)" with the caret on
    // "(" at column 1 it starts at 2, and the ")" at 3 brings depth to 0, giving {0, 3}. With the
    // caret at 4 just after ")", the scan starts backward at 2.
    int column = leftOfCaret ? (direction > 0 ? x : x - 2) : (direction > 0 ? x + 1 : x - 1);
    int line = caret.line;
    int depth = 1;
    const QChar open = bracket.at(0);
    const QChar close = partner.at(0);
    while (line >= 0 && line < lines.size()) {
        const QString& current = lines[line];
        while (column >= 0 && column < current.size()) {
            const QChar c = current.at(column);
            // Only the same kind of bracket counts, so a nested pair raises and lowers depth while
            // other kinds are skipped.
            if (c == close) {
                if (--depth == 0)
                    return TextPoint{line, column};
            } else if (c == open) {
                ++depth;
            }
            column += direction;
        }
        line += direction;
        if (line < 0 || line >= lines.size())
            break;
        // An empty line gives a start column outside its bounds, so the inner loop is skipped and
        // the scan moves on to the next line.
        column = direction > 0 ? 0 : int(lines[line].size()) - 1;
    }
    return std::nullopt;
}

std::optional<int> NextBookmark(const std::vector<bool>& marked, int caretLine, bool forward) {
    const int n = int(marked.size());
    if (n < 1 || caretLine < 0 || caretLine >= n)
        return std::nullopt;
    // Steps run from 1 to n-1, so the caret's own line is never returned, and a single-line text
    // gives nothing.
    for (int step = 1; step < n; ++step) {
        // Adding n before the second modulo keeps backward steps in range: with n 10 and caret 0,
        // one step back gives (-1 % 10 + 10) % 10 = 9.
        const int line = ((caretLine + (forward ? step : -step)) % n + n) % n;
        if (marked[std::size_t(line)])
            return line;
    }
    return std::nullopt;
}

} // namespace Corvane
