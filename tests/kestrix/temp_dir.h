#pragma once
#include "kestrix/path.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A fresh folder under base, removed with the object; path is empty when it could not be made.
struct TempDirIn {
    explicit TempDirIn(const std::string& base) {
        std::string tmpl = base + "/kestrix-test-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            path = buf.data();
    }
    ~TempDirIn() {
        if (!path.empty())
            Kestrix::RemoveDirRecursive(path);
    }
    TempDirIn(const TempDirIn&) = delete;
    TempDirIn& operator=(const TempDirIn&) = delete;
    std::string P(const std::string& name) const { return Kestrix::MergePath(path, name); }

    std::string path;
};

// A fresh folder per test, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = "/tmp/kestrix-test-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override { Kestrix::RemoveDirRecursive(dir_); }
    std::string P(const std::string& name) const { return Kestrix::MergePath(dir_, name); }

    std::string dir_;
};
