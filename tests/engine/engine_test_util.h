#pragma once
// Helpers of the engine tests: a private install root running the fake engine and counts of what the
// test process holds.
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/site_fixture/site_fixture.h"
#include "tests/common/testing/engine_names.h"
#include "tests/common/testing/pump.h"

namespace Corvane::Testing {

// An install root of its own whose "corvane-engine" is the fake engine, with the reply rules of
// the test and the log of every line the engines received.
class FakeEngineRoot {
public:
    explicit FakeEngineRoot(const std::string& rules = std::string()) {
        ::symlink(CORVANE_FAKE_ENGINE, (dir_ / "corvane-engine").c_str());
        SetRules(rules);
    }
    const std::string& Path() const { return dir_.Path(); }
    std::string operator/(const std::string& relative) const { return dir_ / relative; }

    void SetRules(const std::string& rules) { WriteWholeFile(dir_ / "fake-rules.txt", rules); }

    // Every logged line as (pid, line).
    std::vector<std::pair<long, std::string>> Log() const {
        std::vector<std::pair<long, std::string>> out;
        std::ifstream in(dir_ / "fake-log.txt");
        for (std::string line; std::getline(in, line);) {
            const auto blank = line.find(' ');
            out.emplace_back(std::stol(line.substr(0, blank)), line.substr(blank + 1));
        }
        return out;
    }
    // The logged lines that begin with the prefix, without the pids.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& entry : Log())
            if (entry.second.rfind(prefix, 0) == 0)
                out.push_back(entry.second);
        return out;
    }

private:
    TempDir dir_;
};

// A FIFO that holds a fake engine at a "gate" rule until Open() is called.
class Gate {
public:
    Gate(const FakeEngineRoot& root, const std::string& name) : path_(root / name) { ::mkfifo(path_.c_str(), 0600); }
    ~Gate() {
        Open();
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Open() {
        if (fd_ >= 0)
            return;
        // Read and write: never blocks, and the byte waits in the FIFO for a late reader.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0)
            (void)!::write(fd_, "x", 1);
    }

private:
    std::string path_;
    int fd_ = -1;
};

inline int CountEntries(const std::string& folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

inline int CountOpenDescriptors() {
    return CountEntries("/proc/self/fd") - 1;
} // minus the listing's own
inline int CountThreads() {
    return CountEntries("/proc/self/task");
}

// Children of this process, zombies included.
inline int CountChildren() {
    int n = 0;
    const std::string self = std::to_string(::getpid());
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            // Any process may end between the listing and the read; it then reads as nothing.
            const int fd = ::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[1024];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            if (got <= 0)
                continue;
            const std::string content(buffer, static_cast<std::size_t>(got));
            // pid (comm) state ppid ...; comm may hold blanks, so parse after the last ")".
            const auto close = content.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(content.substr(close + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            if (ppid == self)
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

} // namespace Corvane::Testing
