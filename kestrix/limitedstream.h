#pragma once
#include "kestrix/stream.h"

#include <cstdint>

namespace Kestrix {

// A read-only window [from, to) of another stream; offsets are relative to from. A window that
// reaches past the end of the underlying stream ends where that stream ends.
class LimitedStream : public RandomStream {
public:
    LimitedStream(RandomStream& base, std::uint64_t from, std::uint64_t to);

    std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) override;
    std::size_t DirectWrite(std::uint64_t, const void*, std::size_t) override { return 0; }
    bool SetFileLength(std::uint64_t length) override { return length == length_; }
    std::uint64_t GetFileLength() override { return length_; }

private:
    RandomStream& base_;
    std::uint64_t from_;
    std::uint64_t length_;
};

} // namespace Kestrix
