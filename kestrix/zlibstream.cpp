/*
 * Wraps zlib so gzip data can be written through one Stream into another and read back out of one.
 * ZlibCompressStream passes the caller's bytes through deflate in Pump and writes each batch of
 * output to the target. Close, which the destructor calls if it has not run, drives deflate to the
 * end so the gzip trailer is written, then frees the zlib state. ZlibDecompressStream is made only
 * through OpenGzip, which checks the two magic bytes and sets up inflate. Its Read refills a 64
 * KiB input buffer from the source on demand and inflates straight into the caller's buffer,
 * carrying on across concatenated gzip members.
 */
#include "kestrix/zlibstream.h"

#include "kestrix/errstream.h"

#include <cstring>
#include <zlib.h>

namespace Kestrix {

namespace {
constexpr std::size_t BufferSize = 65536;
// 15 is the largest deflate window; deflateInit2 and inflateInit2 both use this value, so writer
// and reader agree on the wrapper.
constexpr int GzipWindowBits = 15 + 16; // zlib's way of asking for the gzip wrapper
} // namespace

ZlibCompressStream::ZlibCompressStream(Stream& target, int level)
    : target_(target), z_(std::make_unique<z_stream_s>()), out_(BufferSize) {
    // Zeroing leaves zalloc, zfree and opaque null, which tells zlib to use its default allocator.
    std::memset(z_.get(), 0, sizeof(z_stream_s));
    // An out-of-range level, such as -3 or 12, falls back to zlib's default level instead of
    // making init fail.
    if (level < 0 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    if (deflateInit2(z_.get(), level, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ErrStream() << "deflateInit2 failed";
        failed_ = true;
        // Marking the stream closed as well as failed makes Write return 0, and lets Close skip
        // deflateEnd on a stream zlib never set up.
        closed_ = true;
    }
}

ZlibCompressStream::~ZlibCompressStream() {
    Close();
}

// Runs deflate over the pending input and hands each batch of output to the target. It returns
// false, with failed_ set, after a zlib stream error or a short write to the target.
bool ZlibCompressStream::Pump(int flush) {
    for (;;) {
        z_->next_out = out_.data();
        z_->avail_out = static_cast<uInt>(out_.size());
        int rc = deflate(z_.get(), flush);
        if (rc == Z_STREAM_ERROR) {
            failed_ = true;
            return false;
        }
        std::size_t have = out_.size() - z_->avail_out;
        if (have > 0 && target_.Write(out_.data(), have) != have) {
            failed_ = true;
            return false;
        }
        // A full output buffer means deflate may still hold output. So with Z_NO_FLUSH the loop
        // stops only once the input is used up and some output space was left over; with Z_FINISH
        // it goes on until deflate reports the stream end.
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END)
                return true;
        } else if (z_->avail_in == 0 && z_->avail_out != 0) {
            return true;
        }
    }
}

std::size_t ZlibCompressStream::Write(const void* buffer, std::size_t count) {
    if (closed_ || failed_)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        // zlib counts in uInt, so larger writes are fed in 1 GiB slices: 3 GiB takes three passes.
        // On failure, only the slices fully pumped count as written.
        uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        z_->next_in = const_cast<unsigned char*>(p);
        z_->avail_in = chunk;
        if (!Pump(Z_NO_FLUSH))
            return count - left;
        p += chunk;
        left -= chunk;
    }
    return count;
}

bool ZlibCompressStream::Close() {
    if (closed_)
        return !failed_;
    closed_ = true;
    // Z_FINISH with no input only drains what deflate still holds and appends the trailer.
    z_->next_in = nullptr;
    z_->avail_in = 0;
    if (!failed_)
        Pump(Z_FINISH);
    deflateEnd(z_.get());
    return !failed_;
}

ZlibDecompressStream::ZlibDecompressStream(Stream& source)
    : source_(source), z_(std::make_unique<z_stream_s>()), in_(BufferSize) {
    std::memset(z_.get(), 0, sizeof(z_stream_s));
}

ZlibDecompressStream::~ZlibDecompressStream() {
    inflateEnd(z_.get());
}

std::unique_ptr<ZlibDecompressStream> ZlibDecompressStream::OpenGzip(Stream& source) {
    std::unique_ptr<ZlibDecompressStream> stream(new ZlibDecompressStream(source));
    // The magic is read into the input buffer, so nothing is lost for the inflater.
    std::size_t have = 0;
    // Short reads are repeated until both magic bytes are in; a source that ends first yields
    // null.
    while (have < 2) {
        std::size_t n = source.Read(stream->in_.data() + have, 2 - have);
        if (n == 0)
            return nullptr;
        have += n;
    }
    if (stream->in_[0] != 0x1f || stream->in_[1] != 0x8b)
        return nullptr;
    // The two bytes already read stay in in_ and are handed to inflate, which must see the whole
    // gzip header.
    stream->z_->next_in = stream->in_.data();
    stream->z_->avail_in = 2;
    if (inflateInit2(stream->z_.get(), GzipWindowBits) != Z_OK)
        return nullptr;
    return stream;
}

bool ZlibDecompressStream::Fill() {
    if (sourceDone_)
        return false;
    // Fill is only called once inflate has used all its input, so overwriting in_ from the start
    // loses nothing.
    std::size_t n = source_.Read(in_.data(), in_.size());
    if (n == 0) {
        sourceDone_ = true;
        return false;
    }
    z_->next_in = in_.data();
    z_->avail_in = static_cast<uInt>(n);
    return true;
}

std::size_t ZlibDecompressStream::Read(void* buffer, std::size_t count) {
    if (ended_ || failed_ || count == 0)
        return 0;
    // Capped to 1 GiB for zlib's uInt counters; a caller gets at most that much per call.
    if (count > (1u << 30))
        count = 1u << 30;
    z_->next_out = static_cast<unsigned char*>(buffer);
    z_->avail_out = static_cast<uInt>(count);
    while (z_->avail_out > 0) {
        // Only a call that produced nothing reports the cut. When some bytes came out, they are
        // returned now, and the next Read, having nothing left to inflate, sets failed_.
        if (z_->avail_in == 0 && !Fill()) {
            // The data stops before the gzip trailer.
            if (z_->avail_out == count) {
                ErrStream() << "gzip data cut off";
                failed_ = true;
            }
            break;
        }
        int rc = inflate(z_.get(), Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // Further members may follow (concatenated gzip files form one stream).
            if (z_->avail_in == 0 && !Fill()) {
                ended_ = true;
                break;
            }
            // inflateReset keeps the gzip setting from inflateInit2 and starts on the next member
            // with the input already buffered.
            if (inflateReset(z_.get()) != Z_OK) {
                failed_ = true;
                break;
            }
            continue;
        }
        // Z_BUF_ERROR only means no progress was possible in this pass; the loop then refills
        // input or stops because the output is full.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ErrStream() << "gzip data damaged: " << (z_->msg ? z_->msg : "");
            failed_ = true;
            break;
        }
    }
    return count - z_->avail_out;
}

} // namespace Kestrix
