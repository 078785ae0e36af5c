/*
 * Checks the ordering dialog and its edit-text helpers. Dialog loads entries into a TOrderingForm,
 * shows it, and drives the "DocumentList" tree and the buttons by object name, while ShownNames
 * gives the rows in their visible order. Cancel shows that moving rows does not touch Entries();
 * OK writes the new numbers into it.
 */
#include "dialogs/ordering.h"

#include "tests/common/gui/gui_harness.h"

#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Corvane;
using Entry = TOrderingForm::Entry;

// Valid text is up to three digits after an optional leading minus; a lone "-", "" and letters
// also pass, and ReadEditNumber reads each of those as 0.
TEST(OrderingText, IsValidOrderingText) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1234", false}, {"12-", false}, {"--", false}, {"99999", false}, {"-1-", false}, {"-123", true},
        {"5", true},     {"-", true},    {"", true},    {"999", true},    {"ab", true}, // pasted letters pass and read
                                                                                        // as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidOrderingText(c.text), c.valid) << c.text;
    EXPECT_EQ(ReadEditNumber("ab"), 0);
    EXPECT_EQ(ReadEditNumber("-"), 0);
    EXPECT_EQ(ReadEditNumber(""), 0);
    EXPECT_EQ(ReadEditNumber("-999"), -999);
}

TEST(OrderingText, FilterOrderingKey) {
    const struct {
        char32_t key;
        bool passes;
    } cases[] = {{U'0', true},  {U'9', true},  {U'-', true},  {8, true},    {13, true},
                 {U'a', false}, {U'+', false}, {U'é', false}, {U' ', false}};
    for (const auto& c : cases) {
        // The key is passed by reference: digits, minus and the control codes 8 (backspace) and 13
        // (return) pass unchanged, while any other key is set to 0 and the call returns false.
        char32_t key = c.key;
        EXPECT_EQ(FilterOrderingKey(key), c.passes) << int(c.key);
        EXPECT_EQ(key, c.passes ? c.key : 0) << int(c.key);
    }
}

namespace {

struct Dialog {
    explicit Dialog(std::vector<Entry> entries) {
        form.Entries() = std::move(entries);
        form.show();
    }
    ~Dialog() { form.hide(); }
    QTreeWidget* List() { return form.findChild<QTreeWidget*>("DocumentList"); }
    // Makes every row whose column 0 matches both current and selected; a row the form refuses to
    // select stays unselected.
    void Select(const std::string& name) {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0).toStdString() == name) {
                List()->setCurrentItem(List()->topLevelItem(i));
                List()->topLevelItem(i)->setSelected(true);
            }
    }
    void Press(const char* button) { form.findChild<QPushButton*>(button)->click(); }
    QPoint PointOf(const std::string& name) {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0).toStdString() == name)
                return List()->visualItemRect(List()->topLevelItem(i)).center();
        return {};
    }
    TOrderingForm form{nullptr};
};

std::vector<Entry> Four() {
    // Already in shown order a, b, c, d, and only "d" starts selected.
    return {{"a", 1, 1, false, 0}, {"b", 2, 1, false, 1}, {"c", 3, 1, false, 2}, {"d", 4, 1, true, -1}};
}

} // namespace

TEST(OrderingDialog, SortsByNumberThenNameWithoutCase) {
    // c has the lowest number, -5, so it comes first; A and b tie at 0 and sort by name ignoring
    // letter case.
    Dialog d({{"b", 0, 1, false, 0}, {"A", 0, 1, false, 1}, {"c", -5, 1, false, 2}});
    EXPECT_EQ(d.form.ShownNames(), (std::vector<std::string>{"c", "A", "b"}));
}

TEST(OrderingDialog, MoveButtons) {
    const struct {
        const char* select;
        const char* button;
        // Top and Bottom move the selected row to an end, Up and Down swap it with a neighbour,
        // and a move past an end leaves the order as it was.
        std::vector<std::string> expected;
    } cases[] = {
        {"a", "OrderTop", {"a", "b", "c", "d"}},  {"d", "OrderBottom", {"a", "b", "c", "d"}},
        {"c", "OrderDown", {"a", "b", "d", "c"}}, {"b", "OrderDown", {"a", "c", "b", "d"}},
        {"c", "OrderUp", {"a", "c", "b", "d"}},   {"a", "OrderUp", {"a", "b", "c", "d"}},
        {"c", "OrderTop", {"c", "a", "b", "d"}},  {"b", "OrderBottom", {"a", "c", "d", "b"}},
        {"d", "OrderDown", {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        auto entries = Four();
        entries[3].selected = false;
        Dialog d(entries);
        d.Select(c.select);
        d.Press(c.button);
        EXPECT_EQ(d.form.ShownNames(), c.expected) << c.select << " " << c.button;
    }
}

TEST(OrderingDialog, ButtonsWithoutSelectionDoNothing) {
    auto entries = Four();
    entries[3].selected = false;
    Dialog d(entries);
    for (const char* b : {"OrderTop", "OrderUp", "OrderDown", "OrderBottom"})
        d.Press(b);
    EXPECT_EQ(d.form.ShownNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A row dropped onto one below it goes after the target, onto one above it goes before: a onto d
// ends last, c onto b lands before b. A second argument of false, for a drag from elsewhere, moves
// nothing.
TEST(OrderingDialog, DropRule) {
    const struct {
        const char* dragged;
        const char* target;
        std::vector<std::string> expected;
    } cases[] = {
        {"a", "d", {"b", "c", "d", "a"}}, // first onto last: appended
        {"d", "a", {"d", "a", "b", "c"}}, // last onto first: first
        {"b", "c", {"a", "c", "b", "d"}}, // onto the lower neighbour: swapped
        {"c", "b", {"a", "c", "b", "d"}}, // onto the upper neighbour: before it
        {"b", "b", {"a", "b", "c", "d"}}, // onto itself: nothing
    };
    for (const auto& c : cases) {
        auto entries = Four();
        entries[3].selected = false;
        Dialog d(entries);
        d.Select(c.dragged);
        d.form.DocumentListDragDrop(d.PointOf(c.target), true);
        EXPECT_EQ(d.form.ShownNames(), c.expected) << c.dragged << " onto " << c.target;
    }
    // A drag from elsewhere moves nothing.
    Dialog d(Four());
    d.form.DocumentListDragDrop(d.PointOf("a"), false);
    EXPECT_EQ(d.form.ShownNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(OrderingDialog, OkNumbersOneToNInShownOrderAndCancelKeepsEntries) {
    {
        // OrderTop moves the selected z first; OK numbers the rows 1 to 3 in shown order while
        // entries keep their vector positions, so z (e[2]) gets 1, x gets 2 and y gets 3.
        Dialog d({{"x", 0, 1, false, 0}, {"y", 0, 1, false, 1}, {"z", 7, 1, true, -1}});
        d.Press("OrderTop");
        d.Press("OrderingOk");
        EXPECT_EQ(d.form.result(), QDialog::Accepted);
        const auto& e = d.form.Entries();
        EXPECT_EQ(e[2].ordering, 1);
        EXPECT_EQ(e[0].ordering, 2);
        EXPECT_EQ(e[1].ordering, 3);
    }
    {
        // Cancel after a move leaves both stored numbers at 5.
        Dialog d({{"x", 5, 1, false, 0}, {"y", 5, 1, true, -1}});
        d.Press("OrderTop");
        d.Press("OrderingCancel");
        EXPECT_EQ(d.form.Entries()[0].ordering, 5);
        EXPECT_EQ(d.form.Entries()[1].ordering, 5);
    }
}

TEST(OrderingDialog, ReactivationKeepsTheMoves) {
    // Hiding and showing again keeps d first instead of restoring a, b, c, d.
    Dialog d(Four());
    d.Press("OrderTop");
    d.form.hide();
    d.form.show();
    EXPECT_EQ(d.form.ShownNames(), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST(OrderingDialog, EntryWithoutImageCannotBeSelected) {
    // x has -1 as its third value and starts selected, yet the list shows no selection and refuses
    // one made by hand.
    Dialog d({{"x", 1, -1, true, 0}, {"y", 2, 1, false, 1}});
    EXPECT_TRUE(d.List()->selectedItems().isEmpty());
    d.Select("x");
    EXPECT_TRUE(d.List()->selectedItems().isEmpty());
}
