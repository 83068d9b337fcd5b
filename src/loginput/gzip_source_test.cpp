#include "loginput/gzip_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "base/run_error.h"
#include "loginput/log_reader.h"
#include "loginput/zlib_gzip_source.h"

namespace talwik {
namespace {

// One gzip member holding `bytes`, as gzip(1) writes it.
std::string gzipMember(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Gives at most `chunk` bytes a read, as a pipe may.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// Everything the source gives, read `request` bytes at a time.
std::string readAll(const std::string& bytes, std::size_t chunk, std::size_t request = 65536) {
  std::unique_ptr<ByteSource> source =
      openPossiblyCompressed(std::make_unique<TrickleSource>(bytes, chunk));
  std::string out;
  std::string buffer(request, '\0');
  while (std::size_t got = source->read(buffer.data(), buffer.size())) out.append(buffer, 0, got);
  return out;
}

// A log of `size` bytes with lines of varying length, so that it
// compresses into several deflate blocks.
std::string sampleLog(std::size_t size) {
  std::mt19937 random(12);
  std::string log;
  while (log.size() < size) {
    log += "CALLER #" + std::to_string(random() % 100000) + "\r\nUSER " + std::to_string(random()) +
           " logged off at 08:31\r\n";
  }
  log.resize(size);
  return log;
}

TEST(GzipSourceTest, PlainLogsPassUnchanged) {
  const std::string cases[] = {"",         "\x1f",          "\x1f\x8a rest",
                               "\x8b\x1f", "CALLER #1\r\n", sampleLog(200000)};
  for (const std::string& log : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
      EXPECT_EQ(readAll(log, chunk), log) << log.size() << " bytes, chunk " << chunk;
    }
  }
}

TEST(GzipSourceTest, CompressedLogsAreDecompressedMemberAfterMember) {
  const std::string log = sampleLog(300000);
  const struct {
    const char* what;
    std::string compressed;
    std::string plain;
  } cases[] = {
      {"one member", gzipMember(log), log},
      {"an empty member", gzipMember(""), ""},
      {"three members",
       gzipMember(log.substr(0, 1000)) + gzipMember("") + gzipMember(log.substr(1000)), log},
      {"the same log twice", gzipMember(log) + gzipMember(log), log + log},
  };
  for (const auto& c : cases) {
    // Whole blocks, a byte at a time (a member's end and the next header
    // cut anywhere), and small requests (output that stops mid-block).
    EXPECT_TRUE(readAll(c.compressed, 65536) == c.plain) << c.what;
    EXPECT_TRUE(readAll(c.compressed, 1) == c.plain) << c.what;
    EXPECT_TRUE(readAll(c.compressed, 4096, 7) == c.plain) << c.what;
  }
}

// The offset in the compressed bytes where the damage was found, from a
// detail that ends "(at compressed byte offset N)"; -1 without one.
long long damageOffset(const std::string& detail) {
  const std::string words = "(at compressed byte offset ";
  const std::size_t at = detail.rfind(words);
  if (at == std::string::npos || detail.back() != ')') return -1;
  return std::stoll(detail.substr(at + words.size()));
}

TEST(GzipSourceTest, DamagedCompressedLogsAreReadErrorsWithZlibsWordsAndWhere) {
  const std::string log = sampleLog(50000);
  const std::string member = gzipMember(log);
  const std::size_t middle = member.size() / 2;
  std::string flipped = member;
  flipped[middle] = static_cast<char>(flipped[middle] ^ 0x55);
  std::string badCheck = member;
  badCheck[member.size() - 6] = static_cast<char>(badCheck[member.size() - 6] ^ 1);  // CRC-32
  const struct {
    const char* what;
    std::string compressed;
    const char* words;     // in the detail
    std::size_t damageAt;  // the first damaged byte: the offset said is at or after it
    bool exact;            // and is that byte
  } cases[] = {
      {"cut short", member.substr(0, middle), "unexpected end", middle, true},
      {"cut in the trailer", member.substr(0, member.size() - 3), "unexpected end",
       member.size() - 3, true},
      {"a header alone", member.substr(0, 10), "unexpected end", 10, true},
      {"a bad check sum", badCheck, "incorrect data check", member.size() - 6, false},
      {"bytes after the member", member + "trailing text\r\n", "begin no further gzip member",
       member.size(), true},
      {"a bad second member", member + "\x1f\x8b\x09 junk", "compressed log: ", member.size(),
       false},
      {"a bad method", std::string("\x1f\x8b\x07\x00", 4) + std::string(20, '\0'),
       "compressed log: ", 2, false},
      {"damaged data", flipped, "compressed log: ", middle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
      try {
        readAll(c.compressed, chunk);
        ADD_FAILURE() << "no error";
      } catch (const RunError& error) {
        EXPECT_EQ(error.number(), kPathFileAccessError);
        EXPECT_NE(error.detail().find(c.words), std::string::npos) << error.detail();
        const long long offset = damageOffset(error.detail());
        EXPECT_GE(offset, static_cast<long long>(c.damageAt)) << error.detail();
        EXPECT_LE(offset, static_cast<long long>(c.compressed.size())) << error.detail();
        if (c.exact) {
          EXPECT_EQ(offset, static_cast<long long>(c.damageAt)) << error.detail();
        }
      }
    }
  }
}

// A log that ends at a Ctrl-Z is read to it without a word about damage
// after it: the bytes before the damage are given out first, and the
// reader asks for nothing after the Ctrl-Z.
TEST(GzipSourceTest, DamageAfterTheCtrlZIsNeverMet) {
  const std::string log = sampleLog(30000);
  const std::string ended = log + "\r\n\x1a" + sampleLog(20000);
  const std::string member = gzipMember(ended);
  std::string badCheck = member;
  badCheck[member.size() - 6] = static_cast<char>(badCheck[member.size() - 6] ^ 1);
  std::string damagedSecond = gzipMember(sampleLog(20000));
  damagedSecond[damagedSecond.size() / 2] ^= 0x55;
  const struct {
    const char* what;
    std::string compressed;
  } cases[] = {
      {"a bad check sum", badCheck},
      {"bytes after the member", member + "trailing text\r\n"},
      {"a damaged second member", member + damagedSecond},
      {"a second member cut short", member + gzipMember(log).substr(0, 100)},
      {"a cut in the trailer", member.substr(0, member.size() - 3)},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      std::unique_ptr<ByteSource> source =
          openPossiblyCompressed(std::make_unique<TrickleSource>(c.compressed, chunk));
      LogReader reader(*source);
      std::string records;
      std::string record;
      try {
        while (reader.readRecord(record)) records += record + "|";
        const LogReader::Statistics statistics = reader.finish();
        EXPECT_EQ(statistics.bytesRead, static_cast<std::int64_t>(log.size() + 2));
        EXPECT_TRUE(statistics.decompressed);
        EXPECT_FALSE(statistics.restCounted);
      } catch (const RunError& error) {
        ADD_FAILURE() << error.detail();
      }
      EXPECT_FALSE(reader.lineOfFailedRead());
    }
  }
}

}  // namespace
}  // namespace talwik

namespace talwik {
namespace {

// What a source gives, read `request` bytes at a time, and the detail of
// the run error that ended it ("" when it ended without one).
struct Reading {
  std::string bytes;
  std::string failure;
  bool operator==(const Reading&) const = default;
};

Reading readThrough(std::unique_ptr<ByteSource> source, std::size_t request) {
  Reading reading;
  std::string buffer(request, '\0');
  try {
    while (std::size_t got = source->read(buffer.data(), buffer.size()))
      reading.bytes.append(buffer, 0, got);
  } catch (const RunError& error) {
    reading.failure = std::to_string(error.number()) + " " + error.detail();
  }
  return reading;
}

// The igzip reader and zlib's alone, on the same bytes.
void expectSameAsZlib(const std::string& compressed, const std::string& what,
                      std::initializer_list<std::size_t> chunks = {1, 4096, 1 << 20}) {
  for (std::size_t chunk : chunks) {
    const Reading zlib = readThrough(
        openPossiblyCompressedWithZlib(std::make_unique<TrickleSource>(compressed, chunk)), 65536);
    const Reading igzip = readThrough(
        openPossiblyCompressed(std::make_unique<TrickleSource>(compressed, chunk)), 65536);
    EXPECT_TRUE(igzip.bytes == zlib.bytes)
        << what << ", chunk " << chunk << ": " << igzip.bytes.size() << " bytes against zlib's "
        << zlib.bytes.size();
    EXPECT_EQ(igzip.failure, zlib.failure) << what << ", chunk " << chunk;
  }
}

TEST(GzipSourceTest, DamageAnywhereInAMemberReadsAsZlibReadsIt) {
  const std::string log = sampleLog(6000);
  const std::string member = gzipMember(log);
  const std::string two = gzipMember(log.substr(0, 2000)) + gzipMember(log.substr(2000));
  // Every byte flipped in turn, in three ways, and the log cut after every
  // byte: damage in the header, the deflate blocks' headers and data, the
  // trailer, and the second member's header.
  for (const std::string* bytes : {&member, &two}) {
    for (std::size_t at = 0; at < bytes->size(); ++at) {
      for (unsigned char mask : {0x01, 0x10, 0xff}) {
        std::string damaged = *bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        if (at < 2) continue;  // no longer a gzip stream
        expectSameAsZlib(damaged, "byte " + std::to_string(at) + " ^ " + std::to_string(mask),
                         {4096});
      }
      expectSameAsZlib(bytes->substr(0, at), "cut after " + std::to_string(at) + " bytes",
                       {at % 7 == 0 ? std::size_t{1} : std::size_t{4096}});
    }
  }
}

TEST(GzipSourceTest, BytesAfterAMemberReadAsZlibReadsThem) {
  const std::string member = gzipMember(sampleLog(3000));
  const std::string after[] = {
      "",
      "\x1f",
      "\x1f\x8b",
      std::string("\x1f\x8b\x08\x00", 4),
      "\x1f\x8b\x09 junk",
      "\x1f\x00",
      "trailing text\r\n",
      std::string(5, '\0'),
      gzipMember(""),
      gzipMember("") + "x",
  };
  for (const std::string& bytes : after) expectSameAsZlib(member + bytes, "after: " + bytes);
  expectSameAsZlib(gzipMember(""), "an empty member");
  expectSameAsZlib(std::string("\x1f\x8b", 2), "a gzip magic alone");
}

// Incompressible bytes: a member longer than what is kept of it for zlib.
std::string randomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(27 + random() % 229);  // no Ctrl-Z
  return bytes;
}

TEST(GzipSourceTest, ALongMembersTrailerAndEndReadAsZlibReadsThem) {
  const std::string member = gzipMember(randomBytes(3 * 1024 * 1024));
  ASSERT_GT(member.size(), 2u * 1024 * 1024);
  std::string badCheck = member;
  badCheck[member.size() - 7] ^= 0x20;
  std::string badLength = member;
  badLength[member.size() - 2] ^= 0x01;
  const std::pair<const char*, std::string> cases[] = {
      {"a bad check sum", badCheck},
      {"a bad length", badLength},
      {"cut in the data", member.substr(0, member.size() - 100)},
      {"cut in the trailer", member.substr(0, member.size() - 5)},
      {"bytes after it", member + "tail"},
      {"two of them", member + member},
  };
  for (const auto& [what, bytes] : cases) expectSameAsZlib(bytes, what, {65536});
}

// Counts the compressed bytes read.
class CountingSource final : public ByteSource {
 public:
  CountingSource(const std::string& bytes, std::size_t& read) : bytes_(bytes), read_(read) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, std::size_t{4096}, bytes_.size() - read_});
    std::memcpy(buffer, bytes_.data() + read_, count);
    read_ += count;
    return count;
  }

 private:
  const std::string& bytes_;
  std::size_t& read_;
};

TEST(GzipSourceTest, TheThreadStopsAfterTheCtrlZAndWhenTheSourceGoes) {
  const std::string log = sampleLog(4000000);
  const std::string compressed = gzipMember(log.substr(0, 100000) + "\x1a" + log);
  std::size_t read = 0;
  {
    std::unique_ptr<ByteSource> source =
        openPossiblyCompressed(std::make_unique<CountingSource>(compressed, read));
    LogReader reader(*source);
    LogRecord record;
    while (reader.readRecord(record)) {
    }
    // What the thread inflates after the Ctrl-Z is at most a block or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(read, compressed.size() / 4);
  }
  // Dropped after one read, in the middle of the log: the thread ends.
  for (int i = 0; i < 20; ++i) {
    read = 0;
    std::unique_ptr<ByteSource> source =
        openPossiblyCompressed(std::make_unique<CountingSource>(compressed, read));
    char buffer[100];
    EXPECT_EQ(source->read(buffer, sizeof buffer), sizeof buffer);
  }
}

// Gives `bytes`, then notes any further read, as a pipe whose writer stays
// open would keep it waiting.
class HeldOpenSource final : public ByteSource {
 public:
  HeldOpenSource(std::string bytes, bool& waited) : bytes_(std::move(bytes)), waited_(waited) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ == bytes_.size()) {
      waited_ = true;
      return 0;
    }
    const std::size_t count = std::min({size, std::size_t{1000}, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  bool& waited_;
};

TEST(GzipSourceTest, APipeHeldOpenAfterTheCtrlZIsNotWaitedOn) {
  for (std::size_t size : {std::size_t{3000}, std::size_t{2000000}}) {
    const std::string log = sampleLog(size);
    // The member cut short after the Ctrl-Z: more is still to come.
    const std::string member = gzipMember(log + "\r\n\x1a" + sampleLog(50000));
    for (std::size_t cut : {std::size_t{8}, std::size_t{2000}}) {
      bool waited = false;
      std::unique_ptr<ByteSource> source = openPossiblyCompressed(
          std::make_unique<HeldOpenSource>(member.substr(0, member.size() - cut), waited));
      LogReader reader(*source);
      LogRecord record;
      std::int64_t records = 0;
      try {
        while (reader.readRecord(record)) ++records;
      } catch (const RunError& error) {
        ADD_FAILURE() << error.detail();
      }
      EXPECT_FALSE(waited) << size << " bytes, cut " << cut;
      EXPECT_EQ(reader.finish().bytesRead, static_cast<std::int64_t>(log.size() + 2));
    }
  }
}

// Fails its read once `good` bytes have been read.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ == good_) throw RunError(kPathFileAccessError, "the disk");
    const std::size_t count = std::min(size, good_ - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t good_;
  std::size_t at_ = 0;
};

TEST(GzipSourceTest, AFailedReadOfTheCompressedLogReachesTheReader) {
  const std::string compressed = gzipMember(sampleLog(3000000));
  const Reading reading = readThrough(
      openPossiblyCompressed(std::make_unique<FailingSource>(compressed, compressed.size() / 2)),
      65536);
  EXPECT_EQ(reading.failure, "75 the disk");
  EXPECT_GT(reading.bytes.size(), 0u);
}

// A file in memory: reads in order of at most `chunk` bytes, and at
// offsets; the first read fails where `failFirst` says.
class FileLikeSource final : public ByteSource {
 public:
  FileLikeSource(std::string bytes, std::size_t chunk, bool failFirst = false)
      : bytes_(std::move(bytes)), chunk_(chunk), failFirst_(failFirst) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (std::exchange(failFirst_, false)) throw RunError(kPathFileAccessError, "the disk");
    const std::size_t count = std::min({size, chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    return static_cast<std::int64_t>(bytes_.size() - at_);
  }
  bool readsAtOffsets() override { return true; }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = at_ + static_cast<std::size_t>(offset);
    if (at >= bytes_.size()) return 0;
    const std::size_t count = std::min(size, bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, count);
    return count;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  bool failFirst_;
  std::size_t at_ = 0;
};

// A plain log reads at offsets through either reader of compressed logs,
// the bytes read first to tell its kind included; a compressed one does
// not; a first read that fails fails the first read that follows.
TEST(GzipSourceTest, PlainLogsReadAtOffsets) {
  const std::string log = sampleLog(200000);
  using Open = std::unique_ptr<ByteSource> (*)(std::unique_ptr<ByteSource>);
  const Open opens[] = {
      [](std::unique_ptr<ByteSource> raw) { return openPossiblyCompressed(std::move(raw)); },
      [](std::unique_ptr<ByteSource> raw) {
        return openPossiblyCompressedWithZlib(std::move(raw));
      }};
  for (const Open open : opens) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk));
      std::unique_ptr<ByteSource> source = open(std::make_unique<FileLikeSource>(log, chunk));
      ASSERT_TRUE(source->readsAtOffsets());
      for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{999},
                                 std::size_t{65535}, std::size_t{65536}, log.size() - 1}) {
        std::string bytes(70000, '\0');
        std::size_t have = 0;
        while (std::size_t got = source->readAt(static_cast<std::int64_t>(offset + have),
                                                bytes.data() + have, bytes.size() - have))
          have += got;
        EXPECT_EQ(bytes.substr(0, have), log.substr(offset, bytes.size())) << "at " << offset;
      }
      EXPECT_EQ(source->bytesLeft(), static_cast<std::int64_t>(log.size()));
      std::string first(10, '\0');
      const std::size_t got = source->read(first.data(), first.size());
      ASSERT_GT(got, 0u);
      EXPECT_EQ(first.substr(0, got), log.substr(0, got));
    }
    EXPECT_FALSE(open(std::make_unique<FileLikeSource>(gzipMember(log), 65536))->readsAtOffsets());
    std::unique_ptr<ByteSource> failing = open(std::make_unique<FileLikeSource>(log, 65536, true));
    EXPECT_FALSE(failing->readsAtOffsets());
    char byte;
    EXPECT_THROW(failing->read(&byte, 1), RunError);
  }
}

}  // namespace
}  // namespace talwik
