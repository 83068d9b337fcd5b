// Fuzzes the reading of possibly compressed callers logs: whatever the
// bytes, reads end, give the bytes unchanged when they are no gzip stream,
// and a damaged stream is run error 75 with words on what is wrong and the
// offset in the compressed bytes where it was found. The igzip reader is
// held to zlib's alone, byte for byte and word for word, up to the first
// Ctrl-Z, where the igzip reader may stop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/run_error.h"
#include "loginput/gzip_source.h"
#include "loginput/zlib_gzip_source.h"

namespace {

using namespace talwik;

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "gzip_source_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// What a source gave, and the detail of the run error that ended it.
struct Reading {
  std::string bytes;
  bool failed = false;
  std::string detail;
};

// Reads all of `source`, `request` bytes at a time, checking each error.
Reading readAll(ByteSource& source, std::size_t request, std::string_view bytes) {
  Reading reading;
  std::string& out = reading.bytes;
  char buffer[97];
  try {
    while (std::size_t got = source.read(buffer, request)) {
      if (got > request) finding("a read gave more than asked", std::to_string(got));
      out.append(buffer, got);
      // zlib's largest expansion is about 1032:1; more is a loop.
      if (out.size() > 1100 * bytes.size() + 1024) finding("output without end", "");
    }
  } catch (const RunError& error) {
    const std::string& detail = error.detail();
    if (error.number() != kPathFileAccessError || detail.empty())
      finding("a damaged stream without run error 75 and its words", detail);
    // Where the damage was found: an offset within the compressed bytes.
    const std::string_view where = " (at compressed byte offset ";
    const std::size_t at = detail.rfind(where);
    if (at == std::string::npos || detail.back() != ')')
      finding("damage without its offset in the compressed bytes", detail);
    const std::string digits = detail.substr(at + where.size(), detail.size() - 1 - at - where.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(digits) > bytes.size())
      finding("damage at an offset outside the compressed bytes", detail);
    reading.failed = true;
    reading.detail = detail;
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how much each read asks for, so that member ends
  // and headers fall at every place of a read.
  const std::size_t request = 1 + data[0] % 97;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<ByteSource> source =
      openPossiblyCompressed(std::make_unique<MemorySource>(bytes));
  const Reading igzip = readAll(*source, request, bytes);
  source.reset();
  std::unique_ptr<ByteSource> plain =
      openPossiblyCompressedWithZlib(std::make_unique<MemorySource>(bytes));
  const Reading zlib = readAll(*plain, request, bytes);

  const bool compressed = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                          static_cast<unsigned char>(bytes[1]) == 0x8b;
  if (!compressed && (zlib.failed || zlib.bytes != bytes)) finding("a plain log changed", "");
  // After its first Ctrl-Z the igzip reader may end early, without a word
  // about damage after it: the bytes up to it are zlib's.
  const std::size_t ctrlZ = zlib.bytes.find('\x1a');
  if (ctrlZ != std::string::npos && !igzip.failed) {
    if (igzip.bytes.size() <= ctrlZ || igzip.bytes.size() > zlib.bytes.size() ||
        zlib.bytes.compare(0, igzip.bytes.size(), igzip.bytes) != 0)
      finding("the igzip reader's bytes up to the first Ctrl-Z differ from zlib's",
              std::to_string(igzip.bytes.size()) + " against " + std::to_string(zlib.bytes.size()));
    return 0;
  }
  if (igzip.bytes != zlib.bytes)
    finding("the igzip reader's bytes differ from zlib's",
            std::to_string(igzip.bytes.size()) + " against " + std::to_string(zlib.bytes.size()));
  if (igzip.failed != zlib.failed || igzip.detail != zlib.detail)
    finding("the igzip reader's failure differs from zlib's", igzip.detail + "\n" + zlib.detail);
  return 0;
}
