#pragma once
// gzip (RFC 1952) over zlib, as a stream that compresses into another stream and one that
// decompresses from another stream.
#include "kestrix/stream.h"

#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;

namespace Kestrix {

class ZlibCompressStream : public Stream {
public:
    // level 0 (store) to 9 (smallest).
    ZlibCompressStream(Stream& target, int level);
    // Closes when not yet closed.
    ~ZlibCompressStream() override;
    ZlibCompressStream(const ZlibCompressStream&) = delete;
    ZlibCompressStream& operator=(const ZlibCompressStream&) = delete;

    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override;
    using Stream::Write;
    bool EndOfStream() override { return true; }

    // Writes out everything held and the gzip trailer; false when anything could not be written.
    bool Close();
    bool Failed() const { return failed_; }

private:
    bool Pump(int flush);

    Stream& target_;
    std::unique_ptr<z_stream_s> z_;
    std::vector<unsigned char> out_;
    bool closed_ = false;
    bool failed_ = false;
};

class ZlibDecompressStream : public Stream {
public:
    // Null when the source does not start with the gzip magic bytes.
    static std::unique_ptr<ZlibDecompressStream> OpenGzip(Stream& source);
    ~ZlibDecompressStream() override;
    ZlibDecompressStream(const ZlibDecompressStream&) = delete;
    ZlibDecompressStream& operator=(const ZlibDecompressStream&) = delete;

    // 0 at the end of the data and on damaged or cut-off data; Failed tells them apart.
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void*, std::size_t) override { return 0; }
    bool EndOfStream() override { return ended_ || failed_; }
    bool Failed() const { return failed_; }

private:
    explicit ZlibDecompressStream(Stream& source);
    bool Fill();

    Stream& source_;
    std::unique_ptr<z_stream_s> z_;
    std::vector<unsigned char> in_;
    bool sourceDone_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace Kestrix
