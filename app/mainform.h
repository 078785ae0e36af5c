#pragma once
// The main window: a thin shell over the folder tree, the file list and the preview pane, with the
// menus, tool bar and status bar, the open site's life cycle and the Janitor listener.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "app/copypastebuffer.h"
#include "app/fileiconlist.h"
#include "app/previewbrowser.h"
#include "engine/janitorcallback.h"
#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "site/transaction.h"
#include "site/tree.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace Ui {
class TMainForm;
}

namespace Corvane {

struct ActionStates;
class Janitor;
class PreviewBrowser;
class TFileList;
class TFolderTree;
class TStatePanel;

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    enum class Pane { Tree, List, Preview };
    // The scheduler's state as the status bar shows it.
    enum : int { StateWorking = 0, StateIdle = 1 };

    // browser: the preview's browser; null gives the web view.
    TMainForm(Janitor& janitor, std::unique_ptr<PreviewBrowser> browser = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;
    Q_DISABLE_COPY_MOVE(TMainForm)

    // --- life cycle and the open site ---
    void SetStartupArchive(const std::string& path);
    bool OpenSite(const std::string& name, bool showErrors);
    bool CloseSite();
    void UpdateTitle();
    void UpdateRecentMenu();
    void BuildBrowserMenus();
    void FileCloseActionExecute();
    // The first activation's start choice; runs once, from the first show.
    void FirstActivation();

    // --- listener, status bar and errors ---
    void FileStatusChanged(const File* file, PublishStatus::Type status);
    void SchedulerStatus(int state, const File* file);
    void AddError(const Solovane::VanescriptError& error);
    void ClearErrors();
    void ShowError();
    void RepaintStatusBar();
    void ApplySiteEvents(const Site* site, const SiteTransaction::Events& events);
    // Shows the boxes for a commit that could not be saved or lost the site's lock.
    void ReportCommitProblems(const SiteTransaction::Events& events);
    // Commits the transaction, hands the events to the Janitor and reports what went wrong.
    void CommitAndApply(SiteTransaction& transaction);
    const std::vector<Solovane::VanescriptError>& Errors() const { return errors; }
    // The text the state panel shows.
    QString StateText() const;
    int StateImage() const;

    // --- panes ---
    void FillProjectView();
    void FillFileList();
    const Folder* GetProjectViewCurrentFolder() const;
    bool GetSelection(FileObjList& files, FolderObjList& folders, Pane pane, bool includeRoot) const;
    void EnableSiteActions(bool open);
    void UpdateSelectionActions(Pane pane);
    void ShowExpertActions(bool expert);
    void UpdateCutMarks();
    void ProjectViewChange();
    void FileListSelectItem();
    void ProjectViewEdited(int folderId, const QString& text);
    void FileListEdited(int id, bool isFolder, const QString& text);
    void ListingsKeyUp(int key);

    // --- preview ---
    void PreviewFile(const File* file);
    void ShowInfoPage(const std::string& name);
    void NavigatePreview(const std::string& path, bool inHistory);
    void SetBrowserTarget(const QString& address, bool inHistory);
    void OnIdle();
    bool PreviewBrowserBeforeNavigate2(const QString& address);
    void PreviewBrowserDocumentComplete(const QString& address);
    void PreviewBrowserStatusTextChange(const QString& text);
    bool PreviewBrowserNewWindow2();
    void PreviewBrowserCommandStateChange(int command, bool enable);
    void FollowBrowser(const std::string& path);
    void PreviewInBrowser(int index);
    void PreviewBackActionExecute();
    void PreviewForwardActionExecute();
    void PreviewUpActionExecute();
    void PreviewHomeActionExecute();
    void PreviewRefreshSelectedExecute();
    void PreviewRefreshFolderActionExecute();
    void PreviewRefreshSiteActionExecute();
    void RefreshButtonClick();
    void ContextRefreshActionExecute();
    void PreviewBrowserActionExecute();
    void PreviewPopUpClick(int index);

    // --- commands ---
    // The action with this object name; throws when there is none.
    QAction* Action(const char* name) const;
    // Runs a command handler: the table's entry for the action's name, else the not-available box.
    void RunEntryCommand(const std::string& actionName);
    void RecentSiteClick(int position);
    void HelpAboutActionExecute();

    // --- read by commands, dialogs and tests ---
    Janitor& GetJanitor() const { return janitor; }
    TFolderTree* ProjectView() const { return projectView_; }
    TFileList* FileList() const { return fileList_; }
    PreviewBrowser& Browser() const { return *browser_; }
    TFileIconList& IconList() { return iconList; }
    CopyPasteBuffer& Buffer() { return copyPasteBuffer; }
    QMenu* RecentMenu() const { return recentMenu_; }
    QMenu* BrowserMenu() const { return browserMenu_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    Pane ActivePane() const { return activePane; }
    void SetActivePane(Pane pane) { activePane = pane; }
    int GetPreviewedFileId() const { return previewedFileId; }
    const QString& PendingPreviewUrl() const { return pendingPreviewUrl; }
    int SchedulerState() const { return schedulerState; }
    bool SiteShown() const;
    QLabel* StatusText() const { return statusText_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Files dropped from the desktop (sitecommands.cpp).
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class JCallbacks final : public JanitorCallbackInterface {
    public:
        explicit JCallbacks(TMainForm& form) : form_(form) {}
        void FileStatusChanged(const File* file, PublishStatus::Type status) override;
        void SchedulerStatus(SchedulerItemType state, const File* file) override;
        void FileMessage(const Solovane::VanescriptError& error) override;
        void ExplicitRepublish() override;
        void SiteChanged(const Site* site, const SiteTransaction::Events& events) override;

    private:
        TMainForm& form_;
    };

    void CreateActions();
    void CreateMenus();
    void ConnectCommands();
    QAction* AddAction(const char* name, const char* captionKey, const QKeySequence& shortcut = {});
    void SetActionCaption(const char* name, const char* key);
    // Sets the named elements' enabled and visible states and the two captions the answer gives.
    void ApplyActionStates(const ActionStates& states);
    void StoreGeometry();
    void RestoreGeometry();
    void InitBrowserMenuItem(QMenu* menu, int index);
    void RemoveFolderItems(long id);
    void RemoveFileItem(long id);
    void ApplyFileEvent(const SiteTransaction::FileEvent& event);
    void ApplyFolderEvent(const SiteTransaction::FolderEvent& event, bool expert);
    void ApplySiteRename(const Site* site);
    void SetRefreshMode(const char* actionName);
    Pane PaneOfWidget(const QWidget* widget) const;
    void PaneEntered(Pane pane);
    bool HandleKey(QObject* watched, QKeyEvent* key);
    bool ExpertMode() const;
    bool ListHasEditor() const;

    // Members the windows and commands share.
    Janitor& janitor;
    TFileIconList iconList;
    JCallbacks janitorListener;
    CopyPasteBuffer copyPasteBuffer;
    bool firstActivation = true;
    bool firstShow_ = true;
    QString pendingPreviewUrl;
    bool pendingPreviewInHistory = false;
    int previewedFileId = 0;
    int listedFolderId = 0;
    Pane activePane = Pane::Tree;
    std::string busyFileName;
    int schedulerState = 1;
    std::string startupArchive;
    std::vector<Solovane::VanescriptError> errors;

    std::unique_ptr<Ui::TMainForm> ui_;
    TFolderTree* projectView_ = nullptr;
    TFileList* fileList_ = nullptr;
    std::unique_ptr<PreviewBrowser> browser_;
    TStatePanel* statePanel_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* statusRight_ = nullptr;
    std::map<std::string, QAction*> actions_;
    QMenu* recentMenu_ = nullptr;
    QMenu* browserMenu_ = nullptr;
    QMenu* browserPopupMenu_ = nullptr;
    QMenu* refreshMenu_ = nullptr;
    QMenu* refreshPopup_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QMenu* projectAddMenu_ = nullptr;
    QMenu* contextAddMenu_ = nullptr;
    QAction* fileOpenPopup_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* previewBrowserButton_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    // Set while the preview follows a page: the list's selection then previews nothing.
    bool listSelectDetached_ = false;
};

// The program's windows, set while they exist.
extern TMainForm* MainForm;

} // namespace Corvane
