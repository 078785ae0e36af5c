// The texts of the test forms, kept with the tests; the shared harness adds them after the
// language file.
#include "ui_environment.h"

#include "tests/common/gui/gui_harness.h"

namespace {

// The flag exists only so that the call runs while this file's statics are set up, before any
// test, and it is never read. The texts are stored as written: "\\n" in the source is a backslash
// followed by n, not a line break. "%0" and "%1" are left for the code that formats the text.
[[maybe_unused]] const bool textsAdded = Corvane::Testing::AddGuiTestTexts({
    {"TestFormTitle", "Test form"},
    {"TestFileNew", "&New"},
    {"TestFileNewHint", "Starts a new site"},
    {"TestFileMenu", "&File"},
    {"TestFileMenuHint", "File commands"},
    {"TestButtonOk", "Done"},
    {"TestLabel", "Name:"},
    {"TestCombo1", "First"},
    {"TestCombo2", "Second"},
    {"TestColName", "Name"},
    {"TestColSize", "Size"},
    {"TestItem", "Item one"},
    {"TestStatus", "Ready"},
    {"TestOpenTitle", "Open picture"},
    {"TestPictureFilter", "Pictures (*.jpg;*.png)|*.jpg;*.png|All files|*.*"},
    {"TestTool", "Tool"},
    {"TestToolHint", "Tool hint"},
    {"TestGroup", "Group"},
    {"TestDialogOK", "Okay"},
    {"TestDialog&Case sensitive", "Match &case"},
    {"BoxTestAsk", "Save %0 to %1?"},
    {"BoxTestAskTitle", "Question about %0"},
    {"BoxTestTwoLines", "a\\nbb"},
    {"BoxTestTwoLinesTitle", "Two lines"},
});

} // namespace
