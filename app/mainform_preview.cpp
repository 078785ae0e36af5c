// The preview pane: deferred navigation, the navigation filter, following the shown page in tree and
// list, back/forward/up/home, the refresh commands and external browsers.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/previewaddress.h"
#include "app/previewbrowser.h"
#include "engine/fileurl.h"
#include "engine/janitor.h"
#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"

namespace Corvane {

namespace {

// Schemes whose addresses may be handed to the user's browser.
bool IsWebAddress(const QString& address) {
    // The scheme is compared in lower case. A relative address has an empty scheme and does not
    // count.
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace

// Navigation is deferred to OnIdle via the idle timer. A later call before the timer fires
// replaces the target, so only the last one is visited.
void TMainForm::SetBrowserTarget(const QString& address, bool inHistory) {
    pendingPreviewUrl = address;
    pendingPreviewInHistory = inHistory;
    Kestrix::ErrStream() << "Browser target: " << address.toStdString();
    idleTimer_->start();
}

void TMainForm::OnIdle() {
    // Without a pending target, a timer tick does nothing.
    if (pendingPreviewUrl.isEmpty())
        return;
    Kestrix::ErrStream() << "Now browsing to: " << pendingPreviewUrl.toStdString();
    const QString address = pendingPreviewUrl;
    // The target is cleared before navigating. NoCache is always passed, and NoHistory is added
    // for targets kept out of the history.
    pendingPreviewUrl.clear();
    browser_->Navigate(address, pendingPreviewInHistory ? PreviewBrowser::NoCache
                                                        : PreviewBrowser::NoCache | PreviewBrowser::NoHistory);
}

void TMainForm::NavigatePreview(const std::string& path, bool inHistory) {
    Kestrix::ErrStream() << "Navigate to " << path;
    // FileUrl turns the local path into the URL the browser loads.
    SetBrowserTarget(QString::fromStdString(FileUrl(path)), inHistory);
}

void TMainForm::ShowInfoPage(const std::string& name) {
    // Built-in pages live at <install root>/html/<name>.html; for example, "404" maps to
    // html/404.html.
    const std::string path = Kestrix::MergePath(Kestrix::MergePath(janitor.GetInstallRoot(), "html"), name + ".html");
    NavigatePreview(path, true);
}

void TMainForm::PreviewFile(const File* file) {
    // A null or non-previewable file, or one without a preview path, shows NOTAVAILABLE instead.
    if (file && file->IsPreviewable()) {
        const std::string path = janitor.GetPreviewPath(file);
        if (!path.empty()) {
            NavigatePreview(path, true);
            return;
        }
    }
    ShowInfoPage("NOTAVAILABLE");
}

// Filters every navigation of the preview. Built-in pages and existing files inside the preview
// folder return false and load as asked; every other handled case returns true. With no site open,
// false is returned as well.
bool TMainForm::PreviewBrowserBeforeNavigate2(const QString& address) {
    const std::string url = address.toStdString();
    if (!janitor.IsSiteOpen()) {
        Kestrix::ErrStream() << "No site open";
        return false;
    }
    // The built-in pages, compared by their decoded local path.
    const std::string pages = Kestrix::MergePath(janitor.GetInstallRoot(), "html");
    if (AddressIsBelow(pages, url))
        return false;
    const std::string path = UrlToSitePath(janitor.GetPreviewFolder(), url);
    // An empty path means the address lies outside the preview folder. Web addresses may then open
    // in the user's browser after confirmation, and others are only logged.
    if (path.empty()) {
        if (IsWebAddress(address)) {
            if (Kestrix::MsgBoxConfirm(this, "Lang_BoxBrowseOutsideSite", url))
                OpenUrl(url);
        } else {
            Kestrix::ErrStream() << "Not browsing outside the site: " << url;
        }
        return true;
    }
    const Kestrix::PathStatus status = Kestrix::PathStatus::Stat(path);
    // A folder address shows its index.html, kept out of the history, or NOINDEXDOC when there is
    // none.
    if (status.kind == Kestrix::PathStatus::Kind::Folder) {
        const std::string index = Kestrix::MergePath(path, "index.html");
        if (Kestrix::PathStatus::Stat(index).kind == Kestrix::PathStatus::Kind::File) {
            NavigatePreview(index, false);
        } else {
            ShowInfoPage("NOINDEXDOC");
            previewedFileId = 0;
        }
        return true;
    }
    if (status.kind == Kestrix::PathStatus::Kind::File)
        return false;
    // An address inside the site that is neither file nor folder shows the built-in 404 page.
    ShowInfoPage("404");
    return true;
}

void TMainForm::PreviewBrowserDocumentComplete(const QString& address) {
    if (!janitor.IsSiteOpen())
        return;
    Kestrix::ErrStream() << "BROWSE complete";
    // Reduces the address to a path below the preview folder. With folder "/p", "/p/a/b.html"
    // gives "/a/b.html", and anything not longer than the folder gives "".
    std::string path = UrlToSitePath(janitor.GetPreviewFolder(), address.toStdString());
    const std::string preview = janitor.GetPreviewFolder();
    if (path.size() > preview.size())
        path = path.substr(preview.size());
    else
        path.clear();
    // While a site job runs, following waits for its end. The shared token lets the handler remove
    // itself by id, so it fires once. QPointer skips the work if the form is gone.
    if (SiteJobGuard::IsRunning()) {
        // The tree is being changed on a worker: follow the page once the job has ended.
        auto token = std::make_shared<int>(0);
        *token = SiteJobGuard::AddEndedHandler([this, path, token, form = QPointer<TMainForm>(this)] {
            SiteJobGuard::RemoveEndedHandler(*token);
            if (form && janitor.IsSiteOpen())
                FollowBrowser(path);
        });
        return;
    }
    FollowBrowser(path);
    Kestrix::ErrStream() << (activePane == Pane::Tree   ? "FOCUS: projectview"
                             : activePane == Pane::List ? "FOCUS: filelist"
                                                        : "FOCUS: preview browser");
    // Focus goes back to the active pane, but only if it is visible and enabled, a site is shown
    // and the window is active.
    QWidget* pane = activePane == Pane::Tree   ? static_cast<QWidget*>(projectView_)
                    : activePane == Pane::List ? static_cast<QWidget*>(fileList_)
                                               : browser_->Widget();
    if (pane && pane->isVisible() && pane->isEnabled() && SiteShown() && isActiveWindow())
        pane->setFocus();
}

// Selects the tree folder and list row of the page now shown. A file the preview folder cannot map
// is ignored.
void TMainForm::FollowBrowser(const std::string& path) {
    Kestrix::ErrStream() << "Follow browser to " << path;
    const File* file = janitor.FindFileByPreviewPath(path);
    if (!file)
        return;
    previewedFileId = file->GetId();
    const int listFolder = fileList_->GetSelectedListFolderId();
    // When the list's selected folder has this file as its index page, that folder row already
    // stands for it, and the selection is left as is.
    if (listFolder != 0) {
        const Folder* folder = janitor.GetSite()->FindFolderById(listFolder);
        if (folder && folder->GetIndexFile() == file)
            return;
    }
    const QSignalBlocker listBlocker(fileList_);
    // List signals are blocked and FileListSelectItem is detached, so setting the selection here
    // does not send the preview to the file again.
    listSelectDetached_ = true;
    if (QTreeWidgetItem* node = projectView_->FindFolderNode(file->GetParent()->GetId())) {
        projectView_->setCurrentItem(node);
        projectView_->scrollToItem(node);
        // The tree's change handler refills the list while the list's own handler is detached.
        ProjectViewChange();
    }
    fileList_->clearSelection();
    if (QTreeWidgetItem* row = fileList_->FindFileItem(file->GetId())) {
        fileList_->setCurrentItem(row);
        row->setSelected(true);
        fileList_->scrollToItem(row);
    }
    listSelectDetached_ = false;
    UpdateSelectionActions(activePane);
}

void TMainForm::PreviewBrowserStatusTextChange(const QString& text) {
    if (!janitor.IsSiteOpen())
        return;
    const std::string prefix = FileUrl(janitor.GetPreviewFolder());
    // The status text is given relative to the preview folder's URL.
    statusText_->setText(QString::fromStdString(PreviewStatusText(prefix, text.toStdString())));
}

bool TMainForm::PreviewBrowserNewWindow2() {
    // Returns false when the user confirms the new window and true when they decline.
    return !Kestrix::MsgBoxConfirm(this, "Lang_BoxBrowseNewWindow");
}

void TMainForm::PreviewBrowserCommandStateChange(int command, bool enable) {
    const bool open = janitor.IsSiteOpen();
    // Back and Forward are enabled only when the browser allows them and a site is open.
    if (command == PreviewBrowser::CommandForward)
        Action("PreviewForwardAction")->setEnabled(enable && open);
    else if (command == PreviewBrowser::CommandBack)
        Action("PreviewBackAction")->setEnabled(enable && open);
}

void TMainForm::PreviewBackActionExecute() {
    browser_->GoBack();
}

void TMainForm::PreviewForwardActionExecute() {
    browser_->GoForward();
}

// Moves the tree selection to the parent folder. Up is then disabled once that parent is the root.
void TMainForm::PreviewUpActionExecute() {
    const Folder* folder = GetProjectViewCurrentFolder();
    const Folder* parent = folder->GetParent();
    if (!parent)
        return;
    if (QTreeWidgetItem* node = projectView_->FindFolderNode(parent->GetId()))
        projectView_->setCurrentItem(node);
    Action("PreviewUpAction")->setEnabled(parent->GetParent() != nullptr);
}

void TMainForm::PreviewHomeActionExecute() {
    PreviewFile(janitor.GetSite()->GetRoot()->GetIndexFile());
}

// The three refresh modes act as a radio group: only the named action ends up checked.
void TMainForm::SetRefreshMode(const char* actionName) {
    for (const char* name : {"PreviewRefreshSelectedAction", "PreviewRefreshFolderAction", "PreviewRefreshSiteAction"})
        Action(name)->setChecked(std::string(name) == actionName);
}

void TMainForm::PreviewRefreshSelectedExecute() {
    SetRefreshMode("PreviewRefreshSelectedAction");
    FileObjList files;
    FolderObjList folders;
    // Refreshes the selected files plus the index file of every selected folder; an empty set
    // republishes nothing.
    GetSelection(files, folders, activePane, true);
    for (const Folder* folder : folders)
        if (const File* index = folder->GetIndexFile())
            files.push_back(index);
    if (files.empty())
        return;
    janitor.RepublishFiles(files, 60);
}

void TMainForm::PreviewRefreshFolderActionExecute() {
    SetRefreshMode("PreviewRefreshFolderAction");
    janitor.RepublishFiles(GetProjectViewCurrentFolder()->GetFilesRecursive(), 80);
}

void TMainForm::PreviewRefreshSiteActionExecute() {
    SetRefreshMode("PreviewRefreshSiteAction");
    janitor.RepublishFiles(janitor.GetSite()->GetRoot()->GetFilesRecursive(), 90);
}

// Triggers the checked mode's action when it is enabled; otherwise the button opens its menu.
void TMainForm::RefreshButtonClick() {
    for (const char* name :
         {"PreviewRefreshSelectedAction", "PreviewRefreshFolderAction", "PreviewRefreshSiteAction"}) {
        QAction* action = Action(name);
        if (action->isChecked() && action->isEnabled()) {
            action->trigger();
            // A checkable action toggles itself when triggered; the mode stays what its handler set.
            return;
        }
    }
    refreshButton_->showMenu();
}

// Refreshes the selection when the list is in use and has selected rows, and the current folder
// otherwise.
void TMainForm::ContextRefreshActionExecute() {
    if (activePane != Pane::Tree && !fileList_->selectedItems().isEmpty())
        Action("PreviewRefreshSelectedAction")->trigger();
    else
        Action("PreviewRefreshFolderAction")->trigger();
}

void TMainForm::PreviewBrowserActionExecute() {
    const Preferences& prefs = GlobalPreferences().Get();
    const int count = static_cast<int>(prefs.Browsers.size());
    const int selected = prefs.SelectedBrowser;
    // Index 0 is the default browser and 1 to count are the configured ones. With 2 browsers, a
    // stored 3 or -1 falls back to 0.
    PreviewInBrowser(selected >= 0 && selected <= count ? selected : 0);
}

void TMainForm::PreviewPopUpClick(int index) {
    PreviewInBrowser(index);
    // The chosen index is remembered, and the menus are rebuilt to show it.
    Preferences prefs = GlobalPreferences().Get();
    prefs.SelectedBrowser = index;
    GlobalPreferences().Set(prefs);
    BuildBrowserMenus();
    UpdateRecentMenu();
}

void TMainForm::PreviewInBrowser(int index) {
    const Preferences& prefs = GlobalPreferences().Get();
    const int count = static_cast<int>(prefs.Browsers.size());
    if (index < 0 || index > count || !janitor.IsSiteOpen())
        return;
    const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
    // Only a single selected row with data is previewed; a folder row stands for its index file.
    if (selected.size() != 1 || !TFileList::RowHasData(selected.first()))
        return;
    const Site& site = *janitor.GetSite();
    const File* file = nullptr;
    if (TFileList::RowIsFolder(selected.first())) {
        const Folder* folder = site.FindFolderById(TFileList::RowId(selected.first()));
        file = folder ? folder->GetIndexFile() : nullptr;
    } else {
        file = site.FindFileById(TFileList::RowId(selected.first()));
    }
    if (!file)
        return;
    const std::string path = janitor.GetPreviewPath(file);
    if (path.empty()) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPreviewNotAvailable", file->GetName());
        return;
    }
    // Index 0 opens the file's preview URL with the system handler.
    if (index == 0) {
        OpenUrl(janitor.GetPreviewUrl(file).toStdString());
        return;
    }
    // Program and arguments of the configured command line, the output path as one more argument.
    const std::vector<std::string> command =
        BrowserCommand(prefs.Browsers[static_cast<std::size_t>(index - 1)].BrowserLocation, path);
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    // An empty command or a failed start shows a warning.
    if (command.empty() || !QProcess::startDetached(QString::fromStdString(command.front()), arguments))
        Kestrix::MsgBoxWarning(this, "Lang_BoxFailedBrowserLaunch");
}

} // namespace Corvane
