/*
 * Presents a byte range of another stream as a stream of its own, moving offsets by from and
 * clipping reads to the range.
 */
#include "kestrix/limitedstream.h"

#include <algorithm>

namespace Kestrix {

LimitedStream::LimitedStream(RandomStream& base, std::uint64_t from, std::uint64_t to) : base_(base), from_(from) {
    // For example, with a base length of 100, from 40 and to 200, end is 100 and the length is 60.
    const std::uint64_t end = std::min(to, base.GetFileLength());
    length_ = end > from ? end - from : 0;
}

std::size_t LimitedStream::DirectRead(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset >= length_)
        return 0;
    const std::uint64_t room = length_ - offset;
    if (count > room)
        count = static_cast<std::size_t>(room);
    return base_.DirectRead(from_ + offset, buffer, count);
}

} // namespace Kestrix
