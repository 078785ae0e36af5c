#pragma once
// The document dialog: shows and changes one file's settings, or creates a new file in a folder.
// It changes the site only in its OK handler, through the transaction its driver gives it; a
// turned picture is written over the file by the dialog itself.
#include "site/settings.h"
#include "support/ui/pixmillgraphic.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QButtonGroup;

namespace Ui {
class TDocumentForm;
}

namespace Corvane {

class File;
class Folder;
class Janitor;
class SiteTransaction;

class TDocumentForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDocumentForm)
public:
    struct FileEntry {
        const File* file;
        int ordering;
    };

    TDocumentForm(QWidget* owner, const FileSettings& settings, SiteTransaction* transaction);
    ~TDocumentForm() override;

    void SetFile(const File* file);
    void SetNewFile(const Folder* folder, int type, int subtype);

    [[nodiscard]] bool ApplyChanges();
    FileSettings GetSettingsFromForm() const;
    std::string GetNameFromForm() const;
    const File* GetFile() const { return file_; }
    int GetRotation() const { return rotation_; }

    void FilePropsOkClick();
    void OrderingAdjustClick();
    void RotateLeftButtonClick();
    void RotateRightButtonClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillControls();
    void ShowTabsForKind();
    void UpdateIndexChoice();
    void FileTitleChange();
    void FileNameChange();
    void SitemapTypeClick();
    void ImageSheetShow();
    void PaintImage();
    bool IsWord() const { return settings_.type == FileType::WordDocument; }
    bool WriteRotatedPicture();

    std::unique_ptr<Ui::TDocumentForm> ui_;
    QButtonGroup* sitemapType_;
    SiteTransaction* transaction_;
    std::vector<FileEntry> siblings_;
    const Folder* folder_ = nullptr;
    const File* file_ = nullptr;
    FileSettings settings_;
    std::string name_;
    bool autoName_ = false;
    bool imageLoaded_ = false;
    int rotation_ = 0;
    TPixmillGraphic graphic_;
};

// Renames the file with the questions about index files and extensions; true when it now has the
// new name. Shows its own questions and messages.
bool TryRenameFile(SiteTransaction& transaction, const File* file, const std::string& newName);

// The drivers the main window calls; each commits and tells the keeper's listeners whichever
// button closed the dialog.
void CreateNewFile(Janitor& janitor, const Folder* folder, int type, int subtype);
void EditFileProperties(Janitor& janitor, const File* file);

} // namespace Corvane
