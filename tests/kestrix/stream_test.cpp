/*
 * Tests the Kestrix stream layer: memory streams, copying between streams, `FileStream` open modes
 * and region locks, and the `WriteFileAtomic` and `ReadFileToString` helpers. `ShortStream`
 * accepts only a fixed number of bytes, so a copy meets a short write. `RunInChild` forks so a
 * test can use a second process, either to contend for a lock or to run under a file-size limit
 * without affecting the test runner. `Names` lists a folder without "." and ".." to prove that no
 * temporary file is left behind.
 */
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "tests/common/testing/folder_test.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kestrix;

namespace {

// Accepts at most a fixed number of bytes, like a full disk.
class ShortStream : public Stream {
public:
    // `room_` is the number of bytes still accepted.
    explicit ShortStream(std::size_t room) : room_(room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* p, std::size_t n) override {
        // Once `room_` reaches 0, every `Write` takes and returns 0 bytes.
        std::size_t take = std::min(n, room_);
        data_.append(static_cast<const char*>(p), take);
        room_ -= take;
        return take;
    }
    bool EndOfStream() override { return true; }
    std::string data_;

private:
    std::size_t room_;
};

TEST(Streams, SendAllToCopiesFromThePositionInChunks) {
    // The letters cycle a to z, so a copy starting at the wrong offset shows up as a mismatch.
    std::string text(40000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    MemoryReadStream source(text.data(), text.size());
    source.SetOffset(100);
    MemoryRWStream target;
    // Starting at offset 100 of 40000 bytes, 39900 are copied and the source ends at its end.
    EXPECT_EQ(source.SendAllTo(target, 16384), text.size() - 100);
    EXPECT_EQ(target.ToString(), text.substr(100));
    EXPECT_TRUE(source.EndOfStream());

    source.SetOffset(0);
    MemoryRWStream limited;
    EXPECT_EQ(source.LimitedSendTo(limited, 20000, 7), 20000u);
    EXPECT_EQ(limited.ToString(), text.substr(0, 20000));
    // The limited copy stops at 20000 bytes and leaves the offset just after them.
    EXPECT_EQ(source.GetOffset(), 20000u);

    source.SetOffset(0);
    ShortStream full(1000);
    // With room for 1000 bytes the copy returns 1000 and does not go on.
    EXPECT_EQ(source.SendAllTo(full, 16384), 1000u) << "a short write ends the copy with the bytes really written";
}

TEST(Streams, MemoryRWStreamGrowsAndReadsAtTheOffset) {
    MemoryRWStream s("hello");
    EXPECT_EQ(s.GetFileLength(), 5u);
    s.SetOffset(8);
    EXPECT_EQ(s.Write("!"), 1u);
    // Writing at offset 8 of a 5-byte stream fills offsets 5 to 7 with zero bytes, giving 9 bytes.
    EXPECT_EQ(s.ToString(), std::string("hello\0\0\0!", 9));
    EXPECT_TRUE(s.EndOfStream());
    char buf[4] = {};
    // Reading 4 bytes at 3 gets "lo" and two of the zero bytes; only the first two are compared.
    EXPECT_EQ(s.DirectRead(3, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 2), "lo");
    // A read starting past the end gives 0 bytes.
    EXPECT_EQ(s.DirectRead(100, buf, 4), 0u);
    EXPECT_TRUE(s.SetFileLength(2));
    EXPECT_EQ(s.ToString(), "he");
    s.SetOffset(0);
    EXPECT_EQ(ReadStreamIntoVector(s), (std::vector<char>{'h', 'e'}));
}

using FileStreams = Corvane::Testing::FolderTest;

TEST_F(FileStreams, OpenFlags) {
    EXPECT_EQ(FileStream::OpenRead(P("missing")), nullptr);
    EXPECT_EQ(FileStream::OpenWrite(P("missing/x")), nullptr);
    // Opening a folder for reading gives no stream.
    EXPECT_EQ(FileStream::OpenRead(dir_), nullptr) << "a folder is no stream";

    auto w = FileStream::OpenWrite(P("f"), true, true, 0600);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Write("abcdef"), 6u);
    EXPECT_TRUE(w->Sync());
    w.reset();
    struct stat st;
    ASSERT_EQ(::stat(P("f").c_str(), &st), 0);
    // The mode asked for at creation is applied to the new file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FileStream::OpenWrite(P("f"), true, true), nullptr) << "exclusive create refuses an existing file";
    // Opened without create, a missing file gives no stream.
    EXPECT_EQ(FileStream::OpenRW(P("new"), false), nullptr) << "no create, no file";

    auto rw = FileStream::OpenRW(P("f"), true, false);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->GetFileLength(), 6u) << "opening does not truncate";
    rw->SetOffset(2);
    EXPECT_EQ(rw->Write("ZZ"), 2u);
    // The write at offset 2 overwrites two bytes and advances the offset to 4.
    EXPECT_EQ(rw->GetOffset(), 4u);
    char buf[16] = {};
    // `DirectRead` reads at the given position regardless of the offset, and stops at the 6 bytes
    // the file has.
    EXPECT_EQ(rw->DirectRead(0, buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "abZZef");
    EXPECT_TRUE(rw->SetFileLength(3));
    EXPECT_EQ(rw->GetFileLength(), 3u);
    EXPECT_EQ(rw->Path(), P("f"));
    // The descriptor carries close-on-exec, so child processes do not inherit it.
    EXPECT_NE(::fcntl(rw->Descriptor(), F_GETFD) & FD_CLOEXEC, 0);

    auto r = FileStream::OpenRead(P("f"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadStreamIntoVector(*r), (std::vector<char>{'a', 'b', 'Z'}));
    // A read-only stream writes 0 bytes.
    EXPECT_EQ(r->Write("x"), 0u) << "a read-only stream writes nothing";
}

TEST_F(FileStreams, LockRegionConflictsBetweenOpensAndEndsWithTheLock) {
    auto first = FileStream::OpenRW(P("lock"));
    auto second = FileStream::OpenRW(P("lock"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(first->SetFileLength(10));

    auto held = first->LockRegion(0, 10);
    ASSERT_NE(held, nullptr);
    // The lock conflicts even between two opens in the same process.
    EXPECT_EQ(second->LockRegion(0, 10), nullptr) << "a second open of the same file, same process";
    EXPECT_EQ(second->LockRegion(5, 1), nullptr) << "an overlapping range";
    // The returned lock is a temporary, so it is released again at the end of this line.
    EXPECT_NE(second->LockRegion(10, 5), nullptr) << "a disjoint range";

    // Closing another descriptor of the file must not drop the lock (as classic record locks would).
    FileStream::OpenRead(P("lock")).reset();
    EXPECT_EQ(second->LockRegion(0, 10), nullptr);

    held.reset();
    auto taken = second->LockRegion(0, 10);
    EXPECT_NE(taken, nullptr) << "destroying the lock releases it";
}

TEST_F(FileStreams, LockOutlivesItsStream) {
    auto first = FileStream::OpenRW(P("lock"));
    ASSERT_NE(first, nullptr);
    auto held = first->LockRegion(0, 10);
    ASSERT_NE(held, nullptr);
    // Destroying the stream does not release the lock object still held.
    first.reset();
    auto second = FileStream::OpenRW(P("lock"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->LockRegion(0, 10), nullptr);
    held.reset();
    EXPECT_NE(second->LockRegion(0, 10), nullptr);
}

// Runs body in a forked child and gives its exit code, or -1 when it does not end within the deadline.
int RunInChild(const std::function<int()>& body) {
    int fds[2];
    // `O_CLOEXEC` keeps the pipe out of any program the child might exec.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(body());
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    // The pipe ends when the child does; poll gives the wait its deadline.
    struct pollfd p {
        fds[0], POLLIN, 0
    };
    char c;
    // End of file (read returns 0) arrives only when the child's write end closes at exit; a
    // timeout after 30 s or any data counts as not ended.
    bool ended = ::poll(&p, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 0;
    ::close(fds[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns -1 both for a hang and for a child that did not exit normally.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildTakesLock(const std::string& path) {
    return RunInChild([&] {
        auto s = FileStream::OpenRW(path, false);
        // Gives 1 only when the file exists and the lock is granted; opening without create keeps
        // a missing file from being made.
        return s && s->LockRegion(0, 10) ? 1 : 0;
    });
}

TEST_F(FileStreams, LockRegionHoldsAgainstAnotherProcess) {
    auto s = FileStream::OpenRW(P("lock"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->SetFileLength(10));
    auto held = s->LockRegion(0, 10);
    ASSERT_NE(held, nullptr);
    // Another process is refused while this one holds the region, then granted it once the lock is
    // released.
    EXPECT_EQ(ChildTakesLock(P("lock")), 0);
    held.reset();
    EXPECT_EQ(ChildTakesLock(P("lock")), 1);
}

using AtomicWrite = Corvane::Testing::FolderTest;

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (Directory d(dir); d.Next();)
        if (d.Name() != "." && d.Name() != "..")
            names.insert(d.Name());
    return names;
}

TEST_F(AtomicWrite, ReplacesTheFileAndSetsTheMode) {
    ASSERT_TRUE(WriteFileAtomic(P("secrets"), "first", 0600));
    std::string text;
    ASSERT_TRUE(ReadFileToString(P("secrets"), text));
    EXPECT_EQ(text, "first");
    struct stat st;
    ASSERT_EQ(::stat(P("secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string big(3 << 20, 'b');
    // A 3 MiB replacement with a different mode shows the mode is set again on each write.
    ASSERT_TRUE(WriteFileAtomic(P("secrets"), big, 0640));
    ASSERT_TRUE(ReadFileToString(P("secrets"), text));
    EXPECT_EQ(text, big);
    ASSERT_EQ(::stat(P("secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the target remains, so the temporary file was renamed or removed.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"secrets"})) << "no temporary file left";

    ASSERT_TRUE(WriteFileAtomic(P("empty"), "", 0644));
    EXPECT_EQ(PathStatus::Stat(P("empty")).size, 0u);
}

TEST_F(AtomicWrite, FailureKeepsTheOldFileAndLeavesNoTemporary) {
    // Root ignores read-only folders, so the failures come from the paths themselves.
    ASSERT_TRUE(WriteFileAtomic(P("file"), "old"));
    ASSERT_TRUE(CreateDirRecursive(P("folder/inside")));
    ASSERT_TRUE(WriteFileAtomic(P("folder/inside/keep"), "kept"));

    // Four failures: the parent is a file, the target is a folder, the parent is missing, and the
    // target ends in a slash.
    EXPECT_FALSE(WriteFileAtomic(P("file/child"), "new")) << "the parent is a regular file";
    EXPECT_FALSE(WriteFileAtomic(P("folder"), "new")) << "the target is an existing folder";
    EXPECT_FALSE(WriteFileAtomic(P("missing/x"), "new"));
    EXPECT_FALSE(WriteFileAtomic(P("trailing/"), "new"));

    std::string text;
    ASSERT_TRUE(ReadFileToString(P("file"), text));
    EXPECT_EQ(text, "old");
    ASSERT_TRUE(ReadFileToString(P("folder/inside/keep"), text));
    EXPECT_EQ(text, "kept");
    // The old files are unchanged and no temporary is left next to them.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"file", "folder"}));
}

TEST_F(AtomicWrite, ShortWriteFails) {
    // A file size limit makes the write stop short: the result is false and the old file stays.
    ASSERT_TRUE(WriteFileAtomic(P("f"), "old"));
    const std::string target = P("f");
    int result = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The child exits with 1 when the short write is reported as success and 0 when it is
        // reported as failure.
        return WriteFileAtomic(target, std::string(4096, 'n')) ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "a short write was reported as success";
    std::string text;
    ASSERT_TRUE(ReadFileToString(P("f"), text));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"f"}));
}

TEST_F(AtomicWrite, ReadFileToStringFailures) {
    std::string out = "untouched";
    EXPECT_FALSE(ReadFileToString(P("missing"), out));
    EXPECT_FALSE(ReadFileToString(dir_, out)) << "reading a folder fails";
    // A failed read leaves the output string unchanged.
    EXPECT_EQ(out, "untouched");
}

} // namespace
