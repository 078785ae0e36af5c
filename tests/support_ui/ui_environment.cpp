#include "ui_environment.h"

#include "support/language.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace Lang = Kestrix::Language;

bool loaded = false;

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        loaded = Lang::LoadFromFile(CORVANE_SOURCE_DIR "/data/language.dat");
        const char* texts[][2] = {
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
            {"EditorDialogOK", "Okay"},
            {"EditorDialog&Case sensitive", "Match &case"},
            {"BoxTestAsk", "Save %0 to %1?"},
            {"BoxTestAskTitle", "Question about %0"},
            {"BoxTestTwoLines", "a\\nbb"},
            {"BoxTestTwoLinesTitle", "Two lines"},
        };
        for (const auto& t : texts)
            Lang::AddText(Lang::GlobalTable(), t[0], t[1]);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char arg0_[8] = "ui_test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace

namespace UiTest {

bool LanguageFileLoaded() {
    return loaded;
}

} // namespace UiTest
