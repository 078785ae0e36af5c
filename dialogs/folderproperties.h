#pragma once
// The folder dialog: edits an existing folder or photo album, or creates one below a parent with
// the new folder's index document. It works on a copy of the settings and changes the site only in
// its OK handler, through the transaction its driver gives it.
#include "site/settings.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFolderForm;
}

namespace Corvane {

class Folder;
class Janitor;
class SiteTransaction;

class TFolderForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFolderForm)
public:
    struct FolderEntry {
        const Folder* folder;
        int ordering; // pending, from an Adjust
    };

    TFolderForm(QWidget* owner, const FolderSettings& settings, SiteTransaction* transaction);
    ~TFolderForm() override;

    void SetFolder(const Folder* folder);
    void SetNewFolder(const Folder* parent, const FolderSettings& settings);

    [[nodiscard]] bool ApplyChanges();
    FolderSettings GetSettingsFromForm() const;
    std::string GetNameFromForm() const;
    // The edited folder: the existing one, or the created one once creation succeeded.
    const Folder* GetFolder() const { return folder_; }

    void FolderPropsOkClick();
    void OrderingAdjustClick();
    void ButtonHelpClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormShow();
    void FolderTitleChange();
    void FolderNameChange();
    void BrowseBrowserButtonClick();
    void PaintPhotoPreview();
    void FillSiblings();
    [[nodiscard]] bool ApplyIndexDocument();

    std::unique_ptr<Ui::TFolderForm> ui_;
    SiteTransaction* transaction_;
    const Folder* parent_ = nullptr;
    const Folder* folder_ = nullptr;
    FolderSettings settings_;
    std::string name_;
    bool nameFollowsTitle_ = false;
    bool shown_ = false;
    std::vector<FolderEntry> siblings_;
};

// Renames the folder through the transaction; a refusal is shown and gives false.
bool TryRenameFolder(SiteTransaction& transaction, const Folder* folder, const std::string& newName);

// The drivers the main window calls: each begins a transaction, shows the dialog, then commits and
// tells the keeper's listeners whichever button closed it.
void EditFolderProperties(Janitor& janitor, const Folder* folder);
// The new folder's id when the dialog ended with OK, else 0.
int CreateNewFolder(Janitor& janitor, const Folder* parent, bool album);

} // namespace Corvane
