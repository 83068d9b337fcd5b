// Callers logs kept compressed: a log whose first two bytes are those of a
// gzip stream (1F 8B) is read decompressed, on the fly, through zlib.
#ifndef TALWIK_LOGINPUT_GZIP_SOURCE_H_
#define TALWIK_LOGINPUT_GZIP_SOURCE_H_

#include <memory>

#include "base/byte_stream.h"

namespace talwik {

// Wraps the bytes of a callers log. The first read looks at the first two
// bytes: when they are 1F 8B, the log is one or more gzip members one after
// the other (as `cat a.gz b.gz` makes them), and reads give their
// decompressed bytes in sequence; otherwise reads give the bytes unchanged.
// Nothing is read before the first read, so a pipe is not waited on at
// open.
//
// A damaged compressed log (a bad header, bad data, a wrong check sum or
// length, bytes after a member that do not begin another, or an end in
// the middle of a member) throws RunError(75) with zlib's words for it and
// the offset in the compressed bytes where it was found as the detail. The
// bytes before the damage are all given out first: a read that meets it
// after decompressing some gives those, and the next read throws, so a
// reader that stops before the damage (at a Ctrl-Z) never meets it.
std::unique_ptr<ByteSource> openPossiblyCompressed(std::unique_ptr<ByteSource> raw);

}  // namespace talwik

#endif  // TALWIK_LOGINPUT_GZIP_SOURCE_H_
