#pragma once
// A test fixture with a fresh temporary folder of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/testing/files.h"

namespace Corvane::Testing {

class FolderTest : public ::testing::Test {
protected:
    // A path inside the folder.
    std::string P(const std::string& name) const { return temp_ / name; }

    TempDir temp_;
    const std::string dir_ = temp_.Path();
};

} // namespace Corvane::Testing
