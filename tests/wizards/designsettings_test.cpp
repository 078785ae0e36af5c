// The design-settings file and its dialog: the checks of the file with their texts, the layout of
// the fields, the values and the written file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/xml.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/gui_harness.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "wizards/designsettings.h"

namespace Corvane::Testing {
namespace {

// The root's start tag, binding the ds, p and vs prefixes used by every fixture below; File closes
// the element.
const std::string Head = R"(<ds:designsettings xmlns:ds="http://www.kestrix.com/corvane/designsettings" )"
                         R"(xmlns:p="http://www.kestrix.com/ui/pages" xmlns:vs="http://www.vanescript.org/xmlrecord">)";
// A designsettings tree with one node, pointing at the page whose xml:id is main.
const std::string Tree = R"(<p:pagetree name="designsettings"><p:node pageid="main"/></p:pagetree>)";

// One page holding a single formgroup and fieldgroup, so fields can be passed as a bare list.
std::string Page(const std::string& fields, const std::string& id = "main") {
    return "<p:page xml:id=\"" + id + "\" title=\"Main\"><p:formgroup title=\"G\"><p:fieldgroup title=\"F\">" + fields +
           "</p:fieldgroup></p:formgroup></p:page>";
}
// The settings record. Its child elements are the cells, each named by its element and typed by
// vs:type.
std::string Record(const std::string& cells) {
    return "<ds:currentsettings vs:type=\"record\">" + cells + "</ds:currentsettings>";
}
// Trees and pages go inside p:pages and the record follows them, all under the root from Head.
std::string File(const std::string& pages, const std::string& record) {
    return Head + "<p:pages>" + pages + "</p:pages>" + record + "</ds:designsettings>";
}
// The usual fixture: the standard tree, the main page around fields, and a record around cells.
std::string Simple(const std::string& fields, const std::string& cells) {
    return File(Tree + Page(fields), Record(cells));
}

// The text BuildForm fails with, or "" when it builds.
std::string BuildError(const std::string& text) {
    Kestrix::XML::Document document;
    // A text of its own, so a broken fixture is not mistaken for a build failure or for success.
    if (!document.ReadFromMemory(text))
        return "unparsable fixture";
    // No parent widget. The form works on the given document, and BuildForm reports each problem
    // by throwing with a text.
    TDesignSettingsForm form(nullptr, &document);
    try {
        form.BuildForm();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Each file must stop BuildForm with exactly its text, or build when the text is empty. Several
// record problems share one text, and a page id is quoted verbatim, quotes included. A page given
// twice is not found at all, and cell names clash by local name across namespaces. vs:type matches
// only in lowercase and in the vs namespace, and missing cells are reported capitals first.
TEST(DesignSettingsFile, EachFaultGivesItsText) {
    ASSERT_TRUE(GuiLanguageLoaded());
    // A string cell named a, for the cases whose fields include a field named a.
    const std::string s = R"(<a vs:type="string">x</a>)";
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {"tree of another name",
         File(R"(<p:pagetree name="other"><p:node pageid="main"/></p:pagetree>)" + Page(""), Record("")),
         "There is no pagetree named 'designsettings'"},
        {"no pages element", File("", Record("")), "There is no pagetree named 'designsettings'"},
        {"other root", "<designsettings/>", "There is no pagetree named 'designsettings'"},
        {"empty tree", File(R"(<p:pagetree name="designsettings"/>)" + Page(""), Record("")),
         "There are no pages in the pagetree"},
        {"nested nodes only",
         File(R"(<p:pagetree name="designsettings"><p:group><p:node pageid="main"/></p:group></p:pagetree>)" + Page(""),
              Record("")),
         "There are no pages in the pagetree"},
        {"empty page id", File(R"(<p:pagetree name="designsettings"><p:node/></p:pagetree>)" + Page(""), Record("")),
         "Could not locate a page with id ''"},
        {"quote in page id",
         File(R"(<p:pagetree name="designsettings"><p:node pageid="x' or '1'='1"/></p:pagetree>)" + Page(""),
              Record("")),
         "Could not locate a page with id 'x' or '1'='1'"},
        {"page given twice", File(Tree + Page("") + Page(""), Record("")), "Could not locate a page with id 'main'"},
        {"unknown kind", Simple("<p:checkbox/>", ""), "Failed to parse setting type 'checkbox' named ''"},
        {"unknown kind with name", Simple(R"(<p:textEdit name="a"/>)", s),
         "Failed to parse setting type 'textEdit' named 'a'"},
        {"name twice", Simple(R"(<p:textedit name="a"/><p:color name="a"/>)", s),
         "Duplicate registration for property 'a'"},
        {"page listed twice",
         File(R"(<p:pagetree name="designsettings"><p:node pageid="main"/><p:node pageid="main"/></p:pagetree>)" +
                  Page(R"(<p:textedit name="a"/>)"),
              Record(s)),
         "Duplicate registration for property 'a'"},
        {"no record", File(Tree + Page(""), ""), "There is no 'ds:currentsettings' node"},
        {"record of no type", File(Tree + Page(""), "<ds:currentsettings/>"), "There is no 'ds:currentsettings' node"},
        {"two records", File(Tree + Page(""), Record("") + Record("")), "There is no 'ds:currentsettings' node"},
        {"cell twice", Simple(R"(<p:textedit name="a"/>)", s + R"(<a vs:type="bad">y</a>)"),
         "Currentsettings record contains a duplicate cell named 'a'"},
        {"unused cell twice", Simple("", R"(<zz vs:type="string"/><q:zz xmlns:q="urn:q" vs:type="string"/>)"),
         "Currentsettings record contains a duplicate cell named 'zz'"},
        {"cell without type", Simple("", "<b>1</b>"), "Currentsettings cell 'b' has an unrecognized type ''"},
        {"type in capitals", Simple("", R"(<b vs:type="String">1</b>)"),
         "Currentsettings cell 'b' has an unrecognized type 'String'"},
        {"type without namespace", Simple("", R"(<b type="string">1</b>)"),
         "Currentsettings cell 'b' has an unrecognized type ''"},
        {"blob", Simple("", R"(<b vs:type="blob"/>)"),
         "Currentsettings cell 'b' is of type Blob - this is not permitted in Corvane, use a ds:files node instead"},
        {"string for an integer", Simple(R"(<p:textedit name="a" type="integer"/>)", s),
         "Currentsettings cell 'a' has type 'string' but the form requires type 'integer'"},
        {"Integer is no integer field",
         Simple(R"(<p:textedit name="a" type="Integer"/>)", R"(<a vs:type="integer">1</a>)"),
         "Currentsettings cell 'a' has type 'integer' but the form requires type 'string'"},
        {"missing cells, capitals first", Simple(R"(<p:textedit name="b"/><p:dropdown name="Z"/>)", ""),
         "Currentsetting is missing a cell 'Z' of type 'string'"},
        {"missing integer cell", Simple(R"(<p:textedit name="n" type="integer"/>)", ""),
         "Currentsetting is missing a cell 'n' of type 'integer'"},
        {"colour without name", Simple("<p:color/>", ""), "Requesting non-existing property ''"},
        {"drop-down without name", Simple("<p:dropdown><p:option title=\"x\"/></p:dropdown>", ""),
         "Requesting non-existing property ''"},
        {"radio without name", Simple("<p:radio/>", ""), "Requesting non-existing property ''"},
        {"text without name is inert", Simple("<p:textedit/>", ""), ""},
        {"unused string cell", Simple("", R"(<extra vs:type="string"><x/></extra>)"), ""},
        {"other namespaces and misplaced groups ignored",
         File(
             Tree +
                 R"(<p:page xml:id="main"><p:fieldgroup><p:checkbox/></p:fieldgroup><p:formgroup><x:f xmlns:x="urn:x"/>)"
                 R"(<p:fieldgroup><x:checkbox xmlns:x="urn:x"/></p:fieldgroup></p:formgroup></p:page>)"
                 R"(<p:formgroup><p:fieldgroup><p:checkbox/></p:fieldgroup></p:formgroup>)",
             Record("")),
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildError(c.file), c.error) << c.what;
}

TEST(DesignSettingsFile, StoreRules) {
    ASSERT_TRUE(GuiLanguageLoaded());
    using Type = SettingsStore::Type;
    // ParseType accepts only the exact lowercase names; padding, capitals and other names give
    // Invalid.
    EXPECT_EQ(SettingsStore::ParseType("string"), Type::String);
    EXPECT_EQ(SettingsStore::ParseType("integer"), Type::Integer);
    EXPECT_EQ(SettingsStore::ParseType("blob"), Type::Blob);
    for (const char* text : {"", "String", " string", "record", "int"})
        EXPECT_EQ(SettingsStore::ParseType(text), Type::Invalid) << text;
    // A value outside the enumeration is named invalid rather than failing.
    EXPECT_EQ(SettingsStore::TypeName(static_cast<Type>(7)), "invalid");

    // ParseInteger skips leading spaces, takes an optional sign and the digits up to the first
    // other character, and gives 0 when there are none. It clamps to the 32-bit range: 2147483648
    // gives 2147483647 and -99999999999 gives -2147483648.
    const std::pair<const char*, std::int32_t> numbers[] = {
        {"12abc", 12},
        {"  -7", -7},
        {"+5", 5},
        {"-", 0},
        {"", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"0012", 12},
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(SettingsStore::ParseInteger(text), value) << text;

    // Registration fixes each property's type. Every getter and setter checks the name and the
    // type, and throws with a text naming the property.
    SettingsStore store;
    // Runs f and returns the text it threw, or an empty string when it returned normally.
    auto fails = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(fails([&] { store.RegisterProperty("", Type::String); }), "Empty propery name used");
    EXPECT_EQ(fails([&] { store.RegisterProperty("x", Type::Invalid); }), "Illegal type requested for property 'x'");
    store.RegisterProperty("s", Type::String);
    store.RegisterProperty("n", Type::Integer);
    EXPECT_EQ(fails([&] { store.RegisterProperty("s", Type::Integer); }), "Duplicate registration for property 's'");
    EXPECT_EQ(fails([&] { store.GetString("q"); }), "Requesting non-existing property 'q'");
    EXPECT_EQ(fails([&] { store.GetString("n"); }), "Requesting property 'n' incorrectly as string");
    EXPECT_EQ(fails([&] { store.SetString("q", ""); }), "Setting non-existing property 'q'");
    EXPECT_EQ(fails([&] { store.SetString("n", ""); }), "Setting property 'n' incorrectly as string");
    EXPECT_EQ(fails([&] { store.GetInteger("s"); }), "Requesting property 's' incorrectly as integer");
    // Only the throw is checked here, not its text.
    EXPECT_NE(fails([&] { store.SetInteger("s", 1); }), "");
    EXPECT_EQ(fails([&] { store.GetRaw("q"); }), "Requesting non-existing property 'q'");
    EXPECT_EQ(fails([&] { store.SetRaw("q", ""); }), "Setting non-existing property 'q'");
    // The raw text is kept as set. GetInteger reads it with ParseInteger, so 12abc gives 12, while
    // SetInteger writes plain decimal.
    store.SetRaw("n", "12abc");
    EXPECT_EQ(store.GetInteger("n"), 12);
    EXPECT_EQ(store.GetRaw("n"), "12abc");
    store.SetInteger("n", -40);
    EXPECT_EQ(store.GetRaw("n"), "-40");
    // A registered string that was never set reads as empty.
    EXPECT_EQ(store.GetString("s"), "");
}

TEST(DesignSettingsFile, ColourTexts) {
    // An HTML colour is # and exactly six hex digits, in either case. The numeric form has the
    // bytes reversed: #112233 becomes 0x332211, and 0xABCDEF turns back into #EFCDAB with capital
    // digits. An unreadable text gives -1.
    EXPECT_TRUE(IsHtmlColor("#00ff00"));
    EXPECT_TRUE(IsHtmlColor("#A0b1C2"));
    for (const char* text : {"", "green", "#00ff0", "#00ff000", "00ff00#", "#00fg00"})
        EXPECT_FALSE(IsHtmlColor(text)) << text;
    EXPECT_EQ(HtmlColorToColor("#112233"), 0x332211);
    EXPECT_EQ(HtmlColorToColor("#zz2233"), -1);
    EXPECT_EQ(ColorToHtmlColor(0x00332211), "#112233");
    EXPECT_EQ(ColorToHtmlColor(0x00ABCDEF), "#EFCDAB");
}

// A built dialog on one document, not shown.
struct Built {
    // A read failure is recorded, but BuildForm runs anyway, and anything it throws escapes to the
    // test.
    explicit Built(const std::string& text) : form(nullptr, &document) {
        EXPECT_TRUE(document.ReadFromMemory(text));
        form.BuildForm();
    }
    // document is declared before form, so it exists when form is given its address and is
    // destroyed after form.
    Kestrix::XML::Document document;
    TDesignSettingsForm form;
};

TEST(DesignSettingsDialog, PagesFromTheTreeWithTheirTitles) {
    ASSERT_TRUE(GuiLanguageLoaded());
    // Every tree named designsettings adds its top-level nodes in order, whatever trees come
    // before. A nested node adds no entry, even though zz has no page. A node's nonempty title is
    // shown, otherwise the page's title.
    const std::string pages =
        R"(<p:pagetree name="other"><p:node pageid="b"/></p:pagetree>)"
        R"(<p:pagetree name="designsettings"><p:node pageid="a" title="First"><p:node pageid="zz"/></p:node>)"
        R"(<p:node pageid="b" title=""/></p:pagetree><p:pagetree name="designsettings"><p:node pageid="c"/></p:pagetree>)"
        R"(<p:page xml:id="a" title="A"/><p:page xml:id="b" title="B"/><p:page xml:id="c"/>)";
    Built built(File(pages, Record("")));
    auto* list = built.form.PageList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "First");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "B");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "");
    EXPECT_EQ(built.form.PageControl()->count(), 3);
    EXPECT_EQ(built.form.windowTitle(), Kestrix::Language::GetTextAnsi("Lang_DesignSettingsForm"));
    // Choosing an entry in the list shows the matching sheet; FormActivate returns to the first.
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_EQ(built.form.PageControl()->currentIndex(), 2);
    built.form.FormActivate();
    EXPECT_EQ(built.form.PageControl()->currentIndex(), 0);
}

TEST(DesignSettingsDialog, LayoutOfRowsAndColumns) {
    ASSERT_TRUE(GuiLanguageLoaded());
    // 60 characters. Doubled, it is a read-only text wider than the field column; alone, it is a
    // box title wider than 140.
    const std::string wide(60, 'W');
    const std::string fields = "<p:formgroup title=\"One\"><p:fieldgroup "
                               "title=\"Short\"><p:readonly>ab</p:readonly><p:readonly>cd</p:readonly>"
                               "<p:br/><p:br/><p:readonly>ef</p:readonly></p:fieldgroup>"
                               "<p:fieldgroup><p:textedit name=\"t\"/></p:fieldgroup>"
                               "<p:fieldgroup title=\"Label\"><p:readonly>x</p:readonly><p:dropdown "
                               "name=\"d\"><p:option title=\"A\"/></p:dropdown>"
                               "<p:readonly>" +
                               wide + wide +
                               "</p:readonly><p:color name=\"c\"/><p:radio name=\"r\"/></p:fieldgroup></p:formgroup>"
                               "<p:formgroup title=\"Two\"><p:fieldgroup title=\"" +
                               wide +
                               "\"><p:textedit name=\"n\" type=\"integer\"/></p:fieldgroup></p:formgroup>"
                               "<p:formgroup title=\"Empty\"/>";
    // The cells give each named field a value. n holds 12abc, and d holds zz, which matches no
    // option.
    Built built(File(Tree + "<p:page xml:id=\"main\">" + fields + "</p:page>",
                     Record(R"(<t vs:type="string">tt</t><d vs:type="string">zz</d><c vs:type="string">#00ff00</c>)"
                            R"(<r vs:type="string"/><n vs:type="integer">12abc</n>)")));
    TDesignSettingsForm& form = built.form;
    QWidget* sheet = form.PageControl()->widget(0);
    // Only the sheet's direct group boxes: one per formgroup, including the empty one.
    auto boxes = sheet->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(boxes.size(), 3);
    // Titles get a space on each side. Boxes start 10 in and 15 down, and leave 10 free at the
    // right.
    EXPECT_EQ(boxes[0]->title(), " One ");
    EXPECT_EQ(boxes[0]->x(), 10);
    EXPECT_EQ(boxes[0]->y(), 15);
    EXPECT_EQ(boxes[0]->width(), sheet->width() - 20);
    // Each following box starts 10 below the previous box's bottom edge.
    EXPECT_EQ(boxes[1]->y(), boxes[0]->geometry().bottom() + 1 + 10);
    EXPECT_EQ(boxes[2]->height(), 25) << "a box without field groups";

    // Label column: at least 90; the field column starts 10 after it.
    const int x0 = 10 + 90 + 10;
    auto labels = boxes[0]->findChildren<QLabel*>();
    auto labelWith = [&](const QString& text) -> QLabel* {
        for (auto* l : labels)
            if (l->text() == text)
                return l;
        return nullptr;
    };
    // A fieldgroup title becomes a label ending in a colon, 90 wide at the box's left margin.
    ASSERT_TRUE(labelWith("Short:"));
    EXPECT_EQ(labelWith("Short:")->geometry(), QRect(10, 15, 90, labelWith("Short:")->height()));
    QLabel* ab = labelWith("ab");
    QLabel* cd = labelWith("cd");
    QLabel* ef = labelWith("ef");
    ASSERT_TRUE(ab && cd && ef);
    EXPECT_EQ(ab->pos(), QPoint(x0, 15));
    EXPECT_EQ(cd->pos(), QPoint(x0 + form.TextWidth("ab"), 15)) << "side by side without a gap";
    EXPECT_EQ(ef->pos(), QPoint(x0, 15 + ab->height())) << "two breaks make one new row";

    // A field group without a title starts at the box's left edge; a text takes the whole row.
    auto* t = boxes[0]->findChild<QLineEdit*>("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->x(), 10);
    EXPECT_EQ(t->width(), boxes[0]->width() - 20);
    EXPECT_EQ(t->text(), "tt");

    // A drop-down after a narrow label stays on its row with the whole column width.
    auto* d = boxes[0]->findChild<QComboBox*>("d");
    QLabel* x = labelWith("x");
    ASSERT_TRUE(d && x);
    // The drop-down starts right after the label x and ends 10 short of the box's right edge.
    EXPECT_EQ(d->pos(), QPoint(x0 + form.TextWidth("x"), x->y()));
    EXPECT_EQ(d->width(), boxes[0]->width() - 10 - x0);
    EXPECT_EQ(d->currentIndex(), -1) << "a value matching no option selects nothing";
    // A read-only text wider than the column is cut and starts a new row.
    QLabel* long1 = labelWith(QString::fromStdString(wide + wide));
    ASSERT_TRUE(long1);
    EXPECT_EQ(long1->x(), x0);
    EXPECT_EQ(long1->width(), boxes[0]->width() - 10 - x0);
    // Colour: edit, swatch and button on one row, centred on the button.
    auto* c = boxes[0]->findChild<QLineEdit*>("c");
    auto* swatch = boxes[0]->findChild<QFrame*>("cSwatch");
    auto* select = boxes[0]->findChild<QPushButton*>("cSelect");
    ASSERT_TRUE(c && swatch && select);
    EXPECT_EQ(c->x(), x0);
    // Widths in the colour row: the edit is the width of #FFFFFF plus 12, then a gap of 5, the
    // swatch 65 wide, another 5, and the button at 75 by 25. The edit is centred vertically on the
    // button.
    EXPECT_EQ(c->width(), form.TextWidth("#FFFFFF") + 12);
    EXPECT_EQ(swatch->x(), c->x() + c->width() + 5);
    EXPECT_EQ(select->x(), swatch->x() + 65 + 5);
    EXPECT_EQ(select->size(), QSize(75, 25));
    EXPECT_EQ(c->y(), select->y() + (25 - c->height()) / 2);
    // The cell's #00ff00 colours the swatch.
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(select->text(), Kestrix::Language::GetTextAnsi("Lang_DesignSettingsSelect"));
    // A radio setting without options is a frame 15 high; a narrow claim may follow a colour.
    auto* r = boxes[0]->findChild<QFrame*>("r");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->height(), 15);
    // The radio frame follows the button after a further gap of 5, on the button's row.
    EXPECT_EQ(r->x(), x0 + c->width() + 5 + 65 + 5 + 75 + 5);
    EXPECT_EQ(r->y(), select->y());

    // The second box: a title wider than 140 is cut to 140.
    auto* n = boxes[1]->findChild<QLineEdit*>("n");
    ASSERT_TRUE(n);
    // The label column widens for the long title but stops at 140, so the field starts at 10 + 140
    // + 10 = 160.
    EXPECT_EQ(n->x(), 10 + 140 + 10);
    // The field shows the parsed value, 12.
    EXPECT_EQ(n->text(), "12");
    EXPECT_EQ(built.form.Store().GetRaw("n"), "12abc") << "showing leaves the value as read";
}

// The form writes each user action straight into its SettingsStore, and the test reads the store
// back after each step.
TEST(DesignSettingsDialog, FieldsStoreWhatTheUserDoes) {
    ASSERT_TRUE(GuiLanguageLoaded());
    const std::string fields =
        R"(<p:textedit name="n" type="integer"/><p:color name="c"/>)"
        R"(<p:dropdown name="d"><p:option value="1" title="One"/><p:option title="Two"/><p:option value="x"/>)"
        R"(<p:option value="1" title="Uno"/></p:dropdown>)"
        R"(<p:radio name="r"><p:option value="a" title="A"/><p:option value="b" title="B"/></p:radio>)";
    Built built(Simple(
        fields,
        R"(<n vs:type="integer">5</n><c vs:type="string">green</c><d vs:type="string">1</d><r vs:type="string">b</r>)"));
    SettingsStore& store = built.form.Store();
    auto* n = built.form.findChild<QLineEdit*>("n");
    auto* c = built.form.findChild<QLineEdit*>("c");
    auto* swatch = built.form.findChild<QFrame*>("cSwatch");
    auto* d = built.form.findChild<QComboBox*>("d");
    auto radios = built.form.findChild<QFrame*>("r")->findChildren<QRadioButton*>();
    ASSERT_TRUE(n && c && swatch && d);
    ASSERT_EQ(radios.size(), 2);

    // A colour text that is not #RRGGBB shows a white swatch.
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(Qt::white));
    // One, Two and Uno remain. One and Uno both have the value 1, and the later one, Uno, is
    // chosen.
    EXPECT_EQ(d->count(), 3) << "an option without title is dropped";
    EXPECT_EQ(d->currentIndex(), 2) << "the last matching option";
    EXPECT_TRUE(radios[1]->isChecked());

    n->setFocus();
    n->selectAll();
    // Typed keys pass through the field's filter, which refuses the x. The store then holds 4-2
    // read as an integer: 4.
    QTest::keyClicks(n, "4x-2");
    EXPECT_EQ(n->text(), "4-2");
    EXPECT_EQ(store.GetRaw("n"), "4");
    const std::pair<const char*, const char*> typed[] = {
        {"-", "0"}, {"", "0"}, {"99999999999", "2147483647"}, {" -12abc", "-12"}};
    // setText bypasses the key filter. Each text is stored as ParseInteger reads it, so - and
    // empty give 0 and the overflow is clamped.
    for (const auto& [text, raw] : typed) {
        n->setText(text);
        EXPECT_EQ(store.GetRaw("n"), raw) << text;
    }
    // A valid colour text updates both the store and the swatch.
    c->setText("#0000ff");
    EXPECT_EQ(store.GetString("c"), "#0000ff");
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(0, 0, 255));
    {
        // The scripted colour dialog answers #102030, which reaches both the edit and the store.
        ScriptedDialogs dialogs;
        dialogs.Answer(ScriptedDialogs::Colour, QString("#102030"));
        QTest::mouseClick(built.form.findChild<QPushButton*>("cSelect"), Qt::LeftButton);
        EXPECT_EQ(c->text(), "#102030");
        EXPECT_EQ(store.GetString("c"), "#102030");
    }
    {
        ScriptedDialogs dialogs; // a cancelled colour dialog changes nothing
        QTest::mouseClick(built.form.findChild<QPushButton*>("cSelect"), Qt::LeftButton);
        EXPECT_EQ(store.GetString("c"), "#102030");
    }
    d->setCurrentIndex(1);
    EXPECT_EQ(store.GetString("d"), "Two") << "an option without value takes its title";
    // A radio click stores the option's value, not its title.
    QTest::mouseClick(radios[0], Qt::LeftButton);
    EXPECT_EQ(store.GetString("r"), "a");
}

// A site folder holding a design-settings file, with a transaction on it.
struct SettingsSite {
    // Club is written into a fresh temporary sites folder. designsettings.xml is written only when
    // write is set, so a site without the file can be tried. The site is then loaded and a
    // transaction opened on it.
    explicit SettingsSite(const std::string& settings, bool write = true) {
        manager.SetSitesFolder(temp.Path());
        folder = SiteFixture("Club").WriteTo(temp.Path());
        path = folder + "/designsettings.xml";
        if (write)
            WriteWholeFile(path, settings);
        site = SitePtr(new Site(&manager));
        EXPECT_EQ(site->Load("Club"), LoadResult::Ok);
        transaction = std::make_unique<SiteTransaction>(&manager, site);
    }
    // Declared first, so the temporary folder outlives everything else in the struct.
    TempDir temp;
    SiteManager manager;
    std::string folder;
    std::string path;
    SitePtr site;
    std::unique_ptr<SiteTransaction> transaction;
};

// The fixture as the XML writer lays it out, so the expected file can be written by hand.
std::string Normalised(const std::string& text) {
    Kestrix::XML::Document document;
    EXPECT_TRUE(document.ReadFromMemory(text));
    return document.WriteToString();
}

// Replaces only the first occurrence, and flags a from that is not present.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// One field of each kind, over cells with awkward contents: an escaped ampersand, an integer
// 12abc, markup inside show, and an unused cell with markup plus a comment. The tests below expect
// each of these either to survive or to change in a set way.
const std::string AllKinds = Simple(
    R"(<p:textedit name="title"/><p:textedit name="width" type="integer"/><p:color name="accent"/>)"
    R"(<p:dropdown name="font"><p:option value="serif" title="Serif"/><p:option value="sans" title="Sans"/></p:dropdown>)"
    R"(<p:radio name="show"><p:option value="yes" title="Yes"/><p:option value="no" title="No"/></p:radio>)"
    R"(<p:readonly>Note</p:readonly><p:br/>)",
    R"(<title vs:type="string">A &amp; B</title><width vs:type="integer">12abc</width>)"
    R"(<accent vs:type="string">#1d6fa5</accent><font vs:type="string">serif</font><show vs:type="string">yes<i>!</i></show>)"
    R"(<other vs:type="string">keep <b>me</b></other><!-- comment -->)");

TEST(EditDesignSettings, CancelLeavesTheFileByteIdentical) {
    ASSERT_TRUE(GuiLanguageLoaded());
    BoxResponder boxes;
    // The declaration and trailing blank lines differ from the writer's layout, so any rewrite
    // would change the bytes.
    const std::string original = "<?xml version='1.0'?>\n" + AllKinds + "\n\n";
    SettingsSite site(original);
    // The handler edits the colour, then cancels; the edit must reach neither the file nor the
    // site.
    ASSERT_TRUE(DriveModal([&] { EditDesignSettings(site.transaction.get()); }, {[](QWidget* modal) {
                               auto* c = modal->findChild<QLineEdit*>("accent");
                               c->setText("#000000");
                               return ClickButton(modal, "CancelButton");
                           }}));
    EXPECT_EQ(ReadWholeFile(site.path), original);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Nothing was written, so the commit reports no change to the site.
    EXPECT_FALSE(site.transaction->Commit().siteChanged);
}

TEST(EditDesignSettings, OkChangesOnlyTheCellsInUse) {
    ASSERT_TRUE(GuiLanguageLoaded());
    BoxResponder boxes;
    // Normalised, so the expected file can be derived from it by plain text replacements.
    const std::string original = Normalised(AllKinds);
    {
        SettingsSite site(original);
        ASSERT_TRUE(DriveModal([&] { EditDesignSettings(site.transaction.get()); },
                               {[](QWidget* modal) { return ClickButton(modal, "OkButton"); }}));
        // Unchanged values go back as they were read; a used cell loses its child elements.
        EXPECT_EQ(ReadWholeFile(site.path), Replace(original, "yes<i>!</i>", "yes!"));
        EXPECT_TRUE(site.transaction->Commit().siteChanged) << "the site is rendered again";
    }
    // A second site, where every field is changed before OK.
    SettingsSite site(original);
    ASSERT_TRUE(DriveModal([&] { EditDesignSettings(site.transaction.get()); }, {[](QWidget* modal) {
                               modal->findChild<QLineEdit*>("title")->setText("C < D");
                               modal->findChild<QLineEdit*>("width")->setText("800");
                               modal->findChild<QLineEdit*>("accent")->setText("#ABCDEF");
                               modal->findChild<QComboBox*>("font")->setCurrentIndex(1);
                               QTest::mouseClick(modal->findChild<QFrame*>("show")->findChildren<QRadioButton*>()[1],
                                                 Qt::LeftButton);
                               return ClickButton(modal, "OkButton");
                           }}));
    std::string expected = original;
    // Only each field's cell changes: the title is escaped on writing, the raw 12abc becomes 800,
    // and show loses its child element. The other cell and the comment stay.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{">A &amp; B<", ">C &lt; D<"},
                                                                                   {">12abc<", ">800<"},
                                                                                   {">#1d6fa5<", ">#ABCDEF<"},
                                                                                   {">serif<", ">sans<"},
                                                                                   {"yes<i>!</i>", "no"}})
        expected = Replace(expected, from, to);
    EXPECT_EQ(ReadWholeFile(site.path), expected);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Return in the title field confirms and writes; Escape cancels and leaves the file as it was.
TEST(EditDesignSettings, EnterConfirmsAndEscapeCancels) {
    ASSERT_TRUE(GuiLanguageLoaded());
    const std::string original = Normalised(AllKinds);
    const std::pair<Qt::Key, bool> keys[] = {{Qt::Key_Return, true}, {Qt::Key_Escape, false}};
    for (const auto& [key, writes] : keys) {
        SettingsSite site(original);
        // key is copied in through an init-capture, because C++17 lambdas cannot capture a
        // structured binding directly.
        ASSERT_TRUE(DriveModal([&] { EditDesignSettings(site.transaction.get()); }, {[key = key](QWidget* modal) {
                                   auto* title = modal->findChild<QLineEdit*>("title");
                                   title->setText("Changed");
                                   QTest::keyClick(title, key);
                                   return true;
                               }}));
        // writes says whether the file must now differ from the original.
        EXPECT_EQ(ReadWholeFile(site.path) != original, writes) << key;
    }
}

// Each unusable file shows exactly one box under the error title, leaves its bytes untouched and
// commits no change.
TEST(EditDesignSettings, FaultsAreShownAndNothingIsWritten) {
    ASSERT_TRUE(GuiLanguageLoaded());
    const QString title = Kestrix::Language::GetTextAnsi("Lang_DesignSettingsErrorTitle");
    struct Case {
        const char* what;
        std::string content;
        QString text; // empty: starts with the unreadable-file text
    };
    // A form problem shows BuildForm's own text. A file that is not XML, an empty file and one
    // with a DOCTYPE defining an entity all show the unreadable-file text.
    const Case cases[] = {
        {"fault of the form", Simple("<p:checkbox/>", ""), "Failed to parse setting type 'checkbox' named ''"},
        {"not XML", "<ds:designsettings", ""},
        {"empty file", "", ""},
        {"entity definitions", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + AllKinds, ""},
    };
    for (const auto& c : cases) {
        BoxResponder boxes;
        SettingsSite site(c.content);
        EditDesignSettings(site.transaction.get());
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
        EXPECT_EQ(boxes.Boxes()[0].title, title);
        // The %0 placeholder is removed from the unreadable-file text, and the shown text must
        // begin with what remains.
        if (c.text.isEmpty())
            EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(
                Kestrix::Language::GetTextAnsi("Lang_DesignSettingsErrUnreadable").remove("%0")))
                << c.what << ": " << boxes.Boxes()[0].text.toStdString();
        else
            EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        EXPECT_EQ(ReadWholeFile(site.path), c.content) << c.what;
        EXPECT_FALSE(site.transaction->Commit().siteChanged);
    }
    BoxResponder boxes;
    // With write false there is no file, and no box may appear at all.
    SettingsSite none("", false);
    EditDesignSettings(none.transaction.get());
    EXPECT_TRUE(boxes.Boxes().empty()) << "a site without the file: nothing at all";
}

TEST(EditDesignSettings, AFailedWriteIsShownAndKeepsTheFile) {
    ASSERT_TRUE(GuiLanguageLoaded());
    // Root ignores directory permissions, so the write would not fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    BoxResponder boxes;
    SettingsSite site(AllKinds);
    // A read-only folder makes the write fail, while the file itself stays readable.
    ASSERT_EQ(chmod(site.folder.c_str(), 0555), 0);
    ASSERT_TRUE(DriveModal([&] { EditDesignSettings(site.transaction.get()); }, {[](QWidget* modal) {
                               modal->findChild<QLineEdit*>("accent")->setText("#000000");
                               return ClickButton(modal, "OkButton");
                           }}));
    // Restoring the permissions lets the temporary folder be removed.
    chmod(site.folder.c_str(), 0755);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // One box starts with the cannot-be-written text; the file keeps its old bytes, and the site
    // is not marked changed.
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("The file cannot be written"));
    EXPECT_EQ(ReadWholeFile(site.path), AllKinds);
    EXPECT_FALSE(site.transaction->Commit().siteChanged);
}

} // namespace
} // namespace Corvane::Testing
