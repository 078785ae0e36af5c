/*
 * Runs the built-in text editor window, with one tab per opened file. Each tab holds a TVaneEdit
 * wrapped by an EditorFile, which reads the bytes, remembers whether they were UTF-8 or Latin-1,
 * and writes them back with CRLF line ends. TEditorForm keeps its tabs in files_ and builds every
 * command as a named QAction that Action looks up. After each change, UpdateActions and
 * UpdateCaption bring enabling, tab captions and status panels into step. The form listens to the
 * Janitor, so site changes rebind or close tabs, and a request to close the site first asks about
 * unsaved work. A single program-wide instance sits behind CreateEditorWindow, and
 * RegisterEditorEntries exposes it through the entry-point table.
 */
#include "editor/editor.h"

#include "editor/editordialogs.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "kestrix/text.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "support/ui/keyboardstate.h"
#include "support/ui/msgbox.h"
#include "support/ui/translate.h"

#include <Qsci/qsciprinter.h>

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPrintDialog>
#include <QProcess>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

namespace Lang = Kestrix::Language;

namespace {

// Item data roles of an error-list row: the target path as raw bytes, then the one-based line and
// column; AddError also stores a severity under the next role.
constexpr int PathRole = Qt::UserRole;
constexpr int LineRole = Qt::UserRole + 1;
constexpr int ColumnRole = Qt::UserRole + 2;
// Length limit passed to CutUtf8 for the label text of an error row.
constexpr std::size_t RowTextLimit = 255;

// Replaceable Caps Lock reader, filled by SetCapsLockProbe; while it is empty, CapsLockOn is asked
// instead.
std::function<bool()>& CapsProbe() {
    static std::function<bool()> probe;
    return probe;
}

QString CapsPanelText() {
    // Caps Lock off gives an empty text, so panel 3 shows nothing.
    const bool on = CapsProbe() ? CapsProbe()() : CapsLockOn();
    return on ? Lang::GetTextAnsi("Lang_EditorCaps") : QString();
}

// When set by SetAssociationOpener, it replaces QDesktopServices in OpenByAssociation.
std::function<bool(const std::string&)>& AssociationOpener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

// The single editor window: null before CreateEditorWindow and after DestroyEditorWindow, which is
// why every entry point checks it first.
TEditorForm*& TheEditor() {
    static TEditorForm* editor = nullptr;
    return editor;
}

// Passing the explicit byte count means the conversion does not stop at an embedded NUL byte.
QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string FileName(const std::string& path) {
    return Kestrix::GetNameFromPath(path);
}

// errno of a failed read, 0 when the whole file was read.
int ReadBytes(const std::string& path, std::string& out) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    // Only regular files are read. A directory gives EISDIR; any other case returns errno, or
    // EINVAL when errno is zero.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(fd);
        return error;
    }
    // out is cleared only once the file has opened and passed the check, so an early failure
    // leaves the caller's string as it was.
    out.clear();
    char buffer[65536];
    // Reads 64 KiB chunks until read returns 0. An EINTR is retried; any other failure closes the
    // descriptor and returns its errno.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        out.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return 0;
}

} // namespace

// ---- EditorFile ----

EditorFile::EditorFile(QWidget* tab, TVaneEdit* editor) : editor_(editor), tab_(tab) {}

EditorFile::~EditorFile() {
    Kestrix::ErrStream() << "Delete file";
}

// Path, id and the clean state are set before reading, so they hold even when the read below
// throws. Without an editor, nothing is read at all.
void EditorFile::Load(const std::string& path, int fileId) {
    path_ = path;
    fileId_ = fileId;
    modified_ = false;
    if (!editor_) {
        Kestrix::ErrStream() << "no edit!";
        return;
    }
    std::string bytes;
    const int error = ReadBytes(path, bytes);
    // A missing file loads as empty text. Any other error is logged and thrown as Unreadable,
    // which CreateFileTab rethrows so that OpenFileWithSyntax can show the unreadable-file
    // warning.
    if (error == ENOENT) {
        // A file of the site that is not on disk yet: an empty text, created by the first save.
        Kestrix::ErrStream() << "Cannot read " << path << ": " << std::strerror(error);
        bytes.clear();
    } else if (error != 0) {
        Kestrix::ErrStream() << "Cannot read " << path << ": " << std::strerror(error);
        throw Unreadable(std::string("cannot read ") + path + ": " + std::strerror(error));
    }
    std::string utf8;
    // Valid UTF-8 is kept as it is; any other byte sequence is taken as Latin-1 and converted.
    // encoding_ records which, so that Save writes the same encoding back.
    if (Kestrix::IsValidUTF8(bytes)) {
        encoding_ = Encoding::Utf8;
        utf8 = std::move(bytes);
    } else {
        encoding_ = Encoding::Latin1;
        utf8 = ConvertLatin1ToUtf8(bytes);
    }
    // Blocking the editor's signals keeps this load from reaching FileEditSourceChanged, which
    // would mark the fresh file modified.
    const QSignalBlocker blocker(editor_);
    editor_->SetBytes(utf8);
    editor_->setObjectName(Q(FileName(path)));
}

// Turns a lone CR, a lone LF or a CRLF into CRLF and ends a non-empty text with one. For example,
// "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n", while an empty text stays empty. Conversion to Latin-1
// happens last, after the line ends are fixed.
std::string EditorFile::EncodeForDisk(const std::string& utf8, Encoding encoding) {
    std::string text;
    // Only a size hint: room for roughly one added CR per sixteen bytes plus a final line end.
    text.reserve(utf8.size() + utf8.size() / 16 + 2);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r') {
            text += "\r\n";
            // A CR directly followed by an LF is one line end, so the LF is skipped instead of
            // producing a second CRLF.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0))
        text += "\r\n";
    if (encoding == Encoding::Latin1)
        return ConvertUtf8ToLatin1(text);
    return text;
}

// Takes the editor's text and picks the encoding, then converts the line ends. It writes
// atomically, keeping the old permission bits, and clears modified_ only on success.
bool EditorFile::Save() {
    std::string utf8 = editor_ ? editor_->Bytes() : std::string();
    // A character Latin-1 lacks would become "?" on disk: such a text is written as UTF-8.
    if (encoding_ == Encoding::Latin1 && ConvertLatin1ToUtf8(ConvertUtf8ToLatin1(utf8)) != utf8) {
        Kestrix::ErrStream() << "Saving " << path_ << " as UTF-8: it holds characters Latin-1 lacks";
        encoding_ = Encoding::Utf8;
    }
    const std::string bytes = EncodeForDisk(utf8, encoding_);
    // A link keeps pointing at the file it names; the file itself is replaced.
    std::string target = path_;
    // realpath resolves the whole path, but its result is used only when path_ itself is a
    // symlink; a path with linked parent folders is written as given.
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
        struct stat link {};
        if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            target = real;
        std::free(real);
    }
    // An existing file keeps its permission bits, including the special ones in 07777; a file
    // created by this save gets 0644.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    // On failure modified_ stays set, so the tab keeps showing unsaved work.
    if (!Kestrix::WriteFileAtomic(target, bytes, mode)) {
        Kestrix::ErrStream() << "Cannot save " << path_;
        return false;
    }
    modified_ = false;
    return true;
}

// Only the editor's object name follows the new path here; UpdateCaption rewrites the tab label of
// the active tab.
void EditorFile::SetPath(const std::string& path) {
    path_ = path;
    if (editor_)
        editor_->setObjectName(Q(FileName(path)));
}

// ---- TEditorForm ----

TEditorForm::TEditorForm(QWidget* owner, Janitor& janitor)
    : QMainWindow(owner, Qt::Window), janitor_(janitor), callbacks_(*this) {
    setObjectName(QStringLiteral("EditorForm"));
    resize(783, 538);

    // A vertical splitter holds the file tabs above and the error list below; the list starts
    // hidden until ShowErrorList(true).
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("ErrorSplitter"));
    splitter_->setHandleWidth(3);
    pages_ = new QTabWidget(splitter_);
    pages_->setObjectName(QStringLiteral("FilePages"));
    pages_->setDocumentMode(true);
    pages_->setContextMenuPolicy(Qt::CustomContextMenu);
    errorList_ = new QTreeWidget(splitter_);
    errorList_->setObjectName(QStringLiteral("ErrorList"));
    errorList_->setHeaderHidden(true);
    errorList_->setHeaderLabels({QString()});
    errorList_->setRootIsDecorated(false);
    errorList_->setIndentation(0);
    errorList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    errorList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    errorList_->setVisible(false);
    // Only the tab area grows when the window is resized; 440 and 97 pixels are the starting
    // split.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({440, 97});
    setCentralWidget(splitter_);

    // Four permanent status panels. Panel 0 holds the caption and takes the remaining width, sized
    // in resizeEvent; panel 1 holds line and column, panel 2 the overwrite mark, and panel 3 the
    // Caps Lock mark.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels_.push_back(label);
        statusBar()->addPermanentWidget(label, i == 0 ? 1 : 0);
    }
    panels_[1]->setFixedWidth(400);
    panels_[2]->setFixedWidth(100);
    panels_[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panels_[3]->setFixedWidth(30);
    panels_[3]->setAlignment(Qt::AlignCenter);

    // The actions must exist before the connections, the context menu and UpdateActions below,
    // because those look them up by name and Action throws for a missing one.
    BuildActions();

    connect(pages_, &QTabWidget::currentChanged, this, [this](int) { Guarded([this] { FilePagesChange(); }); });
    connect(pages_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The tab under the pointer becomes active, so the menu acts on it.
        const int index = pages_->tabBar()->tabAt(pages_->tabBar()->mapFrom(pages_, at));
        // A right click on a tab first makes that tab current, so Close and Save act on it.
        if (index >= 0)
            pages_->setCurrentIndex(index);
        // Outside every tab and outside the tab bar, no menu appears; on the bar's empty part, the
        // menu still shows for the current tab.
        if (index < 0 && pages_->tabBar()->geometry().contains(at) == false)
            return;
        QMenu menu(this);
        menu.addAction(Action(QStringLiteral("CloseFileAction")));
        menu.addAction(Action(QStringLiteral("SaveFileAction")));
        menu.exec(pages_->mapToGlobal(at));
    });
    connect(errorList_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { Guarded([this] { ErrorListDblClick(); }); });
    // A clipboard change re-evaluates the enabling, so Paste follows the clipboard content.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });

    Kestrix::ErrStream() << "Inside editor form constructor";
    setWindowTitle(QString());
    Lang::TranslateForm(this, "Lang_Editor");
    // The listener is removed again in the destructor.
    janitor_.AddListener(&callbacks_);
    LoadSchemes(janitor_.GetInstallRoot());

    // FormCreate
    panels_[2]->clear();
    overwrite_ = false;
    panels_[3]->setText(CapsPanelText());
    // The form filters its own key events; CreateFileTab installs the same filter on each editor,
    // so Insert and Caps Lock are seen wherever focus is.
    installEventFilter(this);
    UpdateCaption();
    UpdateActions();
}

// Stops listening first, so no site callback reaches a form that is being destroyed.
TEditorForm::~TEditorForm() {
    janitor_.RemoveListener(&callbacks_);
    ClearSelectionHandlers(this);
    files_.clear();
}

// Each mode's scheme loads separately from the install root. A mode whose file fails gets no
// entry, so Scheme returns null for it.
void TEditorForm::LoadSchemes(const std::string& installRoot) {
    const std::pair<SyntaxMode, const char*> files[] = {
        {SyntaxMode::Html, "html.sch"}, {SyntaxMode::Css, "css.sch"}, {SyntaxMode::VaneScript, "vanescript.sch"}};
    for (const auto& [mode, name] : files) {
        try {
            schemes_[mode] = std::make_unique<SyntaxScheme>(LoadSyntaxScheme(Kestrix::MergePath(installRoot, name)));
        } catch (const std::exception& e) {
            // A broken scheme costs the colours of its mode, never the editor.
            Kestrix::ErrStream() << e.what() << "; plain colouring instead";
            schemes_.erase(mode);
        }
    }
}

const SyntaxScheme* TEditorForm::Scheme(SyntaxMode mode) const {
    const auto it = schemes_.find(mode);
    return it == schemes_.end() ? nullptr : it->second.get();
}

// Creates a window-wide action and files it in actions_ under its object name; a repeated name
// replaces the earlier map entry. When a handler member is given, it runs through Guarded.
QAction* TEditorForm::AddAction(const char* name, const char* caption, const QList<QKeySequence>& keys,
                                void (TEditorForm::*handler)()) {
    auto* action = new QAction(QString::fromLatin1(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    // WindowShortcut lets a shortcut fire whichever tab or child widget has focus.
    action->setShortcutContext(Qt::WindowShortcut);
    if (handler)
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    addAction(action);
    actions_[action->objectName()] = action;
    return action;
}

void TEditorForm::BuildActions() {
    using K = QKeySequence;
    // Wraps a body so that it runs on the active tab's editor and does nothing when no tab is
    // open.
    const auto onActive = [this](auto body) {
        return [this, body] {
            if (const EditorFilePtr file = ActiveFile())
                body(*file->Editor());
        };
    };
    // Makes an action without a member handler and runs the given body through Guarded.
    const auto simple = [this](const char* name, const char* caption, const QList<K>& keys,
                               const std::function<void()>& body) {
        QAction* action = AddAction(name, caption, keys, nullptr);
        connect(action, &QAction::triggered, this, [this, body] { Guarded(body); });
        return action;
    };

    // Checked means the list is hidden, which matches the constructor hiding it; unchecking shows
    // the list.
    QAction* hide = AddAction("HideErrorListAction", "Hide &errors", {K(Qt::CTRL | Qt::Key_E)}, nullptr);
    hide->setCheckable(true);
    hide->setChecked(true);
    connect(hide, &QAction::triggered, this, [this](bool checked) { ShowErrorList(!checked); });
    AddAction("SaveFileAction", "&Save", {K(Qt::CTRL | Qt::Key_S)}, &TEditorForm::SaveFileActionExecute);
    AddAction("CloseFileAction", "&Close", {K(Qt::CTRL | Qt::Key_F4)}, &TEditorForm::CloseFileActionExecute);
    AddAction("PrintAction", "&Print...", {K(Qt::CTRL | Qt::Key_P)}, &TEditorForm::PrintActionExecute);
    simple("EditUndoAction", "&Undo", {K(Qt::CTRL | Qt::Key_Z)}, onActive([](TVaneEdit& e) {
               if (e.isUndoAvailable())
                   e.undo();
           }));
    simple("EditRedoAction", "&Redo", {K(Qt::CTRL | Qt::Key_Y)}, onActive([](TVaneEdit& e) {
               if (e.isRedoAvailable())
                   e.redo();
           }));
    simple("EditCutAction", "&Cut", {K(Qt::CTRL | Qt::Key_X)}, onActive([](TVaneEdit& e) {
               if (e.hasSelectedText())
                   e.cut();
           }));
    simple("EditCopyAction", "C&opy", {K(Qt::CTRL | Qt::Key_C)}, onActive([](TVaneEdit& e) {
               if (e.hasSelectedText())
                   e.copy();
           }));
    simple("EditPasteAction", "&Paste", {K(Qt::CTRL | Qt::Key_V)}, onActive([](TVaneEdit& e) { e.paste(); }));
    // Without a selection, SCI_CLEAR removes the character to the right of the caret.
    simple("DeleteSelAction", "&Selection", {}, onActive([](TVaneEdit& e) {
               if (e.hasSelectedText())
                   e.removeSelectedText();
               else
                   e.SendScintilla(QsciScintillaBase::SCI_CLEAR);
           }));
    simple("DeleteLineAction", "&Line", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
           onActive([](TVaneEdit& e) { e.SendScintilla(QsciScintillaBase::SCI_LINEDELETE); }));
    // Flips each character's case, so "aBc" becomes "AbC". The selection is read first and set
    // again, because replacing the text would leave no selection.
    simple("EditInvertAction", "&Invert case", {K(Qt::CTRL | Qt::Key_K)}, onActive([](TVaneEdit& e) {
               if (!e.hasSelectedText())
                   return;
               int l1, i1, l2, i2;
               e.getSelection(&l1, &i1, &l2, &i2);
               QString text = e.selectedText();
               for (QChar& c : text)
                   c = c.isUpper() ? c.toLower() : c.toUpper();
               e.replaceSelectedText(text);
               e.setSelection(l1, i1, l2, i2);
           }));
    simple("EditUpperAction", "Upper ca&se", {K(Qt::CTRL | Qt::Key_U)},
           onActive([](TVaneEdit& e) { e.SendScintilla(QsciScintillaBase::SCI_UPPERCASE); }));
    simple("EditLowerAction", "&Lower case", {K(Qt::CTRL | Qt::Key_L)},
           onActive([](TVaneEdit& e) { e.SendScintilla(QsciScintillaBase::SCI_LOWERCASE); }));
    const auto indentBlock = [](TVaneEdit& e, bool increase) {
        int l1, i1, l2, i2;
        if (e.hasSelectedText()) {
            e.getSelection(&l1, &i1, &l2, &i2);
            if (i2 == 0 && l2 > l1)
                --l2;
        } else {
            l1 = l2 = e.Caret().line;
        }
        e.beginUndoAction();
        for (int line = l1; line <= l2; ++line)
            increase ? e.indent(line) : e.unindent(line);
        e.endUndoAction();
    };
    simple("EditIncreaseAction", "I&ncrease indent", {K(Qt::CTRL | Qt::Key_I)},
           onActive([indentBlock](TVaneEdit& e) { indentBlock(e, true); }));
    simple("EditDecreaseAction", "De&crease indent", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
           onActive([indentBlock](TVaneEdit& e) { indentBlock(e, false); }));
    // SetSyntaxOfActive and Syntaxhighlighting1Click index syntaxGroup_->actions() by int(mode),
    // so this insertion order must follow the numeric values of SyntaxMode.
    syntaxGroup_ = new QActionGroup(this);
    const std::pair<const char*, const char*> syntaxNames[] = {{"EditSyntaxOffAction", "&Off"},
                                                               {"EditSyntaxHtmlAction", "&HTML"},
                                                               {"EditSyntaxVanescriptAction", "Vane&Script"},
                                                               {"EditSyntaxCssAction", "&CSS"}};
    const SyntaxMode syntaxModes[] = {SyntaxMode::Plain, SyntaxMode::Html, SyntaxMode::VaneScript, SyntaxMode::Css};
    for (int i = 0; i < 4; ++i) {
        const SyntaxMode mode = syntaxModes[i];
        QAction* a = simple(syntaxNames[i].first, syntaxNames[i].second, {}, [this, mode] { SetSyntaxOfActive(mode); });
        a->setCheckable(true);
        syntaxGroup_->addAction(a);
    }
    simple("EditSelectAllAction", "Select &all", {K(Qt::CTRL | Qt::Key_A)},
           onActive([](TVaneEdit& e) { e.selectAll(); }));
    AddAction("SearchFindAction", "&Find...", {K(Qt::CTRL | Qt::Key_F)}, &TEditorForm::SearchFindActionExecute);
    AddAction("SearchNextAction", "Find &next", {K(Qt::Key_F3)}, &TEditorForm::SearchNextActionExecute);
    AddAction("SearchPreviousAction", "Find &previous", {K(Qt::SHIFT | Qt::Key_F3)},
              &TEditorForm::SearchPreviousActionExecute);
    AddAction("SearchReplaceAction", "&Replace", {K(Qt::CTRL | Qt::Key_R)}, &TEditorForm::SearchReplaceActionExecute);
    AddAction("SearchGotoAction", "&Go to line", {K(Qt::CTRL | Qt::Key_G)}, &TEditorForm::SearchGotoActionExecute);
    simple("BookmarkToggleAction", "&Toggle bookmark", {K(Qt::CTRL | Qt::Key_F2)},
           onActive([](TVaneEdit& e) { e.ToggleBookmark(e.Caret().line); }));
    AddAction("BookmarkNextAction", "&Next bookmark", {K(Qt::Key_F2)}, &TEditorForm::BookmarkNextActionExecute);
    AddAction("BookmarkPreviousAction", "&Previous bookmark", {K(Qt::SHIFT | Qt::Key_F2)},
              &TEditorForm::BookmarkPreviousActionExecute);
    simple("BookmarkClearAction", "&Clear all bookmarks", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_F2)},
           onActive([](TVaneEdit& e) { e.ClearBookmarks(); }));
    // F7 belongs to republishing the site, also while that is disabled.
    AddAction("SearchNextErrorAction", "&Jump next error", {K(Qt::Key_F8), K(Qt::CTRL | Qt::Key_F8)},
              &TEditorForm::SearchNextErrorActionExecute);
    // Ctrl+F7 is used because plain F7 is bound to RepublishSite below.
    AddAction("SearchPrevErrorAction", "Jump pre&vious error", {K(Qt::CTRL | Qt::Key_F7)},
              &TEditorForm::SearchPrevErrorActionExecute);
    AddAction("MatchBracketAction", "&Match bracket", {K(Qt::CTRL | Qt::Key_M)},
              &TEditorForm::MatchBracketActionExecute);
    simple("ClearErrorListAction", "C&lear error list", {}, [this] { ClearErrors(); });
    // Cycles forward with wrap-around: with 3 tabs, index 2 moves to (2+1)%3 = 0.
    simple("NextDocument", "NextDocument", {K(Qt::Key_F6)}, [this] {
        if (pages_->count() > 0)
            pages_->setCurrentIndex((pages_->currentIndex() + 1) % pages_->count());
    });
    simple("PrevDocument", "PrevDocument", {K(Qt::SHIFT | Qt::Key_F6)}, [this] {
        if (pages_->count() > 0)
            pages_->setCurrentIndex((pages_->currentIndex() + pages_->count() - 1) % pages_->count());
    });
    simple("ExitAction", "E&xit", {K(Qt::ALT | Qt::Key_F4)}, [this] { close(); });
    // The "<Current file>" caption is replaced by Republish2Click each time the menu opens and
    // before each run.
    AddAction("RepublishFile", "<Current file>", {K(Qt::Key_F5)}, &TEditorForm::RepublishFileClick);
    AddAction("RepublishSite", "Whole &site", {K(Qt::Key_F7)}, &TEditorForm::RepublishSiteClick);

    // Menus.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(Action(QStringLiteral("SaveFileAction")));
    file->addAction(Action(QStringLiteral("CloseFileAction")));
    file->addSeparator();
    republishMenu_ = file->addMenu(QStringLiteral("&Republish"));
    republishMenu_->setObjectName(QStringLiteral("Republish2"));
    republishMenu_->addAction(Action(QStringLiteral("RepublishFile")));
    republishMenu_->addAction(Action(QStringLiteral("RepublishSite")));
    // Refreshes the Current file entry's caption just before the menu appears.
    connect(republishMenu_, &QMenu::aboutToShow, this, &TEditorForm::Republish2Click);
    file->addAction(Action(QStringLiteral("HideErrorListAction")));
    file->addAction(Action(QStringLiteral("ClearErrorListAction")));
    file->addSeparator();
    file->addAction(Action(QStringLiteral("ExitAction")));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addAction(Action(QStringLiteral("EditUndoAction")));
    edit->addAction(Action(QStringLiteral("EditRedoAction")));
    edit->addSeparator();
    for (const char* name : {"EditCutAction", "EditCopyAction", "EditPasteAction"})
        edit->addAction(Action(QString::fromLatin1(name)));
    QMenu* del = edit->addMenu(QStringLiteral("&Delete"));
    del->setObjectName(QStringLiteral("Delete1"));
    del->addAction(Action(QStringLiteral("DeleteSelAction")));
    del->addAction(Action(QStringLiteral("DeleteLineAction")));
    edit->addSeparator();
    for (const char* name : {"EditInvertAction", "EditUpperAction", "EditLowerAction"})
        edit->addAction(Action(QString::fromLatin1(name)));
    edit->addSeparator();
    edit->addAction(Action(QStringLiteral("EditIncreaseAction")));
    edit->addAction(Action(QStringLiteral("EditDecreaseAction")));
    edit->addSeparator();
    syntaxMenu_ = edit->addMenu(QStringLiteral("S&yntax highlighting"));
    syntaxMenu_->setObjectName(QStringLiteral("Syntaxhighlighting1"));
    syntaxMenu_->addActions(syntaxGroup_->actions());
    // Ticks the active editor's mode just before the syntax menu appears.
    connect(syntaxMenu_, &QMenu::aboutToShow, this, &TEditorForm::Syntaxhighlighting1Click);
    edit->addSeparator();
    edit->addAction(Action(QStringLiteral("EditSelectAllAction")));

    QMenu* search = menuBar()->addMenu(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("Search1"));
    for (const char* name : {"SearchFindAction", "SearchNextAction", "SearchPreviousAction"})
        search->addAction(Action(QString::fromLatin1(name)));
    search->addSeparator();
    search->addAction(Action(QStringLiteral("SearchReplaceAction")));
    search->addSeparator();
    search->addAction(Action(QStringLiteral("SearchGotoAction")));
    search->addSeparator();
    QMenu* marks = search->addMenu(QStringLiteral("&Bookmarks"));
    marks->setObjectName(QStringLiteral("Bookmarks1"));
    for (const char* name :
         {"BookmarkToggleAction", "BookmarkNextAction", "BookmarkPreviousAction", "BookmarkClearAction"})
        marks->addAction(Action(QString::fromLatin1(name)));
    search->addSeparator();
    search->addAction(Action(QStringLiteral("SearchNextErrorAction")));
    search->addAction(Action(QStringLiteral("SearchPrevErrorAction")));
    search->addSeparator();
    search->addAction(Action(QStringLiteral("MatchBracketAction")));

    // One context menu shared by every editor; CreateFileTab opens it at the click position.
    copyPastePopup_ = new QMenu(this);
    copyPastePopup_->setObjectName(QStringLiteral("CopyPastePopup"));
    copyPastePopup_->addAction(Action(QStringLiteral("EditUndoAction")));
    copyPastePopup_->addSeparator();
    for (const char* name : {"EditCutAction", "EditCopyAction", "EditPasteAction", "DeleteSelAction"})
        copyPastePopup_->addAction(Action(QString::fromLatin1(name)));
    copyPastePopup_->addSeparator();
    copyPastePopup_->addAction(Action(QStringLiteral("EditSelectAllAction")));
}

// An unknown name throws std::runtime_error; inside handlers Guarded turns that into a warning
// box.
QAction* TEditorForm::Action(const QString& name) const {
    const auto it = actions_.find(name);
    if (it == actions_.end())
        throw std::runtime_error("No editor action " + name.toStdString());
    return it->second;
}

QLabel* TEditorForm::Panel(int index) const {
    // at() throws std::out_of_range for an index outside 0..3.
    return panels_.at(std::size_t(index));
}

void TEditorForm::SetCapsLockProbe(std::function<bool()> probe) {
    CapsProbe() = std::move(probe);
}

// Menu, shortcut and tab-change handlers run through here. A std::exception is logged and shown as
// a warning instead of escaping into the Qt event loop; other exception types are not caught.
void TEditorForm::Guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Editor: " << e.what();
        Kestrix::MsgBoxWarning(this, "Lang_BoxEditorInternalError", e.what());
    }
}

// ---- Open files ----

EditorFilePtr TEditorForm::OpenFile(const std::string& path, bool quiet, int fileId) {
    // The syntax mode comes from the path alone.
    return OpenFileWithSyntax(path, SyntaxModeForPath(path), quiet, fileId);
}

EditorFilePtr TEditorForm::OpenFileWithSyntax(const std::string& path, SyntaxMode mode, bool quiet, int fileId) {
    // An already open path, matched as the exact string, is only brought to the front and keeps
    // its current syntax; mode and fileId are not applied.
    if (EditorFilePtr open = FindFileByPath(path)) {
        pages_->setCurrentWidget(open->Tab());
        UpdateCaption();
        UpdateActions();
        show();
        raise();
        activateWindow();
        return open;
    }
    // New tabs are opened only for paths inside the open site's folder. quiet suppresses the
    // message boxes here and below, but failure still gives null.
    if (!janitor_.IsSiteOpen() || !IsInsideFolder(path, janitor_.GetSiteFolder())) {
        if (!quiet)
            Kestrix::MsgBoxWarning(this, "Lang_BoxEditorOpenCVFile");
        return nullptr;
    }
    EditorFilePtr file;
    try {
        file = CreateFileTab(path, fileId);
    } catch (const EditorFile::Unreadable& e) {
        if (!quiet)
            Kestrix::MsgBoxWarning(this, "Lang_BoxEditorFileUnreadable", std::string(), path);
        return nullptr;
    }
    // Null from CreateFileTab stands for a load error other than Unreadable, which it has already
    // logged.
    if (!file) {
        if (!quiet)
            Kestrix::MsgBoxWarning(this, "Lang_BoxEditorFileNotExist", std::string(), path);
        return nullptr;
    }
    file->Editor()->SetSyntax(mode, Scheme(mode));
    UpdateCaption();
    show();
    raise();
    activateWindow();
    return file;
}

// The tab is not owned by pages_ until addTab, so on a failed load it is deleted by hand, taking
// its child editor with it. EditorFile keeps raw pointers, so a tab must leave through
// CloseEditorFile.
EditorFilePtr TEditorForm::CreateFileTab(const std::string& path, int fileId) {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new TVaneEdit(tab, this);
    auto file = std::make_shared<EditorFile>(tab, editor);
    try {
        file->Load(path, fileId);
    } catch (const EditorFile::Unreadable&) {
        delete tab;
        throw;
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Cannot open " << path << ": " << e.what();
        delete tab;
        return nullptr;
    }
    layout->addWidget(editor);
    {
        // With currentChanged blocked, FilePagesChange does not run while the new tab has no entry
        // in files_; the caller refreshes the caption afterwards.
        const QSignalBlocker blocker(pages_);
        pages_->addTab(tab, Q(FileName(path)));
        pages_->setCurrentWidget(tab);
    }
    editor->setOverwriteMode(overwrite_);
    // Only the first key combination of each action's shortcut (key[0]) is passed to ReleaseKey,
    // along with Insert, which eventFilter handles for every tab.
    for (const auto& [name, action] : actions_)
        for (const QKeySequence& key : action->shortcuts())
            editor->ReleaseKey(key[0].toCombined());
    editor->ReleaseKey(Qt::Key_Insert);
    editor->installEventFilter(this);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this,
            [this, editor](const QPoint& at) { copyPastePopup_->exec(editor->mapToGlobal(at)); });
    connect(editor, &QsciScintilla::textChanged, this, [this, editor] { FileEditSourceChanged(editor); });
    connect(editor, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { FileEditSelectionChanged(); });
    connect(editor, &QsciScintilla::selectionChanged, this, [this] { FileEditSelectionChanged(); });
    files_.push_back(file);
    // The preferences are applied after the file is in files_ and its signals are connected, then
    // the enabling is refreshed for the new active tab.
    ApplyEditorPreferences(file);
    UpdateActions();
    editor->setFocus();
    return file;
}

EditorFilePtr TEditorForm::FindFileByPath(const std::string& path) const {
    for (const EditorFilePtr& f : files_)
        if (f->Path() == path)
            return f;
    return nullptr;
}

EditorFilePtr TEditorForm::FindFileBySheet(const QWidget* tab) const {
    for (const EditorFilePtr& f : files_)
        if (f->Tab() == tab)
            return f;
    return nullptr;
}

EditorFilePtr TEditorForm::ActiveFile() const {
    // With no tab open, currentWidget is null and so is the result.
    return pages_->currentWidget() ? FindFileBySheet(pages_->currentWidget()) : nullptr;
}

// Ignores a file that is not in files_. The entry leaves files_ before its tab is deleted, and
// deleting the tab also deletes its editor.
void TEditorForm::CloseEditorFile(const EditorFilePtr& file) {
    const auto it = std::find(files_.begin(), files_.end(), file);
    if (it == files_.end())
        return;
    files_.erase(it);
    delete file->Tab();
    UpdateCaption();
    UpdateActions();
}

// Auto-indent also turns on backspace unindenting. IndentSize is clamped to 1..16, so 0 gives 1
// and 40 gives 16, and tabs use the same width.
void TEditorForm::ApplyEditorPreferences(const EditorFilePtr& file) {
    const Preferences& prefs = GlobalPreferences().Get();
    TVaneEdit* editor = file->Editor();
    editor->setAutoIndent(prefs.AutoIndent);
    editor->setBackspaceUnindents(prefs.AutoIndent);
    const int size = std::clamp(prefs.IndentSize, 1, 16);
    editor->setIndentationWidth(size);
    editor->setTabWidth(size);
}

// A modified file's name gets '*' in both its tab and panel 0, and the line and column panel is
// refreshed as well. With no active file, panels 0 and 1 are cleared and the window shows the
// general caption.
void TEditorForm::UpdateCaption() {
    if (const EditorFilePtr file = ActiveFile()) {
        const QString name = Q(FileName(file->Path()));
        const QString caption = file->IsModified() ? name + QLatin1Char('*') : name;
        pages_->setTabText(pages_->indexOf(file->Tab()), caption);
        panels_[0]->setText(caption);
        FileEditSelectionChanged();
        setWindowTitle(Lang::GetTextAnsi("Lang_EditorCaptionFile", FileName(file->Path())));
    } else {
        panels_[0]->clear();
        panels_[1]->clear();
        setWindowTitle(Lang::GetTextAnsi("Lang_EditorCaption"));
    }
}

// An empty text gives the caption back to panel 0.
void TEditorForm::ShowStatusText(const std::string& text) {
    if (text.empty())
        UpdateCaption();
    else
        panels_[0]->setText(Q(text));
}

// One overwrite state holds for every tab; new tabs pick it up in CreateFileTab.
void TEditorForm::ToggleOverwrite() {
    overwrite_ = !overwrite_;
    for (const EditorFilePtr& f : files_)
        f->Editor()->setOverwriteMode(overwrite_);
    panels_[2]->setText(overwrite_ ? Lang::GetTextAnsi("Lang_EditorOvr") : QString());
}

void TEditorForm::FileEditSourceChanged(TVaneEdit* editor) {
    // The tab is found by comparing editor pointers, because the signal carries only the editor.
    for (const EditorFilePtr& f : files_)
        if (f->Editor() == editor)
            f->SetModified(true);
    UpdateCaption();
    UpdateActions();
}

void TEditorForm::FileEditSelectionChanged() {
    if (const EditorFilePtr file = ActiveFile()) {
        const TextPoint caret = file->Editor()->Caret();
        panels_[1]->setText(
            Lang::GetTextAnsi("Lang_EditorLnCol", std::to_string(caret.line + 1), std::to_string(caret.column + 1)));
        UpdateActions();
    }
}

void TEditorForm::FilePagesChange() {
    if (const EditorFilePtr file = ActiveFile()) {
        UpdateCaption();
        UpdateActions();
        file->Editor()->setFocus();
    }
}

// A detached file asks for confirmation before writing. A refusal or a failed write gives false
// and leaves the modified flag set.
bool TEditorForm::SaveFile(const EditorFilePtr& file) {
    if (file->IsDetached() && !Kestrix::MsgBoxConfirm(this, "Lang_BoxEditorSaveDetached", FileName(file->Path())))
        return false;
    if (!file->Save()) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxEditorSaveFailed", FileName(file->Path()), file->Path());
        return false;
    }
    return true;
}

void TEditorForm::SaveFileActionExecute() {
    if (const EditorFilePtr file = ActiveFile()) {
        (void)SaveFile(file);
        UpdateCaption();
        UpdateActions();
    }
}

// Yes saves, then closes; No closes and drops the changes; Cancel or any other answer keeps the
// tab. A failed save also keeps the tab open and gives false.
bool TEditorForm::AskAndClose(const EditorFilePtr& file) {
    if (file->IsModified()) {
        const int answer = Kestrix::MsgBoxAskYesNoCancel(this, "Lang_BoxEditorSaveChangedFile", FileName(file->Path()));
        if (answer == Kestrix::MsgBoxYes) {
            if (!SaveFile(file)) {
                UpdateCaption();
                return false;
            }
        } else if (answer != Kestrix::MsgBoxNo) {
            return false;
        }
    }
    CloseEditorFile(file);
    return true;
}

void TEditorForm::CloseFileActionExecute() {
    if (const EditorFilePtr file = ActiveFile())
        (void)AskAndClose(file);
}

// Closes tabs one at a time from the front. Each success removes the front entry, so the loop
// ends; the first Cancel or failed save stops it, and tabs closed before stay closed.
bool TEditorForm::FormCloseQuery() {
    while (!files_.empty()) {
        const EditorFilePtr first = files_.front();
        if (!AskAndClose(first))
            return false;
    }
    return true;
}

void TEditorForm::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    // An exception leaves canClose false, so the window stays open.
    Guarded([&] { canClose = FormCloseQuery(); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TEditorForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    UpdateCaption();
    if (const EditorFilePtr file = ActiveFile())
        file->Editor()->setFocus();
}

void TEditorForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Panel 0 gets the window width minus the fixed panels (400, 100 and 30) and 10 spare pixels,
    // never below zero: a width of 783 gives 243.
    panels_[0]->setFixedWidth(std::max(width() - 400 - 100 - 30 - 10, 0));
}

// Sees the key events of the form and of every editor; events of all other kinds pass straight
// through.
bool TEditorForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // X11 turns Caps Lock on as the key goes down, and off only as it comes up again.
    if (key->key() == Qt::Key_CapsLock)
        panels_[3]->setText(CapsPanelText());
    if (event->type() == QEvent::KeyPress) {
        // Only a bare Insert toggles; returning true consumes it, while modified Insert, such as
        // Shift+Insert, passes on.
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            // One insert-or-overwrite state for every tab.
            ToggleOverwrite();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Listener ----

bool TEditorForm::JCallbacks::CloseSiteRequest() {
    // Asks the same per-file questions as closing the window. False vetoes closing the site; true
    // hides the editor but does not destroy it.
    bool allowed = false;
    form_.Guarded([&] { allowed = form_.FormCloseQuery(); });
    if (!allowed)
        return false;
    form_.hide();
    return true;
}

void TEditorForm::JCallbacks::SiteChanged(const Site* site, const SiteTransaction::Events&) {
    // A null site changes nothing.
    if (site)
        form_.Guarded([&] { form_.Rebind(*site); });
}

void TEditorForm::Rebind(const Site& site) {
    // Iterates over a copy, because CloseEditorFile erases entries from files_.
    const std::vector<EditorFilePtr> files = files_;
    for (const EditorFilePtr& f : files) {
        // A tab whose id still exists in the site follows that file's current disk path and is
        // attached again.
        if (const File* siteFile = f->FileId() != 0 ? site.FindFileById(f->FileId()) : nullptr) {
            f->SetPath(siteFile->GetDiskPath());
            f->SetDetached(false);
        } else if (f->FileId() == 0 && FileName(f->Path()) == "template.tpl") {
            f->SetPath(janitor_.GetTemplatePath());
        } else if (f->IsModified()) {
            // Unsaved work is never thrown away: the tab stays, and saving it asks first.
            f->SetFileId(0);
            f->SetDetached(true);
        } else {
            CloseEditorFile(f);
        }
    }
    UpdateCaption();
    UpdateActions();
}

// ---- Error list ----

void TEditorForm::AddError(const Solovane::VanescriptError& error) {
    // An IOError gets the language prefix first. When the error names a file, the text becomes
    // "<described path> (<line>): <message>" and the row stores the resolved path for jumping.
    // Without a file, the stored path is empty.
    std::string text = error.message;
    if (error.kind == Solovane::VanescriptError::Kind::IOError)
        text = Lang::GetText("Lang_VanescriptErrorIOError") + error.message;
    std::string path;
    if (!error.file.empty()) {
        const std::string siteFolder = janitor_.IsSiteOpen() ? janitor_.GetSiteFolder() : std::string();
        text = Solovane::DescribeScriptPath(error.file, janitor_.GetInstallRoot(), siteFolder) + " (" +
               std::to_string(error.line) + "): " + text;
        path = ResolveLibraryPath(siteFolder, error.file);
    }
    auto* item = new QTreeWidgetItem(errorList_);
    item->setText(0, Q(CutUtf8(text, RowTextLimit)));
    item->setData(0, PathRole, QByteArray(path.data(), qsizetype(path.size())));
    item->setData(0, LineRole, error.line);
    item->setData(0, ColumnRole, error.column);
    // Error, CustomError and IOError show the critical icon and store 2; every other kind shows
    // the warning icon and stores 1.
    const bool isError = error.kind == Solovane::VanescriptError::Kind::Error ||
                         error.kind == Solovane::VanescriptError::Kind::CustomError ||
                         error.kind == Solovane::VanescriptError::Kind::IOError;
    item->setIcon(0, style()->standardIcon(isError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
    item->setData(0, Qt::UserRole + 3, isError ? 2 : 1);
    UpdateActions();
}

int TEditorForm::ErrorCount() const {
    return errorList_->topLevelItemCount();
}

namespace {

// Reads back the three roles that AddError stored.
TErrorMsg RowData(const QTreeWidgetItem* item) {
    const QByteArray path = item->data(0, PathRole).toByteArray();
    return TErrorMsg{std::string(path.constData(), std::size_t(path.size())), item->data(0, LineRole).toInt(),
                     item->data(0, ColumnRole).toInt()};
}

} // namespace

void TEditorForm::GotoError(const TErrorMsg& row, bool quiet) {
    const EditorFilePtr file = OpenFile(row.path, quiet, 0);
    if (!file)
        return;
    TVaneEdit* editor = file->Editor();
    editor->SetCaret(TextPoint{row.line - 1, row.column - 1});
    editor->CenterCaretLine();
    editor->MarkErrorLine(std::max(row.line - 1, 0));
    if (isVisible() && !quiet)
        editor->setFocus();
}

void TEditorForm::ErrorListDblClick() {
    // Acts only when the current row is also selected; JumpError clears both to make this a no-op.
    if (QTreeWidgetItem* item = errorList_->currentItem(); item && item->isSelected())
        GotoError(RowData(item), false);
}

// Jumps to the first row, selects it and shows the list; with no rows it does nothing.
void TEditorForm::ShowFirstError() {
    if (errorList_->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* first = errorList_->topLevelItem(0);
    GotoError(RowData(first), false);
    SelectErrorRow(first);
    ShowErrorList(true);
}

void TEditorForm::ClearErrors() {
    errorList_->clear();
    ShowErrorList(false);
    UpdateActions();
}

void TEditorForm::ShowErrorList(bool visible) {
    errorList_->setVisible(visible);
    // The action is checked while the list is hidden, so it always gets the opposite of visible.
    Action(QStringLiteral("HideErrorListAction"))->setChecked(!visible);
}

void TEditorForm::SelectErrorRow(QTreeWidgetItem* item) {
    errorList_->clearSelection();
    errorList_->setCurrentItem(item);
    if (item)
        item->setSelected(true);
}

// With a selected row, it moves one step. Past either end nothing gets selected and no jump
// happens, so the next press starts again from the row at the top of the view, or the first row.
// Example: with 3 rows and index 2 selected, next asks for index 3, gets null, and clears the
// selection.
void TEditorForm::JumpError(bool next) {
    if (errorList_->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* current = errorList_->currentItem();
    QTreeWidgetItem* target = nullptr;
    if (current && current->isSelected()) {
        const int index = errorList_->indexOfTopLevelItem(current) + (next ? 1 : -1);
        target = errorList_->topLevelItem(index); // null past either end
    } else {
        target = errorList_->itemAt(0, 0);
        if (!target)
            target = errorList_->topLevelItem(0);
    }
    if (target) {
        SelectErrorRow(target);
    } else {
        errorList_->clearSelection();
        errorList_->setCurrentItem(nullptr);
    }
    ErrorListDblClick();
    if (const EditorFilePtr file = ActiveFile())
        file->Editor()->setFocus();
}

void TEditorForm::SearchNextErrorActionExecute() {
    JumpError(true);
}

void TEditorForm::SearchPrevErrorActionExecute() {
    JumpError(false);
}

// ---- Republish ----

void TEditorForm::Republish2Click() {
    QAction* item = Action(QStringLiteral("RepublishFile"));
    // The entry shows the tab text, including the '*' of a modified file.
    if (const EditorFilePtr file = ActiveFile())
        item->setText(pages_->tabText(pages_->indexOf(file->Tab())));
    else
        item->setText(Lang::GetTextAnsi("Lang_EditorNoFileOpened"));
}

void TEditorForm::RepublishFileClick() {
    Republish2Click();
    const EditorFilePtr file = ActiveFile();
    if (!file || !janitor_.IsSiteOpen())
        return;
    // The site file is found by exact disk path; a tab with no match does nothing.
    if (const File* siteFile = janitor_.GetSite()->FindFileByDiskPath(file->Path()))
        janitor_.RepublishFile(siteFile, 60);
}

void TEditorForm::RepublishSiteClick() {
    if (!janitor_.IsSiteOpen())
        return;
    janitor_.RepublishFiles(janitor_.GetSite()->GetRoot()->GetFilesRecursive(), 90);
}

// ---- Enabling ----

void TEditorForm::UpdateActions() {
    // Recomputes the enabling of the actions from the active file, its editor, the clipboard, the
    // search text and the error list. It is called after nearly every change and needs all named
    // actions to exist.
    const EditorFilePtr file = ActiveFile();
    const bool f = file != nullptr;
    TVaneEdit* e = f ? file->Editor() : nullptr;
    const auto set = [this](const char* name, bool on) { Action(QString::fromLatin1(name))->setEnabled(on); };
    set("SaveFileAction", f && file->IsModified());
    for (const char* name :
         {"CloseFileAction", "PrintAction", "DeleteLineAction", "EditIncreaseAction", "EditDecreaseAction",
          "EditSyntaxOffAction", "EditSyntaxHtmlAction", "EditSyntaxVanescriptAction", "EditSyntaxCssAction",
          "EditSelectAllAction", "SearchFindAction", "SearchReplaceAction", "SearchGotoAction", "MatchBracketAction"})
        set(name, f);
    const bool siteOpen = janitor_.IsSiteOpen();
    set("RepublishSite", f && siteOpen);
    // Republishing the file needs a nonzero id that the open site still knows and a publishable
    // file.
    const File* siteFile =
        f && siteOpen && file->FileId() != 0 ? janitor_.GetSite()->FindFileById(file->FileId()) : nullptr;
    set("RepublishFile", siteFile && siteFile->IsPublishable());
    set("EditUndoAction", f && e->isUndoAvailable());
    set("EditRedoAction", f && e->isRedoAvailable());
    const bool selection = f && e->hasSelectedText();
    for (const char* name : {"EditCutAction", "EditCopyAction", "DeleteSelAction", "EditInvertAction",
                             "EditUpperAction", "EditLowerAction"})
        set(name, selection);
    set("EditPasteAction", f && !QApplication::clipboard()->text().isEmpty());
    set("SearchNextAction", f && !search_.text.isEmpty());
    set("SearchPreviousAction", f && !search_.text.isEmpty());
    for (const char* name :
         {"BookmarkToggleAction", "BookmarkNextAction", "BookmarkPreviousAction", "BookmarkClearAction"})
        set(name, f && e->lines() >= 1);
    const bool rows = errorList_->topLevelItemCount() > 0;
    set("SearchNextErrorAction", f && rows);
    set("SearchPrevErrorAction", f && rows);
}

// ---- Text commands ----

void TEditorForm::SetSyntaxOfActive(SyntaxMode mode) {
    const EditorFilePtr file = ActiveFile();
    // Without a tab nothing changes, not even the menu tick.
    if (!file)
        return;
    file->Editor()->SetSyntax(mode, Scheme(mode));
    syntaxGroup_->actions().at(int(mode))->setChecked(true);
}

void TEditorForm::Syntaxhighlighting1Click() {
    if (const EditorFilePtr file = ActiveFile())
        syntaxGroup_->actions().at(int(file->Editor()->Syntax()))->setChecked(true);
}

void TEditorForm::MatchBracketActionExecute() {
    const EditorFilePtr file = ActiveFile();
    if (!file)
        return;
    TVaneEdit* e = file->Editor();
    QStringList lines;
    // The search works on a copy of every line with its trailing CR and LF characters removed.
    for (int i = 0; i < e->lines(); ++i) {
        QString text = e->text(i);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        lines << text;
    }
    // The selection's own start is where the caret stands for the search.
    TextPoint caret = e->Caret();
    QString selection;
    if (e->hasSelectedText()) {
        selection = e->selectedText();
        // Scintilla positions count bytes. SCI_COUNTCHARACTERS from the line start to the
        // selection start gives the column in characters, so an "é" before it counts once,
        // although it takes two bytes in UTF-8.
        const long start = e->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long line = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
        const long lineStart =
            e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        caret = TextPoint{int(line), int(e->SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS,
                                                          static_cast<unsigned long>(lineStart), start))};
    }
    if (const auto match = FindMatchingBracket(lines, caret, selection))
        e->SetCaret(*match);
}

void TEditorForm::BookmarkNextActionExecute() {
    if (const EditorFilePtr file = ActiveFile()) {
        TVaneEdit* e = file->Editor();
        // The caret goes to column 0 of the bookmark found from its line onward; with no such
        // bookmark it stays put.
        if (const auto line = NextBookmark(e->Bookmarks(), e->Caret().line, true)) {
            e->SetCaret(TextPoint{*line, 0});
            e->CenterCaretLine();
            e->setFocus();
        }
    }
}

void TEditorForm::BookmarkPreviousActionExecute() {
    if (const EditorFilePtr file = ActiveFile()) {
        TVaneEdit* e = file->Editor();
        if (const auto line = NextBookmark(e->Bookmarks(), e->Caret().line, false)) {
            e->SetCaret(TextPoint{*line, 0});
            e->CenterCaretLine();
            e->setFocus();
        }
    }
}

bool TEditorForm::SearchAgain() {
    const EditorFilePtr file = ActiveFile();
    if (!file || search_.text.isEmpty())
        return false;
    TVaneEdit* e = file->Editor();
    // Collapsing the selection first makes findFirst start past the current match going forward,
    // or before it going backward, so repeating finds the next hit rather than the same one.
    if (e->hasSelectedText()) {
        // From the end (forward) or the start (backward) of the selected block.
        const long at = e->SendScintilla(search_.forward ? QsciScintillaBase::SCI_GETSELECTIONEND
                                                         : QsciScintillaBase::SCI_GETSELECTIONSTART);
        e->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(at));
    }
    // Wrap is false, so the search stops at the document's end or start, and a miss shows a
    // warning.
    const bool found = e->findFirst(search_.text, search_.regularExpression, search_.caseSensitive, search_.wholeWords,
                                    false, search_.forward);
    if (!found)
        Kestrix::MsgBoxWarningAlt(this, "Lang_BoxEditorSearchException", search_.text.toStdString());
    UpdateActions();
    return found;
}

int TEditorForm::ReplaceAll() {
    const EditorFilePtr file = ActiveFile();
    if (!file || search_.text.isEmpty())
        return 0;
    TVaneEdit* e = file->Editor();
    int count = 0;
    e->beginUndoAction();
    bool found = e->findFirst(search_.text, search_.regularExpression, search_.caseSensitive, search_.wholeWords, false,
                              true, 0, 0);
    while (found) {
        e->replace(search_.replacement);
        ++count;
        found = e->findNext();
    }
    e->endUndoAction();
    if (count == 0)
        Kestrix::MsgBoxWarningAlt(this, "Lang_BoxEditorSearchException", search_.text.toStdString());
    return count;
}

namespace {

FindRequest ToRequest(const TEditorForm::SearchOptions& s) {
    return FindRequest{s.text, s.replacement, s.forward, s.caseSensitive, s.wholeWords, s.regularExpression, false};
}

// Copies every field back except global and the request's last field.
void FromRequest(TEditorForm::SearchOptions& s, const FindRequest& r) {
    s.text = r.text;
    s.replacement = r.replacement;
    s.forward = r.forward;
    s.caseSensitive = r.caseSensitive;
    s.wholeWords = r.wholeWords;
    s.regularExpression = r.regularExpression;
}

} // namespace

void TEditorForm::SearchFindActionExecute() {
    const EditorFilePtr file = ActiveFile();
    if (!file)
        return;
    TVaneEdit* e = file->Editor();
    const QString selected = e->selectedText();
    // A single-line selection becomes the search text; a selection holding a line break is not
    // used.
    if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && !selected.contains(QLatin1Char('\r'))) {
        search_.text = selected;
        search_.global = true;
    }
    int l1, i1, l2, i2;
    // getSelection gives -1 without a selection, so only a real selection is restored after the
    // modal dialog.
    e->getSelection(&l1, &i1, &l2, &i2);
    const auto request = AskFind(this, ToRequest(search_), false);
    if (l1 >= 0)
        e->setSelection(l1, i1, l2, i2);
    if (!request)
        return;
    FromRequest(search_, *request);
    SearchAgain();
}

void TEditorForm::SearchNextActionExecute() {
    search_.forward = true;
    SearchAgain();
}

void TEditorForm::SearchPreviousActionExecute() {
    search_.forward = false;
    SearchAgain();
}

void TEditorForm::SearchReplaceActionExecute() {
    const EditorFilePtr file = ActiveFile();
    if (!file)
        return;
    const auto request = AskFind(this, ToRequest(search_), true);
    if (!request)
        return;
    FromRequest(search_, *request);
    if (request->replaceAll) {
        ReplaceAll();
    } else if (SearchAgain()) {
        file->Editor()->replace(search_.replacement);
    }
}

void TEditorForm::SearchGotoActionExecute() {
    const EditorFilePtr file = ActiveFile();
    if (!file)
        return;
    TVaneEdit* e = file->Editor();
    // The dialog gets the one-based caret line and the line count; the chosen line is turned back
    // into a zero-based caret at column 0.
    if (const auto line = AskGotoLine(this, e->Caret().line + 1, e->lines())) {
        e->SetCaret(TextPoint{*line - 1, 0});
        e->CenterCaretLine();
    }
    e->setFocus();
}

void TEditorForm::PrintActionExecute() {
    const EditorFilePtr file = ActiveFile();
    if (!file)
        return;
    QsciPrinter printer;
    printer.setDocName(Q(FileName(file->Path())));
    QPrintDialog dialog(&printer, this);
    // Prints the active editor only when the print dialog ends with OK.
    if (dialog.exec() == QDialog::Accepted)
        printer.printRange(file->Editor());
}

// ---- Program-wide ----

TEditorForm* EditorWindow() {
    return TheEditor();
}

TEditorForm* CreateEditorWindow(Janitor& janitor) {
    // A second window is refused with an exception rather than replacing the first.
    if (TheEditor())
        throw std::runtime_error("The editor window exists already");
    TheEditor() = new TEditorForm(nullptr, janitor);
    return TheEditor();
}

void DestroyEditorWindow() {
    // Deleting null is allowed, so a second call does nothing.
    delete TheEditor();
    TheEditor() = nullptr;
}

void SetAssociationOpener(std::function<bool(const std::string&)> opener) {
    AssociationOpener() = std::move(opener);
}

namespace {

// Opening an executable or a desktop entry "with its program" would run it.
bool MayRunWhenOpened(const std::string& path) {
    // A regular file with the executable bit counts at once; otherwise the MIME type, guessed by
    // Qt, is checked against the list below.
    const QFileInfo info(Q(path));
    if (info.isFile() && info.isExecutable())
        return true;
    const QString mime = QMimeDatabase().mimeTypeForFile(info).name();
    static const char* const runnable[] = {"application/x-desktop",
                                           "application/x-executable",
                                           "application/x-sharedlib",
                                           "application/x-shellscript",
                                           "application/x-pie-executable",
                                           "application/x-msdownload",
                                           "application/vnd.microsoft.portable-executable"};
    for (const char* m : runnable)
        if (mime == QLatin1String(m))
            return true;
    return false;
}

bool OpenByAssociation(const std::string& path) {
    // A file that may run asks for confirmation first; a refusal gives false without opening
    // anything.
    if (MayRunWhenOpened(path) && !Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxEditorOpenRunnable", FileName(path)))
        return false;
    if (AssociationOpener())
        return AssociationOpener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

bool StartExternal(const std::string& command, const std::string& path) {
    if (!IsValidProgramPath(command)) {
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxEditorError");
        return false;
    }
    // The command is split as a shell would split it, and the file path is added as the last
    // argument. For example, "editor --new" with /s/a.html starts editor with the arguments --new
    // and /s/a.html, detached.
    QStringList parts = QProcess::splitCommand(Q(command));
    if (parts.isEmpty()) {
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxEditorError");
        return false;
    }
    const QString program = parts.takeFirst();
    parts << Q(path);
    return QProcess::startDetached(program, parts);
}

} // namespace

bool OpenFileForEditing(const File* file) {
    return OpenFileForEditing(file, GlobalPreferences().Get());
}

bool OpenFileForEditing(const File* file, const Preferences& preferences) {
    // Text-like types go to the configured HTML editor when one is set. Otherwise they go to the
    // built-in editor, quietly and with the file's id, and give true even when no editor window
    // exists. Pictures use the image editor or the desktop association.
    if (!file)
        return false;
    const std::string path = file->GetDiskPath();
    switch (file->GetType()) {
    case FileType::Html:
    case FileType::JavaScript:
    case FileType::VaneScript:
    case FileType::Css:
    case FileType::VaneScriptLibrary:
    case FileType::Text:
    case FileType::Template:
    case FileType::Xml:
        if (!preferences.HTMLEditor.empty())
            return StartExternal(preferences.HTMLEditor, path);
        if (TheEditor())
            (void)TheEditor()->OpenFile(path, true, file->GetId());
        return true;
    case FileType::Picture:
        if (!preferences.ImageEditor.empty())
            return StartExternal(preferences.ImageEditor, path);
        return OpenByAssociation(path);
    case FileType::Other:
    case FileType::WordDocument:
    case FileType::Pdf:
    case FileType::Reserved13:
        return OpenByAssociation(path);
    // Every other type reaches StartExternal with an empty command, where IsValidProgramPath
    // decides.
    default:
        return StartExternal(std::string(), path);
    }
}

// Every editor entry checks that the window exists, so calls before CreateEditorWindow or after
// DestroyEditorWindow do nothing.
void RegisterEditorEntries() {
    EntryPoints& e = Entries();
    e.createEditor = [](Janitor& janitor) { (void)CreateEditorWindow(janitor); };
    e.destroyEditor = [] { DestroyEditorWindow(); };
    e.openFileForEditing = [](const File* file) { return OpenFileForEditing(file); };
    e.editorOpenFile = [](const std::string& path, bool quiet, int fileId) {
        if (TheEditor())
            (void)TheEditor()->OpenFile(path, quiet, fileId);
    };
    e.editorAddError = [](const Solovane::VanescriptError& error) {
        if (TheEditor())
            TheEditor()->AddError(error);
    };
    e.editorShowFirstError = [] {
        if (TheEditor())
            TheEditor()->ShowFirstError();
    };
    e.editorClearErrors = [] {
        if (TheEditor())
            TheEditor()->ClearErrors();
    };
    e.editorShowStatusText = [](const std::string& text) {
        if (TheEditor())
            TheEditor()->ShowStatusText(text);
    };
    e.editorShow = [] {
        if (TheEditor()) {
            TheEditor()->show();
            TheEditor()->raise();
        }
    };
}

} // namespace Corvane
