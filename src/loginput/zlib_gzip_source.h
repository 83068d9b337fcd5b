// Compressed callers logs inflated through zlib alone, on the caller's
// thread: the plain way of reading them, which the tests and the fuzzer
// hold the igzip reader (gzip_source.h) to, and the reader that takes over
// a damaged member there, since only zlib can say in its own words what is
// wrong and where.
#ifndef TALWIK_LOGINPUT_ZLIB_GZIP_SOURCE_H_
#define TALWIK_LOGINPUT_ZLIB_GZIP_SOURCE_H_

#include <cstdint>
#include <memory>

#include "base/byte_stream.h"

namespace talwik {

// As openPossiblyCompressed (gzip_source.h) promises, through zlib.
std::unique_ptr<ByteSource> openPossiblyCompressedWithZlib(std::unique_ptr<ByteSource> raw);

// Reads `compressed` as gzip members from its first byte on, whatever that
// byte is, as openPossiblyCompressedWithZlib reads a log that began with
// 1F 8B. The offsets in its run errors are counted from `offsetBase`: the
// offset in the whole log of `compressed`'s first byte.
std::unique_ptr<ByteSource> inflateWithZlib(std::unique_ptr<ByteSource> compressed,
                                            std::int64_t offsetBase);

}  // namespace talwik

#endif  // TALWIK_LOGINPUT_ZLIB_GZIP_SOURCE_H_
