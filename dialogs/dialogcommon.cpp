/*
 * Small helpers the property dialogs share. KeyFilter checks each typed character of a line edit
 * through a callback. InstallHelpKey binds F1 to a help handler. GetDialogHooks holds one shared
 * set of update-check hooks. CommitAndNotify ends a dialog driver by committing its transaction,
 * informing the janitor and warning about a failed save.
 */
#include "dialogs/dialogcommon.h"

#include "engine/janitor.h"
#include "support/ui/msgbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>

namespace Corvane {

// Parented to the edit, so the filter is deleted together with it.
KeyFilter::KeyFilter(QLineEdit* edit, Filter filter) : QObject(edit), filter_(std::move(filter)) {
    edit->installEventFilter(this);
}

// Each code point from 32 upward goes to the filter, and code points below 32 skip it. Once the
// filter zeroes one character, the whole key press is swallowed.
bool KeyFilter::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const QString text = key->text();
        // Shortcuts with Ctrl (copy, paste, select all) are no typed characters.
        if (text.isEmpty() || (key->modifiers() & Qt::ControlModifier))
            return QObject::eventFilter(watched, e);
        const QList<uint> codes = text.toUcs4();
        for (uint code : codes) {
            char32_t c = code;
            if (c < 32)
                continue;
            filter_(c);
            if (c == 0)
                return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

// The shortcut is owned by the dialog, and the handler runs in the dialog's context, so both go
// away with it.
void InstallHelpKey(QWidget* dialog, std::function<void()> help) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    QObject::connect(key, &QShortcut::activated, dialog, std::move(help));
}

// Accepts 8 and the digits 0 to 9. Anything else is set to 0, which KeyFilter takes as a refusal.
void OnlyAllowNumbers(char32_t& key) {
    if (key == 8 || (key >= U'0' && key <= U'9'))
        return;
    key = 0;
    QApplication::beep();
}

// A function-local static, created on first call and shared by all callers.
DialogHooks& GetDialogHooks() {
    static DialogHooks hooks;
    return hooks;
}

// The listeners hear the events before any warning is shown, and the events are returned even when
// the save failed.
SiteTransaction::Events CommitAndNotify(Janitor& janitor, SiteTransaction& transaction) {
    SiteTransaction::Events events = transaction.Commit();
    janitor.SiteChanged(events);
    if (events.saveFailed)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxProjectSaveFailed");
    return events;
}

QString QuoteProgramPath(const QString& path) {
    if (path.contains(QLatin1Char(' ')) || path.contains(QLatin1Char('\t')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return path;
}

} // namespace Corvane
