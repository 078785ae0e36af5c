#pragma once
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <sys/inotify.h>
#include <unistd.h>

// Counts the times a file in a folder gets new contents: the settings store writes a new file and links or
// renames it into place (a write in place would count nothing and fail the tests that expect one).
class FileWrites {
public:
    FileWrites(const QString& folder, const QString& name) : name_(name.toStdString()) {
        QDir().mkpath(folder);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(fd_, folder.toUtf8().constData(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~FileWrites() { ::close(fd_); }
    // The writes since the last call; the kernel queues the events before the writing calls return.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && name_ == e->name)
                    ++count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return count;
    }

private:
    std::string name_;
    int fd_ = -1;
};
