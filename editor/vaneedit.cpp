/*
 * Sets up a QScintilla control with a fixed 9-point monospace look, a line-number margin and a
 * bookmark margin. On top of that it adds colouring by syntax mode, whole-buffer byte access,
 * caret positions counted in characters, bookmarks and one temporary error mark. SetSyntax builds
 * a SchemedLexer from the scheme and swaps it in for the previous lexer. Bookmarks and the error
 * mark use the marker numbers BookmarkMarker and ErrorMarker for their definitions, the margin
 * mask and the queries. The error mark is tracked by its marker handle and the caret position when
 * it was set. The edit and caret signals connected in the constructor remove it.
 */
#include "editor/vaneedit.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace Corvane {

namespace {

// A lexer whose keyword lists may come from the scheme file.
template <class Base> class SchemedLexer : public Base {
public:
    // Copies the scheme's keyword lists, then lays the scheme's styles over a 9-point fixed font;
    // an empty foreground or background string leaves the lexer's own colour for that style.
    SchemedLexer(QObject* parent, const SyntaxScheme& scheme) : Base(parent), keywords_(scheme.keywords) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(9);
        this->setDefaultFont(font);
        // Style -1 gives the base font to every style, so styles the scheme leaves out still use
        // the fixed font.
        this->setFont(font, -1);
        for (const SchemeStyle& s : scheme.styles) {
            if (!s.foreground.isEmpty())
                this->setColor(QColor(s.foreground), s.style);
            if (!s.background.isEmpty())
                this->setPaper(QColor(s.background), s.style);
            // Only bold or italic styles get their own font copy; all others keep the base font
            // set above.
            if (s.bold || s.italic) {
                QFont styled = font;
                styled.setBold(s.bold);
                styled.setItalic(s.italic);
                this->setFont(styled, s.style);
            }
        }
    }
    // A keyword set the scheme supplies replaces the base lexer's list; any other set number falls
    // back to Base::keywords. The pointer returned points into keywords_ and stays valid while
    // this lexer lives.
    const char* keywords(int set) const override {
        const auto it = keywords_.find(set);
        return it != keywords_.end() ? it->second.c_str() : Base::keywords(set);
    }

private:
    // Keyword strings by set number, taken from the scheme.
    std::map<int, std::string> keywords_;
};

// A 12×12 transparent pixmap with a blue rounded square inset by one pixel, defined below as the
// bookmark marker image.
QPixmap BookmarkGlyph() {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 90, 200));
    painter.setPen(QColor(20, 50, 140));
    painter.drawRoundedRect(1, 1, 10, 10, 2, 2);
    return pixmap;
}

} // namespace

TVaneEdit::TVaneEdit(QWidget* owner, QWidget* form) : QsciScintilla(owner), form_(form) {
    setUtf8(true);
    // Line breaks typed into the control are CR LF.
    setEolMode(EolWindows);
    setWrapMode(WrapNone);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    setFont(font);
    setMarginsFont(font);

    // Line numbers right-aligned in a 40-pixel gutter, the bookmark glyphs beside them.
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, 40);
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 14);
    // Mask 1 << 0 lets only bookmark markers draw in the symbol margin; the error marker colours
    // the line background instead.
    setMarginMarkerMask(1, 1 << BookmarkMarker);
    setMarginSensitivity(1, false);
    setMarginsBackgroundColor(QColor(243, 248, 253));
    setMarginsForegroundColor(QColor(112, 112, 191));
    setFoldMarginColors(QColor(243, 248, 253), QColor(243, 248, 253));
    markerDefine(BookmarkGlyph(), BookmarkMarker);
    // Background markers tint the whole line rather than drawing a glyph.
    markerDefine(Background, ErrorMarker);
    setMarkerBackgroundColor(QColor(230, 230, 240), ErrorMarker);
    setMarkerForegroundColor(QColor(0, 0, 0), ErrorMarker);

    setEdgeMode(EdgeLine);
    setEdgeColumn(80);
    setEdgeColor(QColor(215, 215, 215));

    setTabWidth(2);
    setIndentationWidth(2);
    setAutoIndent(true);
    setBackspaceUnindents(true);
    setWhitespaceVisibility(WsInvisible);
    setEolVisibility(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    // The horizontal scroll range follows the longest line shown, not a fixed width.
    SendScintilla(SCI_SETSCROLLWIDTH, 1L);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1L);

    // Any edit removes the error mark.
    connect(this, &QsciScintilla::textChanged, this, &TVaneEdit::DropErrorMark);
    // The caret notice may come only at the next paint; a mark set at the caret stays until it moves.
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
        // markedAt_ is the byte position recorded by MarkErrorLine. A notice arriving for that
        // same position does not count as a caret move.
        if (SendScintilla(SCI_GETCURRENTPOS) != markedAt_)
            DropErrorMark();
    });
}

// VaneScript is coloured with the HTML lexer. The old lexer is deleted only after setLexer has
// replaced it, so the control never points at a freed lexer. Deleting a null old lexer does
// nothing.
void TVaneEdit::SetSyntax(SyntaxMode mode, const SyntaxScheme* scheme) {
    mode_ = mode;
    QsciLexer* old = lexer();
    QsciLexer* next = nullptr;
    if (scheme) {
        switch (mode) {
        case SyntaxMode::Html:
        case SyntaxMode::VaneScript:
            next = new SchemedLexer<QsciLexerHTML>(this, *scheme);
            break;
        case SyntaxMode::Css:
            next = new SchemedLexer<QsciLexerCSS>(this, *scheme);
            break;
        case SyntaxMode::Plain:
            break;
        }
    }
    setLexer(next);
    // With no lexer, the base font is set again, because the lexer's fonts no longer apply.
    if (!next) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(9);
        setFont(font);
    }
    // The margins keep their look whatever the lexer did to them.
    setMarginsBackgroundColor(QColor(243, 248, 253));
    setMarginsForegroundColor(QColor(112, 112, 191));
    delete old;
}

std::string TVaneEdit::Bytes() const {
    // SCI_GETLENGTH counts bytes. Together with the raw buffer pointer, this keeps NUL bytes and
    // invalid UTF-8 unchanged. An empty buffer gives an empty string.
    const auto length = std::size_t(SendScintilla(SCI_GETLENGTH));
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return length && data ? std::string(data, length) : std::string();
}

void TVaneEdit::SetBytes(const std::string& utf8) {
    SendScintilla(SCI_CLEARALL);
    // APPENDTEXT takes an explicit length, so embedded NUL bytes are loaded too.
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.data());
    // The loaded text cannot be undone, and the save point marks the buffer as unmodified.
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0L);
}

TextPoint TVaneEdit::Caret() const {
    // The position is a byte offset. The column counts characters from the line start, so after
    // "é1" the byte offset is 3 but the column is 2.
    const long position = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long column = SendScintilla(SCI_COUNTCHARACTERS, static_cast<unsigned long>(start), position);
    return TextPoint{int(line), int(column)};
}

void TVaneEdit::SetCaret(TextPoint point) {
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    const long line = std::clamp<long>(point.line, 0, std::max<long>(lines - 1, 0));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    long position =
        SendScintilla(SCI_POSITIONRELATIVE, static_cast<unsigned long>(start), long(std::max(point.column, 0)));
    if (position == 0 && point.column > 0)
        position = end; // past the end of the text
    // Keeps the caret on the chosen line. Column 7 on "abc" starting at 10 would land in the next
    // line and is clamped to end 13.
    position = std::min(std::max(position, start), end);
    SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(position));
}

void TVaneEdit::CenterCaretLine() {
    const int line = Caret().line;
    const long visible = SendScintilla(SCI_LINESONSCREEN);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max<long>(line - visible / 2, 0)));
}

bool TVaneEdit::IsBookmarked(int line) const {
    return (markersAtLine(line) & (1u << BookmarkMarker)) != 0;
}

void TVaneEdit::ToggleBookmark(int line) {
    if (IsBookmarked(line))
        markerDelete(line, BookmarkMarker);
    else
        markerAdd(line, BookmarkMarker);
}

void TVaneEdit::ClearBookmarks() {
    markerDeleteAll(BookmarkMarker);
}

std::vector<bool> TVaneEdit::Bookmarks() const {
    // One entry per line, indexed by line number.
    std::vector<bool> marks(std::size_t(std::max(lines(), 0)));
    for (int line = 0; line < int(marks.size()); ++line)
        marks[std::size_t(line)] = IsBookmarked(line);
    return marks;
}

void TVaneEdit::MarkErrorLine(int line) {
    // Only one error mark exists at a time.
    DropErrorMark();
    errorHandle_ = markerAdd(line, ErrorMarker);
    // The caret position is recorded so that a late caret notice for this same position does not
    // drop the mark.
    markedAt_ = SendScintilla(SCI_GETCURRENTPOS);
}

void TVaneEdit::DropErrorMark() {
    // A handle of -1 means no mark, so a second call does nothing.
    if (errorHandle_ >= 0) {
        markerDeleteHandle(errorHandle_);
        errorHandle_ = -1;
    }
}

void TVaneEdit::ReleaseKey(int key) {
    // Clears both the primary and the alternate binding of every standard command that uses the
    // key; 0 means no key.
    for (QsciCommand* command : standardCommands()->commands()) {
        if (command->key() == key)
            command->setKey(0);
        if (command->alternateKey() == key)
            command->setAlternateKey(0);
    }
}

} // namespace Corvane
