#include "loginput/log_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"

namespace talwik {

namespace {

using namespace std::string_literals;

// Hands out the bytes at most `chunk` at a time, so that every record can
// be made to cross block boundaries; like a regular file, it tells how many
// bytes are left, or like a pipe it does not.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string bytes, std::size_t chunk, bool regular = true)
      : bytes_(std::move(bytes)), chunk_(chunk), regular_(regular) {}

  std::size_t read(char* buffer, std::size_t size) override {
    ++reads_;
    const std::size_t n = std::min({size, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    largestRequest_ = std::max(largestRequest_, size);
    return n;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    if (!regular_) return std::nullopt;
    return static_cast<std::int64_t>(bytes_.size() - offset_);
  }

  int reads() const { return reads_; }
  std::size_t offset() const { return offset_; }
  std::size_t largestRequest() const { return largestRequest_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  bool regular_;
  std::size_t offset_ = 0;
  int reads_ = 0;
  std::size_t largestRequest_ = 0;
};

constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
constexpr std::size_t kChunkSizes[] = {1, 2, 3, 7, kWhole};

std::string chunkName(std::size_t chunk) {
  return chunk == kWhole ? "chunk: all at once" : "chunk: " + std::to_string(chunk);
}

std::vector<std::string> readAll(const std::string& bytes, std::size_t chunk) {
  ChunkedSource source(bytes, chunk);
  LogReader reader(source);
  std::vector<std::string> records;
  std::string record;
  while (reader.readRecord(record)) records.push_back(record);
  EXPECT_TRUE(reader.atEnd());
  return records;
}

// The records as the in-buffer views give them, each checked for its
// number, its line and the slack after it.
std::vector<std::string> readAllViewed(const std::string& bytes, std::size_t chunk) {
  ChunkedSource source(bytes, chunk);
  auto reader = std::make_unique<LogReader>(source);
  std::vector<std::string> records;
  LogRecord record;
  while (reader->readRecord(record)) {
    records.emplace_back(record.text.text());
    EXPECT_EQ(record.recordNumber, static_cast<std::int64_t>(records.size()));
    EXPECT_EQ(record.lineNumber, reader->lineOfRecord());
    // The slack must be readable: the address sanitizer stops at a read
    // past the buffer.
    const volatile char* slack = record.text.data() + record.text.size();
    for (std::size_t i = 0; i < PaddedRecordView::kSlack; ++i) static_cast<void>(slack[i]);
  }
  EXPECT_TRUE(reader->atEnd());
  return records;
}

// The records as the reader gives them when it reads the log's bytes (up
// to its first Ctrl-Z) where they lie, in memory that ends with just the
// slack, so the address sanitizer stops a read past it; each checked for
// its number and line against the reader of a source.
std::vector<std::string> readAllInPlace(const std::string& log) {
  const std::size_t size = std::min(log.find('\x1a'), log.size());
  const auto memory = std::make_unique<char[]>(size + PaddedRecordView::kSlack);
  std::memcpy(memory.get(), log.data(), size);
  LogReader reader(LogReader::InPlace{}, std::string_view(memory.get(), size));
  ChunkedSource source(log.substr(0, size), kWhole);
  LogReader twin(source);
  std::vector<std::string> records;
  LogRecord record;
  LogRecord twinRecord;
  while (reader.readRecord(record)) {
    records.emplace_back(record.text.text());
    EXPECT_TRUE(twin.readRecord(twinRecord));
    EXPECT_EQ(record.recordNumber, twinRecord.recordNumber);
    EXPECT_EQ(record.lineNumber, twinRecord.lineNumber);
    const volatile char* slack = record.text.data() + record.text.size();
    for (std::size_t i = 0; i < PaddedRecordView::kSlack; ++i) static_cast<void>(slack[i]);
  }
  EXPECT_FALSE(twin.readRecord(twinRecord));
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.bytesConsumed(), static_cast<std::int64_t>(size));
  const LogReader::Statistics statistics = reader.finish();
  const LogReader::Statistics expected = twin.finish();
  EXPECT_EQ(statistics.bareLineFeeds, expected.bareLineFeeds);
  EXPECT_EQ(statistics.bytesRead, expected.bytesRead);
  EXPECT_EQ(statistics.spanningTotal.line, expected.spanningTotal.line);
  EXPECT_EQ(statistics.spanningTotal.lines, expected.spanningTotal.lines);
  EXPECT_EQ(statistics.spanningTotal.bytes, expected.spanningTotal.bytes);
  return records;
}

// Makes control characters visible in failure messages.
std::string show(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c < 32) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c / 16];
      shown += kHex[c % 16];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

struct RecordCase {
  std::string log;
  std::vector<std::string> records;
};

TEST(LogReaderTest, CutsRecords) {
  const RecordCase cases[] = {
      {"A, B\r\n", {"A", "B"}},
      {"   \r\n", {""}},
      {"A\r\n   ", {"A"}},
      {"A\r\nB", {"A", "B"}},
      {"", {}},
      {"\x1a"
       "A\r\n",
       {}},
      {"  \x1a", {}},
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"A\rB\x1a\r\n", {"A", "B"}},
      {"X\r\n\r\n", {"X", ""}},
      {"\n", {""}},
      {"A,,B\r\n", {"A", "", "B"}},
      {"A,\r\n", {"A", ""}},
      {"  lead  and trail  \r\n", {"lead  and trail"}},
      {"A\t \r\n", {"A\t"}},
      // Quoted records run across commas and line ends to the next quote.
      {"\"a,b\r\nc\" ,next\r\n", {"a,b\r\nc", "next"}},
      {"\"ab\"  \r\nX\r\n", {"ab", "X"}},
      {"\"ab\"\rX", {"ab", "X"}},
      {"\"ab\"cd\r\n", {"ab", "cd"}},
      {"\"ab\"\n\rX\r\n", {"ab", "X"}},
      {"\"open to the end\r\n", {"open to the end\r\n"}},
      {"\"\"\r\n", {""}},
      // A quote after leading tabs in an unquoted record.
      {"\t \"ab\"cd\r\n", {"ab"}},
      {"\t\"ab\r\n", {"ab"}},
      // NULs are dropped everywhere.
      {"A\0B\r\n\"C\0D\"\r\n"s, {"AB", "CD"}},
      {"\0\r\n"s, {""}},
      // Blanks behind a dropped line feed or NUL still count as leading.
      {"\n  X\r\n", {"X"}},
      {"\0 \t\"q\"r\r\n"s, {"q"}},
      // Lone carriage returns end records; lone line feeds do not.
      {"A\rB\r", {"A", "B"}},
      {"A\nB\nC,D\n", {"ABC", "D"}},
      // A carriage return right after a line feed is dropped.
      {"A\n\rB\r\n", {"AB"}},
      {"A\n\r\rB\r\n", {"A", "B"}},
      {"A\n \rB", {"A", "B"}},
      {"A\n\0\rB"s, {"A", "B"}},
      {"A\n\n\rB\r\n", {"AB"}},
      {"A\r\r\nB\r\n", {"A", "", "B"}},
  };
  for (const RecordCase& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE("log \"" + show(c.log) + "\", " + chunkName(chunk));
      EXPECT_EQ(readAll(c.log, chunk), c.records);
    }
  }
}

TEST(LogReaderTest, AtEndLooksOneCharacterAhead) {
  for (std::size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunkName(chunk));
    std::string record;
    {
      ChunkedSource source("AB\r\n\x1a", chunk);
      LogReader reader(source);
      EXPECT_FALSE(reader.atEnd());
      EXPECT_FALSE(reader.atEnd());
      ASSERT_TRUE(reader.readRecord(record));
      EXPECT_EQ(record, "AB");
      EXPECT_TRUE(reader.atEnd());
    }
    {
      ChunkedSource source("X\r\n\r\n", chunk);
      LogReader reader(source);
      ASSERT_TRUE(reader.readRecord(record));
      EXPECT_EQ(record, "X");
      EXPECT_FALSE(reader.atEnd());
      ASSERT_TRUE(reader.readRecord(record));
      EXPECT_EQ(record, "");
      EXPECT_TRUE(reader.atEnd());
    }
    {
      // Trailing blanks: not at the end, yet no record follows.
      ChunkedSource source("A\r\n  ", chunk);
      LogReader reader(source);
      ASSERT_TRUE(reader.readRecord(record));
      EXPECT_FALSE(reader.atEnd());
      EXPECT_FALSE(reader.readRecord(record));
      EXPECT_TRUE(reader.atEnd());
    }
    {
      ChunkedSource source("", chunk);
      LogReader reader(source);
      EXPECT_TRUE(reader.atEnd());
    }
  }
}

TEST(LogReaderTest, FailedReadLeavesRecordEmptyAndStaysAtEnd) {
  ChunkedSource source("A\r\n", kWhole);
  LogReader reader(source);
  std::string record = "left over";
  ASSERT_TRUE(reader.readRecord(record));
  record = "left over";
  EXPECT_FALSE(reader.readRecord(record));
  EXPECT_EQ(record, "");
  EXPECT_FALSE(reader.readRecord(record));
  EXPECT_TRUE(reader.atEnd());
}

TEST(LogReaderTest, NothingAfterCtrlZIsRead) {
  // The source would hand out more after the Ctrl-Z block; the reader must
  // not ask for it, not even to test for the end.
  ChunkedSource source(
      "A\r\n\x1a"
      "B\r\nC\r\n",
      4);
  LogReader reader(source);
  std::string record;
  ASSERT_TRUE(reader.readRecord(record));
  EXPECT_EQ(record, "A");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_FALSE(reader.readRecord(record));
  EXPECT_EQ(source.offset(), 4u);
  EXPECT_EQ(source.reads(), 1);
}

TEST(LogReaderTest, RecordsLongerThanTheBuffer) {
  // Several megabytes without a delimiter, in both kinds of record, with
  // NULs and line feeds to drop scattered through them.
  std::string unquoted;
  std::string quoted;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    unquoted += c;
    quoted += c;
    if (i % 100003 == 0) quoted += ",\r\n";
  }
  std::string log = unquoted;
  for (std::size_t i = 0; i < unquoted.size(); i += 99991)
    log.insert(i + 1, 1, i % 2 ? '\0' : '\n');
  log += ",\"" + quoted + "\"\r\nend";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{4093}, kWhole}) {
    SCOPED_TRACE(chunkName(chunk));
    ChunkedSource source(log, chunk);
    LogReader reader(source);
    std::string record;
    ASSERT_TRUE(reader.readRecord(record));
    EXPECT_TRUE(record == unquoted) << "unquoted record differs, size " << record.size();
    ASSERT_TRUE(reader.readRecord(record));
    EXPECT_TRUE(record == quoted) << "quoted record differs, size " << record.size();
    ASSERT_TRUE(reader.readRecord(record));
    EXPECT_EQ(record, "end");
    EXPECT_TRUE(reader.atEnd());
  }
}

TEST(LogReaderTest, ReadsTheSourceInLargeBlocks) {
  std::string log;
  while (log.size() < 4 * 1024 * 1024) log += "Fred Smith logged off at 12:34\r\n";
  ChunkedSource source(log, kWhole);
  LogReader reader(source);
  std::string record;
  int records = 0;
  while (reader.readRecord(record)) ++records;
  EXPECT_EQ(records, static_cast<int>(log.size() / 32));
  EXPECT_GE(source.largestRequest(), 64u * 1024);
  EXPECT_LE(source.reads(), static_cast<int>(log.size() / (64 * 1024)) + 2);
}

// The record rule read one byte at a time, to check the reader's fast
// paths against: blanks skipped; a quoted record to the next quote, NULs
// dropped, then blanks and one comma or CR (with its LF) consumed; else up
// to a comma or a CR that does not follow an LF, LFs, CRs after LFs and
// NULs dropped, then trimmed; the log ends at its end or a Ctrl-Z.
std::vector<std::string> referenceRecords(std::string log) {
  if (std::size_t ctrlZ = log.find('\x1a'); ctrlZ != std::string::npos) log.resize(ctrlZ);
  std::vector<std::string> records;
  std::size_t at = 0;
  for (;;) {
    while (at < log.size() && log[at] == ' ') ++at;
    if (at == log.size()) break;
    std::string record;
    if (log[at] == '"') {
      ++at;
      bool closed = false;
      for (; at < log.size(); ++at) {
        if (log[at] == '"') {
          closed = true;
          ++at;
          break;
        }
        if (log[at] != '\0') record += log[at];
      }
      if (closed) {
        while (at < log.size() && log[at] == ' ') ++at;
        if (at < log.size() && log[at] == ',') {
          ++at;
        } else if (at < log.size() && log[at] == '\r') {
          ++at;
          if (at < log.size() && log[at] == '\n') ++at;
        }
      }
    } else {
      bool afterLineFeed = false;
      for (; at < log.size(); ++at) {
        const char c = log[at];
        if (c == ',') {
          ++at;
          break;
        }
        if (c == '\r' && !afterLineFeed) {
          ++at;
          if (at < log.size() && log[at] == '\n') ++at;
          break;
        }
        afterLineFeed = c == '\n';
        if (c != '\n' && c != '\r' && c != '\0') record += c;
      }
      const std::size_t start = record.find_first_not_of(" \t");
      if (start == std::string::npos) {
        record.clear();
      } else if (record[start] == '"') {
        const std::size_t close = record.find('"', start + 1);
        record = record.substr(start + 1,
                               close == std::string::npos ? std::string::npos : close - start - 1);
      } else {
        record = record.substr(start, record.find_last_not_of(' ') + 1 - start);
      }
    }
    records.push_back(record);
  }
  return records;
}

// Logs of lines of every length made of ordinary bytes and every byte the
// rule treats apart, read in blocks of every size, so that records start
// and end at every place of the reader's 16- and 64-byte looks and of its
// buffer. Every other round the ordinary bytes are ones that share the low
// or high half of their value with a stop, or have the top bit set, which a
// scan by bytes' halves or signs could take for stops.
TEST(LogReaderTest, AgreesWithTheRecordRuleByteForByte) {
  const std::string special[] = {",", "\r", "\n", "\r\n", std::string(1, '\0'), " ", "\t", "\""};
  const std::string lookAlikes =
      "<L\\l|-=M]m}*:JZjz0@P`p2BRbr\x0c\x1c\x0d\x1d\x0a\x10\x02\x12\x2e\x2f\x80\x82\x8a"
      "\x8c\x8d\xa2\xac\xad\xaa\xc0\xdc\xfc\xff";
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string log;
    const int lines = static_cast<int>(random() % 40);
    for (int line = 0; line < lines; ++line) {
      const std::size_t length = random() % 140;
      for (std::size_t i = 0; i < length; ++i) {
        if (random() % 9 == 0 && round % 3 != 0) {
          log += special[random() % std::size(special)];
        } else if (round % 2 == 0) {
          log += lookAlikes[random() % lookAlikes.size()];
        } else {
          log += static_cast<char>('a' + random() % 26);
        }
      }
      log += round % 5 == 0 ? "\n" : "\r\n";
    }
    if (round % 7 == 0)
      log +=
          "\x1a"
          "after\r\n";
    const std::vector<std::string> expected = referenceRecords(log);
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{5}, std::size_t{31}, std::size_t{32}, std::size_t{63},
          std::size_t{64}, std::size_t{65}, std::size_t{1000}, kWhole}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + chunkName(chunk));
      ASSERT_EQ(readAllViewed(log, chunk), expected) << show(log);
    }
    ASSERT_EQ(readAll(log, kWhole), expected) << show(log);
    ASSERT_EQ(readAllInPlace(log), expected) << show(log);
  }
}

// Each record's line (where its first byte that is not a blank stands)
// and what the reader tells of the log, however the source hands out its
// bytes, so records begin and end at every edge of the buffer.
TEST(LogReaderTest, LinesOfRecordsAndStatisticsOfTheLog) {
  struct Case {
    std::string log;
    std::vector<std::int64_t> lines;  // of each record
    std::int64_t bareLineFeeds;
    std::int64_t ctrlZOffset;  // -1 for none with bytes after it
    std::int64_t bytesNotRead;
  };
  const Case cases[] = {
      {"A\r\nB, C\r\n\r\nD", {1, 2, 2, 3, 4}, 0, -1, 0},
      // Line feeds alone: one record, whose line is where it begins.
      {"A\nB\nC\n", {1}, 3, -1, 0},
      {"A\r\n  \n \nB\r\n", {1, 2}, 2, -1, 0},
      // A quoted record across lines; the next begins on its closing line.
      {"\"x\r\ny\"\r\nZ\r\n", {1, 3}, 0, -1, 0},
      // A carriage return after a line feed ends no record: its line feed
      // is not taken along by it.
      {"A\n\r\nB\r\n", {1}, 2, -1, 0},
      {"A\r\nB\r\n\x1a", {1, 2}, 0, -1, 0},
      {"A\r\nB\r\n\x1a"
       "rest\r\nmore",
       {1, 2},
       0,
       6,
       10},
      {"\x1a"
       "x",
       {},
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE(show(c.log) + ", " + chunkName(chunk));
      ChunkedSource source(c.log, chunk);
      LogReader reader(source);
      std::vector<std::int64_t> lines;
      LogRecord record;
      while (reader.readRecord(record)) lines.push_back(record.lineNumber);
      EXPECT_EQ(lines, c.lines);
      const LogReader::Statistics statistics = reader.finish();
      EXPECT_EQ(statistics.bareLineFeeds, c.bareLineFeeds);
      EXPECT_EQ(statistics.bytesAfterCtrlZ, c.ctrlZOffset >= 0);
      if (c.ctrlZOffset >= 0) {
        EXPECT_EQ(statistics.ctrlZOffset, c.ctrlZOffset);
        EXPECT_EQ(statistics.bytesNotRead, c.bytesNotRead);
      }
    }
  }
}

// Lines counted over many buffers, with records across their edges: line
// i holds records that begin on line i.
TEST(LogReaderTest, LinesOfRecordsOverManyBuffers) {
  std::string log;
  std::vector<std::int64_t> expected;
  for (int line = 1; line <= 9000; ++line) {
    const int records = 1 + line % 3;
    for (int r = 0; r < records; ++r) {
      log += std::string(static_cast<std::size_t>(line % 41), 'x') +
             (line % 400 == 0 ? std::string(70000, 'y') : "");
      log += r + 1 < records ? "," : "\r\n";
      expected.push_back(line);
    }
  }
  ASSERT_GT(log.size(), 4u * 64 * 1024);
  for (std::size_t chunk : {std::size_t{1000}, kWhole}) {
    ChunkedSource source(log, chunk);
    LogReader reader(source);
    LogRecord record;
    std::vector<std::int64_t> lines;
    while (reader.readRecord(record)) lines.push_back(record.lineNumber);
    ASSERT_EQ(lines, expected) << chunkName(chunk);
    EXPECT_EQ(reader.finish().bareLineFeeds, 0);
  }
}

// Gives `blocks` one read each, then what `after` says: the end, bytes
// without end (as /dev/urandom does), or a failure (as damage in a
// compressed log does). Counts the reads.
class ScriptedSource final : public ByteSource {
 public:
  enum class After { kEnd, kEndless, kFailure };
  ScriptedSource(std::vector<std::string> blocks, After after, bool regular)
      : blocks_(std::move(blocks)), after_(after), regular_(regular) {}

  std::size_t read(char* buffer, std::size_t size) override {
    ++reads_;
    if (next_ < blocks_.size()) {
      const std::string& block = blocks_[next_++];
      const std::size_t n = std::min(size, block.size());
      std::memcpy(buffer, block.data(), n);
      return n;
    }
    if (after_ == After::kFailure) throw RunError(kPathFileAccessError, "damaged");
    if (after_ == After::kEnd) return 0;
    std::memset(buffer, 'x', size);
    return size;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    if (!regular_) return std::nullopt;
    std::int64_t left = 0;
    for (std::size_t i = next_; i < blocks_.size(); ++i)
      left += static_cast<std::int64_t>(blocks_[i].size());
    return left;
  }
  int reads() const { return reads_; }

 private:
  std::vector<std::string> blocks_;
  After after_;
  bool regular_;
  std::size_t next_ = 0;
  int reads_ = 0;
};

// Once a block holds a Ctrl-Z the source is never asked again, whatever it
// would give; the bytes after the Ctrl-Z are counted where the source can
// tell how many are left without reading, and otherwise known to be there
// only when the block with the Ctrl-Z held some.
TEST(LogReaderTest, NothingAfterTheFirstCtrlZIsAskedFor) {
  using After = ScriptedSource::After;
  struct Case {
    const char* what;
    std::vector<std::string> blocks;  // the last is the one with the Ctrl-Z
    std::vector<std::string> more;    // blocks after it
    After after;
    bool regular;
    bool bytesAfter;  // what the statistics say
    bool counted;
    std::int64_t notRead;
  };
  const Case cases[] = {
      {"a regular file, bytes after the Ctrl-Z in its block and beyond",
       {"A\r\nB\r\n\x1a"
        "12"},
       {"345", "67"},
       After::kEnd,
       true,
       true,
       true,
       7},
      {"a regular file ending in its Ctrl-Z",
       {"A\r\n", "\x1a"},
       {},
       After::kEnd,
       true,
       false,
       true,
       0},
      {"a regular file, the Ctrl-Z last in its block",
       {"A\r\n\x1a"},
       {"tail"},
       After::kEnd,
       true,
       true,
       true,
       4},
      {"a pipe, bytes after the Ctrl-Z in its block",
       {"A\r\n\x1a"
        "rest"},
       {},
       After::kEndless,
       false,
       true,
       false,
       4},
      {"a pipe, the Ctrl-Z last in its block",
       {"A\r\n\x1a"},
       {},
       After::kEndless,
       false,
       false,
       false,
       0},
      {"an endless device",
       {"A\r\n\x1a"
        "xyz"},
       {},
       After::kEndless,
       false,
       true,
       false,
       3},
      {"a source that fails after the Ctrl-Z",
       {"A\r\n",
        "B\x1a"
        "z"},
       {},
       After::kFailure,
       false,
       true,
       false,
       1},
      {"a log that begins with a Ctrl-Z",
       {"\x1a"
        "A\r\n"},
       {},
       After::kFailure,
       true,
       true,
       true,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> blocks = c.blocks;
    blocks.insert(blocks.end(), c.more.begin(), c.more.end());
    ScriptedSource source(blocks, c.after, c.regular);
    LogReader reader(source);
    LogRecord record;
    while (reader.readRecord(record)) {
    }
    EXPECT_TRUE(reader.atEnd());
    const LogReader::Statistics statistics = reader.finish();
    EXPECT_EQ(source.reads(), static_cast<int>(c.blocks.size()));
    EXPECT_EQ(statistics.bytesAfterCtrlZ, c.bytesAfter);
    EXPECT_EQ(statistics.restCounted, c.counted);
    EXPECT_EQ(statistics.bytesNotRead, c.notRead);
    EXPECT_FALSE(statistics.decompressed);
    EXPECT_FALSE(reader.lineOfFailedRead());
  }
}

// A record that begins with a double quote and takes in line ends: where
// it begins, the lines and bytes it took in from its opening quote to its
// closing one, and how often the counted phrase stands in it.
TEST(LogReaderTest, RecordsThatAQuoteRunsOverSeveralLines) {
  using Spanning = LogReader::Statistics::SpanningRecord;
  struct Case {
    std::string log;
    std::vector<Spanning> listed;  // line, lines, bytes, phrases
    Spanning total;                // `line`: how many
  };
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "\"a\r\nb logged off at\"\r\n";
  const Case cases[] = {
      {"A\r\n\"B logged off at 1\r\nC logged off at 2\r\nD\"\r\nE\r\n",
       {{2, 3, 41, 2}},
       {1, 3, 41, 2}},
      {"\"on one line, a comma\"\r\nB\r\n", {}, {0, 0, 0, 0}},
      {"  \"x\ry\", z\r\n", {{1, 2, 5, 0}}, {1, 2, 5, 0}},
      {"A\r\n\"open to the end\r\nlogged off at", {{2, 2, 31, 1}}, {1, 2, 31, 1}},
      {"\"\r\n\"", {{1, 2, 4, 0}}, {1, 2, 4, 0}},
      {seven,
       {{1, 2, 20, 1}, {3, 2, 20, 1}, {5, 2, 20, 1}, {7, 2, 20, 1}, {9, 2, 20, 1}},
       {7, 14, 140, 7}},
  };
  const auto same = [](const Spanning& a, const Spanning& b) {
    return a.line == b.line && a.lines == b.lines && a.bytes == b.bytes && a.phrases == b.phrases;
  };
  const auto shown = [](const Spanning& a) {
    return "{" + std::to_string(a.line) + ", " + std::to_string(a.lines) + ", " +
           std::to_string(a.bytes) + ", " + std::to_string(a.phrases) + "}";
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE(show(c.log) + ", " + chunkName(chunk));
      ChunkedSource source(c.log, chunk);
      LogReader reader(source, "logged off at");
      LogRecord record;
      while (reader.readRecord(record)) {
      }
      const LogReader::Statistics statistics = reader.finish();
      ASSERT_EQ(statistics.spanningRecords.size(), c.listed.size());
      for (std::size_t i = 0; i < c.listed.size(); ++i)
        EXPECT_TRUE(same(statistics.spanningRecords[i], c.listed[i]))
            << shown(statistics.spanningRecords[i]) << " for " << shown(c.listed[i]);
      EXPECT_TRUE(same(statistics.spanningTotal, c.total))
          << shown(statistics.spanningTotal) << " for " << shown(c.total);
    }
  }
}

// A failed read of the source names the line of the read it interrupted,
// within a record or between two.
TEST(LogReaderTest, FailedReadOfTheSourceTellsItsLine) {
  struct Case {
    std::vector<std::string> blocks;
    std::int64_t line;
  };
  const Case cases[] = {
      {{"A\r\nB\r\nC, D"}, 3},      // within the record that begins "D"
      {{"A\r\nB\r\n\"C\r\nD"}, 3},  // within a quoted record
      {{"A\r\nB\r\nC\r\n"}, 4},     // looking for the next record
      {{}, 1},
  };
  for (const Case& c : cases) {
    ScriptedSource source(c.blocks, ScriptedSource::After::kFailure, false);
    LogReader reader(source);
    LogRecord record;
    EXPECT_FALSE(reader.lineOfFailedRead());
    try {
      while (!reader.atEnd()) reader.readRecord(record);
      ADD_FAILURE() << "no failure";
    } catch (const RunError& error) {
      EXPECT_EQ(error.detail(), "damaged");
    }
    EXPECT_EQ(reader.lineOfFailedRead(), c.line) << (c.blocks.empty() ? "" : show(c.blocks[0]));
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Bytes without end after `prefix`: `pattern` over and over.
class EndlessSource final : public ByteSource {
 public:
  EndlessSource(std::string prefix, std::string pattern)
      : prefix_(std::move(prefix)), pattern_(std::move(pattern)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i, ++at_)
      buffer[i] =
          at_ < prefix_.size() ? prefix_[at_] : pattern_[(at_ - prefix_.size()) % pattern_.size()];
    return size;
  }

 private:
  std::string prefix_;
  std::string pattern_;
  std::size_t at_ = 0;
};

// The process's address space now, in bytes.
long long addressSpace() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// A record that grows until the memory runs out is run error 7, which says
// how large it grew, over how many lines, and why nothing ended it; the
// read names its line. Each case runs in a child process under a limit of
// its address space (which the sanitizer build cannot run under).
TEST(LogReaderTest, RecordThatOutgrowsTheMemoryIsRunError7SayingWhy) {
  struct Case {
    const char* what;
    std::string prefix;
    std::string pattern;
    bool copied;        // read by the copying readRecord
    std::string lines;  // in the message, for the lines of the pattern
    std::string words;  // in the message
  };
  const Case cases[] = {
      {"line feeds alone", "A\r\n", "JOHN DOE logged off at 08:31\n", false, " lines when",
       "its lines end in a line feed without a carriage return"},
      {"line feeds alone, copied", "A\r\n", "JOHN DOE logged off at 08:31\n", true, " lines when",
       "its lines end in a line feed without a carriage return"},
      {"an open quote", "A\r\n\"", "JOHN DOE logged off at 08:31\r\n", false, " lines when",
       "it begins with a double quote"},
      {"no line end at all", "A\r\n", "x", false, " over 1 line when",
       "no comma and no carriage return ended it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      std::string said = "no error";
      {
        EndlessSource source(c.prefix, c.pattern);
        LogReader reader(source);
        const rlim_t limit = static_cast<rlim_t>(addressSpace() + (160LL << 20));
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        try {
          std::string copy;
          LogRecord view;
          for (int i = 0; i < 2; ++i) {
            if (c.copied) {
              reader.readRecord(copy);
            } else {
              reader.readRecord(view);
            }
          }
        } catch (const RunError& error) {
          said = std::to_string(error.number()) + " " +
                 std::to_string(reader.lineOfFailedRead().value_or(0)) + " " + error.detail();
        } catch (const std::exception& error) {
          said = std::string("other: ") + error.what();
        }
      }
      (void)!write(channel[1], said.data(), said.size());
      _exit(0);
    }
    close(channel[1]);
    std::string said;
    char chunk[512];
    for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;)
      said.append(chunk, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said.rfind("7 2 the record had grown to ", 0), 0u) << said;
    EXPECT_NE(said.find(c.lines), std::string::npos) << said;
    EXPECT_NE(said.find("bytes over "), std::string::npos) << said;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
  }
}
#endif

}  // namespace
}  // namespace talwik
