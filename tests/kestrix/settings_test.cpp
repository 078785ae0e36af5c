/*
 * Tests the registry-style settings layer, which stores values in QSettings INI files. `SetUp`
 * redirects the user and system INI locations into a temporary folder. User values therefore land
 * in "user/Kestrix/Corvane.ini", and machine-scope reads come from "system/Kestrix/Corvane.ini".
 * The tests cover missing values, round trips of numbers, strings and string lists, subkeys stored
 * as INI groups of the same file, the read-only machine scope, and refused keys and names. They
 * also count file writes with `FileWrites` to check single puts against `RegistryBatch`.
 */
#include "kestrix/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

#include "tests/kestrix/file_writes.h"

using namespace Kestrix;

namespace {

constexpr RegistryRoot User = RegistryRoot::CurrentUser;
constexpr RegistryRoot Machine = RegistryRoot::LocalMachine;
// Subkeys are built by appending "\\" and a part to this key; a slash-separated form of the same
// path reaches the same group.
const std::string Key = kProgramRegistryKey;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The paths must be set before any settings are opened, so that every read and write in a
        // test goes into `dir_`.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir_ / "user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_ / "system"));
    }

    // The file QSettings uses for the user scope under the redirected path.
    QString UserFile() const { return QString::fromStdString(dir_ / "user/Kestrix/Corvane.ini"); }
    QByteArray UserFileBytes() const {
        QFile f(UserFile());
        // Gives empty bytes when the file cannot be opened, so a later `contains` check fails
        // instead of erroring.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void WriteMachineFile(const QByteArray& text) {
        // The folder must exist before `QFile` can create the file inside it.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "system/Kestrix")));
        QFile f(QString::fromStdString(dir_ / "system/Kestrix/Corvane.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The `QFile` closes when it goes out of scope, so the text is on disk before the test
        // reads it.
        f.write(text);
    }

    Corvane::Testing::TempDir dir_;
};

} // namespace

TEST_F(RegistryTest, MissingValuesReadAsZeroOrEmpty) {
    // The outputs start non-empty so the checks below prove that a failed get resets them.
    std::uint32_t n = 7;
    std::string s = "x";
    std::vector<std::string> l{"x"};
    EXPECT_FALSE(GetRegistrySubkey(User, Key, "Nothing", n));
    EXPECT_FALSE(GetRegistrySubkey(User, Key, "Nothing", s));
    EXPECT_FALSE(GetRegistrySubkey(User, Key, "Nothing", l));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(RegistrySubkeyExists(User, Key, "Nothing"));
}

TEST_F(RegistryTest, NumbersKeepTheirBitPattern) {
    // Values above the signed 32-bit range and the unsigned form of -1200 must come back with the
    // same bits as 32-bit unsigned values.
    for (std::uint32_t v : {0u, 1u, 10400u, 0x7FFFFFFFu, 0x80000000u, static_cast<std::uint32_t>(-1200), 0xFFFFFFFFu}) {
        ASSERT_TRUE(PutRegistrySubkey(User, Key, "mainleft", v));
        std::uint32_t back = 0;
        ASSERT_TRUE(GetRegistrySubkey(User, Key, "mainleft", back));
        EXPECT_EQ(back, v);
    }
    EXPECT_TRUE(RegistrySubkeyExists(User, Key, "mainleft"));
    // The put created the user INI file under the redirected path.
    EXPECT_TRUE(QFile::exists(UserFile()));
}

TEST_F(RegistryTest, StringsRoundTrip) {
    // Each string holds something INI or QSettings treats specially: commas that could split into
    // a list, quotes, backslashes, non-ASCII text, the "@Variant(" prefix, comment characters,
    // outer spaces, a newline, equals signs and a group header.
    const std::string cases[] = {"",
                                 "plain",
                                 "a, b",
                                 "\"C:/Program Files/ed\" %1",
                                 "back\\slash",
                                 "Ärger € ж",
                                 "@Variant(x)",
                                 "semi;colon #hash",
                                 " lead and trail ",
                                 "line\nbreak",
                                 "=equals=",
                                 "[group]"};
    for (const std::string& v : cases) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(PutRegistrySubkey(User, Key, "HTMLEditor", v));
        // The read target starts as "junk" so a get that leaves it untouched cannot pass,
        // including for the empty string.
        std::string back = "junk";
        ASSERT_TRUE(GetRegistrySubkey(User, Key, "HTMLEditor", back));
        EXPECT_EQ(back, v);
    }
}

TEST_F(RegistryTest, StringListsRoundTrip) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {"one"}, {"a", "b, c", "d\"e"}, {"", ""}, {"/home/u/Sites/Club", "/home/u/Sites/Ärger"}};
    for (const auto& v : cases) {
        SCOPED_TRACE(v.size());
        ASSERT_TRUE(PutRegistrySubkey(User, Key, "RecentFiles", v));
        std::vector<std::string> back{"junk"};
        ASSERT_TRUE(GetRegistrySubkey(User, Key, "RecentFiles", back));
        EXPECT_EQ(back, v);
        // A stored empty list still counts as an existing value.
        EXPECT_TRUE(RegistrySubkeyExists(User, Key, "RecentFiles"));
    }
}

TEST_F(RegistryTest, SubkeysAreGroupsOfTheSameFile) {
    const std::string sub = Key + "\\Browser" + "0";
    ASSERT_TRUE(PutRegistrySubkey(User, sub, "BrowserName", std::string("Firefox")));
    EXPECT_TRUE(RegistrySubkeyExists(User, sub, "BrowserName"));
    EXPECT_TRUE(RegistrySubkeyExists(User, "Software/Kestrix/Corvane/Browser0", "BrowserName"));
    EXPECT_FALSE(RegistrySubkeyExists(User, Key, "BrowserName"));
    // Another subkey group does not see the value either.
    EXPECT_FALSE(RegistrySubkeyExists(User, Key + "\\Browser1", "BrowserName"));

    QSettings raw(UserFile(), QSettings::IniFormat);
    // Reading the raw file shows the subkey became the INI group "Browser0".
    EXPECT_EQ(raw.value("Browser0/BrowserName").toString(), "Firefox");
}

TEST_F(RegistryTest, MachineScopeIsReadOnlyAndSeparate) {
    // -5 is written as text the way a signed number appears in the file.
    WriteMachineFile("[General]\ninstallroot=/opt/corvane\nmainleft=-5\n");
    std::string root;
    EXPECT_TRUE(GetRegistrySubkey(Machine, Key, "installroot", root));
    EXPECT_EQ(root, "/opt/corvane");
    std::uint32_t left = 0;
    EXPECT_TRUE(GetRegistrySubkey(Machine, Key, "mainleft", left));
    // The signed -5 comes back as the unsigned bit pattern whose 32-bit signed view is -5.
    EXPECT_EQ(static_cast<std::int32_t>(left), -5);

    // Machine scope refuses every put, and the stored value stays unchanged.
    EXPECT_FALSE(PutRegistrySubkey(Machine, Key, "installroot", std::string("/elsewhere")));
    EXPECT_TRUE(GetRegistrySubkey(Machine, Key, "installroot", root));
    EXPECT_EQ(root, "/opt/corvane");
    // The user's settings do not fall back to the machine's.
    EXPECT_FALSE(RegistrySubkeyExists(User, Key, "installroot"));
}

TEST_F(RegistryTest, RefusesPathsAndNamesThatMapToNoValue) {
    // Keys that do not reach the program's own key are refused for both put and exists, including
    // a path missing its first part.
    const std::string badKeys[] = {"", "Software", "Software\\Kestrix", "Kestrix\\Corvane\\X"};
    for (const std::string& k : badKeys) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(PutRegistrySubkey(User, k, "Value", 1u));
        EXPECT_FALSE(RegistrySubkeyExists(User, k, "Value"));
    }
    // An empty value name and names that hold either kind of separator are refused.
    for (const std::string name : {"", "a/b", "a\\b"})
        EXPECT_FALSE(PutRegistrySubkey(User, Key, name, 1u));
}

TEST_F(RegistryTest, NonNumbersReadAsZero) {
    ASSERT_TRUE(PutRegistrySubkey(User, Key, "IndentSize", std::string("two")));
    std::uint32_t n = 9;
    // A stored string that is no number reads as a failure with 0, though the value exists.
    EXPECT_FALSE(GetRegistrySubkey(User, Key, "IndentSize", n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(RegistrySubkeyExists(User, Key, "IndentSize"));
}

TEST_F(RegistryTest, SinglePutIsInTheFileAtOnce) {
    // Counts writes of Corvane.ini in the user folder; `Take` returns the count since the last
    // call.
    FileWrites writes(QString::fromStdString(dir_ / "user/Kestrix"), "Corvane.ini");
    ASSERT_TRUE(PutRegistrySubkey(User, Key, "maintop", 17u));
    EXPECT_TRUE(UserFileBytes().contains("maintop=17"));
    ASSERT_TRUE(PutRegistrySubkey(User, Key + "\\Browser0", "BrowserName", std::string("Web")));
    EXPECT_TRUE(UserFileBytes().contains("BrowserName=Web"));
    // Each single put is written on its own, including one into a subkey group: two puts, two
    // writes.
    EXPECT_EQ(writes.Take(), 2);
}

TEST_F(RegistryTest, BatchWritesEachFileOnceWhenItEnds) {
    FileWrites writes(QString::fromStdString(dir_ / "user/Kestrix"), "Corvane.ini");
    {
        RegistryBatch outer;
        // While the outer batch lives, none of these 30 puts writes the file.
        for (std::uint32_t i = 0; i < 30; ++i)
            ASSERT_TRUE(PutRegistrySubkey(User, Key, "value" + std::to_string(i), i));
        {
            RegistryBatch inner;
            ASSERT_TRUE(PutRegistrySubkey(User, Key + "\\Browser0", "BrowserName", std::string("Web")));
            ASSERT_TRUE(PutRegistrySubkey(User, Key, "RecentFiles", std::vector<std::string>{"a", "b"}));
            // A nested batch's `Commit` reports success but leaves the writing to the outermost
            // batch, as the zero count below shows.
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(writes.Take(), 0);
        EXPECT_FALSE(UserFileBytes().contains("value29"));

        // Reads inside the batch see what it holds.
        std::uint32_t n = 0;
        // Gets during the batch see the values it holds, even though the file still lacks them.
        EXPECT_TRUE(GetRegistrySubkey(User, Key, "value29", n));
        EXPECT_EQ(n, 29u);
        std::string name;
        EXPECT_TRUE(GetRegistrySubkey(User, Key + "\\Browser0", "BrowserName", name));
        EXPECT_EQ(name, "Web");
        // A batch does not make machine scope writable.
        EXPECT_FALSE(PutRegistrySubkey(Machine, Key, "installroot", std::string("/x")));
    }
    // All 32 puts, the subkey included, reach the file in a single write when the outer batch
    // ends.
    EXPECT_EQ(writes.Take(), 1);

    QSettings raw(UserFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("value29").toUInt(), 29u);
    EXPECT_EQ(raw.value("Browser0/BrowserName").toString(), "Web");
    EXPECT_EQ(raw.value("RecentFiles").toStringList(), (QStringList{"a", "b"}));

    // After the batch, puts are written one by one again.
    ASSERT_TRUE(PutRegistrySubkey(User, Key, "value0", 100u));
    EXPECT_EQ(writes.Take(), 1);
}

TEST_F(RegistryTest, BatchCommitWritesEarlyAndReportsFailure) {
    FileWrites writes(QString::fromStdString(dir_ / "user/Kestrix"), "Corvane.ini");
    {
        RegistryBatch batch;
        ASSERT_TRUE(PutRegistrySubkey(User, Key, "first", 1u));
        // `Commit` inside a batch writes the file immediately.
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(writes.Take(), 1);
        EXPECT_TRUE(UserFileBytes().contains("first=1"));
        EXPECT_TRUE(batch.Commit()); // nothing changed: nothing written
        EXPECT_EQ(writes.Take(), 0);
    }
    // Ending the batch after a commit with nothing new writes nothing.
    EXPECT_EQ(writes.Take(), 0);

    // A folder where the file should be: nothing can be written, and the batch says so.
    QFile::remove(UserFile());
    // A folder now occupies the file's path, so no write can succeed.
    ASSERT_TRUE(QDir().mkpath(UserFile()));
    RegistryBatch batch;
    // The put's result is not checked; the failure under test is the one `Commit` reports.
    PutRegistrySubkey(User, Key, "second", 2u);
    EXPECT_FALSE(batch.Commit());
}
