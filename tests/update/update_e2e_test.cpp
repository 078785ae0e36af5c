// The update check against a loopback HTTPS update host through the real engine.
#include "update/updatecheckform.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/language.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/testing/pump.h"
#include "tests/update/update_test_util.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Looks up the key in the loaded language table, so the expectations follow that table rather than
// literal strings.
QString Text(const char* key) {
    return Kestrix::Language::GetTextAnsi(key);
}

// Reads the label's text only while it would be shown inside w, so a hidden result row reads as
// empty. The modal steps wait on that. The named label must exist, because it is dereferenced
// without a check.
QString Row(QWidget* w, const char* name) {
    QLabel* label = w->findChild<QLabel*>(name);
    return label->isVisibleTo(w) ? label->text() : QString();
}

// Sets the variable for the object's life, overwriting any value it had, and unsets it on
// destruction rather than restoring the old value. Only the name pointer is kept, so the name must
// outlive the object, as string literals do.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    const char* name_;
};

// Collects what one check reported: versions in arrival order and error codes. close stays -1
// until OnClose fires, which is what RunCheck polls for.
struct CheckOutcome {
    std::vector<int> versions;
    std::vector<int> errors;
    int close = -1;
};

// Starts one check rooted at CORVANE_ROOT and pumps events until OnClose delivers a nonnegative
// code. Each version is recorded with a sign: +v when IsUpdateAvailable offers it and -v
// otherwise. One vector therefore shows both what was reported and what was offered.
CheckOutcome RunCheck() {
    UpdateCheck check(CORVANE_ROOT);
    CheckOutcome out;
    check.OnVersion = [&](int v, const Kestrix::DateTime& d) {
        if (IsUpdateAvailable(v, d))
            out.versions.push_back(v);
        else
            out.versions.push_back(-v); // reported, not offered
    };
    check.OnError = [&](int code) { out.errors.push_back(code); };
    check.OnClose = [&](int code) { out.close = code; };
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_TRUE(check.Start());
    EXPECT_TRUE(PumpUntil([&] { return out.close >= 0; }));
    return out;
}

// Members are built in declaration order. The host must exist before the two variables read its
// address and public key, and prefs_ isolates the settings before any check runs. Teardown runs in
// reverse, so both variables are unset before the host is killed.
class UpdateEndToEnd : public ::testing::Test {
protected:
    LoopbackUpdateHost host_;
    ScopedVariable hostVariable_{UpdateHostVariable, host_.Host()};
    ScopedVariable keyVariable_{"CORVANE_UPDATE_KEY", host_.PublicKey()};
    IsolatedPreferences prefs_{CORVANE_ROOT};
    TempDir saveDir_;
};

} // namespace

TEST_F(UpdateEndToEnd, ReleasesAreOfferedOnlyWhenNewer) {
    ScopedVariable ca("CORVANE_ENGINE_CAINFO", host_.CaFile());
    // Each case publishes a fresh pad.xml and runs its own check. The two 1.04 cases differ only
    // in date: the later date is offered, while the earlier one is only reported.
    struct Case {
        const char* version;
        int year, month, day;
        int reported; // positive: offered; negative: reported, not offered
    } cases[] = {
        {"1.05", 2006, 1, 5, 10500},
        {"1.04", 2005, 11, 19, -10400},
        {"1.04", 2006, 2, 1, 10400},
        // An older release with a later date is never offered.
        {"1.03", 2030, 6, 1, -10300},
    };
    for (const Case& c : cases) {
        host_.PublishInformation(c.version, c.year, c.month, c.day);
        const CheckOutcome out = RunCheck();
        EXPECT_EQ(out.versions, std::vector<int>{c.reported}) << c.version;
        EXPECT_TRUE(out.errors.empty()) << c.version;
        // Every case must end with close code 2.
        EXPECT_EQ(out.close, 2) << c.version;
    }
}

TEST_F(UpdateEndToEnd, UnreadableOrMissingInformationIsAnError) {
    ScopedVariable ca("CORVANE_ENGINE_CAINFO", host_.CaFile());
    // Truncated XML is served first and must give CouldNotParse. Deleting the file afterwards must
    // give CannotConnect instead.
    WriteWholeFile(host_.Served("external/pad.xml"), "<XML_DIZ_INFO><Program_Info><Program_Version>soon");
    CheckOutcome out = RunCheck();
    EXPECT_TRUE(out.versions.empty());
    EXPECT_EQ(out.errors, std::vector<int>{UpdateCheck::CouldNotParse});
    ::unlink(host_.Served("external/pad.xml").c_str());
    out = RunCheck();
    EXPECT_TRUE(out.versions.empty());
    EXPECT_EQ(out.errors, std::vector<int>{UpdateCheck::CannotConnect});
    EXPECT_EQ(out.close, 2);
}

TEST_F(UpdateEndToEnd, ServerWithoutTrustedCertificateIsNeverBelieved) {
    host_.PublishInformation("9.0", 2030, 1, 1);
    // Neither the system's CAs nor a foreign CA vouch for the test server.
    for (const std::string& ca : {std::string(), std::string(CORVANE_SOURCE_DIR "/data/update/installer-key.pem")}) {
        // Holds the variable only in the pass that needs one, and unsets it at the end of that
        // iteration.
        std::unique_ptr<ScopedVariable> variable;
        if (!ca.empty())
            variable = std::make_unique<ScopedVariable>("CORVANE_ENGINE_CAINFO", ca);
        const CheckOutcome out = RunCheck();
        EXPECT_TRUE(out.versions.empty()) << ca;
        EXPECT_EQ(out.errors, std::vector<int>{UpdateCheck::CannotConnect}) << ca;
        EXPECT_EQ(out.close, 2);
    }
}

TEST_F(UpdateEndToEnd, NewerReleaseIsOfferedAndItsInstallerSavedByteIdentical) {
    ScopedVariable ca("CORVANE_ENGINE_CAINFO", host_.CaFile());
    host_.PublishInformation("1.05", 2006, 1, 5);
    std::string installer;
    // 300,000 bytes cycling over the values 0 to 250, including NUL and bytes above 127, so any
    // truncation or text-mode change shows up. The largest product, 299999 × 7919 ≈ 2.38e9, still
    // fits in uint32.
    for (std::uint32_t i = 0; i < 300000; ++i)
        installer += static_cast<char>((i * 7919u) % 251u);
    host_.PublishInstaller(installer);
    const std::string target = saveDir_ / "corvane-setup.run";
    ScriptedDialogs dialogs;
    dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(target));
    BoxResponder boxes;
    // Start, then wait until the download row is shown, then check both rows and the full bar and
    // close the dialog.
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, false); },
                               {
                                   [](QWidget* m) { return ClickButton(m, "StartButton"); },
                                   [](QWidget* m) { return !Row(m, "DownloadResultLabel").isEmpty(); },
                                   [](QWidget* m) {
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateUpdateAvailable"));
                                       EXPECT_EQ(Row(m, "DownloadResultLabel"), Text("Lang_AutoUpdateDownloadDone"));
                                       EXPECT_EQ(m->findChild<QProgressBar*>("ProgressBar")->value(), 100);
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(::access(target.c_str(), F_OK), 0);
    // Compared with == inside EXPECT_TRUE, so a failure doesn't print two 300,000-byte strings.
    EXPECT_TRUE(ReadWholeFile(target) == installer);
    // The folder holds only the installer: no signature file or partial file is left beside it.
    EXPECT_EQ(DiskTree(saveDir_.Path()), std::vector<std::string>{"corvane-setup.run"});
    // Saved, never made runnable.
    EXPECT_NE(::access(target.c_str(), X_OK), 0);
}

TEST_F(UpdateEndToEnd, TamperedOrUnsignedInstallerIsNotKept) {
    ScopedVariable ca("CORVANE_ENGINE_CAINFO", host_.CaFile());
    struct Case {
        const char* what;
        bool tampered;
        bool removeSignature;
    } cases[] = {{"tampered", true, false}, {"unsigned", false, true}};
    for (const Case& c : cases) {
        // PublishInstaller signs before the bit flip, so a tampered file keeps the original's
        // signature. The unsigned case deletes the .sig file after signing.
        host_.PublishInstaller("#!/bin/sh\necho installer\n", c.tampered);
        if (c.removeSignature)
            ::unlink((host_.Served("download/corvane-setup.run") + ".sig").c_str());
        const std::string target = saveDir_ / "setup.run";
        ScriptedDialogs dialogs;
        dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(target));
        BoxResponder boxes;
        const bool ok =
            DriveModal([] { ShowUpdateCheckForm(nullptr, true); },
                       {
                           [](QWidget* m) { return ClickButton(m, "StartButton"); },
                           [](QWidget* m) { return Row(m, "DownloadResultLabel") == Text("Lang_AutoUpdateError"); },
                           [](QWidget* m) { return ClickButton(m, "CloseButton"); },
                       });
        EXPECT_TRUE(ok) << c.what;
        // Exactly one signature box is shown, and the save folder stays empty: the rejected file
        // is not left behind under any name.
        EXPECT_EQ(boxes.Count("Lang_BoxUpdateErrorSignatureFailed"), 1) << c.what;
        EXPECT_TRUE(DiskTree(saveDir_.Path()).empty()) << c.what;
    }
}
