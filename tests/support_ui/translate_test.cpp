/*
 * Tests the language layer. TranslateForm walks a form and replaces each caption that is a "Lang_"
 * key with its table text. TranslateDialog and TranslateComponent with a prefix look captions up
 * as prefix plus text. ConvertFileFilter turns the '|' filter syntax into Qt name filters.
 * ClearSelectionHandlers disconnects the selection signals of views. AddText changes the global
 * table, so texts added in one test remain for the later ones.
 */
#include "support/ui/translate.h"

#include "support/language.h"
#include "ui_environment.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace Lang = Kestrix::Language;

namespace {

// A form placed by hand, as the forms of the program are designed: every caption is a key.
struct TestForm {
    // Every widget and action below is created with form or one of its children as parent, so
    // form's destruction deletes them all.
    QWidget form;
    QPushButton* button;
    QLabel* label;
    QLineEdit* edit;
    QComboBox* editableCombo;
    QComboBox* fixedCombo;
    QTreeWidget* tree;
    QListWidget* list;
    QTableWidget* table;
    QAction* newAction;
    QAction* noHintAction;
    QAction* separator;
    QMenuBar* menuBar;
    QMenu* fileMenu;
    QAction* menuItem;
    QToolButton* tool;
    QToolButton* dropDown;
    QToolButton* actionTool;
    QStatusBar* status;
    QLabel* statusPanel;
    QFileDialog* fileDialog;
    QGroupBox* group;
    QCheckBox* check;
    QPushButton* hiddenFar;
    QLabel* plain;
    QLabel* bare;

    TestForm() {
        form.setWindowTitle("Lang_TestFormTitle");
        button = new QPushButton("Lang_TestButtonOk", &form);
        button->setGeometry(10, 10, 80, 24);
        label = new QLabel("Lang_TestLabel", &form);
        label->setGeometry(10, 40, 60, 20);
        // A line edit's text is user data and stays a key even when it looks like one.
        edit = new QLineEdit("Lang_TestLabel", &form);
        editableCombo = new QComboBox(&form);
        editableCombo->setEditable(true);
        editableCombo->addItems({"Lang_TestCombo1", "Lang_TestCombo2"});
        // The typed text of an editable combo is kept, while its items are translated.
        editableCombo->setEditText("Lang_Typed");
        fixedCombo = new QComboBox(&form);
        fixedCombo->addItems({"Lang_TestCombo1", "Lang_TestCombo2"});

        tree = new QTreeWidget(&form);
        tree->setHeaderLabels({"Lang_TestColName", "Lang_TestColSize"});
        auto* item = new QTreeWidgetItem(tree, QStringList{"Lang_TestItem", "Lang_TestItem"});
        new QTreeWidgetItem(item, QStringList{"Lang_TestItem"});
        list = new QListWidget(&form);
        list->addItem("Lang_TestItem");
        table = new QTableWidget(1, 2, &form);
        table->setHorizontalHeaderLabels({"Lang_TestColName", "Lang_TestColSize"});
        table->setItem(0, 0, new QTableWidgetItem("Lang_TestItem"));
        table->setItem(0, 1, new QTableWidgetItem("Lang_TestItem"));

        newAction = new QAction("Lang_TestFileNew", &form);
        noHintAction = new QAction("Lang_TestNoHint", &form);
        // A separator action has no text, so it gets no status tip.
        separator = new QAction(&form);
        separator->setSeparator(true);
        menuBar = new QMenuBar(&form);
        fileMenu = menuBar->addMenu("Lang_TestFileMenu");
        menuItem = fileMenu->addAction("Lang_TestFileNew");
        fileMenu->addAction(newAction);

        tool = new QToolButton(&form);
        tool->setText("Lang_TestTool");
        dropDown = new QToolButton(&form);
        dropDown->setText("Lang_TestTool");
        // In MenuButtonPopup mode the tool button keeps its text but still receives the hint as
        // tooltip.
        dropDown->setPopupMode(QToolButton::MenuButtonPopup);
        actionTool = new QToolButton(&form);
        actionTool->setDefaultAction(newAction);

        status = new QStatusBar(&form);
        status->showMessage("Lang_TestStatus");
        statusPanel = new QLabel("Lang_TestStatus");
        status->addPermanentWidget(statusPanel);

        fileDialog = new QFileDialog(&form, "Lang_TestOpenTitle");
        fileDialog->setOption(QFileDialog::DontUseNativeDialog);
        fileDialog->setNameFilter("Lang_TestPictureFilter");

        group = new QGroupBox("Lang_TestGroup", &form);
        group->setGeometry(100, 50, 200, 100);
        check = new QCheckBox("Lang_TestLabel", group);
        check->setGeometry(150, 20, 100, 20); // right edge 350 on the form
        hiddenFar = new QPushButton("Lang_TestButtonOk", &form);
        // This button lies far to the right but is hidden, so it must not widen the form.
        hiddenFar->setGeometry(1000, 10, 80, 24);
        hiddenFar->hide();
        // "OK" is not a key, and "Lang_" is the bare prefix with no key after it; both stay as
        // they are.
        plain = new QLabel("OK", &form);
        bare = new QLabel("Lang_", &form);
    }
};

} // namespace

TEST(TranslateForm, TranslatesCaptionsListsActionsAndDialogs) {
    TestForm t;
    Lang::TranslateForm(&t.form);

    EXPECT_EQ(t.form.windowTitle(), "Test form");
    EXPECT_EQ(t.button->text(), "Done");
    EXPECT_EQ(t.label->text(), "Name:");
    EXPECT_EQ(t.edit->text(), "Lang_TestLabel");
    EXPECT_EQ(t.editableCombo->itemText(0), "First");
    EXPECT_EQ(t.editableCombo->itemText(1), "Second");
    EXPECT_EQ(t.editableCombo->currentText(), "Lang_Typed");
    EXPECT_EQ(t.fixedCombo->currentText(), "First");

    EXPECT_EQ(t.tree->headerItem()->text(0), "Name");
    EXPECT_EQ(t.tree->headerItem()->text(1), "Size");
    EXPECT_EQ(t.tree->topLevelItem(0)->text(0), "Item one");
    EXPECT_EQ(t.tree->topLevelItem(0)->text(1), "Lang_TestItem"); // a sub-item is data
    EXPECT_EQ(t.tree->topLevelItem(0)->child(0)->text(0), "Item one");
    EXPECT_EQ(t.list->item(0)->text(), "Item one");
    EXPECT_EQ(t.table->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(t.table->horizontalHeaderItem(1)->text(), "Size");
    EXPECT_EQ(t.table->item(0, 0)->text(), "Item one");
    EXPECT_EQ(t.table->item(0, 1)->text(), "Lang_TestItem");

    // The same key on two actions gives both the same text. The key's hint serves as both tooltip
    // and status tip.
    for (QAction* a : {t.newAction, t.menuItem}) {
        EXPECT_EQ(a->text(), "&New");
        EXPECT_EQ(a->toolTip(), "Starts a new site");
        EXPECT_EQ(a->statusTip(), "Starts a new site");
    }
    // A missing key shows as "!!" plus the key without "Lang_", and its missing hint shows the
    // same with "Hint" appended.
    EXPECT_EQ(t.noHintAction->text(), "!!TestNoHint");
    EXPECT_EQ(t.noHintAction->statusTip(), "!!TestNoHintHint");
    EXPECT_EQ(t.separator->statusTip(), "");
    EXPECT_EQ(t.fileMenu->title(), "&File");
    EXPECT_EQ(t.fileMenu->menuAction()->statusTip(), "File commands");

    EXPECT_EQ(t.tool->text(), "Tool");
    EXPECT_EQ(t.tool->toolTip(), "Tool hint");
    EXPECT_EQ(t.dropDown->text(), "Lang_TestTool");
    EXPECT_EQ(t.dropDown->toolTip(), "Tool hint");
    // A tool button driven by an action shows the action's text and is not looked up a second
    // time.
    EXPECT_EQ(t.actionTool->text(), t.newAction->iconText()); // the action's, not translated again

    EXPECT_EQ(t.status->currentMessage(), "Ready");
    EXPECT_EQ(t.statusPanel->text(), "Ready");

    EXPECT_EQ(t.fileDialog->windowTitle(), "Open picture");
    // The filter key's text is converted into two Qt name filters.
    EXPECT_EQ(t.fileDialog->nameFilters(), (QStringList{"Pictures (*.jpg *.png)", "All files (*)"}));

    EXPECT_EQ(t.group->title(), "Group");
    EXPECT_EQ(t.check->text(), "Name:");
    EXPECT_EQ(t.plain->text(), "OK");
    EXPECT_EQ(t.bare->text(), "Lang_");

    // The check box in the group box reaches furthest right: 150 + 100 + the group's 100; the hidden button
    // does not count.
    EXPECT_EQ(t.form.width(), 355);
}

TEST(TranslateForm, FormWithLayoutKeepsItsWidth) {
    QWidget form;
    form.resize(123, 50);
    auto* layout = new QVBoxLayout(&form);
    auto* b = new QPushButton("Lang_TestButtonOk");
    layout->addWidget(b);
    b->setGeometry(500, 0, 80, 20);
    Lang::TranslateForm(&form);
    EXPECT_EQ(b->text(), "Done");
    // A form with a layout keeps its width, even though the child was placed at x 500.
    EXPECT_EQ(form.width(), 123);
}

TEST(TranslateDialog, PrefixTranslatesEveryCaptionAndKeepsWidth) {
    QWidget form;
    form.resize(77, 40);
    form.setWindowTitle("OK");
    auto* ok = new QPushButton("OK", &form);
    auto* check = new QCheckBox("&Case sensitive", &form);
    auto* edit = new QLineEdit("OK", &form);
    // With a prefix every caption is a lookup, not only "Lang_" ones, and the window title is
    // translated too. The line edit's text is still left alone, and the width is kept.
    Lang::TranslateDialog(&form, "Lang_TestDialog");
    EXPECT_EQ(ok->text(), "Okay");
    EXPECT_EQ(check->text(), "Match &case");
    EXPECT_EQ(edit->text(), "OK");
    EXPECT_EQ(form.windowTitle(), "Okay");
    EXPECT_EQ(form.width(), 77);
}

TEST(TranslateComponent, TabTextsAndPages) {
    QTabWidget tabs;
    auto* page = new QLabel("Lang_TestLabel");
    tabs.addTab(page, "Lang_TestGroup");
    // The tab's caption and the page widget inside it are both translated.
    Lang::TranslateComponent(&tabs);
    EXPECT_EQ(tabs.tabText(0), "Group");
    EXPECT_EQ(page->text(), "Name:");
}

TEST(TranslateComponent, ViewOverStandardModelIsTranslatedOnce) {
    QWidget form;
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"Lang_TestColName"});
    model.appendRow({new QStandardItem("Lang_TestItem"), new QStandardItem("12 KB")});
    model.item(0)->appendRow(new QStandardItem("Lang_TestItem"));
    auto* a = new QTreeView(&form);
    auto* b = new QTreeView(&form);
    a->setModel(&model);
    // Both views share one model, which must be translated only once; a second pass would look
    // "Prefixed item" up again under the prefix.
    b->setModel(&model);
    // With a prefix a second pass over the same model would look the translated texts up again.
    Lang::AddText(Lang::GlobalTable(), "PfxLang_TestItem", "Prefixed item");
    Lang::TranslateComponent(&form, "Lang_Pfx");
    EXPECT_EQ(model.item(0)->text(), "Prefixed item");
    EXPECT_EQ(model.item(0)->child(0)->text(), "Prefixed item");
    // With no prefixed text for the header it shows "!!" plus the combined key without "Lang_".
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "!!PfxLang_TestColName");
    EXPECT_EQ(model.item(0, 1)->text(), "12 KB"); // with a prefix a sub-item would become "!!Pfx12 KB"
}

TEST(FileFilter, ConvertsTheLanguageFileSyntax) {
    struct Case {
        QString in;
        QStringList out;
    };
    // Patterns separated by ';', with or without spaces, are joined by spaces, and "*.*" becomes
    // "*". A trailing empty pair is dropped, and an empty pattern becomes "*". A description
    // without '|', or empty input, gives no filters at all.
    const Case cases[] = {
        {"Pictures (*.jpg;*.png)|*.jpg;*.png|All files (*.*)|*.*", {"Pictures (*.jpg *.png)", "All files (*)"}},
        {"Web pages|*.html; *.htm", {"Web pages (*.html *.htm)"}},
        {"Text|*.txt|", {"Text (*.txt)"}},
        {"No patterns|", {"No patterns (*)"}},
        {"Lonely", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(Lang::ConvertFileFilter(c.in), c.out);
    }
    // TranslateFileFilter joins the converted filters with ";;".
    EXPECT_EQ(Lang::TranslateFileFilter("Lang_TestPictureFilter"), "Pictures (*.jpg *.png);;All files (*)");
}

TEST(ClearSelectionHandlers, ViewsStopAnnouncingSelections) {
    int calls = 0;
    auto form = std::make_unique<QWidget>();
    auto* list = new QListWidget(form.get());
    list->addItems({"a", "b"});
    auto* group = new QGroupBox(form.get());
    auto* tree = new QTreeWidget(group);
    new QTreeWidgetItem(tree, QStringList{"x"});
    new QTreeWidgetItem(tree, QStringList{"y"});
    QObject::connect(list, &QListWidget::currentRowChanged, [&calls] { ++calls; });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, [&calls] { ++calls; });
    QObject::connect(tree, &QTreeWidget::currentItemChanged, [&calls] { ++calls; });

    list->setCurrentRow(0);
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_GT(calls, 0);

    calls = 0;
    // The tree is nested in a group box, so ClearSelectionHandlers reaches views below the top
    // level. Afterwards no handler fires, whether on a selection change, on clearing the list or
    // on destroying the form.
    Corvane::ClearSelectionHandlers(form.get());
    list->setCurrentRow(1);
    tree->setCurrentItem(tree->topLevelItem(1));
    list->clear();
    form.reset();
    EXPECT_EQ(calls, 0);
}

TEST(TranslateComponent, ColumnsWithoutCaptionStayEmpty) {
    QWidget form;
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderItem(0, new QStandardItem("Lang_TestColName"));
    model.setHorizontalHeaderItem(1, new QStandardItem(""));
    auto* view = new QTreeView(&form);
    view->setModel(&model);
    auto* tree = new QTreeWidget(&form);
    tree->setColumnCount(3);
    tree->headerItem()->setText(0, "Lang_TestColName");
    tree->headerItem()->setText(1, "");
    Lang::AddText(Lang::GlobalTable(), "PfxLang_TestColName", "Prefixed column");
    // Empty and missing header captions stay empty with or without a prefix, and never turn into
    // "!!" texts. The second pass without a prefix leaves column 0 alone, because "Prefixed
    // column" is not a key.
    for (const char* prefix : {"Lang_Pfx", ""}) {
        Lang::TranslateComponent(&form, prefix);
        for (int c : {1, 2}) {
            EXPECT_FALSE(model.headerData(c, Qt::Horizontal).toString().contains("!!")) << prefix << c;
            EXPECT_EQ(tree->headerItem()->text(c), "") << prefix << c;
        }
    }
    EXPECT_EQ(tree->headerItem()->text(0), "Prefixed column");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Prefixed column");
}
