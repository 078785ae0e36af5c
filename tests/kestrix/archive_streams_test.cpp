/*
 * Exercises the gzip, window and tar stream classes by writing data with one side and reading it
 * back with the other. It also checks that damaged or foreign input is reported rather than taken
 * for a clean end. Helpers build repeatable data and compress or decompress whole strings. Others
 * write tar archives through libarchive directly and read a whole archive into lists of entries
 * and contents. The built-in empty document resource is checked last.
 */
#include "kestrix/dataresource.h"
#include "kestrix/limitedstream.h"
#include "kestrix/stream.h"
#include "kestrix/tararchive.h"
#include "kestrix/zlibstream.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Kestrix;

namespace {

// Each seed gives the same bytes on every run: every character comes from one linear congruential
// step of the running value.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes the bits above the lowest sixteen, since the low bits of this kind of generator
        // repeat with short periods.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Compresses the whole string in one Write and checks Close before reading the output back. A
// short write or failed close is recorded as a test failure, but whatever bytes were produced are
// still returned.
std::string Gzip(const std::string& data, int level) {
    MemoryRWStream out;
    ZlibCompressStream z(out, level);
    EXPECT_EQ(z.Write(data.data(), data.size()), data.size());
    EXPECT_TRUE(z.Close());
    return out.ToString();
}

// Reads everything; failed tells whether the reader reported damage.
std::string Gunzip(const std::string& data, bool& failed) {
    MemoryReadStream in(data.data(), data.size());
    // A null result means the input could not be opened as gzip at all; the caller then sees
    // damage and an empty string.
    auto z = ZlibDecompressStream::OpenGzip(in);
    if (!z) {
        failed = true;
        return {};
    }
    MemoryRWStream out;
    z->SendAllTo(out, 7000);
    // Failed is read only after all data has been drained, so it covers a checksum mismatch found
    // at the end as well as errors in the middle.
    failed = z->Failed();
    return out.ToString();
}

// A tar archive written with the library directly, for entry kinds our writer never makes.
std::string RawTar(const std::vector<std::pair<std::string, int>>& entries) {
    // The archive must fit in this 1 MiB buffer. used receives the number of bytes written, and
    // only that prefix is returned.
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& [name, type] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, static_cast<unsigned>(type));
        archive_entry_set_perm(e, 0644);
        // A symbolic link gets a target and a regular file gets a three-byte body, so each kind
        // has a complete header.
        if (type == AE_IFLNK)
            archive_entry_set_symlink(e, "/etc/passwd");
        if (type == AE_IFREG)
            archive_entry_set_size(e, 3);
        // The size is set before the header is written, and the body follows the header; other
        // kinds have no body.
        archive_write_header(a, e);
        if (type == AE_IFREG)
            archive_write_data(a, "abc", 3);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

struct ReadBack {
    std::vector<TarArchiveReader::Entry> entries;
    std::vector<std::string> data;
};

// Collects every entry in order, including the final End or Damaged one, but content only for File
// entries. Once folders appear, indexes in data therefore no longer match indexes in entries.
ReadBack ReadTar(const std::string& tar) {
    ReadBack result;
    MemoryReadStream in(tar.data(), tar.size());
    auto reader = TarArchiveReader::Open(in);
    EXPECT_TRUE(reader);
    if (!reader)
        return result;
    for (;;) {
        auto entry = reader->NextEntry();
        result.entries.push_back(entry);
        if (entry.kind == TarArchiveReader::Kind::File) {
            MemoryRWStream data;
            // A failed copy is a test failure, but its partial content is still kept so the lists
            // stay aligned with the files seen.
            EXPECT_TRUE(reader->CopyEntry(data)) << entry.name;
            result.data.push_back(data.ToString());
        }
        // End and Damaged both finish the loop, so the last element of entries tells how the read
        // ended.
        if (entry.kind == TarArchiveReader::Kind::End || entry.kind == TarArchiveReader::Kind::Damaged)
            break;
    }
    return result;
}

} // namespace

TEST(Gzip, RoundTripsAtEveryLevelAndIsRealGzip) {
    // Half pseudo-random bytes and half one repeated character. Each level thus gets both kinds of
    // data, and level 9 has something to gain over level 0.
    const std::string data = Pattern(300000, 1) + std::string(200000, 'a');
    for (int level : {0, 1, 6, 9}) {
        std::string packed = Gzip(data, level);
        ASSERT_GE(packed.size(), 18u);
        // The output must start with the gzip signature and the deflate method byte, so other gzip
        // readers accept it.
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
        EXPECT_EQ(packed[2], 8) << "deflate method";
        bool failed = false;
        EXPECT_EQ(Gunzip(packed, failed), data) << "level " << level;
        EXPECT_FALSE(failed);
    }
    // zlib level 0 stores without compressing, so level 9 must come out smaller on the repeated
    // half.
    EXPECT_LT(Gzip(data, 9).size(), Gzip(data, 0).size());
}

TEST(Gzip, DamagedInputIsReportedNotTakenForTheEnd) {
    const std::string data = Pattern(100000, 2);
    const std::string good = Gzip(data, 6);
    std::string flipped = good;
    // XOR with a fixed mask changes one byte in the middle of the compressed data. The reader must
    // catch this either from the stream itself or from the checksum.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
    std::string badCrc = good;
    badCrc[good.size() - 6] = static_cast<char>(badCrc[good.size() - 6] ^ 1);

    struct Case {
        const char* what;
        std::string input;
        bool opens;
    };
    // Only the first three inputs are refused by OpenGzip itself; the others open and must fail
    // while being drained.
    const Case cases[] = {
        {"empty", "", false},
        {"one byte", "\x1f", false},
        {"not gzip", "PK\x03\x04 a zip file", false},
        {"cut in the middle", good.substr(0, good.size() / 2), true},
        {"cut before the trailer", good.substr(0, good.size() - 4), true},
        {"flipped bits", flipped, true},
        {"wrong checksum", badCrc, true},
        {"garbage after the end", good + "garbage", true},
    };
    for (const auto& c : cases) {
        MemoryReadStream in(c.input.data(), c.input.size());
        auto z = ZlibDecompressStream::OpenGzip(in);
        EXPECT_EQ(z != nullptr, c.opens) << c.what;
        if (!z)
            continue;
        NullStream sink;
        z->SendAllTo(sink);
        // Every opened case, trailing garbage after a valid member included, must leave Failed set
        // after draining; otherwise the damage would look like a normal end.
        EXPECT_TRUE(z->Failed()) << c.what;
    }
}

TEST(Gzip, ConcatenatedMembersReadAsOneStream) {
    bool failed = true;
    // Two members compressed at different levels decode back to back into one text, and the
    // boundary between them does not count as damage.
    EXPECT_EQ(Gunzip(Gzip("first ", 9) + Gzip("second", 1), failed), "first second");
    EXPECT_FALSE(failed);
}

TEST(Gzip, AShortTargetFailsTheWriter) {
    // A target that accepts only half of each write. Level 0 keeps the compressed output about as
    // large as the input, so the writer is sure to meet the short write.
    class Full : public Stream {
    public:
        std::size_t Read(void*, std::size_t) override { return 0; }
        std::size_t Write(const void*, std::size_t n) override { return n / 2; }
        bool EndOfStream() override { return true; }
    } full;
    ZlibCompressStream z(full, 0);
    const std::string data = Pattern(200000, 3);
    z.Write(data.data(), data.size());
    // Close reports the short write, and Failed stays set afterwards.
    EXPECT_FALSE(z.Close());
    EXPECT_TRUE(z.Failed());
}

TEST(LimitedStream, ReadsOnlyItsWindow) {
    const std::string text = "0123456789";
    MemoryReadStream base(text.data(), text.size());
    struct Case {
        std::uint64_t from, to;
        std::string expected;
    };
    // A window past the end of the base is clamped: 7 to 100 gives three bytes, while 10 to 12 and
    // 20 to 30 give none. A reversed window, 5 to 3, is simply empty rather than an error.
    const Case cases[] = {{2, 5, "234"}, {0, 10, text}, {7, 100, "789"}, {10, 12, ""}, {20, 30, ""}, {5, 3, ""}};
    for (const auto& c : cases) {
        LimitedStream view(base, c.from, c.to);
        EXPECT_EQ(view.GetFileLength(), c.expected.size()) << c.from << "-" << c.to;
        MemoryRWStream out;
        view.SendAllTo(out, 2);
        EXPECT_EQ(out.ToString(), c.expected) << c.from << "-" << c.to;
        EXPECT_EQ(view.GetOffset(), c.expected.size()) << "the position counts the bytes taken";
        // The window is read-only, so writing accepts nothing.
        EXPECT_EQ(view.Write("x"), 0u);
    }
}

TEST(Tar, RoundTripsNamesSizesAndTimes) {
    // A path of more than 270 bytes with two long components, to check that long names survive the
    // round trip.
    const std::string longName = "content/" + std::string(120, 'l') + "/" + std::string(150, 'm') + ".html";
    const std::string bigData = Pattern(70000, 4);
    MemoryRWStream out;
    {
        TarArchiveWriter writer(out);
        ASSERT_TRUE(writer.CreateDir("content"));
        ASSERT_TRUE(writer.CreateDir("content/Grüße aus Köln"));
        struct File {
            std::string name, data;
            std::int64_t time;
        };
        const File files[] = {{"project.cvp", "x=1\n", 1000000000},
                              {"content/Grüße aus Köln/日本.txt", "unicode", 1600000000},
                              {longName, bigData, 1234567890},
                              {"content/empty", "", 42}};
        for (const auto& f : files) {
            // The size is announced before any content is written, and the content must match it
            // exactly, as the next test shows.
            auto entry = writer.CreateFileStream(f.name, f.data.size(), f.time);
            ASSERT_TRUE(entry) << f.name;
            EXPECT_EQ(entry->Write(f.data.data(), f.data.size()), f.data.size());
            EXPECT_TRUE(entry->Close());
        }
        EXPECT_TRUE(writer.Close());
    }
    ReadBack back = ReadTar(out.ToString());
    // Two folders, four files and the End marker make seven entries; entry 5 is content/empty.
    ASSERT_EQ(back.entries.size(), 7u);
    using K = TarArchiveReader::Kind;
    EXPECT_EQ(back.entries[0].kind, K::Directory);
    EXPECT_EQ(back.entries[0].name, "content");
    EXPECT_EQ(back.entries[1].name, "content/Grüße aus Köln");
    EXPECT_EQ(back.entries[2].name, "project.cvp");
    EXPECT_EQ(back.entries[2].modified, 1000000000);
    EXPECT_EQ(back.entries[3].name, "content/Grüße aus Köln/日本.txt");
    EXPECT_EQ(back.entries[4].name, longName);
    EXPECT_EQ(back.entries[4].size, bigData.size());
    EXPECT_EQ(back.entries[4].modified, 1234567890);
    EXPECT_EQ(back.entries[6].kind, K::End);
    // Only File entries produce data, so data[2] belongs to entries[4], the long-named file.
    ASSERT_EQ(back.data.size(), 4u);
    EXPECT_EQ(back.data[0], "x=1\n");
    EXPECT_EQ(back.data[2], bigData);
    EXPECT_EQ(back.data[3], "");
}

TEST(Tar, AnEntryOfTheWrongLengthIsReported) {
    MemoryRWStream out;
    TarArchiveWriter writer(out);
    auto shortEntry = writer.CreateFileStream("short", 10, 0);
    ASSERT_TRUE(shortEntry);
    shortEntry->Write("abc");
    EXPECT_FALSE(writer.CreateFileStream("second", 1, 0)) << "one entry at a time";
    // Only three of the ten announced bytes were written, so closing the entry fails.
    EXPECT_FALSE(shortEntry->Close());
    // The short entry is released before a new entry is requested.
    shortEntry.reset();
    auto longEntry = writer.CreateFileStream("long", 2, 0);
    ASSERT_TRUE(longEntry);
    EXPECT_EQ(longEntry->Write("abc"), 0u) << "more than announced would shift the next header";
    EXPECT_FALSE(longEntry->Close());
}

TEST(Tar, OnlyFoldersAndRegularFilesAreYielded) {
    using K = TarArchiveReader::Kind;
    struct Case {
        const char* what;
        int type;
    };
    const Case refused[] = {
        {"symbolic link", AE_IFLNK}, {"character device", AE_IFCHR}, {"block device", AE_IFBLK}, {"fifo", AE_IFIFO}};
    for (const auto& c : refused) {
        // The odd entry sits between a folder and a regular file. Reading stops at Damaged, so the
        // file after it is never reached and only two entries are collected.
        ReadBack back = ReadTar(RawTar({{"dir", AE_IFDIR}, {"odd", c.type}, {"after", AE_IFREG}}));
        ASSERT_EQ(back.entries.size(), 2u) << c.what;
        EXPECT_EQ(back.entries[0].kind, K::Directory);
        EXPECT_EQ(back.entries[1].kind, K::Damaged) << c.what;
    }
    // The leading ./ is stripped and the bare ./ entry yields nothing. Only a and a/b remain,
    // without their trailing slashes.
    ReadBack dotted = ReadTar(RawTar({{"./", AE_IFDIR}, {"./a/", AE_IFDIR}, {"./a/b", AE_IFREG}}));
    ASSERT_EQ(dotted.entries.size(), 3u);
    EXPECT_EQ(dotted.entries[0].name, "a");
    EXPECT_EQ(dotted.entries[1].name, "a/b");
    EXPECT_EQ(dotted.entries[2].kind, K::End);
}

TEST(Tar, CutOrForeignDataIsDamage) {
    using K = TarArchiveReader::Kind;
    const std::string good = RawTar({{"a", AE_IFREG}, {"b", AE_IFREG}});
    const std::string foreign(2048, 'x');
    MemoryReadStream foreignIn(foreign.data(), foreign.size());
    // 2048 bytes of one repeated character are not opened as tar at all.
    EXPECT_FALSE(TarArchiveReader::Open(foreignIn)) << "not a tar archive";

    const std::string cut = good.substr(0, 512 + 1); // first header and one data byte
    MemoryReadStream in(cut.data(), cut.size());
    auto reader = TarArchiveReader::Open(in);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->NextEntry().kind, K::File);
    NullStream sink;
    // The entry announced three bytes but only one is present, so copying its content fails.
    EXPECT_FALSE(reader->CopyEntry(sink));
    // After the failed copy the reader must not offer another file.
    EXPECT_NE(reader->NextEntry().kind, K::File);
}

TEST(DataResource, GivesTheBuiltInEmptyDocument) {
    auto doc = OpenDataResource("EmptyDoc");
    ASSERT_TRUE(doc);
    const std::string bytes = doc->ToString();
    ASSERT_GT(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4)) << "a compound document";
    // Reading the whole resource with ToString leaves its offset at the start.
    EXPECT_EQ(doc->GetOffset(), 0u);
    EXPECT_FALSE(OpenDataResource("NoSuchThing"));
    // An unknown name and an empty name both give null.
    EXPECT_FALSE(OpenDataResource(""));
}
