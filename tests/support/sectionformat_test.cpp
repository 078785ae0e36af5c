/*
 * Tests the section text format. EncodeEscapedString and DecodeEscapedString turn any bytes into
 * single-line text and back. ExportData appends '###name' headers and 'key:type=value' lines to an
 * in-memory buffer, which SaveToStream, SaveToFile and SaveToFileAtomic then write out. ImportData
 * parses such text into a list of named sections whose typed getters read the values. Writer
 * output is fed back to the reader to prove the two agree, and a short stream or a file size limit
 * stands in for a full disk in the save tests.
 */
#include "support/sectionformat.h"

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

#include "kestrix/stream.h"

namespace fs = std::filesystem;
using Corvane::DecodeEscapedString;
using Corvane::EncodeEscapedString;
using Corvane::ExportData;
using Corvane::ImportData;

namespace {

using Corvane::Testing::ReadWholeFile;
using Corvane::Testing::TempDir;
using Corvane::Testing::WriteWholeFile;

// Builds a string from byte values so zero and control bytes need no escapes in the source; each
// int is narrowed to char, so 255 becomes the byte 0xFF.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Records a failure showing the text unless LoadFromBytes returns expectOk, and returns the data
// either way so a failed load can still be inspected.
ImportData Parse(const std::string& text, bool expectOk = true) {
    ImportData data;
    EXPECT_EQ(data.LoadFromBytes(text), expectOk) << text;
    return data;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Escape codec

TEST(EscapeCodec, EncodesEachSpecialByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Named control bytes get their letter escape, and quotes and backslash get a leading
    // backslash. Other bytes below 32 get three octal digits: 11 becomes \013 and 27 becomes \033.
    // Byte 127, bytes above 127 and printable text pass through unchanged.
    const Case cases[] = {
        {Bytes({7}), "\\a"},
        {Bytes({8}), "\\b"},
        {"\t", "\\t"},
        {"\n", "\\n"},
        {Bytes({12}), "\\f"},
        {"\r", "\\r"},
        {"\"", "\\\""},
        {"'", "\\'"},
        {"\\", "\\\\"},
        {Bytes({0}), "\\000"},
        {Bytes({1}), "\\001"},
        {Bytes({11}), "\\013"},
        {Bytes({27}), "\\033"},
        {Bytes({31}), "\\037"},
        {Bytes({127}), "\x7f"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\\b", "a\\\\b"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeEscapedString(c.in), c.out) << "input " << ::testing::PrintToString(c.in);
}

TEST(EscapeCodec, RoundTripsEverySingleByte) {
    // Every byte value must encode without CR or LF, because a line break would end the writer's
    // line, and must decode back to itself.
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, char(b));
        const std::string encoded = EncodeEscapedString(in);
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << "byte " << b;
        EXPECT_EQ(DecodeEscapedString(encoded), in) << "byte " << b;
    }
}

TEST(EscapeCodec, RoundTripsRandomByteStrings) {
    // The fixed seed makes the 2000 generated strings identical on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(20240601);
    // Backslashes, digits and control bytes are over-represented: they are where escapes collide.
    const std::string interesting = std::string("\\01234567xXaf\"'\r\n\t") + Bytes({0, 1, 11, 27, 255, 128});
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> pick(0, int(interesting.size()) - 1);
    std::bernoulli_distribution useInteresting(0.5);
    for (int i = 0; i < 2000; ++i) {
        std::string in;
        for (int n = length(rng); n > 0; --n)
            in += useInteresting(rng) ? interesting[pick(rng)] : char(anyByte(rng));
        const std::string encoded = EncodeEscapedString(in);
        ASSERT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
        ASSERT_EQ(DecodeEscapedString(encoded), in) << ::testing::PrintToString(in);
    }
}

TEST(EscapeCodec, DecodesEscapesAndMalformedInput) {
    struct Case {
        const char* in;
        std::string out;
    };
    // \x reads up to two hex digits and stops at a non-hex character, so \xFF1 gives 255 then '1',
    // and \xg gives just 'g'. Octal takes up to three digits: \0123 gives 10 then '3', and \18
    // gives 1 then '8'. \400 would exceed a byte and decodes as the literal text '400'. An unknown
    // escape such as q, v, e or ? yields the character itself, and a lone trailing backslash is
    // dropped.
    const Case cases[] = {
        {"\\a\\b\\f\\n\\r\\t", Bytes({7, 8, 12, 10, 13, 9})},
        {"\\\"\\'\\\\", "\"'\\"},
        {"\\x41", "A"},
        {"\\x4g", Bytes({4}) + "g"},
        {"\\xg", "g"},
        {"\\x", ""},
        {"\\x4", Bytes({4})},
        {"\\xff", Bytes({255})},
        {"\\xFF1", Bytes({255}) + "1"},
        {"\\101", "A"},
        {"\\18", Bytes({1}) + "8"},
        {"\\400", "400"},
        {"\\377", Bytes({255})},
        {"\\0123", Bytes({10}) + "3"},
        {"\\12", Bytes({10})},
        {"\\1", Bytes({1})},
        {"\\q", "q"},
        {"\\v\\e\\?", "ve?"},
        {"a\\", "a"},
        {"\\\\n", "\\n"},
        {"\\1\\x41", Bytes({1}) + "A"},
        {"\xC3\xA9\\\xC3\xA9", "\xC3\xA9\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeEscapedString(c.in), c.out) << "input " << c.in;
}

// The range overload appends to out instead of replacing it. An escape cut off at the end of one
// call is not resumed by the next, so \x4 followed by '1' gives byte 4 and then '1', not 0x41.
TEST(EscapeCodec, DecoderAppendsAndResetsBetweenStrings) {
    std::string out = "keep:";
    const std::string first = "\\x4";
    Corvane::DecodeEscapedString(first.data(), first.data() + first.size(), out);
    const std::string second = "1";
    Corvane::DecodeEscapedString(second.data(), second.data() + second.size(), out);
    EXPECT_EQ(out, "keep:" + Bytes({4}) + "1");
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(ExportDataTest, WritesLinesInCallOrder) {
    ExportData data;
    data.WriteSection("CV2PROFILE");
    data.WriteInt("PICTUREBORDER", 0);
    data.WriteBool("NOLONELYTITLE", true);
    data.WriteBool("OFF", false);
    data.WriteInt("neg", -42);
    data.WriteInt("min", INT_MIN);
    data.WriteInt("max", INT_MAX);
    data.WriteString("description", "line one\nline two");
    data.WriteString("path", "a\\b");
    data.WriteSection("");
    // Each call appends exactly one line. A named section gives '###name' and an empty name a bare
    // '###'. Ints are written in decimal including INT_MIN, bools as 1 or 0, and strings escaped
    // so the newline stays inside one line.
    EXPECT_EQ(data.GetData(), "###CV2PROFILE\n"
                              "PICTUREBORDER:int=0\n"
                              "NOLONELYTITLE:bool=1\n"
                              "OFF:bool=0\n"
                              "neg:int=-42\n"
                              "min:int=-2147483648\n"
                              "max:int=2147483647\n"
                              "description:string=line one\\nline two\n"
                              "path:string=a\\\\b\n"
                              "###\n");
}

TEST(ExportDataTest, WrittenValuesReadBack) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    // Covers the empty string, escape-heavy text, bytes above 127 and all 256 byte values, each
    // stored under its own key s0 to s4.
    const std::string values[] = {"", "a\\b", "CR\r LF\n TAB\t \"quoted\"", "\xD0\x9F\xD1\x80\xD0\xB8", allBytes};

    ExportData out;
    out.WriteSection("S");
    for (std::size_t i = 0; i < std::size(values); ++i)
        out.WriteString("s" + std::to_string(i), values[i]);
    out.WriteInt("i", -7);
    out.WriteBool("b", true);

    ImportData in = Parse(out.GetData());
    ASSERT_EQ(in.sections.size(), 1u);
    const auto& section = in.sections[0];
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // s starts as "old" so a GetString that succeeded without writing would be caught.
        std::string s = "old";
        EXPECT_TRUE(section.GetString("s" + std::to_string(i), s));
        EXPECT_EQ(s, values[i]) << i;
    }
    int i = 0;
    bool b = false;
    EXPECT_TRUE(section.GetInt("i", i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(section.GetBool("b", b));
    EXPECT_TRUE(b);
}

// SaveToStream leaves the buffer intact, so saving twice gives identical output and later writes
// append after the saved lines.
TEST(ExportDataTest, SavesTheSameDataTwiceAndAppendsAfterwards) {
    ExportData data;
    data.WriteSection("A");
    data.WriteInt("x", 1);
    Kestrix::MemoryRWStream first, second;
    ASSERT_TRUE(data.SaveToStream(first));
    ASSERT_TRUE(data.SaveToStream(second));
    EXPECT_EQ(first.ToString(), "###A\nx:int=1\n");
    EXPECT_EQ(second.ToString(), first.ToString());

    data.WriteInt("y", 2);
    EXPECT_EQ(data.GetData(), "###A\nx:int=1\ny:int=2\n");
}

namespace {
// Takes only the first `room` bytes, like a full disk.
class ShortStream : public Kestrix::Stream {
public:
    explicit ShortStream(std::size_t room) : room_(room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    // Accepts at most the remaining room, keeps the accepted bytes in data and returns how many
    // were taken, so a write past the limit comes back short. Read returns 0 and EndOfStream true
    // because only writing is exercised.
    std::size_t Write(const void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, room_);
        data.append(static_cast<const char*>(buffer), n);
        room_ -= n;
        return n;
    }
    bool EndOfStream() override { return true; }
    std::string data;

private:
    std::size_t room_;
};
} // namespace

TEST(ExportDataTest, ShortWriteIsFailureAndLaterWritesStillAppend) {
    ExportData data;
    data.WriteSection("A");
    data.WriteString("long", std::string(40000, 'x'));
    ShortStream target(20000);
    // 40000 bytes of payload against 20000 bytes of room forces a short write, which SaveToStream
    // must report as failure.
    EXPECT_FALSE(data.SaveToStream(target));

    data.WriteInt("tail", 1);
    const std::string all = data.GetData();
    EXPECT_EQ(all.substr(0, 5), "###A\n");
    EXPECT_EQ(all.substr(all.size() - 11), "tail:int=1\n");
    // 5 for '###A\n', 12 for 'long:string=', 40000 x's, 1 newline and 11 for 'tail:int=1\n': the
    // failed save lost nothing from the buffer.
    EXPECT_EQ(all.size(), 5 + 12 + 40000 + 1 + 11u);
}

TEST(ExportDataTest, SaveToFileReplacesContentsAndReportsUnopenablePaths) {
    TempDir dir;
    const fs::path file = fs::path(dir.Path()) / "profile.prl";
    // The old 1000-byte file is longer than the new data, so the check proves SaveToFile truncates
    // rather than overwriting in place.
    WriteWholeFile(file.string(), std::string(1000, 'z'));

    ExportData data;
    data.WriteSection("CV2PROFILE");
    data.WriteInt("PICTUREBORDER", 3);
    ASSERT_TRUE(data.SaveToFile(file.string()));
    EXPECT_EQ(ReadWholeFile(file.string()), "###CV2PROFILE\nPICTUREBORDER:int=3\n");

    const fs::path second = fs::path(dir.Path()) / "second.prl";
    ASSERT_TRUE(data.SaveToFile(second.string()));
    EXPECT_EQ(ReadWholeFile(second.string()), ReadWholeFile(file.string()));

    // A path inside a folder that does not exist fails, and the folder is not created as a side
    // effect.
    EXPECT_FALSE(data.SaveToFile((fs::path(dir.Path()) / "missing" / "x.prl").string()));
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "missing"));
}

TEST(ExportDataTest, AtomicSaveWritesWithTheGivenMode) {
    struct Case {
        bool existing;
        mode_t mode;
    };
    // Covers new files and existing files, with both a private and a world-readable mode.
    const Case cases[] = {{false, 0644}, {false, 0600}, {true, 0600}, {true, 0644}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = fs::path(dir.Path()) / "project.secret";
        if (c.existing) {
            WriteWholeFile(file.string(), "old contents that are longer than the new ones\n");
            // Widening the old file's mode to 0666 checks that the requested mode replaces it
            // rather than the old bits carrying over.
            fs::permissions(file, fs::perms(0666));
        }
        ExportData data;
        data.WriteSection("SECRETS");
        data.WriteString("password", "p\"w");
        ASSERT_TRUE(data.SaveToFileAtomic(file.string(), c.mode));
        EXPECT_EQ(ReadWholeFile(file.string()), "###SECRETS\npassword:string=p\\\"w\n");
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << "existing " << c.existing;
        // Only the target remains in the folder, so no temporary file is left beside it.
        EXPECT_EQ(Corvane::Testing::DiskTree(dir.Path()), std::vector<std::string>{"project.secret"});
    }
}

namespace {
// Makes every write beyond `limit` bytes of a file fail, like a full disk, while alive.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // SIGXFSZ is ignored first so that going over RLIMIT_FSIZE makes the write fail with an
        // error instead of killing the test process. Only the soft limit is lowered, which keeps
        // the hard limit so the old value can be put back.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Restores the old limit first and then the old signal handler, so the limit is gone before
    // the signal can be raised again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};
} // namespace

// A failed save must not cost the user the file that was there before.
TEST(ExportDataTest, FailedAtomicSaveKeepsTheOldFile) {
    TempDir dir;
    const fs::path file = fs::path(dir.Path()) / "profile.prl";
    const std::string old = "###CV2PROFILE\nPICTUREBORDER:int=1\n";
    ExportData data;
    data.WriteSection("CV2PROFILE");
    // 64 KiB of payload is far above the 4096-byte limit, so writing it must fail.
    data.WriteString("big", std::string(64 * 1024, 'x'));

    WriteWholeFile(file.string(), old);
    bool saved = true;
    {
        // The limit lives in its own scope, so reading the file back and later checks run without
        // it.
        FileSizeLimit full(4096);
        saved = data.SaveToFileAtomic(file.string());
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadWholeFile(file.string()), old);
    EXPECT_EQ(Corvane::Testing::DiskTree(dir.Path()), std::vector<std::string>{"profile.prl"});

    // The in-place save is what loses it.
    {
        FileSizeLimit full(4096);
        // SaveToFile writes into the target itself, so under the same limit the old contents are
        // lost.
        saved = data.SaveToFile(file.string());
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(ReadWholeFile(file.string()), old);

    EXPECT_FALSE(data.SaveToFileAtomic((fs::path(dir.Path()) / "missing" / "x.prl").string()));
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
// Lines before the first header and after a bare '###' belong to no section and are dropped, and
// the blank line is skipped. The repeated key k keeps its last value, and the header keeps its
// surrounding spaces. A line splits at its first ':' and then at the first '=' after it, so
// 'a=b:c=d' has key 'a=b', type 'c' and value 'd'. No spaces are trimmed, same-named sections stay
// separate, and the last line has no terminator.
const char* const ProfileText = "PRE:int=9\n"
                                "###CV2PROFILE\n"
                                "PICTUREBORDER:int=0\n"
                                "NOLONELYTITLE:bool=1\n"
                                "\n"
                                "k:int=1\n"
                                "k:int=2\n"
                                "###\n"
                                "hidden:int=5\n"
                                "### spaced name \n"
                                "a=b:c=d\n"
                                "v:string=x:y=z\n"
                                " x :int= 7\n"
                                "###CORVANEDIR\n"
                                "id:int=1\n"
                                "###CORVANEDIR\n"
                                "id:int=2";
} // namespace

TEST(ImportDataTest, ReadsSectionsAsWritten) {
    std::string crlf;
    for (const char c : std::string(ProfileText))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string crOnly = ProfileText;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');

    // The same text is parsed with LF, CRLF and lone CR endings, and all three must give identical
    // sections.
    for (const std::string& text : {std::string(ProfileText), crlf, crOnly}) {
        const ImportData data = Parse(text);
        ASSERT_EQ(data.sections.size(), 4u);
        EXPECT_EQ(data.sections[0].name, "CV2PROFILE");
        EXPECT_EQ(data.sections[1].name, " spaced name ");
        EXPECT_EQ(data.sections[2].name, "CORVANEDIR");
        EXPECT_EQ(data.sections[3].name, "CORVANEDIR");

        const auto& profile = data.sections[0].parameters;
        EXPECT_EQ(profile.size(), 3u);
        EXPECT_EQ(profile.count("PRE"), 0u);
        EXPECT_EQ(profile.count("hidden"), 0u);
        EXPECT_EQ(profile.at("k").value, "2");

        const auto& spaced = data.sections[1].parameters;
        ASSERT_EQ(spaced.size(), 3u);
        EXPECT_EQ(spaced.at("a=b").type, "c");
        EXPECT_EQ(spaced.at("a=b").value, "d");
        EXPECT_EQ(spaced.at("v").type, "string");
        EXPECT_EQ(spaced.at("v").value, "x:y=z");
        EXPECT_EQ(spaced.at(" x ").type, "int");
        EXPECT_EQ(spaced.at(" x ").value, " 7");

        int id = 0;
        EXPECT_TRUE(data.sections[2].GetInt("id", id));
        EXPECT_EQ(id, 1);
        EXPECT_TRUE(data.sections[3].GetInt("id", id));
        EXPECT_EQ(id, 2);
    }
}

TEST(ImportDataTest, MalformedLineFailsAndDropsTheSectionInProgress) {
    // Each bad line has no ':' or no '=' after its first ':'. It sits inside SECOND: FIRST,
    // already closed by the next header, is kept, while SECOND and everything after it, THIRD
    // included, are dropped.
    for (const char* bad : {"note", "a=b", "a:b", "##x", ":", "x=:y"}) {
        const std::string text = std::string("###FIRST\nx:int=1\n###SECOND\ny:int=2\n") + bad + "\nz:int=3\n###THIRD\n";
        ImportData data = Parse(text, false);
        ASSERT_EQ(data.sections.size(), 1u) << bad;
        EXPECT_EQ(data.sections[0].name, "FIRST");
    }
    // Malformed lines are fatal even where their values would be dropped anyway.
    Parse("bad\n###A\nx:int=1\n", false);
    // A bad line is still fatal when it falls outside any section.
    Parse("###\nbad\n###A\nx:int=1\n", false);
    // The shortest well-formed line.
    EXPECT_EQ(Parse("###A\n:=\n").sections[0].parameters.at("").type, "");
}

// Each load appends its sections after those already held instead of clearing them. Empty text and
// bare '###' lines load without error and produce no sections.
TEST(ImportDataTest, LoadingAppendsToEarlierSections) {
    ImportData data;
    ASSERT_TRUE(data.LoadFromBytes("###A\nx:int=1\n"));
    Kestrix::MemoryRWStream stream(std::string("###B\ny:int=2\n"));
    ASSERT_TRUE(data.LoadFromStream(stream));
    ASSERT_EQ(data.sections.size(), 2u);
    EXPECT_EQ(data.sections[0].name, "A");
    EXPECT_EQ(data.sections[1].name, "B");
    EXPECT_TRUE(Parse("").sections.empty());
    EXPECT_TRUE(Parse("###\n###\n").sections.empty());
}

TEST(ImportDataTest, GettersConvertAsSpecifiedAndCheckTypes) {
    struct IntCase {
        const char* value;
        int expected;
    };
    // Ints are read leniently. Leading whitespace and one sign are accepted, and parsing stops at
    // the first non-digit. Text with no digits gives 0 and still succeeds, and out-of-range
    // numbers clamp to INT_MAX or INT_MIN.
    const IntCase ints[] = {
        {"7", 7},
        {" 7", 7},
        {"\t\v\f 7", 7},
        {"7abc", 7},
        {"-12", -12},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"- 3", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : ints) {
        const ImportData data = Parse(std::string("###S\nx:int=") + c.value + "\n");
        // out starts at 12345 so a getter that reported success without writing would be caught.
        int out = 12345;
        EXPECT_TRUE(data.sections[0].GetInt("x", out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }

    struct BoolCase {
        const char* value;
        bool expected;
    };
    // A value is true only when it reads as the integer 1, so '01' and '1x' are true, while '2',
    // '-1', 'true' and the empty string are false. 4294967297 is 2^32+1, which would wrap to 1 if
    // cut to 32 bits, yet it must read as false.
    const BoolCase bools[] = {{"1", true},  {" 1", true},    {"01", true}, {"1x", true},  {"0", false},
                              {"2", false}, {"true", false}, {"", false},  {"-1", false}, {"4294967297", false}};
    for (const auto& c : bools) {
        const ImportData data = Parse(std::string("###S\nx:bool=") + c.value + "\n");
        bool out = !c.expected;
        EXPECT_TRUE(data.sections[0].GetBool("x", out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }

    // Getters fail and leave their output untouched for a missing key, a different stored type, or
    // type text that is not exactly 'int', 'bool' or 'string', so 'INT' and 'int ' are rejected.
    // Key lookup is case-sensitive, so 'S' does not find 's'.
    const ImportData data = Parse("###S\ns:string=1\ni:int=1\nb:bool=1\nw:INT=1\nx:int =1\n");
    const auto& s = data.sections[0];
    int i = -1;
    bool b = false;
    std::string str = "untouched";
    EXPECT_FALSE(s.GetInt("s", i));
    EXPECT_FALSE(s.GetInt("b", i));
    EXPECT_FALSE(s.GetInt("w", i));
    EXPECT_FALSE(s.GetInt("x", i));
    EXPECT_FALSE(s.GetInt("missing", i));
    EXPECT_EQ(i, -1);
    EXPECT_FALSE(s.GetBool("i", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(s.GetString("i", str));
    EXPECT_FALSE(s.GetString("S", str));
    EXPECT_EQ(str, "untouched");
    EXPECT_TRUE(s.GetString("s", str));
    EXPECT_EQ(str, "1");
}

TEST(ImportDataTest, LoadFromFileReadsAndReportsMissingFiles) {
    TempDir dir;
    const fs::path file = fs::path(dir.Path()) / "project.cvp";
    // CRLF endings and an escaped newline are decoded when loading from a file.
    WriteWholeFile(file.string(), "###CORVANEPROJECT\r\ndescription:string=two\\nlines\r\n");
    ImportData data;
    ASSERT_TRUE(data.LoadFromFile(file.string()));
    std::string description;
    ASSERT_TRUE(data.sections.at(0).GetString("description", description));
    EXPECT_EQ(description, "two\nlines");

    ImportData missing;
    // A missing file makes LoadFromFile fail without adding any section.
    EXPECT_FALSE(missing.LoadFromFile((fs::path(dir.Path()) / "none.cvp").string()));
    EXPECT_TRUE(missing.sections.empty());
}
