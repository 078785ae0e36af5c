#pragma once
// What the editor knows about a file's text apart from any window: the colouring mode by name, the
// colour schemes, the "inside the site" test, engine script paths, the row-text cut, brackets and
// bookmarks.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

enum class SyntaxMode : int { Plain = 0, Html = 1, VaneScript = 2, Css = 3 };

// By the extension of the path's file name, ASCII letters in any case.
SyntaxMode SyntaxModeForPath(const std::string& path);

// One style of a colour scheme: the lexer's style number with its colours.
struct SchemeStyle {
    int style = 0;
    QString foreground; // "#rrggbb" or empty
    QString background;
    bool bold = false;
    bool italic = false;
};

// A scheme file: lines "style.<n>=#fg [#bg] [bold] [italic]" and "keywords.<set>=words...";
// ";" starts a comment line.
struct SyntaxScheme {
    std::vector<SchemeStyle> styles;
    std::map<int, std::string> keywords;
};

// Throws std::runtime_error naming the file and the line when the file cannot be read or a line
// is not understood.
SyntaxScheme LoadSyntaxScheme(const std::string& path);
SyntaxScheme ParseSyntaxScheme(const std::string& text, const std::string& name);

// True when path names something below folder once "." and ".." and doubled separators are
// resolved the same way on both sides; the folder itself does not count.
bool IsInsideFolder(const std::string& path, const std::string& folder);

// The disk path of an engine script path: "currentsite::" below the site's content folder,
// "currentsitebase::" below the site folder, anything else as it stands.
std::string ResolveLibraryPath(const std::string& siteFolder, const std::string& scriptPath);

// At most limit bytes of a UTF-8 text, never ending inside a character.
std::string CutUtf8(const std::string& text, std::size_t limit);

// The partner of a bracket of the pairs {} [] () <>: direction +1 for an opening, -1 for a closing
// bracket; an empty text and 0 for anything else.
QString MatchingBracket(const QString& character, int& direction);

struct TextPoint {
    int line = 0;
    int column = 0;
    bool operator==(const TextPoint&) const = default;
};

// Where the caret goes for the match-bracket command, given the lines, the caret and the selected
// text; nothing when there is no bracket at the caret or it has no partner.
std::optional<TextPoint> FindMatchingBracket(const QStringList& lines, TextPoint caret, const QString& selection);

// The next (or previous) marked line after the caret's line, wrapping around, never the caret's
// own line.
std::optional<int> NextBookmark(const std::vector<bool>& marked, int caretLine, bool forward);

} // namespace Corvane
