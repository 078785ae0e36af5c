#pragma once
// The preferences dialog and the browser entry dialog. Both edit a working copy of the preferences
// and hand it back only on OK; ShowPreferencesDialog then stores and applies it.
#include "support/preferences.h"

#include <QDialog>

#include <memory>
#include <string>

class QLineEdit;
class QListWidgetItem;

namespace Ui {
class TPreferencesForm;
class TAddBrowserForm;
} // namespace Ui

namespace Corvane {

class SiteManager;

class TPreferencesForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreferencesForm)
public:
    explicit TPreferencesForm(QWidget* owner);
    ~TPreferencesForm() override;

    void LoadPreferences(const Preferences& preferences, bool siteOpen);
    Preferences StorePreferences() const;
    void FillBrowserList(const std::string& name);

    void AddBrowserButtonClick();
    void EditBrowserButtonClick();
    void RemoveSelectedBrowsers();
    void OkButtonClick();
    void HelpButtonClick();
    // The page of the selected selector item, by the item's image index.
    int CurrentImageIndex() const;

private:
    void UpdateActiveTabSheet();
    void SelectItem(int item);
    void BrowserListSelectItem();
    void BrowseProgram(QLineEdit* edit);
    void UpdateLocationControls();
    void BrowseButtonClick();
    const BrowserInfo* SelectedBrowser() const;

    std::unique_ptr<Ui::TPreferencesForm> ui_;
    Preferences working_;
    bool siteOpen_ = false;
};

class TAddBrowserForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAddBrowserForm)
public:
    // entry is the browser to change (null when adding); list receives a new entry.
    TAddBrowserForm(QWidget* owner, BrowserInfo* entry, bool adding, BrowserInfoList& list);
    ~TAddBrowserForm() override;

    void ProjectProsOkClick();

private:
    void UpdateOk();
    void BrowseBrowserButtonClick();

    std::unique_ptr<Ui::TAddBrowserForm> ui_;
    BrowserInfo* entry_;
    bool adding_;
    BrowserInfoList& list_;
};

// The program part of a command line: after leading blanks and tabs, the text between a leading
// double quote and the next one (the whole text when that quote is missing), else up to the first
// blank or tab.
std::string SplitProgramPath(const std::string& commandLine);

// Runs the dialog over the current preferences; on OK stores them, starts or stops the background
// update check when that preference changed and gives the manager its sites folder. True after OK.
bool ShowPreferencesDialog(SiteManager& manager, bool siteOpen);

} // namespace Corvane
