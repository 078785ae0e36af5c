#pragma once
// The text control on every tab of the editor window: a QScintilla editor with the program's fixed
// look, its colouring by syntax mode, bookmarks, the temporary error mark and caret positions in
// characters.
#include "editor/syntax.h"

#include <Qsci/qsciscintilla.h>

#include <string>

namespace Corvane {

class TVaneEdit : public QsciScintilla {
    Q_OBJECT
public:
    static constexpr int BookmarkMarker = 0;
    static constexpr int ErrorMarker = 1;

    // form: the editor window, owner of the control's dialogs and boxes.
    TVaneEdit(QWidget* owner, QWidget* form);

    QWidget* Form() const { return form_; }

    // Colouring by mode with the scheme, or none (scheme null or mode Plain).
    void SetSyntax(SyntaxMode mode, const SyntaxScheme* scheme);
    SyntaxMode Syntax() const { return mode_; }

    // The whole text as bytes (UTF-8), NUL bytes included, and back; setting empties the undo list.
    std::string Bytes() const;
    void SetBytes(const std::string& utf8);

    // Line and column counted from 0 in characters.
    TextPoint Caret() const;
    void SetCaret(TextPoint point);
    // Puts the caret's line in the middle of the view.
    void CenterCaretLine();

    bool IsBookmarked(int line) const;
    void ToggleBookmark(int line);
    void ClearBookmarks();
    std::vector<bool> Bookmarks() const;

    // Marks one line until the text or the caret changes.
    void MarkErrorLine(int line);
    bool HasErrorMark() const { return errorHandle_ >= 0; }

    // Removes QScintilla's own binding of a key, so the window's command has it.
    void ReleaseKey(int key);

private:
    void DropErrorMark();

    QWidget* form_;
    SyntaxMode mode_ = SyntaxMode::Plain;
    int errorHandle_ = -1;
    long markedAt_ = -1;
};

} // namespace Corvane
