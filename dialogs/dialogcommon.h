#pragma once
// Small pieces the property dialogs share: text conversion, key filters on edits, the hooks to the
// site jobs and the update check, and the commit that ends every dialog driver.
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "site/transaction.h"

class QLineEdit;
class QWidget;

namespace Corvane {

class Folder;
class Janitor;

inline QString Qs(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string U8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Drops the typed characters the filter refuses (it sets the key to 0); control keys always pass.
class KeyFilter final : public QObject {
public:
    using Filter = std::function<void(char32_t& key)>;
    KeyFilter(QLineEdit* edit, Filter filter);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Filter filter_;
};

// F1 in the dialog runs the help handler instead of any other help.
void InstallHelpKey(QWidget* dialog, std::function<void()> help);

// Digits only; anything else but control keys is dropped with a beep.
void OnlyAllowNumbers(char32_t& key);

// The update check the preferences start and stop. The program sets them at start-up; an empty hook
// does nothing. (The site jobs come from the entry-point table.)
struct DialogHooks {
    std::function<void()> startBackgroundUpdateCheck;
    std::function<void()> stopBackgroundUpdateCheck;
};
DialogHooks& GetDialogHooks();

// Commits the transaction and hands its events to the keeper's listeners; a failed save is reported.
SiteTransaction::Events CommitAndNotify(Janitor& janitor, SiteTransaction& transaction);

// The path, in double quotes when it holds a blank or a tab.
QString QuoteProgramPath(const QString& path);

} // namespace Corvane
