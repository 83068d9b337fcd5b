/*
 * Drives a ReportSink over an in-memory or failing ByteSink and compares the column it reports and
 * the bytes that arrive. Text stays in the sink's buffer, so tests flush before they compare the
 * complete output. The ByteSink is declared ahead of the ReportSink, because the latter's
 * destructor may still write to it. Two tests at the end cover the in-memory source and sink on
 * their own.
 */
#include "format/text_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"

namespace talwik {
namespace {

// A ByteSink whose writes fail the way a full disk does.
class FailingSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    // Both counters move before the throw, so a test can tell how many writes were tried and how
    // many bytes they carried.
    ++writes;
    attempted += bytes.size();
    throw RunError(kDiskFull);
  }
  void close() override {}
  void abandon() override {}

  int writes = 0;
  std::size_t attempted = 0;
};

// `n` must not be negative: it would turn into a huge unsigned length and the string constructor
// would throw.
std::string blanks(int n) { return std::string(n, ' '); }

// The bytes a fresh report sink writes for `prefix` followed by `action`.
template <typename Action>
std::string reportBytes(std::string_view prefix, Action action) {
  MemorySink out;
  {
    ReportSink sink(out);
    sink.text(prefix);
    action(sink);
    // Flushing here lets a failed write reach the test; the destructor would swallow it.
    sink.flush();
  }
  return out.bytes();
}

TEST(ReportSinkTest, TextGoesOutUnchangedAndMovesTheColumn) {
  struct Case {
    std::string text;
    int column;
  };
  // The last case passes its length, since a bare literal would end at the zero byte.
  const Case cases[] = {
      {"", 1},
      {"abc", 4},
      {"ab\rc", 2},  // a carriage return restarts the count
      {"ab\r\n", 1},
      {"a\tb\n\x07", 3},    // other control bytes do not count
      {"\x80\xC9\xFF", 4},  // bytes above 127 count like letters
      {std::string("a\0b", 3), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    MemorySink out;
    ReportSink sink(out);
    sink.text(c.text);
    EXPECT_EQ(sink.column(), c.column);
    sink.flush();
    EXPECT_EQ(out.bytes(), c.text);
  }
}

TEST(ReportSinkTest, ColumnCounterWrapsAfter255) {
  MemorySink out;
  ReportSink sink(out);
  sink.text(std::string(255, 'x'));
  EXPECT_EQ(sink.column(), 256);
  // The count goes from 255 to 0 in its 8 bits, so the column falls from 256 to 1 with no line end
  // written.
  sink.text("y");
  EXPECT_EQ(sink.column(), 1);
  sink.text(std::string(300, 'z'));
  EXPECT_EQ(sink.column(), 45);  // 44 bytes past the wrap
  // The wrapped counter is what a tab measures from: column 45 -> 60.
  sink.tab(60);
  EXPECT_EQ(sink.column(), 60);
  sink.flush();
  EXPECT_EQ(out.bytes(), std::string(255, 'x') + "y" + std::string(300, 'z') + blanks(15));
}

TEST(ReportSinkTest, LongTextStaysOnItsLine) {
  // A 20-character item at column 70 is not moved to a new line.
  const std::string item(20, 'w');
  EXPECT_EQ(reportBytes(blanks(69), [&](TextSink& s) { s.text(item); }), blanks(69) + item);
}

TEST(ReportSinkTest, Tab) {
  struct Case {
    int fromColumn;
    double to;
    std::string written;
  };
  // The target is (n - 1) % 255 blanks from the left edge. For 300 that is 299 % 255 = 44; for 256
  // it is 0, which from column 10 lies to the left and so costs a line end.
  const Case cases[] = {
      {35, 20, "\r\n" + blanks(19)},  // left of the column: new line first
      {20, 20, ""},                   // already there
      {1, 20, blanks(19)},
      {1, 0, ""},
      {1, 1, ""},
      {1, -7, ""},
      {5, 0, "\r\n"},
      {5, 1, "\r\n"},
      {1, 14.5, blanks(13)},  // halves go to the even neighbour: column 14
      {1, 15.5, blanks(15)},  // column 16
      {1, 255, blanks(254)},
      {1, 256, ""},  // the width is 255: column 256 is column 1
      {1, 300, blanks(44)},
      {10, 256, "\r\n"},
      {256, 255, "\r\n" + blanks(254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.fromColumn << " to " << c.to);
    const std::string prefix = blanks(c.fromColumn - 1);
    MemorySink out;
    ReportSink sink(out);
    sink.text(prefix);
    ASSERT_EQ(sink.column(), c.fromColumn);
    sink.tab(c.to);
    sink.flush();
    EXPECT_EQ(out.bytes(), prefix + c.written);
  }
}

TEST(ReportSinkTest, TabBeyondTheWholeNumberRangeIsOverflow) {
  MemorySink out;
  ReportSink sink(out);
  try {
    // tab() converts the column before it appends anything, so the error leaves no blanks or line
    // end behind.
    sink.tab(40000);
    FAIL() << "no run error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kOverflow);
  }
  sink.flush();
  EXPECT_EQ(out.bytes(), "");
}

TEST(ReportSinkTest, ZoneStep) {
  struct Case {
    int fromColumn;
    int toColumn;
  };
  // The step is 14 - (column - 1) % 14. From 35 that is 14 - 6 = 8, giving 43; at a zone's first
  // column, such as 15, it is a full 14, never 0.
  const Case cases[] = {{1, 15}, {14, 15}, {15, 29}, {35, 43}, {5, 15}, {71, 85}, {100, 113}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromColumn);
    MemorySink out;
    ReportSink sink(out);
    sink.text(blanks(c.fromColumn - 1));
    sink.zone();
    EXPECT_EQ(sink.column(), c.toColumn);
    sink.flush();
    EXPECT_EQ(out.bytes(), blanks(c.toColumn - 1));
  }
}

TEST(ReportSinkTest, LineEndIsCarriageReturnLineFeed) {
  MemorySink out;
  ReportSink sink(out);
  sink.text("ab").lineEnd();
  EXPECT_EQ(sink.column(), 1);
  sink.lineEnd().text(" ").lineEnd();
  sink.flush();
  EXPECT_EQ(out.bytes(), "ab\r\n\r\n \r\n");
}

TEST(ReportSinkTest, NumbersPlainAndThroughAPicture) {
  MemorySink out;
  ReportSink sink(out);
  sink.text("n=").number(5.0f).text("|").number(7.0f, PIC_3).text("|");
  sink.number(1000.0f, PIC_3).text("|").number(-0.25f, PIC_HOURS);
  // The items take 2 + 3 + 1 + 3 + 1 + 5 + 1 + 6 = 22 bytes, so the next column is 23. The value
  // 1000 outgrows its picture and is written whole after a percent sign.
  EXPECT_EQ(sink.column(), 23);
  sink.flush();
  EXPECT_EQ(out.bytes(), "n= 5 |  7|%1000| -0.25");
}

TEST(ReportSinkTest, BuffersUntilFlushedOrFull) {
  MemorySink out;
  ReportSink sink(out);
  sink.text("hello").lineEnd();
  EXPECT_EQ(out.bytes(), "");
  sink.flush();
  EXPECT_EQ(out.bytes(), "hello\r\n");
  sink.flush();  // nothing new: nothing written twice
  EXPECT_EQ(out.bytes(), "hello\r\n");

  // A long report reaches the file while it is written, in order.
  std::string expected = "hello\r\n";
  // These lines come to about 229,000 bytes, enough to fill the 64 KiB buffer three times before
  // the explicit flush.
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i);
    sink.text(line).lineEnd();
    expected += line + "\r\n";
  }
  EXPECT_GT(out.bytes().size(), 0u);
  // Only a prefix is compared, so the test does not depend on where the buffer happened to be
  // written out.
  EXPECT_EQ(out.bytes(), expected.substr(0, out.bytes().size()));
  sink.flush();
  EXPECT_EQ(out.bytes(), expected);
}

TEST(ReportSinkTest, DestructorWritesWhatIsLeft) {
  MemorySink out;
  {
    ReportSink sink(out);
    sink.text("tail");
  }
  EXPECT_EQ(out.bytes(), "tail");
}

TEST(ReportSinkTest, FailedWriteIsARunErrorAndIsNotRetried) {
  FailingSink out;
  {
    ReportSink sink(out);
    sink.text("abc");
    try {
      sink.flush();
      FAIL() << "no run error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kDiskFull);
    }
    EXPECT_EQ(out.writes, 1);
    // The failed flush emptied the buffer before passing the error on, so this one returns without
    // a write.
    sink.flush();
    EXPECT_EQ(out.writes, 1);
    sink.text("more");
  }  // the destructor's last flush fails too, silently
  EXPECT_EQ(out.writes, 2);
  // 3 bytes of "abc" plus 4 of "more"; had "abc" been kept for another try, the sum would be 10.
  EXPECT_EQ(out.attempted, 7u);
}

TEST(MemoryStreamTest, SourceReadsInPiecesThenZero) {
  const std::string bytes = "abcdefg";
  MemorySource source(bytes);
  char buffer[4];
  EXPECT_EQ(source.read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // A short read is not yet the end: 7 bytes come as 4, then 3, and only the following 0 marks it.
  EXPECT_EQ(source.read(buffer, 4), 3u);
  EXPECT_EQ(std::string(buffer, 3), "efg");
  EXPECT_EQ(source.read(buffer, 4), 0u);
}

TEST(MemoryStreamTest, SinkIgnoresWritesAfterClose) {
  MemorySink sink;
  sink.write("ab");
  sink.close();
  sink.write("cd");
  // Closing a second time is allowed and changes nothing.
  sink.close();
  EXPECT_TRUE(sink.closed());
  EXPECT_EQ(sink.bytes(), "ab");
}

}  // namespace
}  // namespace talwik
