/*
 * Checks the file layer in three parts. UniqueFd is tested as the owner of a descriptor.
 * Whole-file reads and atomic writes are tested for logging their failures. A large buffer is
 * moved through a pipe in pieces.
 */
#include "kestrix/fileio.h"
#include "tests/common/testing/folder_test.h"
#include "tests/common/testing/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Kestrix;

namespace {

bool IsOpenFd(int fd) {
    // fcntl with F_GETFD returns -1 for a descriptor that is not open, which shows whether an
    // owner closed it.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
    int raw = -1;
    {
        UniqueFd first = OpenFd("/dev/null", O_RDONLY);
        ASSERT_TRUE(first);
        raw = first.Get();
        EXPECT_TRUE(IsOpenFd(raw) && (::fcntl(raw, F_GETFD) & FD_CLOEXEC)) << "opened close-on-exec";

        // Moving passes the number on without closing it, and the source is left empty.
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.IsOpen()); // NOLINT(bugprone-use-after-move): a move leaves it empty
        EXPECT_EQ(second.Get(), raw);
        UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), raw);
        EXPECT_TRUE(IsOpenFd(raw)) << "a move closes nothing";

        // Taking over another descriptor closes the one held.
        UniqueFd other = OpenFd("/dev/null", O_RDONLY);
        const int otherRaw = other.Get();
        third = std::move(other);
        EXPECT_FALSE(IsOpenFd(raw));
        raw = otherRaw;
        EXPECT_TRUE(IsOpenFd(raw));

        // Release gives up ownership without closing, and Close on an empty owner succeeds. Reset
        // then hands the number back, so the end of the scope can be seen to close it.
        const int released = third.Release();
        EXPECT_FALSE(third.IsOpen());
        EXPECT_TRUE(third.Close()) << "nothing held, nothing to fail";
        third.Reset(released);
    }
    EXPECT_FALSE(IsOpenFd(raw)) << "the owner closed it";
}

using FileLayer = Corvane::Testing::FolderTest;

// A failing read or write says why in the log, in the system's words.
TEST_F(FileLayer, FailuresLogTheSystemsReason) {
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string logged;
    };
    // out must still read "unchanged" after every failing read, so a failure never leaves partial
    // content behind.
    std::string out = "unchanged";
    const Case cases[] = {
        {"read of a missing file", [&] { return ReadFileToString(P("missing"), out); },
         "Cannot open " + P("missing") + ": No such file or directory"},
        {"read of a folder", [&] { return ReadFileToString(dir_, out); }, "Cannot read " + dir_ + ": Is a directory"},
        {"write into a missing folder", [&] { return WriteFileAtomic(P("missing/file"), "x"); },
         "Cannot create a temporary file for " + P("missing/file") + ": No such file or directory"},
        {"write over a folder", [&] { return WriteFileAtomic(dir_, "x"); }, ": Is a directory"},
    };
    for (const Case& c : cases) {
        Corvane::Testing::LogCapture log;
        EXPECT_FALSE(c.call()) << c.what;
        // Only the last captured log line is shown on failure, to keep the message short.
        EXPECT_TRUE(log.Contains(c.logged)) << c.what << ": " << (log.Lines().empty() ? "" : log.Lines().back());
    }
    EXPECT_EQ(out, "unchanged");
}

// Writes and reads whole files through a pipe in pieces: every byte arrives, whatever the pieces.
TEST(FileLayerPipes, WriteAllAndReadToEndMoveEveryByte) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    std::string data(200000, '\0');
    // i times 7 cut to a byte makes neighbouring bytes differ, so a lost or repeated piece changes
    // the result.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string got;
    // The reader runs on its own thread because a pipe holds only a limited amount. Writing all
    // 200000 bytes with nobody reading would block.
    std::thread reader([&] { ASSERT_TRUE(ReadToEnd(readEnd.Get(), got)); });
    ASSERT_TRUE(WriteAll(writeEnd.Get(), data.data(), data.size()));
    // Closing the write end gives the reader end-of-file, which lets ReadToEnd return.
    ASSERT_TRUE(writeEnd.Close());
    reader.join();
    EXPECT_EQ(got, data);
}

} // namespace
