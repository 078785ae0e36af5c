/*
 * Checks the profile editor dialogs. The fixture saves a four-style profile: Heading 1 at TOC
 * level 1, a user style "Chapter", built-in id 95 and a default style with split set. Tests open
 * it in TProfileForm directly or through EditProfile, and drive TAddStyleForm and TStyleEditForm
 * through WhenModal callbacks or after Prepare, which binds a form to the profile used for
 * duplicate checks and to the one style it fills and writes back.
 */
#include "dialogs/profileeditor.h"

#include "dialog_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// A built-in style is identified by its word id, User makes one by name, and a default
// ProfileStyle shows as the implicit style.
ProfileStyle Builtin(int id, int toc = 0) {
    ProfileStyle s;
    s.wordid = id;
    s.toclevel = toc;
    return s;
}
ProfileStyle User(const std::string& name) {
    ProfileStyle s;
    s.name = name;
    return s;
}

std::vector<std::string> Column(QTreeWidget* list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GuiLanguageLoaded());
        profile.styles = {Builtin(1, 1), User("Chapter"), Builtin(95), ProfileStyle()};
        profile.styles.back().split = true;
        path = dir / "profile.prl";
        ASSERT_TRUE(profile.Save(path));
    }
    TempDir dir;
    std::string path;
    Profile profile;
};

} // namespace

// Ids 0, 1 and 90 have names, while 95 and -2 fall back to the numbered built-in text.
TEST(StyleDisplayName, Table) {
    ASSERT_TRUE(GuiLanguageLoaded());
    EXPECT_EQ(GetStyleDisplayName(Builtin(0)), "Normal");
    EXPECT_EQ(GetStyleDisplayName(Builtin(1)), "Heading 1");
    EXPECT_EQ(GetStyleDisplayName(Builtin(90)), "Plain Text");
    EXPECT_EQ(GetStyleDisplayName(Builtin(95)), "Built-in word style #95");
    EXPECT_EQ(GetStyleDisplayName(Builtin(-2)), "Built-in word style #-2");
    EXPECT_EQ(GetStyleDisplayName(ProfileStyle()), "Implicit style");
    EXPECT_EQ(GetStyleDisplayName(User("Chapter")), "Chapter");
}

// Leading blanks are skipped, an optional sign and its digits are read, and reading stops at the
// first other character; text with no digits gives 0.
TEST(LeadingWholeNumber, Table) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"10.5", 10}, {"abc", 0}, {"", 0}, {"  -7x", -7}, {"+3", 3}, {"101", 101}};
    for (const auto& c : cases)
        EXPECT_EQ(LeadingWholeNumber(c.text), c.value) << c.text;
}

// Rows sort by shown name, not profile order. The columns are name, kind, TOC level (blank for 0)
// and split as Yes or No; with nothing selected, Edit and Remove are disabled.
TEST_F(ProfileTest, RowsShowEachStyle) {
    TProfileForm form(nullptr);
    ASSERT_TRUE(form.LoadProfile(path));
    auto* list = form.findChild<QTreeWidget*>("HeadingList");
    EXPECT_EQ(Column(list, 0),
              (std::vector<std::string>{"Built-in word style #95", "Chapter", "Heading 1", "Implicit style"}));
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"Built-in", "User-defined", "Built-in", "Built-in"}));
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"", "", "1", ""}));
    EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"No", "No", "No", "Yes"}));
    EXPECT_FALSE(form.findChild<QPushButton*>("EditStyleButton")->isEnabled());
    EXPECT_FALSE(form.findChild<QPushButton*>("RemoveStyleButton")->isEnabled());
}

// Removing Chapter, second in the profile, shifts the later styles down, yet editing Heading 1
// afterwards still sets level 7 on Heading 1. The profile keeps file order with additions
// appended, while the list stays sorted by name.
TEST_F(ProfileTest, RowsStayBoundThroughAddsAndRemoves) {
    BoxScript boxes;
    TProfileForm form(nullptr);
    ASSERT_TRUE(form.LoadProfile(path));
    auto* list = form.findChild<QTreeWidget*>("HeadingList");
    for (const char* name : {"Aside", "Zebra"}) {
        WhenModal<TAddStyleForm>([name](TAddStyleForm& add) {
            add.findChild<QRadioButton*>("UserDefinedRadio")->setChecked(true);
            add.findChild<QLineEdit*>("UserDefinedText")->setText(name);
            add.ProfilePropsOkClick();
        });
        form.AddStyleButtonClick();
    }
    ASSERT_EQ(list->topLevelItemCount(), 6);
    // Remove "Chapter" (in the middle), then edit "Heading 1": each row works on its own style.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == "Chapter");
    boxes.answers = {Kestrix::MsgBoxYes};
    form.RemoveStyleButtonClick();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == "Heading 1");
    WhenModal<TStyleEditForm>([](TStyleEditForm& edit) {
        edit.findChild<QLineEdit*>("TOCLevelText")->setText("7");
        edit.ProfilePropsOkClick();
    });
    form.EditStyleButtonClick();
    std::vector<std::string> names;
    for (const ProfileStyle& s : form.GetProfile().styles)
        names.push_back(GetStyleDisplayName(s) + ":" + std::to_string(s.toclevel));
    EXPECT_EQ(names, (std::vector<std::string>{"Heading 1:7", "Built-in word style #95:0", "Implicit style:0",
                                               "Aside:0", "Zebra:0"}));
    EXPECT_EQ(Column(list, 0),
              (std::vector<std::string>{"Aside", "Built-in word style #95", "Heading 1", "Implicit style", "Zebra"}));
    // No to the remove question keeps the style.
    boxes.answers = {Kestrix::MsgBoxNo};
    // With No, the selected Heading 1 stays and the profile keeps five styles.
    form.RemoveStyleButtonClick();
    EXPECT_EQ(form.GetProfile().styles.size(), 5u);
}

TEST_F(ProfileTest, CancelLeavesTheFileOkRewritesItAndFailuresAreReported) {
    const std::string before = ReadWholeFile(path);
    {
        BoxScript boxes;
        boxes.answers = {Kestrix::MsgBoxYes};
        WhenModal<TProfileForm>([](TProfileForm& form) {
            auto* list = form.findChild<QTreeWidget*>("HeadingList");
            list->topLevelItem(0)->setSelected(true);
            form.RemoveStyleButtonClick();
            form.reject();
        });
        // EditProfile opens the form modally on the file; Cancel after a removal leaves the file
        // exactly as it was.
        EditProfile(path);
        EXPECT_EQ(ReadWholeFile(path), before);
    }
    {
        // OK writes even an unchanged profile: the extra blank lines are gone afterwards.
        WriteWholeFile(path, before + "\n\n");
        // OK rewrites even an unchanged profile, so the appended blank lines disappear.
        WhenModal<TProfileForm>([](TProfileForm& form) { form.ProfilePropsOkClick(); });
        EditProfile(path);
        EXPECT_EQ(ReadWholeFile(path), before);
    }
    {
        BoxScript boxes;
        EditProfile(dir / "missing.prl");
        EXPECT_TRUE(boxes.Showed("Lang_BoxProfileUnreadable", dir / "missing.prl"));
    }
    {
        BoxScript boxes;
        TProfileForm form(nullptr);
        ASSERT_TRUE(form.LoadProfile(path));
        // With the directory gone saving fails: the box names the path and the dialog stays open.
        // The directory is recreated afterwards.
        std::filesystem::remove_all(dir.Path());
        form.ProfilePropsOkClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxProfileNotSaved", path));
        EXPECT_NE(form.result(), QDialog::Accepted);
        std::filesystem::create_directories(dir.Path());
    }
}

TEST_F(ProfileTest, AddStyleDialog) {
    TAddStyleForm add(nullptr);
    ProfileStyle style;
    add.Prepare(&profile, &style);
    auto* list = add.findChild<QComboBox*>("BuiltInStyleDropdown");
    auto* toc = add.findChild<QLineEdit*>("TOCLevelText");
    auto* ok = add.findChild<QPushButton*>("ProfilePropsOk");
    // The dropdown holds 91 built-in styles. Picking items 3 and 8 fills in their own number as
    // the TOC level, while 0 and 9 clear it, even after 3 had filled it. A user-defined style with
    // an empty name disables OK.
    EXPECT_EQ(list->count(), 91);
    const struct {
        int item;
        const char* toc;
    } presets[] = {{3, "3"}, {9, ""}, {8, "8"}, {0, ""}};
    for (const auto& p : presets) {
        list->setCurrentIndex(p.item);
        EXPECT_EQ(toc->text(), p.toc) << p.item;
    }
    add.findChild<QRadioButton*>("UserDefinedRadio")->setChecked(true);
    EXPECT_FALSE(ok->isEnabled());
    add.findChild<QLineEdit*>("UserDefinedText")->setText("x");
    EXPECT_TRUE(ok->isEnabled());

    // Built-in item 1 duplicates Heading 1, "CHAPTER" duplicates Chapter without regard to letter
    // case, and implicit duplicates the default style. The TOC level must lie in 0 to 100: 101 and
    // -1 are refused, 100 is accepted.
    const struct {
        const char* kind; // radio
        int item;
        const char* name;
        const char* toc;
        const char* box; // nullptr: accepted
    } cases[] = {
        {"BuiltInRadio", 1, "", "1", "Lang_BoxStyleDuplicateName"},
        {"UserDefinedRadio", 0, "CHAPTER", "", "Lang_BoxStyleDuplicateName"},
        {"ImplicitRadio", 0, "", "", "Lang_BoxStyleDuplicateName"},
        {"BuiltInRadio", 2, "", "101", "Lang_BoxStyleTocLevelOutOfRange"},
        {"BuiltInRadio", 2, "", "-1", "Lang_BoxStyleTocLevelOutOfRange"},
        {"BuiltInRadio", 2, "", "100", nullptr},
        {"UserDefinedRadio", 0, "Other", "abc", nullptr},
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        TAddStyleForm form(nullptr);
        ProfileStyle s;
        form.Prepare(&profile, &s);
        form.findChild<QRadioButton*>(c.kind)->setChecked(true);
        form.findChild<QComboBox*>("BuiltInStyleDropdown")->setCurrentIndex(c.item);
        form.findChild<QLineEdit*>("UserDefinedText")->setText(c.name);
        form.findChild<QLineEdit*>("TOCLevelText")->setText(c.toc);
        form.ProfilePropsOkClick();
        if (c.box) {
            EXPECT_TRUE(boxes.Showed(c.box)) << c.kind << c.item << c.name << c.toc;
            EXPECT_NE(form.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.toc;
            EXPECT_EQ(form.result(), QDialog::Accepted);
        }
    }
}

namespace {

// Binds a TStyleEditForm to one style of the profile and sets its edits and override boxes by
// object name.
struct Editor {
    Editor(Profile& profile, ProfileStyle& style) { form.Prepare(&profile, &style); }
    template <typename W> W* Get(const char* name) { return form.findChild<W*>(name); }
    void Set(const char* edit, const char* text) { Get<QLineEdit>(edit)->setText(text); }
    void Tick(const char* box, bool on) { Get<QCheckBox>(box)->setChecked(on); }
    TStyleEditForm form{nullptr};
};

} // namespace

// fontsize is twice the shown size: 21 shows as 10.5 and 12 is stored as 24. The colour shows with
// red in the high byte, a TOC level of 0 shows blank, the unset right indent is disabled, and a
// built-in style's name is fixed to its display name.
TEST_F(ProfileTest, StyleEditorLoadsAndStores) {
    ProfileStyle s = Builtin(1);
    s.fontsize = 21;
    s.fgcolour = 0x0A0B0C;
    s.fontface = "Courier";
    s.setbold = 1;
    s.setitalic = 0;
    s.alignment = 2;
    s.leftindent = 0;
    s.hidedocobject = true;
    s.shownumbering = false;
    {
        Editor e(profile, s);
        EXPECT_EQ(e.Get<QLineEdit>("FontSizeText")->text(), "10.5");
        EXPECT_EQ(e.Get<QLineEdit>("FontColorText")->text(), "#0A0B0C");
        EXPECT_TRUE(e.Get<QLineEdit>("FontColorText")->isEnabled());
        EXPECT_FALSE(e.Get<QLineEdit>("RightIndentText")->isEnabled());
        // setbold 1 shows as index 0 and setitalic 0 as index 1.
        EXPECT_EQ(e.Get<QComboBox>("BoldDropdown")->currentIndex(), 0);
        EXPECT_EQ(e.Get<QComboBox>("ItalicDropdown")->currentIndex(), 1);
        EXPECT_EQ(e.Get<QComboBox>("AlignDropDown")->currentIndex(), 2);
        EXPECT_EQ(e.Get<QLineEdit>("TOCLevelText")->text(), "");
        EXPECT_FALSE(e.Get<QCheckBox>("HideParagraphsCheck")->isChecked());
        EXPECT_TRUE(e.Get<QCheckBox>("HideBulletsCheck")->isChecked());
        EXPECT_FALSE(e.Get<QLineEdit>("StyleNameText")->isEnabled());
        EXPECT_EQ(e.Get<QLineEdit>("StyleNameText")->text(), "Heading 1");
        e.form.StoreStyle();
    }
    ProfileStyle expected = Builtin(1);
    expected.fontsize = 21; // untouched 10.5 stays 21
    expected.fgcolour = 0x0A0B0C;
    expected.fontface = "Courier";
    expected.setbold = 1;
    expected.setitalic = 0;
    expected.alignment = 2;
    expected.leftindent = 0;
    expected.hidedocobject = true;
    expected.shownumbering = false;
    // Storing untouched widgets gives back the same style, so 10.5 returns to 21.
    EXPECT_EQ(s, expected);
    {
        Editor e(profile, s);
        // Unticking an override stores its off value: -1 for bold, an empty face for the font.
        // Ticking alignment again resets it to index 0, and an empty TOC level stores 0.
        e.Set("FontSizeText", "12");
        e.Set("FontColorText", "#ff00aa");
        e.Tick("OverrideBoldCheck", false);
        e.Tick("OverrideFontCheck", false);
        e.Tick("OverridealignmentCheck", false);
        e.Tick("OverridealignmentCheck", true);
        EXPECT_EQ(e.Get<QComboBox>("AlignDropDown")->currentIndex(), 0); // checking it selects Left
        e.Set("TOCLevelText", "");
        e.form.StoreStyle();
    }
    EXPECT_EQ(s.fontsize, 24);
    EXPECT_EQ(s.fgcolour, 0xFF00AA);
    EXPECT_EQ(s.setbold, -1);
    EXPECT_EQ(s.fontface, "");
    EXPECT_EQ(s.alignment, 0);
    EXPECT_EQ(s.toclevel, 0);
    Editor again(profile, s);
    EXPECT_EQ(again.Get<QLineEdit>("FontColorText")->text(), "#FF00AA");
}

// Each case breaks one field with the earlier ones valid, showing the order: name missing,
// duplicate name, TOC level, font size, left indent, space below, font face, colour. The font size
// case also breaks the left indent to prove size comes first. A failure keeps the dialog open and
// focuses the field.
TEST_F(ProfileTest, StyleEditorOkChecksInOrder) {
    const struct {
        std::function<void(Editor&)> setup;
        const char* box;
        const char* focus;
    } cases[] = {
        {[](Editor& e) { e.Set("StyleNameText", ""); }, "Lang_BoxStyleMissingName", "StyleNameText"},
        {[](Editor& e) { e.Set("StyleNameText", "other"); }, "Lang_BoxStyleDuplicateName", "StyleNameText"},
        {[](Editor& e) { e.Set("TOCLevelText", "101"); }, "Lang_BoxStyleTocLevelOutOfRange", "TOCLevelText"},
        {[](Editor& e) { e.Set("TOCLevelText", "5a"); }, "Lang_BoxStyleTocLevelOutOfRange", "TOCLevelText"},
        {[](Editor& e) {
             e.Tick("OverrideSizeCheck", true);
             e.Set("FontSizeText", "0");
             e.Tick("OverrideLeftIndentCheck", true);
             e.Set("LeftIndentText", "-1");
         },
         "Lang_BoxStyleFontSizeOutOfRange", "FontSizeText"},
        {[](Editor& e) {
             e.Tick("OverrideLeftIndentCheck", true);
             e.Set("LeftIndentText", "-1");
         },
         "Lang_BoxStyleLeftIndentOutOfRange", "LeftIndentText"},
        {[](Editor& e) {
             e.Tick("OverrideSpaceBelowCheck", true);
             e.Set("SpaceBelowText", "-5");
         },
         "Lang_BoxStyleVertBelowOutOfRange", "SpaceBelowText"},
        {[](Editor& e) {
             e.Tick("OverrideFontCheck", true);
             e.Get<QComboBox>("FontFaceText")->setEditText("");
         },
         "Lang_BoxStyleFontFaceMissing", "FontFaceText"},
        {[](Editor& e) {
             e.Tick("OverrideColorCheck", true);
             e.Set("FontColorText", "FF0000");
         },
         "Lang_BoxStyleFontColourOutOfRange", "FontColorText"},
        {[](Editor& e) {
             e.Tick("OverrideColorCheck", true);
             e.Set("FontColorText", "#FF00000");
         },
         "Lang_BoxStyleFontColourOutOfRange", "FontColorText"},
        {[](Editor& e) {
             e.Set("StyleNameText", "CHAPTER"); // its own name in other letters
             e.Tick("OverrideLeftIndentCheck", true);
             e.Set("LeftIndentText", "0");
         },
         nullptr, nullptr},
    };
    // Gives the duplicate-name case another user style to collide with.
    profile.styles.push_back(User("Other"));
    for (const auto& c : cases) {
        BoxScript boxes;
        ProfileStyle& chapter = *profile.FindStyle(-1, "Chapter");
        Editor e(profile, chapter);
        // Showing and activating the form lets focusWidget() report where a failed check put
        // focus.
        e.form.show();
        QApplication::setActiveWindow(&e.form);
        c.setup(e);
        e.form.ProfilePropsOkClick();
        if (!c.box) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(e.form.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u) << c.box;
        EXPECT_TRUE(boxes.Showed(c.box)) << c.box;
        EXPECT_NE(e.form.result(), QDialog::Accepted);
        EXPECT_EQ(QApplication::focusWidget(), e.Get<QWidget>(c.focus)) << c.box;
    }
}

// The chooser starts from the text's colour, 0x336699 read with red in the high byte as (0x33,
// 0x66, 0x99); the chosen red is written back as #FF0000 and stored as 0xFF0000.
TEST_F(ProfileTest, ColourChooserStartsFromTheTextAndWritesItBack) {
    std::vector<QColor> asked;
    DialogAnswers answers;
    answers.colour = [&](QWidget*, const QColor& initial) {
        asked.push_back(initial);
        return std::optional<QColor>(QColor(255, 0, 0));
    };
    SetDialogAnswers(answers);
    ProfileStyle s = User("Chapter");
    s.fgcolour = 0x336699;
    Editor e(profile, s);
    e.form.FontColorButtonClick();
    SetDialogAnswers({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(e.Get<QLineEdit>("FontColorText")->text(), "#FF0000");
    e.form.StoreStyle();
    EXPECT_EQ(s.fgcolour, 0xFF0000);
}
