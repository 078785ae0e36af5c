#pragma once
// The find, replace and go-to-line dialogs of the editor window; their captions are looked up under
// "Lang_EditorDialog" followed by the caption.
#include <QString>

#include <optional>

class QWidget;

namespace Corvane {

struct FindRequest {
    QString text;
    QString replacement;
    bool forward = true;
    bool caseSensitive = false;
    bool wholeWords = false;
    bool regularExpression = false;
    bool replaceAll = false;
};

// Shows the find (or, with replace, the replace) dialog filled from the request; nothing on Cancel.
std::optional<FindRequest> AskFind(QWidget* owner, const FindRequest& initial, bool replace);
// The line (from 1) the user chose, between 1 and count.
std::optional<int> AskGotoLine(QWidget* owner, int current, int count);

} // namespace Corvane
