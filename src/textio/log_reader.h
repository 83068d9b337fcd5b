// Cuts the callers log into records: a record ends at a comma or at a
// carriage return (which takes a line feed after it along); blanks before a
// record are skipped; a record that begins with a double quote runs to the
// next double quote, across line ends; NUL bytes are dropped; the log ends
// at its physical end or at its first Ctrl-Z. There is no length limit.
#ifndef TALWIK_TEXTIO_LOG_READER_H_
#define TALWIK_TEXTIO_LOG_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"
#include "textio/log_record.h"

namespace talwik {

class LogReader {
 public:
  // `source` must outlive the reader.
  explicit LogReader(ByteSource& source);
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Reads the next record and returns true; returns false when only blanks
  // are left before the end of the log. `record` views the record where the
  // reader holds it, with its slack, until the reader's next readRecord or
  // atEnd; its record number counts the records read so far.
  bool readRecord(LogRecord& record);
  // The same into a string of its own (replacing what it held), left empty
  // when no record is left. `record` keeps its capacity, so a caller that
  // reuses one string does not allocate per record.
  bool readRecord(std::string& record);

  // Looks one character ahead: true when nothing is left or the next
  // character is Ctrl-Z. The character stays for the next read.
  bool atEnd() { return begin_ >= end_ && !fill(); }

  // The 1-based line (lines end at a line feed) on which the record last
  // read begins, at its first byte that is not a blank. REQUIRES: a
  // record was read.
  std::int64_t lineOfRecord() const;

  // What the reader saw of the log, for the warnings after the run.
  struct Statistics {
    // Line feeds that no carriage return ended a record before: the line
    // ends of a log whose lines end in a line feed alone.
    std::int64_t bareLineFeeds = 0;
    // Whether the log ended at a Ctrl-Z with bytes after it, the byte
    // offset of that Ctrl-Z (from 0) and how many bytes followed it.
    bool bytesAfterCtrlZ = false;
    std::int64_t ctrlZOffset = 0;
    std::int64_t bytesNotRead = 0;
    // Bytes of the log up to its end (a Ctrl-Z or the physical end).
    std::int64_t bytesRead = 0;
  };
  // Once the log is at its end: reads what is left of the source after a
  // Ctrl-Z, to count it, and gives the statistics.
  Statistics finish();

 private:
  // Tests run the reader with each byte scan the processor has.
  friend struct LogReaderTestPeer;
  enum class ByteScan { kWide, kSse2 };
  LogReader(ByteSource& source, ByteScan scan);
  static bool wideScanAvailable();

  // Any record, as readRecord: the path for what is not an ordinary line,
  // into `record` or into assembled_, which the view then shows.
  bool readAny(std::string& record);
  bool readAssembled(LogRecord& record);
  // Makes at least one unread byte available; false at the end of the log.
  bool fill();
  // Skips blanks; false when the log ends first.
  bool skipBlanks();
  // Consumes a line feed when it is the next byte.
  void consumeLineFeed();
  // The rest of a record after its opening double quote.
  void readQuoted(std::string& record);
  // A record that does not begin with a double quote.
  void readUnquoted(std::string& record);

  ByteSource& source_;
  // PaddedRecordView::kSlack bytes longer than the most it holds.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // next unread byte
  std::size_t end_ = 0;    // one past the last byte read from the source
  bool ended_ = false;     // the source is exhausted or a Ctrl-Z was met
  ByteScan scan_;
  // A record that is not in the buffer as it is, followed by
  // PaddedRecordView::kSlack zeros.
  std::string assembled_;

  // For the statistics and the line numbers. Every line feed before a
  // record has been consumed when the record begins, so counting them as
  // they are consumed gives its line without looking at a byte again.
  std::int64_t bytesBefore_ = 0;            // of the source, before the buffer
  std::int64_t lineFeeds_ = 0;              // consumed so far
  std::int64_t bareLineFeeds_ = 0;          // of those, not after a carriage return
  std::int64_t lineFeedsBeforeRecord_ = 0;  // of the record last read
  std::int64_t recordsRead_ = 0;
  std::int64_t ctrlZOffset_ = -1;
  std::int64_t bytesAfterCtrlZ_ = 0;  // in the buffer that held the Ctrl-Z
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_LOG_READER_H_
