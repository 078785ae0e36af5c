/*
 * Checks PreferencesHandler, which reads a Preferences value when it is constructed, upgrades old
 * profiles, and writes values back through Set. The fixture points the QSettings user and system
 * INI paths and XDG_DATA_HOME into a temporary folder, so the registry helpers read and write
 * files there and each test starts from an empty profile. Values sit under the program key, with
 * each browser in a numbered Browser subkey. The install root comes from the machine file before
 * the user's value.
 */
#include "support/preferences.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/kestrix/file_writes.h"

using namespace Corvane;
using Kestrix::RegistryRoot;

namespace {

// The program key that the handler and the helpers below read and write; browser entries sit in
// subkeys named Key plus "\\BrowserN".
const std::string Key = Kestrix::kProgramRegistryKey;

class PreferencesTest : public ::testing::Test {
protected:
    // QSettings::setPath affects settings objects created after it, so it runs before any test
    // constructs a handler.
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir_ / "user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_ / "system"));
        // The old value, and whether there was one, are kept so TearDown can restore it or remove
        // the variable, instead of leaving the temporary path set for later tests.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old)
            oldDataHome_ = old;
        hadDataHome_ = old != nullptr;
        // The default site folder is derived from this path, as dir_/data/Corvane Sites in the
        // fresh-profile test.
        setenv("XDG_DATA_HOME", QString::fromStdString(dir_ / "data").toUtf8().constData(), 1);
    }
    void TearDown() override {
        if (hadDataHome_)
            setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // ASSERT_TRUE needs a function returning void; a failure ends only this helper, not the test.
    static void PutUser(const std::string& name, std::uint32_t v) {
        ASSERT_TRUE(Kestrix::PutRegistrySubkey(RegistryRoot::CurrentUser, Key, name, v));
    }
    static void PutUser(const std::string& name, const std::string& v, const std::string& key = Key) {
        ASSERT_TRUE(Kestrix::PutRegistrySubkey(RegistryRoot::CurrentUser, key, name, v));
    }
    // Writes the system-scope INI file, which supplies the machine-wide values such as
    // installroot.
    void WriteMachineFile(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "system/Kestrix")));
        QFile f(QString::fromStdString(dir_ / "system/Kestrix/Corvane.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static bool UserHas(const std::string& name, const std::string& key = Key) {
        return Kestrix::RegistrySubkeyExists(RegistryRoot::CurrentUser, key, name);
    }
    // The folder of the running test binary, read through Linux /proc; it is the install root when
    // neither the machine nor the user gives one.
    static std::string ExecutableFolder() {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    }

    Corvane::Testing::TempDir dir_;
    std::string oldDataHome_;
    bool hadDataHome_ = false;
};

} // namespace

// A profile with nothing stored gets the defaults plus two derived paths. Construction saves every
// value at level 10400, but never installroot.
TEST_F(PreferencesTest, FreshProfileGivesDefaultsAndWritesEverything) {
    PreferencesHandler handler;
    const Preferences& p = handler.Get();

    Preferences expected;
    expected.DefaultSitePath = QString::fromStdString(dir_ / "data/Corvane Sites").toStdString();
    expected.InstallRoot = ExecutableFolder();
    expected.UpgradeVersion = 10400;
    EXPECT_EQ(p, expected);
    EXPECT_TRUE(p.AutoUpdate && p.ShowSplash && p.StartupWizard && p.AutoIndent);
    EXPECT_EQ(p.NumberRecent, 6);
    EXPECT_EQ(p.IndentSize, 2);

    for (const char* name : {"SitePath",     "SitePathSelection", "RecentFiles",   "AutoUpdate",   "LastAutoUpdate",
                             "ExpertMode",   "ShowSplash",        "StartupWizard", "NumberRecent", "SelectedBrowser",
                             "OpenLastSite", "HTMLEditor",        "ImageEditor",   "AutoIndent",   "IndentSize",
                             "NumBrowsers",  "DefBrowser",        "maintop",       "mainleft",     "mainheight",
                             "mainwidth",    "mainleftwidth",     "mainpreheight", "mainmax",      "UpgradeVersion"})
        EXPECT_TRUE(UserHas(name)) << name;
    EXPECT_FALSE(UserHas("installroot"));
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, Key, "UpgradeVersion"), 10400u);
}

TEST_F(PreferencesTest, RoundTripThroughTheSettingsFile) {
    Preferences p;
    {
        PreferencesHandler handler;
        // The inner scope destroys this handler before the reload below, so the second handler
        // reads only what was saved.
        p = handler.Get();
        p.SitePathSelection = 1;
        p.SitePath = "/home/u/My Sites";
        p.RecentFiles = {"/home/u/My Sites/Club", "/home/u/My Sites/Ärger, Ltd"};
        p.Browsers = {{"Firefox", "/usr/bin/firefox"}, {"Web", "\"/opt/web browser/web\" -new"}};
        p.AutoUpdate = false;
        p.LastAutoUpdate = "2024-03-01";
        p.SelectedBrowser = 1;
        p.ExpertMode = true;
        p.ShowSplash = false;
        p.StartupWizard = false;
        p.OpenLastSite = true;
        p.NumberRecent = 9;
        p.HTMLEditor = "\"/opt/html edit/he\"";
        p.ImageEditor = "/usr/bin/gimp";
        p.AutoIndent = false;
        p.IndentSize = 4;
        p.MainTop = -20;
        p.MainLeft = -1600;
        p.MainHeight = 700;
        p.MainWidth = 1000;
        p.MainLeftWidth = 250;
        p.MainPreHeight = 300;
        p.MainMax = true;
        handler.Set(p);
        EXPECT_EQ(handler.Get(), p);
    }
    PreferencesHandler reloaded;
    EXPECT_EQ(reloaded.Get(), p);
    EXPECT_EQ(reloaded.Get().MainLeft, -1600);
}

TEST_F(PreferencesTest, UpgradeQuotesCommandsOfOldLevels) {
    struct Case {
        std::uint32_t level;
        bool quoted;
    };
    // Levels below 10300 are upgraded: an editor or browser command holding a blank (space or tab)
    // gets quotes, commands without one and empty ones stay as they are, and the level becomes
    // 10400. Levels of 10300 and above are read unchanged and nothing is written.
    for (const Case c : {Case{0, true}, Case{10299, true}, Case{10300, false}, Case{10400, false}}) {
        SCOPED_TRACE(c.level);
        // Each case starts from an empty user folder, so values an earlier upgrade saved, such as
        // AutoUpdate, do not carry over.
        QDir(QString::fromStdString(dir_ / "user")).removeRecursively();
        PutUser("UpgradeVersion", c.level);
        PutUser("HTMLEditor", "/opt/html edit/he");
        PutUser("ImageEditor", "/usr/bin/gimp");
        PutUser("NumBrowsers", 3);
        PutUser("BrowserLocation", "/opt/web\tbrowser", Key + "\\Browser0");
        PutUser("BrowserLocation", "", Key + "\\Browser1");
        PutUser("BrowserLocation", "/usr/bin/firefox", Key + "\\Browser2");

        PreferencesHandler handler;
        const Preferences& p = handler.Get();
        EXPECT_EQ(p.HTMLEditor, c.quoted ? "\"/opt/html edit/he\"" : "/opt/html edit/he");
        EXPECT_EQ(p.ImageEditor, "/usr/bin/gimp");
        ASSERT_EQ(p.Browsers.size(), 3u);
        EXPECT_EQ(p.Browsers[0].BrowserLocation, c.quoted ? "\"/opt/web\tbrowser\"" : "/opt/web\tbrowser");
        EXPECT_EQ(p.Browsers[1].BrowserLocation, "");
        EXPECT_EQ(p.Browsers[2].BrowserLocation, "/usr/bin/firefox");
        EXPECT_EQ(p.UpgradeVersion, c.quoted ? 10400 : std::int32_t(c.level));
        // Only the upgrade writes: a current profile is left as it was.
        EXPECT_EQ(UserHas("AutoUpdate"), c.quoted);
        // In every case the stored command matches what was loaded, so an upgrade writes the
        // quoted form back.
        EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, Key, "HTMLEditor"), p.HTMLEditor);
    }
}

TEST_F(PreferencesTest, NegativeUpgradeLevelIsOld) {
    // Stored as 0xFFFFFFFF, this reads back as -1, which counts as older than 10300, so the
    // profile is upgraded.
    PutUser("UpgradeVersion", static_cast<std::uint32_t>(-1));
    PutUser("HTMLEditor", "/a b/c");
    PreferencesHandler handler;
    EXPECT_EQ(handler.Get().HTMLEditor, "\"/a b/c\"");
    EXPECT_EQ(handler.Get().UpgradeVersion, 10400);
}

TEST_F(PreferencesTest, TestedValuesThatExistOverrideDefaults) {
    // Stored values override the defaults only when present. Any nonzero number counts as true, as
    // mainmax 2 shows, and NumberRecent 0 is kept rather than replaced by the default.
    PutUser("UpgradeVersion", 10400);
    PutUser("AutoUpdate", 0);
    PutUser("ShowSplash", 7); // any number but 0 is true
    PutUser("NumberRecent", 0);
    PutUser("ExpertMode", 1);
    PutUser("mainmax", 2);
    PreferencesHandler handler;
    const Preferences& p = handler.Get();
    EXPECT_FALSE(p.AutoUpdate);
    EXPECT_TRUE(p.ShowSplash);
    EXPECT_EQ(p.NumberRecent, 0);
    EXPECT_TRUE(p.ExpertMode);
    EXPECT_TRUE(p.MainMax);
    EXPECT_TRUE(p.StartupWizard); // missing: default
    EXPECT_EQ(p.IndentSize, 2);
}

TEST_F(PreferencesTest, InstallRootMachineFirstThenUserThenProgramFolder) {
    struct Case {
        const char* machine;
        const char* user;
        const char* expected; // null: the folder of the running program
    };
    // The rows trace the order: a non-empty machine value wins, then a non-empty user value, then
    // the program folder. An empty string counts as not set.
    const Case cases[] = {{"", "", nullptr},
                          {"", "/home/u/corvane", "/home/u/corvane"},
                          {"/opt/corvane", "/home/u/corvane", "/opt/corvane"},
                          {"/opt/corvane", "", "/opt/corvane"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + "|" + c.user);
        WriteMachineFile(QByteArray("[General]\ninstallroot=") + c.machine + "\n");
        PutUser("installroot", c.user);
        PutUser("UpgradeVersion", 10400);
        EXPECT_EQ(ReadInstallRoot(), c.expected ? c.expected : ExecutableFolder());
        PreferencesHandler handler;
        EXPECT_EQ(handler.Get().InstallRoot, c.expected ? c.expected : ExecutableFolder());
    }
    // Saving never writes the install root.
    PreferencesHandler handler;
    // The last case left the user value empty, so any write of /elsewhere would show up in the
    // check below.
    Preferences p = handler.Get();
    p.InstallRoot = "/elsewhere";
    handler.Set(p);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, Key, "installroot"), "");
}

// Shrinking from five browsers to three rewrites NumBrowsers but leaves Browser3 and Browser4
// stored. Loading reads only NumBrowsers entries, so the stale ones never come back.
TEST_F(PreferencesTest, BrowserListShrinksAndExtraSubkeysStay) {
    PreferencesHandler handler;
    Preferences p = handler.Get();
    p.Browsers.assign(5, BrowserInfo{"b", "/usr/bin/b"});
    handler.Set(p);
    p.Browsers.resize(3);
    p.Browsers[2] = {"c", "/usr/bin/c"};
    handler.Set(p);

    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, Key, "NumBrowsers"), 3u);
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, Key, "DefBrowser"), 0u);
    EXPECT_TRUE(UserHas("BrowserName", Key + "\\Browser4"));
    PreferencesHandler reloaded;
    EXPECT_EQ(reloaded.Get().Browsers, p.Browsers);
}

TEST_F(PreferencesTest, DamagedBrowserCountIsBounded) {
    PutUser("UpgradeVersion", 10400);
    // The loader must not build billions of entries from a damaged count; the list stays at 1024
    // or fewer.
    PutUser("NumBrowsers", 0xFFFFFFFFu);
    PreferencesHandler handler;
    EXPECT_LE(handler.Get().Browsers.size(), 1024u);
}

TEST(PreferencesRecent, AddRemoveAndTrim) {
    Preferences p;
    // AddRecentSite moves an existing entry to the front instead of adding a copy, and drops the
    // oldest entry beyond six. RemoveRecentSite matches exactly, case included, and removes every
    // copy.
    p.RecentFiles = {"a", "b", "c"};
    p.AddRecentSite("b");
    EXPECT_EQ(p.RecentFiles, (std::vector<std::string>{"b", "a", "c"}));

    p.RecentFiles = {"1", "2", "3", "4", "5", "6"};
    p.AddRecentSite("new");
    EXPECT_EQ(p.RecentFiles, (std::vector<std::string>{"new", "1", "2", "3", "4", "5"}));

    p.RecentFiles = {"x", "Site", "x"};
    p.RemoveRecentSite("site");
    EXPECT_EQ(p.RecentFiles.size(), 3u);
    p.RemoveRecentSite("x");
    EXPECT_EQ(p.RecentFiles, (std::vector<std::string>{"Site"}));

    p.RecentFiles = {"a", "b"};
    p.TrimRecentSites(-1); // taken as unsigned: keeps all
    EXPECT_EQ(p.RecentFiles.size(), 2u);
    p.TrimRecentSites(0);
    EXPECT_TRUE(p.RecentFiles.empty());
}

// Set trims RecentFiles to NumberRecent before storing, so with 0 both the handler's copy and the
// saved list end up empty.
TEST_F(PreferencesTest, SavingTrimsTheRecentList) {
    PreferencesHandler handler;
    Preferences p = handler.Get();
    p.RecentFiles = {"a", "b", "c"};
    p.NumberRecent = 0;
    handler.Set(p);
    EXPECT_TRUE(handler.Get().RecentFiles.empty());
    PreferencesHandler reloaded;
    EXPECT_TRUE(reloaded.Get().RecentFiles.empty());
}

// A save puts some forty values; each used to rewrite the whole settings file.
TEST_F(PreferencesTest, EachSaveWritesTheSettingsFileOnce) {
    // Counts the writes of Corvane.ini in the user settings folder; each Take returns the writes
    // made since the previous call.
    FileWrites writes(QString::fromStdString(dir_ / "user/Kestrix"), "Corvane.ini");
    Preferences p;
    {
        PreferencesHandler handler;
        p = handler.Get(); // a fresh profile is upgraded and saved
        EXPECT_EQ(writes.Take(), 1);
        p.Browsers = {{"a", "/usr/bin/a"}, {"b", "/usr/bin/b"}};
        p.RecentFiles = {"/s/one", "/s/two"};
        p.MainLeft = -300;
        handler.Set(p);
        EXPECT_EQ(writes.Take(), 1);
        // SaveBrowsers, called on the Preferences value itself rather than on the handler, also
        // writes the file once.
        p.SaveBrowsers();
        EXPECT_EQ(writes.Take(), 1);
    }
    PreferencesHandler reloaded;
    EXPECT_EQ(reloaded.Get(), p);
    EXPECT_EQ(writes.Take(), 0); // a current profile is only read
}
