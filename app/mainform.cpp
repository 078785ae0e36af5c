/*
 * Runs the main window. It holds the folder tree, the file list, the preview browser, the status
 * bar, and every named action together with the menus and tool bar built from them. Actions are
 * kept by name in actions_, and Action throws for an unknown name. Their enabled state, visibility
 * and captions come from ActionStates that are computed from ActionFacts and applied by
 * ApplyActionStates. Opening a site runs janitor.SiteOpen, analyses the site inside a transaction,
 * commits it and fills the panes, and CloseSite undoes this. An application-wide event filter
 * tracks the active pane and routes F5 and the edit keys, while geometry is restored on first show
 * and saved on close.
 */
#include "app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/analysisrunner.h"
#include "app/errorbox.h"
#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/previewaddress.h"
#include "app/program.h"
#include "app/splash.h"
#include "app/startupdialog.h"
#include "app/statepanel.h"
#include "app/webpreview.h"
#include "dialogs/actionstates.h"
#include "engine/janitor.h"
#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"
#include "ui_mainform.h"

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

// The destructor clears this pointer only while it still points to that window.
TMainForm* MainForm = nullptr;

// janitorListener is built with the window itself before the body runs. A browser that is passed
// in is used as given; otherwise a TWebPreview is created in the preview panel.
TMainForm::TMainForm(Janitor& janitor, std::unique_ptr<PreviewBrowser> browser, QWidget* parent)
    : QMainWindow(parent), janitor(janitor), janitorListener(*this), ui_(std::make_unique<Ui::TMainForm>()) {
    ui_->setupUi(this);
    Kestrix::ErrStream() << "TMainForm constructor enter";

    projectView_ = new TFolderTree(ui_->PanelLeftSide, iconList, copyPasteBuffer);
    ui_->LeftLayout->addWidget(projectView_);
    fileList_ = new TFileList(ui_->PanelFileList, iconList, copyPasteBuffer);
    ui_->FileListLayout->addWidget(fileList_);
    browser_ = browser ? std::move(browser) : std::make_unique<TWebPreview>(ui_->PanelPreview);
    // The browser's widget may be null. It is reparented and laid out only when it exists.
    if (browser_->Widget()) {
        browser_->Widget()->setParent(ui_->PanelPreview);
        ui_->PreviewLayout->addWidget(browser_->Widget());
    }
    // These are the starting splitter sizes. RestoreGeometry replaces them from the preferences on
    // first show. The stretch factors give any extra space to the right side of the horizontal
    // splitter and the top of the vertical one.
    ui_->HSplitter->setSizes({161, 665});
    ui_->VSplitter->setSizes({250, 325});
    ui_->HSplitter->setStretchFactor(1, 1);
    ui_->VSplitter->setStretchFactor(0, 1);
    // The panel stays hidden until a site is open; SiteShown reads exactly this.
    ui_->InterfacePanel->hide();

    statusText_ = new QLabel(this);
    statusText_->setObjectName("StatusPanel0");
    statePanel_ = new TStatePanel(this);
    statusRight_ = new QLabel(this);
    statusRight_->setObjectName("StatusPanel2");
    statusRight_->setMinimumWidth(50);
    ui_->StatusBar->addWidget(statusText_, 7);
    ui_->StatusBar->addWidget(statePanel_, 3);
    ui_->StatusBar->addPermanentWidget(statusRight_);
    // StateImage() indexes the three-entry table below, so it must return 0, 1 or 2.
    statePanel_->SetSource([this](QIcon& icon, QString& text) {
        // The panel's own three pictures: idle, working, errors.
        static constexpr int pictures[] = {TFileIconList::StatusUpToDate, TFileIconList::StatusQueued,
                                           TFileIconList::StatusFailed};
        icon = iconList.Icon(pictures[StateImage()]);
        text = StateText();
    });
    statePanel_->SetOnDoubleClick([this] { ShowError(); });

    // Actions must exist before the menus are built, because the menus look each action up by name
    // and Action throws for a missing one.
    CreateActions();
    CreateMenus();
    ConnectCommands();

    // Both listeners are removed again in the destructor.
    janitor.AddListener(&janitorListener);
    janitor.AddListener(&copyPasteBuffer);

    setAcceptDrops(true);
    UpdateRecentMenu();
    EnableSiteActions(false);
    ShowExpertActions(ExpertMode());

    // Panes and preview.
    projectView_->SetOnRename([this](int id, const QString& text) { ProjectViewEdited(id, text); });
    fileList_->SetOnRename([this](int id, bool folder, const QString& text) { FileListEdited(id, folder, text); });
    // Drops from the tree and the list share one handler. It runs the moveDraggedItems entry
    // through Call, with the paste caption and the target folder id.
    auto drop = [this](int target) {
        Call(this, GetTextAnsi("Lang_MainEditPaste").toStdString(), Entries().moveDraggedItems,
             static_cast<QWidget*>(this), target);
    };
    projectView_->SetOnDrop(drop);
    fileList_->SetOnDrop(drop);
    connect(projectView_, &QTreeWidget::itemSelectionChanged, this, [this] { ProjectViewChange(); });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { FileListSelectItem(); });
    // A double-click opens the item only while Open is enabled, the same as Return in HandleKey.
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (Action("ProjectOpenAction")->isEnabled())
            Action("ProjectOpenAction")->trigger();
    });
    // Collapsing the top node expands it again at once.
    connect(projectView_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        // The site's own node stays open.
        if (node == projectView_->topLevelItem(0))
            node->setExpanded(true);
    });
    // A right-click in the tree first makes the node under the cursor current, so the menu acts on
    // that node. In the list the selection stays as it is. The position is mapped from the
    // viewport to global coordinates.
    auto context = [this](QWidget* view, const QPoint& pos) {
        if (view == projectView_) {
            if (QTreeWidgetItem* node = projectView_->itemAt(pos))
                projectView_->setCurrentItem(node);
        }
        contextMenu_->popup(view->mapToGlobal(pos));
    };
    connect(projectView_, &QWidget::customContextMenuRequested, this,
            [this, context](const QPoint& pos) { context(projectView_->viewport(), pos); });
    connect(fileList_, &QWidget::customContextMenuRequested, this,
            [this, context](const QPoint& pos) { context(fileList_->viewport(), pos); });

    browser_->SetOnBeforeNavigate([this](const QString& a) { return PreviewBrowserBeforeNavigate2(a); });
    browser_->SetOnDocumentComplete([this](const QString& a) { PreviewBrowserDocumentComplete(a); });
    browser_->SetOnStatusTextChange([this](const QString& t) { PreviewBrowserStatusTextChange(t); });
    browser_->SetOnNewWindow([this] { return PreviewBrowserNewWindow2(); });
    browser_->SetOnCommandStateChange([this](int c, bool e) { PreviewBrowserCommandStateChange(c, e); });

    // A single-shot timer with a zero interval: each start runs OnIdle once, on the next pass of
    // the event loop.
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(0);
    connect(idleTimer_, &QTimer::timeout, this, [this] { OnIdle(); });

    // The filter is installed on the whole application, so key and mouse events for every widget
    // pass through eventFilter.
    qApp->installEventFilter(this);
    // Focus moving into the tree or the list counts as entering that pane. Focus moving into the
    // browser only updates the actions for Preview and leaves activePane unchanged. A null target,
    // meaning focus has left the application, is ignored.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now)
            return;
        if (projectView_->isAncestorOf(now) || now == projectView_)
            PaneEntered(Pane::Tree);
        else if (fileList_->isAncestorOf(now) || now == fileList_)
            PaneEntered(Pane::List);
        else if (browser_->Widget() && (browser_->Widget()->isAncestorOf(now) || now == browser_->Widget()))
            UpdateSelectionActions(Pane::Preview);
    });

    Kestrix::Language::TranslateForm(this);
    // A button with its own drop-down keeps its caption through translation; it is set here.
    refreshButton_->setText(GetTextAnsi("Lang_MainPreviewRefresh"));
    refreshButton_->setToolTip(GetTextAnsi("Lang_MainPreviewRefreshHint"));
    fileList_->UpdateSortArrows();
    Kestrix::ErrStream() << "TMainForm constructor leave";
}

// The event filter is removed first, so no event reaches a window that is being destroyed. The
// browser is destroyed explicitly before the remaining members.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    ClearSelectionHandlers(this);
    janitor.RemoveListener(&janitorListener);
    janitor.RemoveListener(&copyPasteBuffer);
    browser_.reset();
    if (MainForm == this)
        MainForm = nullptr;
}

bool TMainForm::ExpertMode() const {
    return GlobalPreferences().Get().ExpertMode;
}

bool TMainForm::SiteShown() const {
    return !ui_->InterfacePanel->isHidden();
}

// --- actions and menus --------------------------------------------------------------------------------

QAction* TMainForm::AddAction(const char* name, const char* captionKey, const QKeySequence& shortcut) {
    // The caption key is a placeholder text until TranslateForm replaces it. Adding the action to
    // the window lets its shortcut work anywhere in the window, unless a narrower context is set
    // later. A duplicate name replaces the map entry, but the earlier action stays on the window.
    auto* action = new QAction(QString::fromLatin1(captionKey), this);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    actions_[name] = action;
    addAction(action);
    return action;
}

// Throws std::runtime_error, naming the missing action.
QAction* TMainForm::Action(const char* name) const {
    const auto found = actions_.find(name);
    if (found == actions_.end())
        throw std::runtime_error(std::string("The main window has no action ") + name);
    return found->second;
}

// The hint key is the caption key plus "Hint", looked up without its first five characters.
// Example: "Lang_MainProjectOpen" gives "Lang_MainProjectOpenHint", which is looked up as
// "MainProjectOpenHint". The tooltip and status tip are set only when that entry exists; otherwise
// the earlier tips remain.
void TMainForm::SetActionCaption(const char* name, const char* key) {
    QAction* action = Action(name);
    action->setText(GetTextAnsi(key));
    const std::string hintKey = std::string(key) + "Hint";
    if (Kestrix::Language::GlobalTable().Contains(hintKey.substr(5))) {
        action->setToolTip(GetTextAnsi(hintKey));
        action->setStatusTip(GetTextAnsi(hintKey));
    }
}

// Names registered here are the ones Action, ApplyActionStates and the entry table in
// RunEntryCommand refer to.
void TMainForm::CreateActions() {
    // File
    AddAction("FileNewAction", "Lang_MainFileNew", QKeySequence("Ctrl+N"));
    AddAction("FileOpenAction", "Lang_MainFileOpen", QKeySequence("Ctrl+O"));
    AddAction("FileSaveAsAction", "Lang_MainFileSaveAs", QKeySequence("F12"));
    AddAction("FileCloseAction", "Lang_MainFileClose", QKeySequence("Ctrl+Q"));
    AddAction("FileDeleteAction", "Lang_MainFileDelete");
    AddAction("FileImportAction", "Lang_MainFileImport");
    AddAction("FileExportAction", "Lang_MainFileExport");
    AddAction("FileExportDesignAction", "Lang_MainFileExportDesign");
    AddAction("FileSiteSettingsAction", "Lang_MainFileSiteSettings");
    AddAction("FileExitAction", "Lang_MainFileExit");
    // Edit
    AddAction("EditCutAction", "Lang_MainEditCut", QKeySequence("Ctrl+X"));
    AddAction("EditCopyAction", "Lang_MainEditCopy", QKeySequence("Ctrl+C"));
    AddAction("EditPasteAction", "Lang_MainEditPaste", QKeySequence("Ctrl+V"));
    AddAction("EditDeleteAction", "Lang_MainEditDelete", QKeySequence(Qt::Key_Delete));
    AddAction("EditRenameAction", "Lang_MainEditRename");
    AddAction("EditSelAllAction", "Lang_MainEditSelAll", QKeySequence("Ctrl+A"));
    AddAction("EditPrefsAction", "Lang_MainEditPrefs");
    // The edit keys act in tree and list only, where ListingsKeyPress runs them.
    for (const char* name :
         {"EditCutAction", "EditCopyAction", "EditPasteAction", "EditDeleteAction", "EditSelAllAction"})
        Action(name)->setShortcutContext(Qt::WidgetShortcut);
    // Project
    AddAction("ProjectOpenAction", "Lang_MainProjectOpen");
    AddAction("ProjectSettingsAction", "Lang_MainProjectFolderSettings");
    AddAction("ProjectNewFolderAction", "Lang_MainProjectNewFolder");
    AddAction("ProjectNewPhotoAction", "Lang_MainProjectNewPhoto");
    AddAction("ProjectDiskFileAction", "Lang_MainProjectDiskFile");
    AddAction("ProjectNewWordAction", "Lang_MainProjectNewWord");
    AddAction("ProjectNewSitemapAction", "Lang_MainProjectNewSitemap");
    AddAction("ProjectNewHtmlAction", "Lang_MainProjectNewHtml");
    AddAction("ProjectNewIndexAction", "Lang_MainProjectNewIndex");
    AddAction("ProjectNewLibraryAction", "Lang_MainProjectNewLibrary");
    AddAction("ProjectNewStandaloneTemplateAction", "Lang_MainProjectNewStandaloneTemplate");
    AddAction("ProjectSiteDesignAction", "Lang_MainProjectSiteDesign");
    AddAction("ProjectDesignSettingsAction", "Lang_MainProjectDesignSettings");
    AddAction("ProjectPublishAction", "Lang_MainProjectPublish", QKeySequence("F9"));
    AddAction("ProjectTemplateAction", "Lang_MainProjectTemplate", QKeySequence("Ctrl+T"));
    AddAction("ProjectProfileAction", "Lang_MainProjectProfile", QKeySequence("Ctrl+R"));
    AddAction("ProjectErrorAction", "Lang_MainProjectError", QKeySequence("Ctrl+E"));
    // Preview
    AddAction("PreviewBackAction", "Lang_MainPreviewBack");
    AddAction("PreviewForwardAction", "Lang_MainPreviewForward");
    AddAction("PreviewUpAction", "Lang_MainPreviewUp");
    AddAction("PreviewRefreshSelectedAction", "Lang_MainPreviewRefreshSelected", QKeySequence("F5"));
    AddAction("PreviewRefreshFolderAction", "Lang_MainPreviewRefreshFolder", QKeySequence("F6"));
    AddAction("PreviewRefreshSiteAction", "Lang_MainPreviewRefreshSite", QKeySequence("F7"));
    AddAction("PreviewHomeAction", "Lang_MainPreviewHome");
    AddAction("PreviewBrowserAction", "Lang_MainPreviewBrowser", QKeySequence("F11"));
    AddAction("ContextRefreshAction", "Lang_MainContextRefresh");
    // Only these three actions are checkable, and the refresh submenu entries follow their checked
    // state.
    for (const char* name : {"PreviewRefreshSelectedAction", "PreviewRefreshFolderAction", "PreviewRefreshSiteAction"})
        Action(name)->setCheckable(true);
    // Help
    AddAction("HelpContentsAction", "Lang_MainHelpContents", QKeySequence(Qt::Key_F1));
    AddAction("HelpCorvaneOnTheWebAction", "Lang_MainHelpCorvaneOnTheWeb");
    AddAction("HelpCheckVersionAction", "Lang_MainHelpCheckVersion");
    AddAction("HelpAboutAction", "Lang_MainHelpAbout");
}

// Menu titles start out as language keys and are translated later by TranslateForm. A menu with no
// parent menu is owned by the window. In add, the name "-" inserts a separator.
void TMainForm::CreateMenus() {
    QMenuBar* bar = ui_->MainMenuItems;
    auto menu = [this](QMenu* parent, const char* name, const char* key) {
        auto* m = new QMenu(QString::fromLatin1(key), parent ? static_cast<QWidget*>(parent) : this);
        m->setObjectName(name);
        return m;
    };
    auto add = [this](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (std::string(n) == "-")
                m->addSeparator();
            else
                m->addAction(Action(n));
        }
    };

    QMenu* file = menu(nullptr, "FileMenuItem", "Lang_MainFile");
    add(file, {"FileNewAction", "FileOpenAction", "FileSaveAsAction", "FileCloseAction", "-", "FileDeleteAction", "-",
               "FileImportAction", "FileExportAction", "FileExportDesignAction", "-", "FileSiteSettingsAction", "-"});
    // The recent-sites submenu is left empty here; UpdateRecentMenu fills it.
    recentMenu_ = menu(file, "RecentMenu", "Lang_MainFileRecentMenu");
    file->addMenu(recentMenu_);
    file->addSeparator();
    file->addAction(Action("FileExitAction"));
    bar->addMenu(file);

    QMenu* edit = menu(nullptr, "EditMenuItem", "Lang_MainEdit");
    add(edit, {"EditCutAction", "EditCopyAction", "EditPasteAction", "-", "EditDeleteAction", "EditRenameAction", "-",
               "EditSelAllAction", "-", "EditPrefsAction"});
    bar->addMenu(edit);

    // entry builds a separate QAction that mirrors a source action. Triggering it triggers the
    // source, and each change to the source copies its text, enabled state and shortcut, but not
    // its visibility. The widget shortcut context stops the copied shortcut from acting as a
    // second window shortcut.
    auto entry = [this](QMenu* m, const char* name, const char* actionName) {
        auto* item = new QAction(Action(actionName)->text(), m);
        item->setObjectName(name);
        connect(item, &QAction::triggered, Action(actionName), &QAction::trigger);
        connect(Action(actionName), &QAction::changed, item, [item, a = Action(actionName)] {
            item->setText(a->text());
            item->setEnabled(a->isEnabled());
            item->setShortcut(a->shortcut());
        });
        item->setShortcut(Action(actionName)->shortcut());
        item->setShortcutContext(Qt::WidgetShortcut);
        m->addAction(item);
        return item;
    };
    // The project Add menu and the context Add menu share one list. Only the standalone-template
    // item is a mirror entry, named per menu and returned so its visibility can be set on its own.
    auto fillAdd = [&](QMenu* m, const char* templateEntry) {
        add(m, {"ProjectNewFolderAction", "ProjectNewPhotoAction", "-", "ProjectDiskFileAction", "-",
                "ProjectNewWordAction", "ProjectNewSitemapAction", "-", "ProjectNewHtmlAction", "ProjectNewIndexAction",
                "ProjectNewLibraryAction"});
        return entry(m, templateEntry, "ProjectNewStandaloneTemplateAction");
    };
    QMenu* project = menu(nullptr, "ProjectMenuItem", "Lang_MainProject");
    project->addAction(Action("ProjectOpenAction"));
    projectAddMenu_ = menu(project, "ProjectAddMenu", "Lang_MainProjectAdd");
    // Separate menu entries, so visibility can differ from the action's.
    fillAdd(projectAddMenu_, "ProjectNewLibraryMenu");
    project->addMenu(projectAddMenu_);
    project->addSeparator();
    add(project, {"ProjectSiteDesignAction", "ProjectDesignSettingsAction", "ProjectPublishAction", "-"});
    entry(project, "ProjectTemplateMenu", "ProjectTemplateAction");
    entry(project, "ProjectProfileMenu", "ProjectProfileAction");
    entry(project, "ProjectErrorMenu", "ProjectErrorAction");
    project->addSeparator();
    project->addAction(Action("ProjectSettingsAction"));
    bar->addMenu(project);

    QMenu* preview = menu(nullptr, "PreviewMenuItem", "Lang_MainPreview");
    add(preview, {"PreviewBackAction", "PreviewForwardAction", "PreviewUpAction"});
    refreshMenu_ = menu(preview, "PreviewRefreshMenu", "Lang_MainPreviewRefresh");
    entry(refreshMenu_, "PreviewRefreshSelectedMenu", "PreviewRefreshSelectedAction");
    entry(refreshMenu_, "PreviewRefreshFolderMenu", "PreviewRefreshFolderAction");
    entry(refreshMenu_, "PreviewRefreshSiteMenu", "PreviewRefreshSiteAction");
    // Each refresh submenu entry is matched to its source action by object name. It is made
    // checkable and copies the source's checked state on every change.
    for (QAction* item : refreshMenu_->actions()) {
        item->setCheckable(true);
        QAction* source = Action(item->objectName() == "PreviewRefreshSelectedMenu" ? "PreviewRefreshSelectedAction"
                                 : item->objectName() == "PreviewRefreshFolderMenu" ? "PreviewRefreshFolderAction"
                                                                                    : "PreviewRefreshSiteAction");
        connect(source, &QAction::changed, item, [item, source] { item->setChecked(source->isChecked()); });
    }
    preview->addMenu(refreshMenu_);
    add(preview, {"PreviewHomeAction", "-"});
    browserMenu_ = menu(preview, "PreviewBrowserMenu", "Lang_MainPreviewBrowser");
    preview->addMenu(browserMenu_);
    bar->addMenu(preview);

    QMenu* help = menu(nullptr, "HelpMenuItem", "Lang_MainHelp");
    add(help, {"HelpContentsAction", "HelpCorvaneOnTheWebAction", "HelpCheckVersionAction", "-", "HelpAboutAction"});
    bar->addMenu(help);

    // Context menu of tree and list.
    contextMenu_ = menu(nullptr, "ContextPopup", "ContextPopup");
    // The Open entry is shown in bold as the menu's default.
    fileOpenPopup_ = entry(contextMenu_, "FileOpenPopup", "ProjectOpenAction");
    QFont bold = fileOpenPopup_->font();
    bold.setBold(true);
    fileOpenPopup_->setFont(bold);
    contextMenu_->addSeparator();
    contextAddMenu_ = menu(contextMenu_, "MainProjectAdd", "Lang_MainProjectAdd");
    fillAdd(contextAddMenu_, "DropDownNewStandaloneTemplate");
    contextMenu_->addMenu(contextAddMenu_);
    contextMenu_->addSeparator();
    entry(contextMenu_, "FileRefreshPopup", "ContextRefreshAction");
    contextMenu_->addSeparator();
    add(contextMenu_, {"EditCutAction", "EditCopyAction"});
    entry(contextMenu_, "FilePastePopup", "EditPasteAction");
    contextMenu_->addSeparator();
    add(contextMenu_, {"EditDeleteAction", "EditRenameAction", "-", "ProjectSettingsAction"});

    // Tool bar.
    QToolBar* tools = ui_->ToolBar;
    tools->addAction(Action("FileNewAction"));
    tools->addAction(Action("FileOpenAction"));
    tools->addSeparator();
    tools->addAction(Action("EditCutAction"));
    tools->addAction(Action("EditCopyAction"));
    tools->addAction(Action("EditPasteAction"));
    tools->addAction(Action("EditDeleteAction"));
    tools->addAction(Action("ProjectSettingsAction"));
    tools->addSeparator();
    tools->addAction(Action("ProjectNewFolderAction"));
    tools->addAction(Action("ProjectDiskFileAction"));
    tools->addAction(Action("ProjectPublishAction"));
    tools->addSeparator();
    tools->addAction(Action("PreviewBackAction"));
    tools->addAction(Action("PreviewForwardAction"));
    tools->addAction(Action("PreviewUpAction"));
    // Unlike the refresh submenu, the tool button's popup holds the three actions themselves.
    refreshPopup_ = menu(nullptr, "RefreshPopup", "RefreshPopup");
    refreshPopup_->addAction(Action("PreviewRefreshSelectedAction"));
    refreshPopup_->addAction(Action("PreviewRefreshFolderAction"));
    refreshPopup_->addAction(Action("PreviewRefreshSiteAction"));
    // The caption here is a key. The constructor sets the translated caption and tooltip again
    // after TranslateForm.
    refreshButton_ = new QToolButton(tools);
    refreshButton_->setObjectName("RefreshButton");
    refreshButton_->setText("Lang_MainPreviewRefresh");
    refreshButton_->setMenu(refreshPopup_);
    refreshButton_->setPopupMode(QToolButton::MenuButtonPopup);
    // Clicking the main part of the button runs RefreshButtonClick, and its arrow opens the popup.
    connect(refreshButton_, &QToolButton::clicked, this, [this] { RefreshButtonClick(); });
    tools->addWidget(refreshButton_);
    tools->addAction(Action("PreviewHomeAction"));
    browserPopupMenu_ = menu(nullptr, "PreviewBrowserPopupMenu", "PreviewBrowserPopupMenu");
    previewBrowserButton_ = new QToolButton(tools);
    previewBrowserButton_->setObjectName("PreviewBrowserButton");
    previewBrowserButton_->setDefaultAction(Action("PreviewBrowserAction"));
    previewBrowserButton_->setMenu(browserPopupMenu_);
    previewBrowserButton_->setPopupMode(QToolButton::MenuButtonPopup);
    tools->addWidget(previewBrowserButton_);
    tools->addSeparator();
    tools->addAction(Action("HelpCheckVersionAction"));
    tools->addAction(Action("HelpContentsAction"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Six actions take standard style icons, and two take the icon for their file extension.
    const QStyle* s = style();
    Action("FileNewAction")->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    Action("FileOpenAction")->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    Action("PreviewBackAction")->setIcon(s->standardIcon(QStyle::SP_ArrowBack));
    Action("PreviewForwardAction")->setIcon(s->standardIcon(QStyle::SP_ArrowForward));
    Action("PreviewUpAction")->setIcon(s->standardIcon(QStyle::SP_ArrowUp));
    Action("PreviewHomeAction")->setIcon(s->standardIcon(QStyle::SP_DirHomeIcon));
    Action("ProjectNewHtmlAction")->setIcon(iconList.CreateIconForExtension("file.html"));
    Action("ProjectNewWordAction")->setIcon(iconList.CreateIconForExtension("file.doc"));
}

// The caption, with '&' removed, is built before the table is checked, so even a command missing
// from the table must name a registered action or Action throws. A missing or empty entry shows a
// not-available message instead of running.
void TMainForm::RunEntryCommand(const std::string& actionName) {
    const auto& table = Entries().mainWindowCommands;
    const auto found = table.find(actionName);
    const std::string caption = Action(actionName.c_str())->text().remove('&').toStdString();
    if (found == table.end() || !found->second) {
        ShowNotAvailable(this, caption);
        return;
    }
    found->second(this);
}

void TMainForm::FileCloseActionExecute() {
    (void)CloseSite();
}

void TMainForm::RecentSiteClick(int position) {
    // The list is copied and the position checked again at click time, because the menu entry
    // holds only an index into it.
    const std::vector<std::string> recent = GlobalPreferences().Get().RecentFiles;
    if (position < 0 || position >= static_cast<int>(recent.size()))
        return;
    OpenSite(recent[static_cast<std::size_t>(position)], true);
}

void TMainForm::HelpAboutActionExecute() {
    TSplashForm splash(nullptr, true);
    splash.exec();
}

// --- life cycle ---------------------------------------------------------------------------------------

void TMainForm::SetStartupArchive(const std::string& path) {
    // Stored with slash separators. FirstActivation imports it on first activation.
    startupArchive = ToSlashPath(path);
}

// Only the first show restores geometry and queues FirstActivation. An exception from
// FirstActivation is logged and shown in a warning box instead of leaving the event loop.
void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!firstShow_)
        return;
    firstShow_ = false;
    RestoreGeometry();
    // The first activation runs once the window is up; activation events are unreliable offscreen.
    QTimer::singleShot(0, this, [this] {
        try {
            FirstActivation();
        } catch (const std::exception& ex) {
            Kestrix::ErrStream() << "First activation failed: " << ex.what();
            Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", ex.what());
        }
    });
}

// The window rectangle is applied only when all four stored values are above zero, so a stored top
// or left of 0 is skipped. The splitter's other side gets the remaining size but never less than
// 100. Example: width 800 and left width 200 give {200, 600}; left width 750 gives {750, 100}.
void TMainForm::RestoreGeometry() {
    const Preferences& prefs = GlobalPreferences().Get();
    if (prefs.MainTop > 0 && prefs.MainLeft > 0 && prefs.MainHeight > 0 && prefs.MainWidth > 0)
        setGeometry(prefs.MainLeft, prefs.MainTop, prefs.MainWidth, prefs.MainHeight);
    if (prefs.MainLeftWidth > 0)
        ui_->HSplitter->setSizes({prefs.MainLeftWidth, std::max(100, width() - prefs.MainLeftWidth)});
    if (prefs.MainPreHeight > 0)
        ui_->VSplitter->setSizes({std::max(100, height() - prefs.MainPreHeight), prefs.MainPreHeight});
}

// Runs only once. Its order of preference is the startup archive import, then reopening the last
// site, then the startup wizard.
void TMainForm::FirstActivation() {
    Kestrix::ErrStream() << "TMainForm OnActive enter";
    if (!firstActivation)
        return;
    firstActivation = false;
    Preferences prefs = GlobalPreferences().Get();
    if (prefs.MainMax)
        showMaximized();
    BuildBrowserMenus();
    setWindowTitle(GetTextAnsi("Lang_AppTitleEmpty"));
    QApplication::setApplicationDisplayName(QString());
    if (!startupArchive.empty()) {
        // The import runs through Call, with the Import caption without '&'. The site is opened,
        // with errors shown, only when the import reports success.
        const ImportedSite imported = Call(this, GetTextAnsi("Lang_MainFileImport").remove('&').toStdString(),
                                           Entries().importSiteArchive, janitor.GetManager(), startupArchive);
        if (imported.imported)
            OpenSite(imported.name, true);
    } else if (prefs.OpenLastSite) {
        if (prefs.RecentFiles.empty()) {
            TStartUpForm::Execute(*this);
        } else {
            // The name is removed from the recent list before opening, with errors hidden.
            // OpenSite adds it back only on success, so a site that fails to open, even one locked
            // elsewhere, stays off the list.
            const std::string name = prefs.RecentFiles.front();
            prefs.RemoveRecentSite(name);
            GlobalPreferences().Set(prefs);
            UpdateRecentMenu();
            OpenSite(name, false);
        }
    } else if (GlobalPreferences().Get().StartupWizard) {
        TStartUpForm::Execute(*this);
    }
    Kestrix::ErrStream() << "TMainForm OnActive done";
}

// Any open site is closed first, and a refused close stops the open. On failure, every error code
// except LockedElsewhere also removes the name from the recent list.
bool TMainForm::OpenSite(const std::string& name, bool showErrors) {
    if (!CloseSite())
        return false;
    const Janitor::OpenResult opened = janitor.SiteOpen(name);
    if (opened.code != Janitor::OpenCode::Opened) {
        // A site held after a lock failure is let go at once, so nothing can change a site that
        // another instance has open.
        if (janitor.IsSiteOpen())
            (void)janitor.CloseSite();
        if (showErrors) {
            if (opened.code == Janitor::OpenCode::Unreadable)
                Kestrix::MsgBoxWarningAlt(this, "Lang_BoxCorruptedSite");
            else if (opened.code == Janitor::OpenCode::NoProjectFile)
                Kestrix::MsgBoxWarningAlt(this, "Lang_BoxDeletedSite");
            else if (opened.code == Janitor::OpenCode::LockedElsewhere)
                Kestrix::MsgBoxWarningAlt(this, "Lang_BoxLockedSite");
        }
        if (opened.code != Janitor::OpenCode::LockedElsewhere) {
            Preferences prefs = GlobalPreferences().Get();
            prefs.RemoveRecentSite(name);
            GlobalPreferences().Set(prefs);
            UpdateRecentMenu();
        }
        return false;
    }
    // A failed save while opening is reported, but the open goes on.
    if (opened.saveFailed)
        Kestrix::MsgBoxWarning(this, "Lang_BoxSiteSaveFailed", name);
    {
        Preferences prefs = GlobalPreferences().Get();
        prefs.AddRecentSite(name);
        GlobalPreferences().Set(prefs);
        UpdateRecentMenu();
    }
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    // Until the progress dialog's runner is there the analysis runs without a window of its own.
    const auto& analyse = Entries().runAnalyzeSite;
    // The registered analysis entry is used when present; otherwise the site is analysed without a
    // window.
    const AnalyzeSiteResult analysis =
        analyse ? analyse(janitor.GetInstallRoot(), transaction.get(), opened.basePathCorrected)
                : RunAnalyzeSiteQuietly(janitor.GetInstallRoot(), transaction.get(), opened.basePathCorrected);
    if (!analysis.finished) {
        // A site the window does not show is not kept open (and locked) behind it.
        transaction.reset();
        (void)janitor.CloseSite();
        return false;
    }
    // Only a finished analysis is committed. The ids and the scheduler state are then reset before
    // the panes are filled, and the analysis errors are added last, once the window shows the
    // site.
    CommitAndApply(*transaction);
    transaction.reset();
    previewedFileId = 0;
    listedFolderId = 0;
    schedulerState = TMainForm::StateIdle;
    RepaintStatusBar();
    UpdateTitle();
    ui_->InterfacePanel->show();
    FillProjectView();
    EnableSiteActions(true);
    UpdateSelectionActions(activePane);
    for (const Solovane::VanescriptError& error : analysis.errors)
        AddError(error);
    return true;
}

// Janitor listeners hear about the committed events before any warning box appears.
void TMainForm::CommitAndApply(SiteTransaction& transaction) {
    const SiteTransaction::Events events = transaction.Commit();
    janitor.SiteChanged(events);
    ReportCommitProblems(events);
}

void TMainForm::ReportCommitProblems(const SiteTransaction::Events& events) {
    // The name is empty when no site is open.
    const std::string name = janitor.IsSiteOpen() ? janitor.GetSite()->GetName() : std::string();
    if (events.saveFailed)
        Kestrix::MsgBoxWarning(this, "Lang_BoxSiteSaveFailed", name);
    if (events.lockLost)
        Kestrix::MsgBoxWarning(this, "Lang_BoxSiteLockLost", name);
}

// Returns false only when the janitor refuses to close the site. Otherwise it resets the window
// even when no site was open. The buffer is cleared, and both panes are emptied with their signals
// blocked, so the selection handlers do not run against a closed site.
bool TMainForm::CloseSite() {
    if (janitor.IsSiteOpen() && !janitor.CloseSite())
        return false;
    EnableSiteActions(false);
    setWindowTitle(GetTextAnsi("Lang_AppTitleEmpty"));
    schedulerState = TMainForm::StateIdle;
    errors.clear();
    if (Entries().editorClearErrors)
        Entries().editorClearErrors();
    if (VanescriptErrorBox)
        VanescriptErrorBox->ClearErrors();
    Action("ProjectErrorAction")->setEnabled(false);
    RepaintStatusBar();
    // The buffer's ids mean nothing in the next site.
    copyPasteBuffer.Clear();
    {
        const QSignalBlocker listBlocker(fileList_);
        const QSignalBlocker treeBlocker(projectView_);
        fileList_->clearSelection();
        projectView_->clearSelection();
        ShowInfoPage("NOTHINGSELECTED");
        fileList_->clear();
        projectView_->clear();
    }
    listedFolderId = 0;
    previewedFileId = 0;
    ui_->InterfacePanel->hide();
    return true;
}

void TMainForm::UpdateTitle() {
    const QString title = janitor.IsSiteOpen() ? GetTextAnsi("Lang_AppTitle", janitor.GetSite()->GetName())
                                               : GetTextAnsi("Lang_AppTitleEmpty");
    setWindowTitle(title);
}

void TMainForm::UpdateRecentMenu() {
    // Captions are numbered from 1. Each entry captures its index, which RecentSiteClick checks
    // against the list when clicked.
    recentMenu_->clear();
    const std::vector<std::string>& recent = GlobalPreferences().Get().RecentFiles;
    for (std::size_t i = 0; i < recent.size(); ++i) {
        QAction* item =
            recentMenu_->addAction(QString::fromStdString(RecentMenuCaption(static_cast<int>(i) + 1, recent[i])));
        const int position = static_cast<int>(i);
        connect(item, &QAction::triggered, this, [this, position] { RecentSiteClick(position); });
    }
    recentMenu_->setEnabled(!recent.empty());
}

void TMainForm::BuildBrowserMenus() {
    // Index 0 is the default browser, followed by one entry per configured browser, so each menu
    // gets count + 1 entries.
    browserMenu_->clear();
    browserPopupMenu_->clear();
    const int count = static_cast<int>(GlobalPreferences().Get().Browsers.size());
    for (int index = 0; index <= count; ++index) {
        InitBrowserMenuItem(browserMenu_, index);
        InitBrowserMenuItem(browserPopupMenu_, index);
    }
}

void TMainForm::InitBrowserMenuItem(QMenu* menu, int index) {
    const Preferences& prefs = GlobalPreferences().Get();
    QString caption = index == 0
                          ? GetTextAnsi("Lang_MainPreviewBrowserDefault")
                          : QString::fromStdString(prefs.Browsers[static_cast<std::size_t>(index - 1)].BrowserName);
    // An '&' in a configured browser name is doubled, so it shows literally instead of marking a
    // mnemonic. The entry is checked when its index equals SelectedBrowser.
    if (index != 0)
        caption.replace("&", "&&");
    QAction* item = menu->addAction(caption);
    item->setData(index);
    item->setCheckable(true);
    item->setChecked(index == prefs.SelectedBrowser);
    connect(item, &QAction::triggered, this, [this, index] { PreviewPopUpClick(index); });
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // If CloseSite fails or throws, close stays false and the window remains open. Geometry is
    // stored only when the window really closes.
    bool close = false;
    try {
        close = CloseSite();
    } catch (const std::exception& ex) {
        Kestrix::ErrStream() << "Closing the site failed: " << ex.what();
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", ex.what());
    }
    Kestrix::ErrStream() << "Form close query: " << (close ? 1 : 0);
    if (!close) {
        e->ignore();
        return;
    }
    StoreGeometry();
    e->accept();
}

void TMainForm::StoreGeometry() {
    Preferences prefs = GlobalPreferences().Get();
    prefs.MainMax = isMaximized();
    // When the window is maximized or full screen, its normal geometry is stored, so
    // RestoreGeometry gets the unmaximized rectangle and FirstActivation maximizes it again from
    // MainMax.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    prefs.MainTop = normal.top();
    prefs.MainLeft = normal.left();
    prefs.MainHeight = normal.height();
    prefs.MainWidth = normal.width();
    prefs.MainLeftWidth = ui_->PanelLeftSide->width();
    prefs.MainPreHeight = ui_->PanelPreview->height();
    GlobalPreferences().Set(prefs);
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
}

// --- action states ------------------------------------------------------------------------------------

void TMainForm::ApplyActionStates(const ActionStates& states) {
    // Actions by their names, then menu entries, submenus and tool buttons by their object names.
    auto apply = [this](const std::string& name, bool on, bool visibility) {
        // A name is looked up first among the actions, then among the window's child actions, then
        // among its child widgets. A name that matches nothing is skipped. Enabled states are
        // applied before visibility, and captions change only when the given key is non-empty.
        QAction* action = nullptr;
        if (const auto found = actions_.find(name); found != actions_.end())
            action = found->second;
        else
            action = findChild<QAction*>(QString::fromStdString(name));
        if (action) {
            visibility ? action->setVisible(on) : action->setEnabled(on);
        } else if (auto* widget = findChild<QWidget*>(QString::fromStdString(name))) {
            visibility ? widget->setVisible(on) : widget->setEnabled(on);
        }
    };
    for (const auto& [name, on] : states.enabled)
        apply(name, on, false);
    for (const auto& [name, on] : states.visible)
        apply(name, on, true);
    if (!states.settingsCaption.empty())
        SetActionCaption("ProjectSettingsAction", states.settingsCaption.c_str());
    if (!states.openCaption.empty())
        SetActionCaption("ProjectOpenAction", states.openCaption.c_str());
}

void TMainForm::EnableSiteActions(bool open) {
    ActionFacts facts;
    facts.siteOpen = open;
    facts.expertMode = ExpertMode();
    // Any path kind other than Missing for designsettings.xml in the site's directory counts as
    // the file being present.
    facts.designSettingsFile =
        open && janitor.IsSiteOpen() &&
        Kestrix::PathStatus::Stat(Kestrix::MergePath(janitor.GetSite()->GetDirectory(), "designsettings.xml")).kind !=
            Kestrix::PathStatus::Kind::Missing;
    ApplyActionStates(SiteActionStates(facts));
}

// Appends to the given lists and returns whether any selected item was taken. For the tree pane,
// this is only the current folder, and the root only with includeRoot. Every other pane reads the
// selected list rows. A selected row counts as taken even when the site no longer has its item, so
// the result can be true with both lists left empty.
bool TMainForm::GetSelection(FileObjList& files, FolderObjList& folders, Pane pane, bool includeRoot) const {
    bool taken = false;
    if (!janitor.IsSiteOpen())
        return false;
    const Site& site = *janitor.GetSite();
    if (pane == Pane::Tree && !projectView_->selectedItems().isEmpty()) {
        const Folder* folder = GetProjectViewCurrentFolder();
        if (includeRoot || folder->GetId() != site.GetRoot()->GetId()) {
            folders.push_back(folder);
            taken = true;
        }
    }
    if (pane == Pane::Tree)
        return taken;
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        if (!row->isSelected() || !TFileList::RowHasData(row))
            continue;
        taken = true;
        const int id = TFileList::RowId(row);
        if (TFileList::RowIsFolder(row)) {
            if (const Folder* folder = site.FindFolderById(id))
                folders.push_back(folder);
        } else if (const File* file = site.FindFileById(id)) {
            files.push_back(file);
        }
    }
    return taken;
}

void TMainForm::UpdateSelectionActions(Pane pane) {
    // While a site job runs, action states are left untouched. With no site open, the site actions
    // are switched off.
    if (!janitor.IsSiteOpen() || SiteJobGuard::IsRunning()) {
        if (!janitor.IsSiteOpen())
            EnableSiteActions(false);
        return;
    }
    FileObjList files;
    FolderObjList folders;
    GetSelection(files, folders, pane, true);
    const QTreeWidgetItem* node = projectView_->currentItem();
    ActionFacts facts;
    facts.siteOpen = true;
    facts.pane = pane == Pane::Tree   ? ActivePane::FolderTree
                 : pane == Pane::List ? ActivePane::FileList
                                      : ActivePane::Preview;
    facts.files = static_cast<int>(files.size());
    facts.folders = static_cast<int>(folders.size());
    // rootInTree is true only while the tree is the pane in question.
    facts.rootInTree = pane == Pane::Tree && GetProjectViewCurrentFolder()->IsRoot();
    facts.firstFolderAlbum = !folders.empty() && folders.front()->GetType() == FolderType::PhotoAlbum;
    facts.firstFolderIndexed = !folders.empty() && folders.front()->GetIndexFile();
    facts.buffered = !copyPasteBuffer.Empty();
    facts.listSelectedRows = static_cast<int>(fileList_->selectedItems().size());
    facts.treeNodeExpanded = node && node->isExpanded();
    facts.treeNodeHasChildren = node && node->childCount() > 0;
    facts.errors = !errors.empty();
    ApplyActionStates(SelectionRuleStates(facts));
}

void TMainForm::ShowExpertActions(bool expert) {
    ApplyActionStates(ExpertActionStates(expert, BetaMode));
}

// --- window events ------------------------------------------------------------------------------------

TMainForm::Pane TMainForm::PaneOfWidget(const QWidget* widget) const {
    // Anything that is neither the tree nor the list, nor inside them, counts as the preview.
    if (widget == projectView_ || projectView_->isAncestorOf(widget))
        return Pane::Tree;
    if (widget == fileList_ || fileList_->isAncestorOf(widget))
        return Pane::List;
    return Pane::Preview;
}

// A log line is written only when the pane actually changes.
void TMainForm::PaneEntered(Pane pane) {
    UpdateSelectionActions(pane);
    if (activePane != pane)
        Kestrix::ErrStream() << (pane == Pane::Tree ? "Project view set focus" : "File List set focus");
    activePane = pane;
}

bool TMainForm::ListHasEditor() const {
    return projectView_->IsEditing() || fileList_->IsEditing();
}

// Keys are handled only in the tree or list, and only while no in-place editor is open, so an
// editor still gets Ctrl+C and its other keys. The keypad modifier is masked out, so keypad Enter
// acts like Return. Return and Enter are consumed even when Open is disabled. Control keys other
// than A, C, V and X pass through.
bool TMainForm::HandleKey(QObject* watched, QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inTree = widget && (widget == projectView_ || projectView_->isAncestorOf(widget));
    const bool inList = widget && (widget == fileList_ || fileList_->isAncestorOf(widget));
    if (!inTree && !inList)
        return false;
    if (ListHasEditor())
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (key->key()) {
        case Qt::Key_A:
            Action("EditSelAllAction")->trigger();
            return true;
        case Qt::Key_C:
            RunEntryCommand("EditCopyAction");
            return true;
        case Qt::Key_V:
            RunEntryCommand("EditPasteAction");
            return true;
        case Qt::Key_X:
            RunEntryCommand("EditCutAction");
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (Action("ProjectOpenAction")->isEnabled())
            Action("ProjectOpenAction")->trigger();
        return true;
    }
    return false;
}

// Every exception is logged and shown, and the event is consumed.
bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    try {
        switch (e->type()) {
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_F5) {
                // F5 is taken before any shortcut so it reaches the handler below in every window.
                e->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            // F5 is always consumed here, so the F5 shortcut of the refresh-selected action does
            // not run as well.
            if (key->key() == Qt::Key_F5) {
                // While a job changes the site on its worker the selection is not read.
                if (!SiteJobGuard::IsRunning() && janitor.IsSiteOpen())
                    PreviewRefreshSelectedExecute();
                return true;
            }
            if (HandleKey(watched, key))
                return true;
            break;
        }
        case QEvent::KeyRelease: {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* key = static_cast<QKeyEvent*>(e);
            // Only the tree or list widget itself qualifies, not its viewport or an editor.
            // Modifiers or a held mouse button also prevent the release from counting.
            if (widget && (widget == projectView_ || widget == fileList_) && !ListHasEditor() &&
                key->modifiers() == Qt::NoModifier && QApplication::mouseButtons() == Qt::NoButton)
                ListingsKeyUp(key->key());
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Only presses inside this window's visible interface panel count. The active pane is
            // switched on the press itself, before any focus change.
            if (!widget || widget->window() != this || !ui_->InterfacePanel->isVisible() ||
                !ui_->InterfacePanel->isAncestorOf(widget))
                break;
            const Pane pane = PaneOfWidget(widget);
            if (pane != activePane) {
                Kestrix::ErrStream() << (pane == Pane::Tree   ? "FOCUS: projectview"
                                         : pane == Pane::List ? "FOCUS: filelist"
                                                              : "FOCUS: preview browser");
                UpdateSelectionActions(pane);
                activePane = pane;
            }
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& ex) {
        Kestrix::ErrStream() << "Main window event failed: " << ex.what();
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", ex.what());
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// F2 and Delete act on key release, through the command entry table.
void TMainForm::ListingsKeyUp(int key) {
    if (key == Qt::Key_F2)
        RunEntryCommand("EditRenameAction");
    else if (key == Qt::Key_Delete)
        RunEntryCommand("EditDeleteAction");
}

} // namespace Corvane
