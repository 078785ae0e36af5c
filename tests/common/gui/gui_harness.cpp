/*
 * Registers a gtest global environment whose SetUp runs once before any test: it ignores SIGPIPE,
 * selects the offscreen Qt platform, creates the single QApplication and the thread communicator
 * window, loads the language file, then appends the texts queued through AddGuiTestTexts.
 * AddGuiTestTexts only queues, so its calls must happen before SetUp, and GuiLanguageLoaded
 * reports the load result SetUp recorded.
 */
#include "tests/common/gui/gui_harness.h"

#include "support/language.h"
#include "support/threadcommunicator.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

bool loaded = false;

// A function-local static, so namespace-scope initialisers in other translation units can append
// to it whatever the static initialisation order.
std::vector<std::pair<std::string, std::string>>& TestTexts() {
    static std::vector<std::pair<std::string, std::string>> texts;
    return texts;
}

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // Messages of workers (site jobs, engine scripts) reach the interface thread through it.
        Corvane::ThreadCommunicator::CreateWindow();
        loaded = Kestrix::Language::LoadFromFile(CORVANE_SOURCE_DIR "/data/language.dat");
        for (const auto& [key, text] : TestTexts())
            Kestrix::Language::AddText(Kestrix::Language::GlobalTable(), key, text);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps referring to argc and argv, so they are members that live as long as
    // app_.
    int argc_ = 1;
    char arg0_[9] = "gui_test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

namespace Corvane::Testing {

bool GuiLanguageLoaded() {
    return loaded;
}

bool AddGuiTestTexts(std::initializer_list<std::pair<const char*, const char*>> texts) {
    for (const auto& [key, text] : texts)
        TestTexts().emplace_back(key, text);
    return true;
}

} // namespace Corvane::Testing
