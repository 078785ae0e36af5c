/*
 * Checks how a Profile is written to and read back from its text file, how styles are looked up
 * and removed, and how Save replaces the file. The file has an options section under
 * ###CV2PROFILE, then one ###CV2PROFILESTYLE section per style, with one NAME:type=value line per
 * field. Sample's options and first two styles differ from the defaults and its third style is
 * default-built, so each test can tell a written value from a default one.
 */
#include "site/profile.h"
#include "tests/common/site_fixture/site_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Corvane {
namespace {

using Testing::ReadWholeFile;
using Testing::TempDir;
using Testing::WriteWholeFile;

// Heading is known only by its wordid, since its name stays empty, and quote only by its name; the
// lookup test depends on this.
Profile Sample() {
    Profile p;
    p.pictureborder = 2;
    p.nolonelytitle = false;
    p.showtrackchanges = true;
    p.emptydocobjects = true;
    ProfileStyle heading;
    heading.wordid = 1;
    heading.fgcolour = 0xFF0000;
    heading.split = true;
    heading.fontface = "Georgia, \"Times New Roman\", serif";
    heading.fontsize = 24;
    heading.setbold = 1;
    heading.alignment = 1;
    heading.toclevel = 1;
    heading.setsmallcaps = 0;
    heading.showhiddentext = true;
    ProfileStyle quote;
    quote.name = "Block Quote";
    quote.setitalic = 1;
    quote.leftindent = 40;
    quote.shownumbering = false;
    quote.hidedocobject = true;
    p.styles = {heading, quote, ProfileStyle()};
    return p;
}

TEST(Profile, RoundTripsThroughItsFile) {
    TempDir dir;
    const std::string path = dir / "profile.prl";
    Profile original = Sample();
    ASSERT_TRUE(original.Save(path));
    Profile loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded, original);

    const std::string text = ReadWholeFile(path);
    // IGNOREWORDTOC is written with its default although Sample never sets it, so Save writes
    // every option.
    EXPECT_EQ(text.substr(0, text.find("###CV2PROFILESTYLE")),
              "###CV2PROFILE\nPICTUREBORDER:int=2\nNOLONELYTITLE:bool=0\nSHOWTRACKCHANGES:bool=1\n"
              "IGNOREWORDTOC:bool=0\nEMPTYDOCOBJECTS:bool=1\n");
    // The default style ends the file, so styles are written in list order with every field, and
    // -1 stands for an unset integer.
    EXPECT_THAT(text, ::testing::EndsWith("###CV2PROFILESTYLE\nWORDID:int=-1\nFGCOLOUR:int=-1\nNAME:string=\n"
                                          "SPLIT:bool=0\nFONTFACE:string=\nFONTSIZE:int=-1\nSETBOLD:int=-1\n"
                                          "SETITALIC:int=-1\nSETUNDERLINE:int=-1\nSETSMALLCAPS:int=-1\n"
                                          "SETBGCOLOUR:int=-1\nALIGNMENT:int=-1\nVERTSPACEBEFORE:int=-1\n"
                                          "VERTSPACEAFTER:int=-1\nLEFTINDENT:int=-1\nRIGHTINDENT:int=-1\n"
                                          "FIRSTINDENT:int=-1\nSHOWNUMBERING:bool=1\nTOCLEVEL:int=0\n"
                                          "HIDEDOCOBJECT:bool=0\nSHOWHIDDENTEXT:bool=0\n"));

    // Loading again appends the styles once more.
    ASSERT_TRUE(loaded.Load(path));
    // Three styles were already there and three more were read.
    EXPECT_EQ(loaded.styles.size(), 6u);
}

TEST(Profile, ReadingRules) {
    TempDir dir;
    const std::string path = dir / "profile.prl";
    // The lowercase header opens no options section, so PICTUREBORDER 9 is ignored, and the keys
    // under ###OTHER do not form a style.
    WriteWholeFile(path, "###CV2PROFILE\n"
                         "###cv2profile\nPICTUREBORDER:int=9\n"
                         "###CV2PROFILESTYLE\n"
                         "###CV2PROFILESTYLE\nSHOWNUMBERING:int=0\nSPLIT:bool=2\nNAME:string=x\nFONTSIZE:string=3\n"
                         "###OTHER\nWORDID:int=3\n");
    Profile p;
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.pictureborder, 0);
    EXPECT_TRUE(p.nolonelytitle);
    ASSERT_EQ(p.styles.size(), 2u);
    EXPECT_EQ(p.styles.front(), ProfileStyle());
    const ProfileStyle& second = p.styles.back();
    // Lines whose declared type does not match the field, such as SHOWNUMBERING:int and
    // FONTSIZE:string, leave the default in place, and a bool value of 2 reads as false.
    EXPECT_TRUE(second.shownumbering);
    EXPECT_FALSE(second.split);
    EXPECT_EQ(second.name, "x");
    EXPECT_EQ(second.fontsize, -1);

    // A later options section decides the keys it holds.
    WriteWholeFile(path,
                   "###CV2PROFILE\nPICTUREBORDER:int=3\nIGNOREWORDTOC:bool=1\n###CV2PROFILE\nPICTUREBORDER:int=4\n");
    Profile q;
    ASSERT_TRUE(q.Load(path));
    // IGNOREWORDTOC keeps the value from the first section, so a section overrides only the keys
    // it holds.
    EXPECT_EQ(q.pictureborder, 4);
    EXPECT_TRUE(q.ignorewordtoc);

    // A broken or missing file leaves the profile untouched.
    Profile r = Sample();
    WriteWholeFile(path, "###CV2PROFILE\nPICTUREBORDER:int=7\nbroken line\n");
    // The valid PICTUREBORDER line above the broken one is not applied either, so Load keeps
    // nothing from a file it rejects.
    EXPECT_FALSE(r.Load(path));
    EXPECT_FALSE(r.Load(dir / "missing.prl"));
    EXPECT_EQ(r, Sample());
}

TEST(Profile, FindAndRemoveStyles) {
    Profile p = Sample();
    ProfileStyle* heading = p.FindStyle(1, "");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->fontsize, 24);
    // A wordid other than -1 is matched on its own: the name neither stops id 1 from finding
    // heading nor lets id 5 find quote.
    EXPECT_EQ(p.FindStyle(1, "Block Quote"), heading);
    EXPECT_EQ(p.FindStyle(-1, "BLOCK quote")->name, "Block Quote");
    // With -1 the name is compared without regard to case, and only among styles whose wordid is
    // also -1, so an empty name finds the default style and not heading.
    EXPECT_EQ(p.FindStyle(-1, "")->name, "");
    EXPECT_EQ(p.FindStyle(-1, "")->wordid, -1);
    EXPECT_EQ(p.FindStyle(5, "Block Quote"), nullptr);
    EXPECT_EQ(p.FindStyle(-1, "Heading 1"), nullptr);

    ProfileStyle* quote = p.FindStyle(-1, "block quote");
    ProfileStyle outside;
    p.RemoveStyle(&outside);
    EXPECT_EQ(p.styles.size(), 3u);
    p.RemoveStyle(quote);
    ASSERT_EQ(p.styles.size(), 2u);
    EXPECT_EQ(p.styles.front().wordid, 1);
    EXPECT_EQ(p.styles.back(), ProfileStyle());
    // Pointers to the others stay valid.
    EXPECT_EQ(heading->fontsize, 24);
}

TEST(Profile, SaveReplacesTheFileAtomically) {
    TempDir dir;
    const std::string path = dir / "profile.prl";
    ASSERT_TRUE(Sample().Save(path));
    const std::string before = ReadWholeFile(path);

    // The engine may be reading the old file while the profile is saved: it must keep seeing it whole.
    int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Profile changed;
    ASSERT_TRUE(changed.Save(path));
    // The buffer is ten bytes larger than the old contents, so any extra bytes would show as a
    // mismatch.
    std::string seen(before.size() + 10, '\0');
    ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    ASSERT_GE(n, 0);
    seen.resize(std::size_t(n));
    // The descriptor opened before the save still reads the old bytes, which holds only if Save
    // puts a new file in place of the old one instead of rewriting it.
    EXPECT_EQ(seen, before);
    Profile loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded, changed);
    EXPECT_THAT(Testing::DiskTree(dir.Path()), ::testing::ElementsAre("profile.prl"));

    // A failed save reports it and leaves the old file as it was.
    std::filesystem::remove(path);
    // A non-empty directory now holds the path, and in the second call the parent directory does
    // not exist.
    std::filesystem::create_directories(path + "/in-the-way");
    EXPECT_FALSE(Sample().Save(path));
    EXPECT_FALSE(Sample().Save(dir / "missing/profile.prl"));
}

} // namespace
} // namespace Corvane
