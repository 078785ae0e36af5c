/*
 * Tests the built-in editor window, TEditorForm, against a real Janitor with a site written into
 * temporary folders. EditorTest copies the scheme files into the janitor's root, links the fake
 * engine, writes the Shop site with files of several kinds plus a twenty-line library, opens it
 * and creates the window; its BoxResponder member hooks every message box, so each test can queue
 * answers and count boxes by title. Tests open files, type, save, close, change the site through
 * transactions and add error rows, then check tabs, bytes on disk, carets, enabled actions and
 * boxes. OpenForEditingTest adds a recording shell script and checks how OpenFileForEditing routes
 * a site file by its type.
 */
#include "editor/editor.h"

#include "engine/janitor.h"
#include "kestrix/path.h"
#include "kestrix/text.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/engine/engine_test_util.h"

#include <Qsci/qscilexer.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {
namespace {

namespace Lang = Kestrix::Language;
using Testing::PumpUntil;
using Testing::ReadWholeFile;
using Testing::TempDir;
using Testing::WriteWholeFile;

// Answers every box from a queue (OK, or No for questions, when it is empty) and remembers the
// keys by their titles.
class BoxResponder {
public:
    BoxResponder() {
        // The hook lives as long as the responder and captures this; title and text are recorded
        // before the answer is chosen, and with an empty queue the first of the box's codes is
        // returned.
        Kestrix::TMessageBox::SetAnswerHook([this](Kestrix::TMessageBox& box) {
            titles_.push_back(box.windowTitle());
            texts_.push_back(box.Message()->text());
            if (!answers_.empty()) {
                const int answer = answers_.front();
                answers_.pop_front();
                return answer;
            }
            return box.Codes().front();
        });
    }
    // Clearing the hook on destruction keeps later boxes from calling into a destroyed responder.
    ~BoxResponder() { Kestrix::TMessageBox::SetAnswerHook(nullptr); }

    // Answers are appended and used front first, one per box, so a test queues them in the order
    // the boxes will appear; unused ones stay for later boxes.
    void Answer(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
    // How many boxes of that key came.
    int Count(const std::string& key) const {
        // Boxes are matched by title, the language text of the key with Title appended:
        // Count("Lang_BoxEditorSaveChangedFile") counts boxes titled with the text of
        // Lang_BoxEditorSaveChangedFileTitle.
        const QString title = Lang::GetTextAnsi(key + "Title");
        return int(std::count(titles_.begin(), titles_.end(), title));
    }
    int Total() const { return int(titles_.size()); }
    const std::vector<QString>& Texts() const { return texts_; }
    // Forget drops what was seen but keeps any queued answers.
    void Forget() {
        titles_.clear();
        texts_.clear();
    }

private:
    std::deque<int> answers_;
    std::vector<QString> titles_;
    std::vector<QString> texts_;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scheme files and a link named corvane-engine to the fake engine go into root_, the
        // folder the Janitor is built on below.
        for (const char* scheme : {"html.sch", "css.sch", "vanescript.sch"})
            std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR "/data/") + scheme, root_ / scheme);
        ::symlink(CORVANE_FAKE_ENGINE, (root_ / "corvane-engine").c_str());
        WriteWholeFile(root_ / "fake-rules.txt", "");
        manager_.SetSitesFolder(sites_.Path());

        Testing::SiteFixture fixture("Shop");
        fixture.Add(R"(
            file index.html content="<html><body><p>Home</p></body></html>"
            file page.HTML content="<p>Page</p>\n"
            file shop.Tpl content="<?cv x = 1 ?>"
            file tools.js content="var a = 1;\n"
            file style.css content="p { color: red; }\n"
            file menu.cvscr content="<ul><?cv for i = 1, 3 do ?><li><?cv= i ?></li><?cv end ?></ul>\n"
            file notes.txt content="notes\n"
            folder lib
            file lib/tools.cvlib
        )");
        // The base path is set before WriteTo, so the written settings name the folder the manager
        // looks in for Shop.
        fixture.Settings().basepath = manager_.GetSitePath("Shop");
        siteFolder_ = fixture.WriteTo(sites_.Path());
        std::string lib;
        for (int i = 1; i <= 20; ++i)
            lib += "line " + std::to_string(i) + " <?cv local value = " + std::to_string(i) + " ?>\r\n";
        WriteWholeFile(Content("lib/tools.cvlib"), lib);
        // template.tpl sits in the site folder itself, outside content.
        WriteWholeFile(siteFolder_ + "/template.tpl", "<html><?cv= page.title ?></html>\r\n");

        janitor_ = std::make_unique<Janitor>(root_.Path(), manager_);
        // An ASSERT in SetUp ends the test before its body runs when the site fails to open.
        ASSERT_EQ(janitor_->SiteOpen("Shop").code, Janitor::OpenCode::Opened);
        form_ = CreateEditorWindow(*janitor_);
        // The clipboard is shared by all tests, so it is cleared here and in TearDown for the
        // paste action to start from a known state.
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        // The window is destroyed before the janitor it was created from, and the association
        // opener is reset because OpenForEditingTest replaces it.
        DestroyEditorWindow();
        janitor_.reset();
        SetAssociationOpener(nullptr);
        QApplication::clipboard()->clear();
    }

    std::string Content(const std::string& relative) const { return siteFolder_ + "/content/" + relative; }
    const File* SiteFile(const std::string& path) const { return janitor_->GetSite()->FindFileByPath(path); }
    EditorFilePtr Open(const std::string& relative, bool quiet = true) {
        const File* file = SiteFile(relative);
        // A site file's id is passed when the relative path names one, and 0 otherwise; quiet
        // defaults to true so a refusal shows no box.
        return form_->OpenFile(Content(relative), quiet, file ? file->GetId() : 0);
    }
    void Type(const EditorFilePtr& file, const QString& text) {
        file->Editor()->setFocus();
        // insert puts the text at the caret without moving it, so typed text lands at the start of
        // a freshly opened file.
        file->Editor()->insert(text);
    }
    std::set<QString> EnabledActions() const {
        static const char* const names[] = {"HideErrorListAction",
                                            "SaveFileAction",
                                            "CloseFileAction",
                                            "PrintAction",
                                            "EditUndoAction",
                                            "EditRedoAction",
                                            "EditCutAction",
                                            "EditCopyAction",
                                            "EditPasteAction",
                                            "DeleteSelAction",
                                            "DeleteLineAction",
                                            "EditInvertAction",
                                            "EditUpperAction",
                                            "EditLowerAction",
                                            "EditIncreaseAction",
                                            "EditDecreaseAction",
                                            "EditSyntaxOffAction",
                                            "EditSyntaxHtmlAction",
                                            "EditSyntaxVanescriptAction",
                                            "EditSyntaxCssAction",
                                            "EditSelectAllAction",
                                            "SearchFindAction",
                                            "SearchNextAction",
                                            "SearchPreviousAction",
                                            "SearchReplaceAction",
                                            "SearchGotoAction",
                                            "BookmarkToggleAction",
                                            "BookmarkNextAction",
                                            "BookmarkPreviousAction",
                                            "BookmarkClearAction",
                                            "SearchNextErrorAction",
                                            "SearchPrevErrorAction",
                                            "MatchBracketAction",
                                            "ClearErrorListAction",
                                            "NextDocument",
                                            "PrevDocument",
                                            "ExitAction",
                                            "RepublishFile",
                                            "RepublishSite"};
        // Only the listed actions are looked at; the result is a set, so the table's order does
        // not matter.
        std::set<QString> on;
        for (const char* name : names)
            if (form_->Action(QString::fromLatin1(name))->isEnabled())
                on.insert(QString::fromLatin1(name));
        return on;
    }
    void AddError(int kind, const std::string& file, int line, int column, const std::string& message) {
        Solovane::VanescriptError error;
        // The int is cast straight to the error kind, so tests give kinds by number.
        error.kind = static_cast<Solovane::VanescriptError::Kind>(kind);
        error.file = file;
        error.line = line;
        error.column = column;
        error.message = message;
        form_->AddError(error);
    }

    TempDir root_;
    TempDir sites_;
    SiteManager manager_;
    std::string siteFolder_;
    std::unique_ptr<Janitor> janitor_;
    TEditorForm* form_ = nullptr;
    BoxResponder boxes_;
};

TEST_F(EditorTest, EveryMenuEntryAndPanelHasItsText) {
    // A file is opened first so the check runs with a tab present.
    Open("page.HTML");
    EXPECT_EQ(Testing::MissingTexts(form_), std::vector<std::string>());
}

// Extensions are matched without regard to case: .HTML and .Tpl pick their modes, script files use
// the HTML lexer, and .js gets plain mode with no lexer.
TEST_F(EditorTest, EachKindOfFileOpensInItsMode) {
    const struct {
        const char* path;
        SyntaxMode mode;
        const char* language; // of the lexer; null for none
    } cases[] = {
        {"page.HTML", SyntaxMode::Html, "HTML"},        {"shop.Tpl", SyntaxMode::VaneScript, "HTML"},
        {"tools.js", SyntaxMode::Plain, nullptr},       {"style.css", SyntaxMode::Css, "CSS"},
        {"menu.cvscr", SyntaxMode::VaneScript, "HTML"}, {"notes.txt", SyntaxMode::Plain, nullptr},
    };
    for (const auto& c : cases) {
        const EditorFilePtr file = Open(c.path);
        ASSERT_TRUE(file) << c.path;
        EXPECT_EQ(file->Editor()->Syntax(), c.mode) << c.path;
        QsciLexer* lexer = file->Editor()->lexer();
        if (c.language) {
            ASSERT_TRUE(lexer) << c.path;
            EXPECT_STREQ(lexer->language(), c.language) << c.path;
        } else {
            EXPECT_FALSE(lexer) << c.path;
        }
        EXPECT_FALSE(file->IsModified()) << c.path;
    }
    // Six cases, six tabs, and none opened a box.
    EXPECT_EQ(form_->Pages()->count(), 6);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(boxes_.Total(), 0);
}

TEST_F(EditorTest, ASecondOpenGivesTheSameTabWithoutReloading) {
    const EditorFilePtr first = Open("page.HTML");
    ASSERT_TRUE(first);
    Type(first, QStringLiteral("typed "));
    first->Editor()->SetSyntax(SyntaxMode::Plain, nullptr);
    (void)Open("notes.txt");
    // Opening the same path again returns the existing tab: the typed text and the syntax set by
    // hand survive, so the file was not read again.
    const EditorFilePtr again = Open("page.HTML");
    EXPECT_EQ(again, first);
    EXPECT_EQ(form_->Pages()->count(), 2);
    EXPECT_EQ(form_->ActiveFile(), first);
    EXPECT_TRUE(first->IsModified());
    EXPECT_TRUE(first->Editor()->text().startsWith(QStringLiteral("typed ")));
    EXPECT_EQ(first->Editor()->Syntax(), SyntaxMode::Plain);
    // Another spelling of the path is another file.
    EXPECT_NE(form_->OpenFile(siteFolder_ + "/content//page.HTML", true, 0), first);
}

TEST_F(EditorTest, PathsOutsideTheSiteAreRefused) {
    std::filesystem::create_directories(sites_ / "Shop2/content");
    WriteWholeFile(sites_ / "Shop2/content/a.html", "<p>other</p>");
    WriteWholeFile(sites_ / "x", "outside");
    // Refused paths: a file of another site, two .. escapes from the site folder, a module:: name
    // and the empty path. A loud open shows one Lang_BoxEditorOpenCVFile box and the quiet open
    // after it shows none, so the total stays at 1.
    for (const std::string& path :
         {sites_ / "Shop2/content/a.html", siteFolder_ + "/../x", siteFolder_ + "/content/../../x",
          std::string("module::menu.cvscr"), std::string()}) {
        boxes_.Forget();
        EXPECT_FALSE(form_->OpenFile(path, false, 0)) << path;
        EXPECT_EQ(boxes_.Count("Lang_BoxEditorOpenCVFile"), 1) << path;
        EXPECT_FALSE(form_->OpenFile(path, true, 0)) << path;
        EXPECT_EQ(boxes_.Total(), 1) << "quiet shows nothing: " << path;
    }
    EXPECT_EQ(form_->Pages()->count(), 0);
}

TEST_F(EditorTest, ClosingWithThreeModifiedFilesAnsweredNoThenCancelLeavesTwoOpen) {
    const std::string before = ReadWholeFile(Content("page.HTML"));
    for (const char* path : {"page.HTML", "notes.txt", "style.css"})
        Type(Open(path), QStringLiteral("changed "));
    // No answers the first question, for page.HTML, whose changes are dropped and tab closed;
    // Cancel on notes.txt stops the close, so style.css is never asked and two tabs remain in
    // their order.
    boxes_.Answer({Kestrix::MsgBoxNo, Kestrix::MsgBoxCancel});
    EXPECT_FALSE(form_->close());
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorSaveChangedFile"), 2);
    ASSERT_EQ(form_->Files().size(), 2u);
    EXPECT_EQ(Kestrix::GetNameFromPath(form_->Files()[0]->Path()), "notes.txt");
    EXPECT_EQ(Kestrix::GetNameFromPath(form_->Files()[1]->Path()), "style.css");
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(ReadWholeFile(Content("page.HTML")), before) << "No drops the changes";
}

TEST_F(EditorTest, ASiteCloseAsksAndSavesOrRefuses) {
    Type(Open("notes.txt"), QStringLiteral("kept "));
    // Cancel makes CanCloseSite refuse and keep the tab; Yes saves, closes the tab and hides the
    // window.
    boxes_.Answer({Kestrix::MsgBoxCancel});
    EXPECT_FALSE(janitor_->CanCloseSite());
    EXPECT_EQ(form_->Files().size(), 1u);
    boxes_.Answer({Kestrix::MsgBoxYes});
    EXPECT_TRUE(janitor_->CanCloseSite());
    EXPECT_TRUE(form_->Files().empty());
    EXPECT_FALSE(form_->isVisible());
    // The fixture wrote notes with a \n ending; the saved file ends in \r\n after the typed text.
    EXPECT_EQ(ReadWholeFile(Content("notes.txt")), "kept notes\r\n");
}

TEST_F(EditorTest, ARenameThroughATransactionRebindsTheTab) {
    const EditorFilePtr file = Open("page.HTML");
    ASSERT_TRUE(file);
    const SiteTransactionPtr transaction = janitor_->BeginTransaction();
    // The rename is committed and handed to SiteChanged; the open tab follows the file to its new
    // path and tab text, and a save writes under the new name.
    ASSERT_EQ(transaction->RenameFile(SiteFile("page.HTML"), "renamed.html"), SiteResult::Ok);
    janitor_->SiteChanged(transaction->Commit());
    ASSERT_EQ(form_->Files().size(), 1u);
    EXPECT_EQ(file->Path(), Content("renamed.html"));
    EXPECT_EQ(form_->Pages()->tabText(0), QStringLiteral("renamed.html"));
    Type(file, QStringLiteral("new "));
    form_->SaveFileActionExecute();
    EXPECT_EQ(ReadWholeFile(Content("renamed.html")), "new <p>Page</p>\r\n");
}

TEST_F(EditorTest, ASiteChangeKeepsModifiedTabsWhoseFileWentAndClosesTheOthers) {
    const EditorFilePtr modified = Open("page.HTML");
    Type(modified, QStringLiteral("unsaved "));
    const EditorFilePtr clean = Open("notes.txt");
    // Four tabs: a modified site file, a clean site file, style.css opened with id 0, and the
    // template; the two site files opened by id are then deleted.
    const EditorFilePtr fromErrorList = form_->OpenFile(Content("style.css"), true, 0);
    const EditorFilePtr tpl = form_->OpenFile(janitor_->GetTemplatePath(), true, 0);
    const SiteTransactionPtr transaction = janitor_->BeginTransaction();
    ASSERT_EQ(transaction->DeleteFile(SiteFile("page.HTML"), false), SiteResult::Ok);
    ASSERT_EQ(transaction->DeleteFile(SiteFile("notes.txt"), false), SiteResult::Ok);
    janitor_->SiteChanged(transaction->Commit());

    // Only the modified tab of a deleted file stays, marked detached, with the template; the clean
    // tab of a deleted file closes, and so does style.css opened with id 0 although its file was
    // not deleted.
    ASSERT_EQ(form_->Files().size(), 2u);
    EXPECT_EQ(form_->Files()[0], modified);
    EXPECT_TRUE(modified->IsDetached());
    EXPECT_EQ(form_->Files()[1], tpl);
    EXPECT_EQ(boxes_.Total(), 0);
    // Saving a file the site no longer holds asks first.
    form_->Pages()->setCurrentWidget(modified->Tab());
    // No to the save question leaves the file unsaved and still modified.
    boxes_.Answer({Kestrix::MsgBoxNo});
    form_->SaveFileActionExecute();
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorSaveDetached"), 1);
    EXPECT_TRUE(modified->IsModified());
    (void)clean;
    (void)fromErrorList;
}

TEST_F(EditorTest, AnErrorRowOpensTheFileAtItsLineAndColumn) {
    AddError(0, "currentsite::lib/tools.cvlib", 12, 5, "attempt to call a nil value");
    ASSERT_EQ(form_->ErrorCount(), 1);
    QTreeWidgetItem* row = form_->Errors()->topLevelItem(0);
    const std::string expected =
        Solovane::DescribeScriptPath("currentsite::lib/tools.cvlib", root_.Path(), siteFolder_) +
        " (12): attempt to call a nil value";
    EXPECT_EQ(row->text(0).toStdString(), expected);
    EXPECT_FALSE(form_->Errors()->isVisible()) << "adding a row shows nothing";

    // The window is shown with the list visible so the row has a rectangle to click.
    form_->resize(800, 600);
    form_->show();
    form_->ShowErrorList(true);
    QApplication::processEvents();
    form_->Errors()->setCurrentItem(row);
    const QRect rect = form_->Errors()->visualItemRect(row);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(form_->Errors()->viewport(), Qt::LeftButton, {}, rect.center());
    // Double-clicking the row opens the file; the caret lands at {11, 4} because error lines and
    // columns count from 1 and editor positions from 0.
    QTest::mouseDClick(form_->Errors()->viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();

    const EditorFilePtr active = form_->ActiveFile();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->Path(), Content("lib/tools.cvlib"));
    EXPECT_EQ(active->Editor()->Caret(), (TextPoint{11, 4}));
    EXPECT_TRUE(active->Editor()->HasErrorMark());
    EXPECT_EQ(active->Editor()->markersAtLine(11) & (1u << TVaneEdit::ErrorMarker), 1u << TVaneEdit::ErrorMarker);
}

TEST_F(EditorTest, ErrorColumnsCountCharactersNotBytes) {
    WriteWholeFile(Content("wide.cvscr"), "\xC3\xA4\xE2\x82\xAC<?cv x ?>\r\nab\r\n");
    const struct {
        int line, column;
        TextPoint caret;
    } cases[] = {{1, 3, {0, 2}}, {1, 1, {0, 0}}, {2, 2, {1, 1}}, {2, 40, {1, 2}}, {1, 40, {0, 11}}};
    for (const auto& c : cases) {
        form_->GotoError(TErrorMsg{Content("wide.cvscr"), c.line, c.column}, true);
        ASSERT_TRUE(form_->ActiveFile());
        EXPECT_EQ(form_->ActiveFile()->Editor()->Caret(), c.caret) << c.line << ":" << c.column;
    }
    EXPECT_EQ(form_->ActiveFile()->Editor()->text(0).mid(2, 1), QStringLiteral("<"));
}

TEST_F(EditorTest, RowsShowKindAndTextAndOutsideFilesAreRefused) {
    AddError(3, "currentsite::menu.cvscr", 2, 1, "unused value");
    AddError(2, "", 0, 0, "disk full");
    AddError(1, "module::menu.cvscr", 4, 2, "custom");
    ASSERT_EQ(form_->ErrorCount(), 3);
    // Reads the number each row keeps under Qt::UserRole + 3; kinds 3, 2 and 1 give 1, 2 and 2.
    const auto image = [&](int i) { return form_->Errors()->topLevelItem(i)->data(0, Qt::UserRole + 3).toInt(); };
    EXPECT_EQ(image(0), 1);
    EXPECT_EQ(image(1), 2);
    EXPECT_EQ(image(2), 2);
    // A row of kind 2 with no file shows the language's text for that kind before the message.
    EXPECT_EQ(form_->Errors()->topLevelItem(1)->text(0),
              Lang::GetTextAnsi("Lang_VanescriptErrorIOError") + QStringLiteral("disk full"));

    // A module:: file and an empty path cannot be opened: each non-quiet GotoError shows one box
    // and opens no tab.
    form_->GotoError(TErrorMsg{"module::menu.cvscr", 4, 2}, false);
    form_->GotoError(TErrorMsg{"", 0, 0}, false);
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorOpenCVFile"), 2);
    EXPECT_TRUE(form_->Files().empty());

    // ShowFirstError shows the list and opens the first row's file, menu.cvscr;
    // HideErrorListAction is unchecked while the list shows, and ClearErrors hides it again.
    form_->ShowFirstError();
    EXPECT_TRUE(form_->Errors()->isVisibleTo(form_));
    EXPECT_EQ(form_->ActiveFile()->Path(), Content("menu.cvscr"));
    EXPECT_FALSE(form_->Action(QStringLiteral("HideErrorListAction"))->isChecked());
    form_->ClearErrors();
    EXPECT_EQ(form_->ErrorCount(), 0);
    EXPECT_FALSE(form_->Errors()->isVisibleTo(form_));
}

TEST_F(EditorTest, TheRowTextIsCutAt255BytesWithoutSplittingACharacter) {
    const std::string euro = "\xE2\x82\xAC";
    // With 0 to 3 leading x the three-byte characters sit at each offset, so the 255-byte limit
    // falls at every point inside a character: 0 x gives 85 characters in 255 bytes, 1 x gives 1 +
    // 84 × 3 = 253 since one more would make 256, 2 x gives 254 and 3 x gives 255.
    for (std::size_t ascii = 0; ascii < 4; ++ascii) {
        form_->ClearErrors();
        std::string message(ascii, 'x');
        while (message.size() < 300)
            message += euro;
        AddError(0, "", 0, 0, message);
        const QByteArray row = form_->Errors()->topLevelItem(0)->text(0).toUtf8();
        const std::string bytes(row.constData(), std::size_t(row.size()));
        EXPECT_LE(bytes.size(), 255u) << ascii;
        EXPECT_GE(bytes.size(), 253u) << ascii;
        EXPECT_TRUE(Kestrix::IsValidUTF8(bytes)) << ascii;
        EXPECT_EQ(message.compare(0, bytes.size(), bytes), 0) << ascii;
    }
}

// Each file is saved with no change and must keep its exact bytes: bytes that are not valid UTF-8
// open as Latin-1, while a NUL byte still opens as UTF-8 and is written back.
TEST_F(EditorTest, FilesSavedUnchangedKeepTheirBytes) {
    const struct {
        const char* name;
        std::string bytes;
        EditorFile::Encoding encoding;
    } cases[] = {
        {"latin.txt",
         "Gr\xFC\xDF"
         "e aus K\xF6ln\r\nZeile zwei\r\n",
         EditorFile::Encoding::Latin1},
        {"utf8.txt",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC\r\n\r\nEnde\r\n",
         EditorFile::Encoding::Utf8},
        {"nul.txt", std::string("a\0b\r\n", 5), EditorFile::Encoding::Utf8},
    };
    for (const auto& c : cases) {
        WriteWholeFile(Content(c.name), c.bytes);
        const EditorFilePtr file = form_->OpenFile(Content(c.name), true, 0);
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->GetEncoding(), c.encoding) << c.name;
        ASSERT_TRUE(file->Save()) << c.name;
        EXPECT_EQ(ReadWholeFile(Content(c.name)), c.bytes) << c.name;
    }
    // A character Latin-1 lacks is not turned into "?".
    const EditorFilePtr latin = form_->FindFileByPath(Content("latin.txt"));
    latin->Editor()->SetCaret({0, 0});
    latin->Editor()->insert(QStringLiteral("\u20AC "));
    ASSERT_TRUE(latin->Save());
    EXPECT_EQ(ReadWholeFile(Content("latin.txt")), "\xE2\x82\xAC Gr\xC3\xBC\xC3\x9F"
                                                   "e aus K\xC3\xB6ln\r\nZeile zwei\r\n");
}

TEST_F(EditorTest, AMissingFileOpensEmptyAndAnUnreadableOneIsRefused) {
    // A path with no file behind it opens as an empty, unmodified tab.
    const EditorFilePtr missing = form_->OpenFile(Content("new.html"), false, 0);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->Editor()->text().isEmpty());
    EXPECT_FALSE(missing->IsModified());

    // A folder named like a file cannot be read: one Lang_BoxEditorFileUnreadable box and no new
    // tab.
    std::filesystem::create_directory(Content("folder.html"));
    EXPECT_FALSE(form_->OpenFile(Content("folder.html"), false, 0));
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorFileUnreadable"), 1);
    EXPECT_EQ(form_->Files().size(), 1u);
}

TEST_F(EditorTest, AFailedSaveKeepsTheFileModifiedAndStopsTheClose) {
    // The folder gone is never created, so the tab opens empty but its save fails.
    const EditorFilePtr file = form_->OpenFile(Content("gone/new.html"), true, 0);
    ASSERT_TRUE(file);
    Type(file, QStringLiteral("text"));
    form_->SaveFileActionExecute();
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorSaveFailed"), 1);
    EXPECT_TRUE(file->IsModified());
    EXPECT_TRUE(form_->Action(QStringLiteral("SaveFileAction"))->isEnabled());
    // Yes to saving on close tries the save again, which fails, so FormCloseQuery refuses and the
    // tab stays.
    boxes_.Answer({Kestrix::MsgBoxYes});
    EXPECT_FALSE(form_->FormCloseQuery());
    EXPECT_EQ(form_->Files().size(), 1u);
}

TEST_F(EditorTest, ActionsAreEnabledByTheStateOfTheActiveFile) {
    // Actions enabled in every state; withFile adds those any open tab enables, and publishable
    // adds RepublishFile for a site file opened by id.
    const std::set<QString> always = {"HideErrorListAction", "ClearErrorListAction", "ExitAction", "NextDocument",
                                      "PrevDocument"};
    std::set<QString> withFile = always;
    for (const char* name :
         {"CloseFileAction", "PrintAction", "DeleteLineAction", "EditIncreaseAction", "EditDecreaseAction",
          "EditSyntaxOffAction", "EditSyntaxHtmlAction", "EditSyntaxVanescriptAction", "EditSyntaxCssAction",
          "EditSelectAllAction", "SearchFindAction", "SearchReplaceAction", "SearchGotoAction", "MatchBracketAction",
          "BookmarkToggleAction", "BookmarkNextAction", "BookmarkPreviousAction", "BookmarkClearAction",
          "RepublishSite"})
        withFile.insert(QString::fromLatin1(name));
    const auto plus = [](std::set<QString> set, std::initializer_list<const char*> more) {
        for (const char* m : more)
            set.insert(QString::fromLatin1(m));
        return set;
    };
    const std::set<QString> publishable = plus(withFile, {"RepublishFile"});

    // A modified tab adds Save and Undo, a selection the cut, copy and case actions, clipboard
    // text Paste, error rows the error walk only with a tab, search text Next and Previous; the
    // library file and the template lack RepublishFile.
    const struct {
        const char* state;
        std::function<void()> arrange;
        std::set<QString> enabled;
    } cases[] = {
        {"no tab", [] {}, always},
        {"clean publishable tab", [&] { Open("page.HTML"); }, publishable},
        {"modified tab", [&] { Type(Open("page.HTML"), QStringLiteral("x")); },
         plus(publishable, {"SaveFileAction", "EditUndoAction"})},
        {"selection", [&] { Open("page.HTML")->Editor()->setSelection(0, 0, 0, 3); },
         plus(publishable, {"EditCutAction", "EditCopyAction", "DeleteSelAction", "EditInvertAction", "EditUpperAction",
                            "EditLowerAction"})},
        {"clipboard text",
         [&] {
             Open("page.HTML");
             QApplication::clipboard()->setText(QStringLiteral("pasted"));
         },
         plus(publishable, {"EditPasteAction"})},
        {"error rows",
         [&] {
             Open("page.HTML");
             AddError(0, "", 1, 1, "e");
         },
         plus(publishable, {"SearchNextErrorAction", "SearchPrevErrorAction"})},
        {"error rows without a tab", [&] { AddError(0, "", 1, 1, "e"); }, always},
        {"search text",
         [&] {
             Open("page.HTML");
             form_->Search().text = QStringLiteral("Page");
         },
         plus(publishable, {"SearchNextAction", "SearchPreviousAction"})},
        {"library file", [&] { Open("lib/tools.cvlib"); }, withFile},
        {"opened without a site file", [&] { form_->OpenFile(janitor_->GetTemplatePath(), true, 0); }, withFile},
    };
    for (const auto& c : cases) {
        // The list is copied because CloseEditorFile changes Files while the loop runs; each case
        // then starts with no tabs, errors, search text or clipboard, and UpdateActions is called
        // by hand.
        for (const EditorFilePtr& f : std::vector<EditorFilePtr>(form_->Files()))
            form_->CloseEditorFile(f);
        form_->ClearErrors();
        form_->Search().text.clear();
        QApplication::clipboard()->clear();
        c.arrange();
        form_->UpdateActions();
        EXPECT_EQ(EnabledActions(), c.enabled) << c.state;
    }
}

TEST_F(EditorTest, BookmarksWalkAroundTheText) {
    // Five CRLF lines, so the editor holds six lines with an empty last one, as the final
    // Bookmarks check shows.
    WriteWholeFile(Content("marks.txt"), "0\r\n1\r\n2\r\n3\r\n4\r\n");
    const EditorFilePtr file = form_->OpenFile(Content("marks.txt"), true, 0);
    TVaneEdit* e = file->Editor();
    const auto run = [&](const char* action) { form_->Action(QString::fromLatin1(action))->trigger(); };
    const struct {
        const char* step;
        int caretBefore; // -1: leave the caret
        const char* action;
        int caretAfter;
    } steps[] = {
        {"mark line 1", 1, "BookmarkToggleAction", 1},   {"mark line 3", 3, "BookmarkToggleAction", 3},
        {"next from 0", 0, "BookmarkNextAction", 1},     {"next from 1", -1, "BookmarkNextAction", 3},
        {"next wraps", -1, "BookmarkNextAction", 1},     {"previous wraps", -1, "BookmarkPreviousAction", 3},
        {"unmark line 1", 1, "BookmarkToggleAction", 1}, {"only the own line: nothing", 3, "BookmarkNextAction", 3},
        {"clear", -1, "BookmarkClearAction", 3},         {"nothing marked", 2, "BookmarkPreviousAction", 2},
    };
    for (const auto& s : steps) {
        if (s.caretBefore >= 0)
            e->SetCaret({s.caretBefore, 1});
        run(s.action);
        EXPECT_EQ(e->Caret().line, s.caretAfter) << s.step;
    }
    EXPECT_EQ(e->Bookmarks(), std::vector<bool>(6, false));
}

TEST_F(EditorTest, MatchBracketMovesTheCaretInTheEditor) {
    // In f(a(b)c) the caret at column 1, before the first bracket, goes to 7, before its closing
    // bracket; at 8, after that bracket, it goes back to 1.
    WriteWholeFile(Content("brackets.txt"), "f(a(b)c)\r\n");
    TVaneEdit* e = form_->OpenFile(Content("brackets.txt"), true, 0)->Editor();
    e->SetCaret({0, 1});
    form_->Action(QStringLiteral("MatchBracketAction"))->trigger();
    EXPECT_EQ(e->Caret(), (TextPoint{0, 7}));
    e->SetCaret({0, 8});
    form_->Action(QStringLiteral("MatchBracketAction"))->trigger();
    EXPECT_EQ(e->Caret(), (TextPoint{0, 1}));
}

TEST_F(EditorTest, InsertTogglesOverwriteInEveryTab) {
    const EditorFilePtr a = Open("page.HTML");
    const EditorFilePtr b = Open("notes.txt");
    // Insert in one tab switches the whole window's overwrite mode: every tab follows, panel 2
    // shows the overwrite text, a later tab starts overwriting, and a second Insert turns it all
    // off.
    QTest::keyClick(b->Editor(), Qt::Key_Insert);
    EXPECT_TRUE(form_->Overwrite());
    EXPECT_TRUE(a->Editor()->overwriteMode());
    EXPECT_TRUE(b->Editor()->overwriteMode());
    EXPECT_EQ(form_->Panel(2)->text(), Lang::GetTextAnsi("Lang_EditorOvr"));
    EXPECT_TRUE(Open("style.css")->Editor()->overwriteMode()) << "a new tab starts overwriting";
    QTest::keyClick(a->Editor(), Qt::Key_Insert);
    EXPECT_FALSE(form_->Overwrite());
    EXPECT_FALSE(b->Editor()->overwriteMode());
    EXPECT_TRUE(form_->Panel(2)->text().isEmpty());
}

TEST_F(EditorTest, TheCapsPanelFollowsCapsLockAtStartAndOnItsKey) {
    bool capsOn = true;
    // The probe is a static hook read when the window is created, so the window is rebuilt after
    // it is set; typing another key does not ask it again.
    TEditorForm::SetCapsLockProbe([&capsOn] { return capsOn; });
    DestroyEditorWindow();
    form_ = CreateEditorWindow(*janitor_);
    EXPECT_EQ(form_->Panel(3)->text(), Lang::GetTextAnsi("Lang_EditorCaps"));
    const EditorFilePtr page = Open("page.HTML");
    capsOn = false;
    QTest::keyClick(page->Editor(), Qt::Key_A);
    EXPECT_EQ(form_->Panel(3)->text(), Lang::GetTextAnsi("Lang_EditorCaps")) << "only the Caps Lock key asks again";
    QTest::keyClick(page->Editor(), Qt::Key_CapsLock);
    EXPECT_TRUE(form_->Panel(3)->text().isEmpty());
    // Turned off only as the key comes up, as X11 does.
    capsOn = true;
    QTest::keyPress(page->Editor(), Qt::Key_CapsLock);
    capsOn = false;
    QTest::keyRelease(page->Editor(), Qt::Key_CapsLock);
    EXPECT_TRUE(form_->Panel(3)->text().isEmpty());
    capsOn = true;
    QTest::keyClick(page->Editor(), Qt::Key_CapsLock);
    EXPECT_EQ(form_->Panel(3)->text(), Lang::GetTextAnsi("Lang_EditorCaps"));
    // Without a display's keyboard the panel stays empty.
    TEditorForm::SetCapsLockProbe(nullptr);
    QTest::keyClick(page->Editor(), Qt::Key_CapsLock);
    EXPECT_TRUE(form_->Panel(3)->text().isEmpty());
}

TEST_F(EditorTest, ABrokenSchemeFileGivesPlainColouring) {
    // The window is rebuilt after html.sch is broken and css.sch removed; those modes keep their
    // syntax with no lexer, while the untouched vanescript.sch still gives script files one.
    DestroyEditorWindow();
    WriteWholeFile(root_ / "html.sch", "style.1=not a colour\n");
    ::unlink((root_ / "css.sch").c_str());
    form_ = CreateEditorWindow(*janitor_);
    const EditorFilePtr html = Open("page.HTML");
    EXPECT_EQ(html->Editor()->Syntax(), SyntaxMode::Html);
    EXPECT_FALSE(html->Editor()->lexer());
    EXPECT_FALSE(Open("style.css")->Editor()->lexer());
    EXPECT_TRUE(Open("menu.cvscr")->Editor()->lexer());
}

TEST_F(EditorTest, TheFormsTextsAreAllInTheLanguageFile) {
    for (QAction* action : form_->findChildren<QAction*>()) {
        EXPECT_FALSE(action->text().startsWith(QStringLiteral("!!"))) << action->text().toStdString();
        EXPECT_FALSE(action->toolTip().startsWith(QStringLiteral("!!"))) << action->toolTip().toStdString();
    }
    // The caption is the language text while no tab is open and becomes the file name and the
    // editor's name once one is; panel 1 then shows the caret counted from 1.
    EXPECT_EQ(form_->windowTitle(), Lang::GetTextAnsi("Lang_EditorCaption"));
    Open("page.HTML");
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("page.HTML - Corvane Editor"));
    EXPECT_EQ(form_->Panel(1)->text(), QStringLiteral("Ln 1, Col 1"));
}

TEST_F(EditorTest, AFailedSearchShowsTheProgramsBox) {
    Open("page.HTML");
    form_->Search().text = QStringLiteral("abc");
    // A search for text not in the file returns false and shows a box whose message quotes the
    // text; a found text is left selected.
    EXPECT_FALSE(form_->SearchAgain());
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorSearchException"), 1);
    EXPECT_TRUE(boxes_.Texts().back().contains(QStringLiteral("'abc'")));
    form_->Search().text = QStringLiteral("Page");
    EXPECT_TRUE(form_->SearchAgain());
    EXPECT_EQ(form_->ActiveFile()->Editor()->selectedText(), QStringLiteral("Page"));
}

TEST_F(EditorTest, F7RepublishesTheSiteAndCtrlF7GoesToThePreviousError) {
    const EditorFilePtr file = Open("page.HTML");
    AddError(0, "currentsite::menu.cvscr", 1, 1, "first");
    AddError(0, "currentsite::notes.txt", 1, 1, "second");
    form_->show();
    // The window must be active for the key shortcuts to reach the actions.
    QApplication::setActiveWindow(form_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_));
    form_->Pages()->setCurrentWidget(file->Tab());
    QSignalSpy site(form_->Action(QStringLiteral("RepublishSite")), &QAction::triggered);
    QSignalSpy previous(form_->Action(QStringLiteral("SearchPrevErrorAction")), &QAction::triggered);
    QSignalSpy next(form_->Action(QStringLiteral("SearchNextErrorAction")), &QAction::triggered);

    // F7 alone triggers RepublishSite, not the previous-error action, and selects no row.
    QTest::keyClick(file->Editor(), Qt::Key_F7);
    EXPECT_EQ(site.count(), 1);
    EXPECT_EQ(previous.count(), 0);
    EXPECT_TRUE(form_->Errors()->selectedItems().isEmpty());

    // F8 with no row selected starts at the top row and opens menu.cvscr; Ctrl+F8 moves on to the
    // second row, and Ctrl+F7 comes back.
    QTest::keyClick(form_->ActiveFile()->Editor(), Qt::Key_F8);
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(form_->ActiveFile()->Path(), Content("menu.cvscr")) << "the top row opens";
    QTest::keyClick(form_->ActiveFile()->Editor(), Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(form_->ActiveFile()->Path(), Content("notes.txt"));
    QTest::keyClick(form_->ActiveFile()->Editor(), Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(previous.count(), 1);
    EXPECT_EQ(form_->ActiveFile()->Path(), Content("menu.cvscr"));
    // Past the first row nothing is selected and nothing opens; the next press starts at the top.
    QTest::keyClick(form_->ActiveFile()->Editor(), Qt::Key_F7, Qt::ControlModifier);
    EXPECT_TRUE(form_->Errors()->selectedItems().isEmpty());
    EXPECT_EQ(form_->ActiveFile()->Path(), Content("menu.cvscr"));
    EXPECT_EQ(site.count(), 1);
}

// ---- Opening a site file by its type ----

class OpenForEditingTest : public EditorTest {
protected:
    // A program that writes its arguments, one NUL after each, and then renames the record into place.
    std::string RecordingProgram() {
        std::string program = tools_ / "recorder.sh";
        // Writing args.tmp and then renaming it means args appears only whole, so polling never
        // reads a half-written record; each argument is followed by one NUL byte.
        WriteWholeFile(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + tools_.Path() + "/args.tmp\" && mv \"" +
                                    tools_.Path() + "/args.tmp\" \"" + tools_.Path() + "/args\"\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }
    TempDir tools_;
};

TEST_F(OpenForEditingTest, TheHtmlEditorGetsThePathAsItsOnlyArgument) {
    const SiteTransactionPtr transaction = janitor_->BeginTransaction();
    const std::string data = "<p>x</p>";
    Kestrix::MemoryReadStream source(data.data(), data.size());
    // The name holds a quote, $HOME, a semicolon and spaces, so the record shows whether it
    // reaches the program as one argument with nothing expanded.
    const CreatedFile created = transaction->CreateFile(janitor_->GetSite()->GetRoot(), "it's $HOME; rm.html",
                                                        FileSettings(FileType::Html), &source);
    ASSERT_EQ(created.code, SiteResult::Ok);
    janitor_->SiteChanged(transaction->Commit());

    Preferences prefs;
    // The editor setting is the script path in double quotes.
    prefs.HTMLEditor = "\"" + RecordingProgram() + "\"";
    ASSERT_TRUE(OpenFileForEditing(created.item, prefs));
    // The program runs apart from the test, so events are pumped until its record appears.
    ASSERT_TRUE(PumpUntil([&] { return ::access((tools_ / "args").c_str(), F_OK) == 0; }));
    // Exactly one argument, the file's disk path, and no tab in the built-in editor.
    EXPECT_EQ(ReadWholeFile(tools_ / "args"), created.item->GetDiskPath() + std::string(1, '\0'));
    EXPECT_TRUE(form_->Files().empty());
}

TEST_F(OpenForEditingTest, EachTypeGoesItsWay) {
    std::vector<std::string> opened;
    // Desktop opens are recorded instead of done, and report success.
    SetAssociationOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    WriteWholeFile(Content("plain.txt"), "not a program");
    WriteWholeFile(Content("picture.png"), "png");
    Preferences prefs;

    // Built in, with the file's id.
    const File* menu = SiteFile("menu.cvscr");
    // A script file opens in the built-in editor with its id; a second call reuses the tab.
    EXPECT_TRUE(OpenFileForEditing(menu, prefs));
    ASSERT_EQ(form_->Files().size(), 1u);
    EXPECT_EQ(form_->Files()[0]->FileId(), menu->GetId());
    EXPECT_TRUE(OpenFileForEditing(menu, prefs));
    EXPECT_EQ(form_->Files().size(), 1u);

    // An external editor that is no program.
    prefs.HTMLEditor = Content("plain.txt");
    // A text file set as the HTML editor is refused with Lang_BoxEditorError; the setting is
    // cleared right after.
    EXPECT_FALSE(OpenFileForEditing(SiteFile("page.HTML"), prefs));
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorError"), 1);
    prefs.HTMLEditor.clear();

    // Pictures without an image editor go to the desktop's program.
    const SiteTransactionPtr transaction = janitor_->BeginTransaction();
    Kestrix::MemoryReadStream png("png", 3);
    const CreatedFile picture =
        transaction->CreateFile(janitor_->GetSite()->GetRoot(), "photo.png", FileSettings(FileType::Picture), &png);
    Kestrix::MemoryReadStream run("#!/bin/sh\n", 10);
    const CreatedFile program =
        transaction->CreateFile(janitor_->GetSite()->GetRoot(), "setup.sh", FileSettings(FileType::Other), &run);
    ASSERT_EQ(picture.code, SiteResult::Ok);
    ASSERT_EQ(program.code, SiteResult::Ok);
    janitor_->SiteChanged(transaction->Commit());
    EXPECT_TRUE(OpenFileForEditing(picture.item, prefs));
    // The opener gets exactly the picture's disk path.
    EXPECT_EQ(opened, std::vector<std::string>{picture.item->GetDiskPath()});

    // A program is opened only when the user says so.
    ::chmod(program.item->GetDiskPath().c_str(), 0755);
    boxes_.Answer({Kestrix::MsgBoxNo});
    // No refuses and the opener is not called; Yes below opens the program through the same
    // opener.
    EXPECT_FALSE(OpenFileForEditing(program.item, prefs));
    EXPECT_EQ(boxes_.Count("Lang_BoxEditorOpenRunnable"), 1);
    EXPECT_EQ(opened.size(), 1u);
    boxes_.Answer({Kestrix::MsgBoxYes});
    EXPECT_TRUE(OpenFileForEditing(program.item, prefs));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(OpenForEditingTest, TheEntryPointsReachTheEditor) {
    // RegisterEditorEntries fills the EntryPoints table; each entry used below reaches the same
    // form.
    RegisterEditorEntries();
    ASSERT_TRUE(Entries().editorOpenFile);
    Entries().editorOpenFile(janitor_->GetTemplatePath(), true, 0);
    ASSERT_EQ(form_->Files().size(), 1u);
    Solovane::VanescriptError error;
    error.file = "currentsitebase::template.tpl";
    error.line = 1;
    error.column = 4;
    error.message = "bad";
    Entries().editorAddError(error);
    Entries().editorShowFirstError();
    EXPECT_EQ(form_->ActiveFile()->Editor()->Caret(), (TextPoint{0, 3}));
    Entries().editorClearErrors();
    EXPECT_EQ(form_->ErrorCount(), 0);
    // The table is reset so later tests do not call entries tied to this fixture's window.
    Entries() = EntryPoints{};
}

// A picture of the window as a person sees it: two tabs, colouring and an error row.
TEST_F(EditorTest, Screenshot) {
    Open("page.HTML");
    const EditorFilePtr menu = Open("menu.cvscr");
    AddError(0, "currentsite::menu.cvscr", 1, 15, "attempt to compare number with nil");
    AddError(3, "currentsite::lib/tools.cvlib", 3, 1, "unused variable 'value'");
    // Two tabs and two error rows of different kinds; the window gets a fixed size before it is
    // shown.
    form_->resize(783, 538);
    form_->show();
    form_->ShowFirstError();
    QApplication::processEvents();
    // The picture is only checked for its size; it is saved in the build folder for a person to
    // look at.
    const QImage image = form_->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), form_->size());
    EXPECT_TRUE(image.save(QStringLiteral(CORVANE_BINARY_DIR "/editor-screenshot.png")));
    (void)menu;
}

} // namespace
} // namespace Corvane
