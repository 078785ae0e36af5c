#pragma once
// The program's built-in source editor: one window with a tab per open file of the open site, the
// engine's script errors below them, and the commands on the active file.
#include "editor/syntax.h"
#include "editor/vaneedit.h"
#include "engine/janitorcallback.h"
#include "engine/solovane.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Corvane {

class File;
class Janitor;
class Preferences;

// One open file. The bytes on disk are kept: valid UTF-8 is edited as UTF-8, anything else as
// Latin-1, and saved the way it was read, every line ending in CR LF.
class EditorFile {
public:
    enum class Encoding { Utf8, Latin1 };
    // Thrown by Load for a file that exists but cannot be read.
    struct Unreadable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    EditorFile(QWidget* tab, TVaneEdit* editor);
    ~EditorFile();
    EditorFile(const EditorFile&) = delete;
    EditorFile& operator=(const EditorFile&) = delete;

    // A missing file gives an empty text; one that cannot be read throws Unreadable.
    void Load(const std::string& path, int fileId);
    // Written through a temporary file; false (logged, still modified) when it failed.
    [[nodiscard]] bool Save();
    void SetPath(const std::string& path);

    const std::string& Path() const { return path_; }
    TVaneEdit* Editor() const { return editor_; }
    QWidget* Tab() const { return tab_; }
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    int FileId() const { return fileId_; }
    void SetFileId(int id) { fileId_ = id; }
    Encoding GetEncoding() const { return encoding_; }
    // The site no longer holds this file; saving it asks first.
    bool IsDetached() const { return detached_; }
    void SetDetached(bool detached) { detached_ = detached; }

    // The bytes a save writes for a text: line ends made CR LF, the last line ended, encoded.
    static std::string EncodeForDisk(const std::string& utf8, Encoding encoding);

private:
    std::string path_;
    TVaneEdit* editor_;
    QWidget* tab_;
    bool modified_ = false;
    int fileId_ = 0;
    Encoding encoding_ = Encoding::Utf8;
    bool detached_ = false;
};

using EditorFilePtr = std::shared_ptr<EditorFile>;

// What an error row leads to.
struct TErrorMsg {
    std::string path;
    int line = 0;
    int column = 0;
};

class TEditorForm final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditorForm)
public:
    TEditorForm(QWidget* owner, Janitor& janitor);
    ~TEditorForm() override;

    EditorFilePtr OpenFile(const std::string& path, bool quiet, int fileId);
    EditorFilePtr OpenFileWithSyntax(const std::string& path, SyntaxMode mode, bool quiet, int fileId);
    EditorFilePtr FindFileByPath(const std::string& path) const;
    EditorFilePtr FindFileBySheet(const QWidget* tab) const;
    EditorFilePtr ActiveFile() const;
    const std::vector<EditorFilePtr>& Files() const { return files_; }
    void CloseEditorFile(const EditorFilePtr& file);
    void ApplyEditorPreferences(const EditorFilePtr& file);
    void UpdateCaption();
    void UpdateActions();
    void ShowStatusText(const std::string& text);
    void ToggleOverwrite();
    bool Overwrite() const { return overwrite_; }

    void AddError(const Solovane::VanescriptError& error);
    void ShowFirstError();
    void ClearErrors();
    void ShowErrorList(bool visible);
    void GotoError(const TErrorMsg& row, bool quiet);
    int ErrorCount() const;

    // The close query: asks about each modified file in turn; false when one was kept.
    bool FormCloseQuery();

    // Controls and actions by their names, for the main window and tests.
    QAction* Action(const QString& name) const;
    QTabWidget* Pages() const { return pages_; }
    QTreeWidget* Errors() const { return errorList_; }
    QLabel* Panel(int index) const;
    const SyntaxScheme* Scheme(SyntaxMode mode) const;

    // The handlers of the commands.
    void SaveFileActionExecute();
    void CloseFileActionExecute();
    void ErrorListDblClick();
    void SearchNextErrorActionExecute();
    void SearchPrevErrorActionExecute();
    void Republish2Click();
    void RepublishFileClick();
    void RepublishSiteClick();
    void MatchBracketActionExecute();
    void BookmarkNextActionExecute();
    void BookmarkPreviousActionExecute();
    void SearchFindActionExecute();
    void SearchNextActionExecute();
    void SearchPreviousActionExecute();
    void SearchReplaceActionExecute();
    void SearchGotoActionExecute();
    void PrintActionExecute();
    void Syntaxhighlighting1Click();

    // The one search state of all tabs.
    struct SearchOptions {
        QString text;
        QString replacement;
        bool forward = true;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool regularExpression = false;
        bool global = true;
    };
    SearchOptions& Search() { return search_; }
    // Searches the active editor from its caret; a failure shows the box. True when found.
    bool SearchAgain();
    // Replaces every match in the active file; the number replaced.
    int ReplaceAll();

    // Replaces the Caps Lock query (tests); null restores the keyboard's own.
    static void SetCapsLockProbe(std::function<bool()> probe);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class JCallbacks : public JanitorCallbackInterface {
    public:
        explicit JCallbacks(TEditorForm& form) : form_(form) {}
        bool CloseSiteRequest() override;
        void SiteChanged(const Site* site, const SiteTransaction::Events& events) override;

    private:
        TEditorForm& form_;
    };

    EditorFilePtr CreateFileTab(const std::string& path, int fileId);
    void BuildActions();
    QAction* AddAction(const char* name, const char* caption, const QList<QKeySequence>& keys,
                       void (TEditorForm::*handler)());
    void FileEditSourceChanged(TVaneEdit* editor);
    void FileEditSelectionChanged();
    void FilePagesChange();
    void SetSyntaxOfActive(SyntaxMode mode);
    void SelectErrorRow(QTreeWidgetItem* item);
    void JumpError(bool next);
    bool SaveFile(const EditorFilePtr& file);
    bool AskAndClose(const EditorFilePtr& file);
    void Rebind(const Site& site);
    // Runs a command body; what it throws is logged and shown.
    void Guarded(const std::function<void()>& body);
    void LoadSchemes(const std::string& installRoot);

    Janitor& janitor_;
    std::map<SyntaxMode, std::unique_ptr<SyntaxScheme>> schemes_;
    std::vector<EditorFilePtr> files_;
    bool overwrite_ = false;
    JCallbacks callbacks_;
    SearchOptions search_;

    QTabWidget* pages_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* errorList_ = nullptr;
    std::vector<QLabel*> panels_;
    std::map<QString, QAction*> actions_;
    QActionGroup* syntaxGroup_ = nullptr;
    QMenu* republishMenu_ = nullptr;
    QMenu* syntaxMenu_ = nullptr;
    QMenu* copyPastePopup_ = nullptr;
};

// Opens a file of the open site for editing by its type: the built-in editor, the configured
// external editor (the program with the path as its own argument) or the desktop's program.
bool OpenFileForEditing(const File* file);
bool OpenFileForEditing(const File* file, const Preferences& preferences);

// The one editor window of the program; null before CreateEditorWindow.
TEditorForm* EditorWindow();
// Creates the window over the Janitor, which it joins as a listener; once, at start-up, after the
// Janitor and before the main window.
TEditorForm* CreateEditorWindow(Janitor& janitor);
// At program end, before the Janitor goes.
void DestroyEditorWindow();
// Fills the editor's members of the entry-point table.
void RegisterEditorEntries();

// Tests open nothing: the desktop's program for a path goes to this function instead, which
// reports whether the path could be opened. Null restores the desktop.
void SetAssociationOpener(std::function<bool(const std::string&)> opener);

} // namespace Corvane
