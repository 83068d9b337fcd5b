// Callers logs kept compressed: a log whose first two bytes are those of a
// gzip stream (1F 8B) is read decompressed, on the fly, by ISA-L's igzip on
// a thread of its own, a few blocks ahead of the reader.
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
// The thread is started by the first read of a compressed log and ended
// (and joined) by the source's destruction, at any point; it stops on its
// own after the block that holds the decompressed log's first Ctrl-Z, and
// reads nothing of the compressed log after that block's bytes. A read
// gives as many bytes as asked for unless the log ends or fails first.
//
// A damaged compressed log (a bad header, bad data, a wrong check sum or
// length, bytes after a member that do not begin another, or an end in
// the middle of a member) throws RunError(75) with zlib's words for it and
// the offset in the compressed bytes where it was found as the detail, as
// zlib alone reads it (zlib_gzip_source.h): zlib reads each member's gzip
// header, and a member that igzip finds damaged is read again by zlib from
// its start, for which its first compressed bytes are kept (2 MiB); a
// member whose decompressed bytes fit in one block (256 KiB) is given out
// only once it is whole and right. Two departures remain: in a member of
// more compressed bytes than are kept, damage in the deflate data is said
// in igzip's words, at the offset igzip had come to; and where damage makes
// a Huffman code that zlib refuses and igzip takes (an incomplete one),
// what igzip made of it may have been given before the error, once the
// member's bytes passed a block. The bytes before the damage are all given
// out first: a read that meets it after decompressing some gives those, and
// the next read throws, so a reader that stops before the damage (at a
// Ctrl-Z) never meets it.
//
// With kOnTheReadersThread, zlib alone inflates the log on the reader's
// thread, as zlib_gzip_source.h reads it: where memory is short, as under a
// limit of the address space, it needs the least (and so it does when no
// thread can be started).
enum class Inflating { kOnItsOwnThread, kOnTheReadersThread };
std::unique_ptr<ByteSource> openPossiblyCompressed(
    std::unique_ptr<ByteSource> raw, Inflating inflating = Inflating::kOnItsOwnThread);

}  // namespace talwik

#endif  // TALWIK_LOGINPUT_GZIP_SOURCE_H_
