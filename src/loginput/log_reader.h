// Cuts the callers log into records: a record ends at a comma or at a
// carriage return (which takes a line feed after it along); blanks before a
// record are skipped; a record that begins with a double quote runs to the
// next double quote, across line ends; NUL bytes are dropped; the log ends
// at its physical end or at its first Ctrl-Z, after which the source is
// never asked again. There is no length limit: a record that outgrows the
// memory is a run error that says why it grew.
#ifndef TALWIK_LOGINPUT_LOG_READER_H_
#define TALWIK_LOGINPUT_LOG_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/run_error.h"
#include "loginput/log_byte_scan.h"
#include "loginput/log_record.h"

namespace talwik {

class LogReader {
 public:
  // `source` must outlive the reader. `countedPhrase`, when not empty, is
  // counted in every record that begins with a double quote and runs over
  // more than one line, for the statistics.
  explicit LogReader(ByteSource& source, std::string_view countedPhrase = {});
  // Reads `bytes` where they lie, as a source holding just them would give
  // them, without copying them into a buffer of its own. `bytes` must hold
  // no Ctrl-Z (the log ends where they end) and be followed by at least
  // PaddedRecordView::kSlack readable bytes, and they and the slack must
  // outlive the reader.
  struct InPlace {};
  LogReader(InPlace, std::string_view bytes, std::string_view countedPhrase = {});
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Reads the next record and returns true; returns false when only blanks
  // are left before the end of the log. `record` views the record where the
  // reader holds it, with its slack, until the reader's next readRecord or
  // atEnd; its record number counts the records read so far. Always inline,
  // in the chunks' workers too (docs/fast-paths.md).
  [[gnu::always_inline]] bool readRecord(LogRecord& record) {
    using namespace log_byte_scan;
    // Nearly every record of a callers log is an ordinary line: it starts
    // with neither a blank, a tab nor a quote, ends in a comma or in a
    // carriage return with its line feed, has no blank before that end and
    // lies whole in the buffer. Such a record is one scan, and is left where
    // it is. Inline, as the scan reads one of these for nearly every record.
    if (begin_ < end_) {
      const char* base = base_;
      const char* run = base + begin_;
      const char* end = base + end_;
      const char first = *run;
      if (first != kBlank && first != kTab && first != kQuote) {
        const char* stop = findUnquotedStop(run, end);
        // A carriage return at the very end of the buffer may still have its
        // line feed to come: that is left to the general path.
        if (stop < end && (*stop == kComma || (*stop == kCarriageReturn && stop + 1 < end)) &&
            (stop == run || stop[-1] != kBlank)) {
          // The slack lies after the last byte the buffer can hold, so the
          // record is followed by at least that much.
          const char* readableEnd = base + readable_;
          record.text = PaddedRecordView::of(
              std::string_view(run, static_cast<std::size_t>(readableEnd - run)),
              static_cast<std::size_t>(stop - run));
          lineFeedsBeforeRecord_ = lineFeeds_;
          record.recordNumber = ++recordsRead_;
          record.lineNumber = lineOfRecord();
          const bool paired = *stop == kCarriageReturn && stop[1] == kLineFeed;
          begin_ = static_cast<std::size_t>(stop - base) + 1 + paired;
          lineFeeds_ += paired;
          return true;
        }
      }
    }
    return readAssembled(record);
  }
  // The same into a string of its own (replacing what it held), left empty
  // when no record is left. `record` keeps its capacity, so a caller that
  // reuses one string does not allocate per record.
  bool readRecord(std::string& record);

  // Looks one character ahead: true when nothing is left or the next
  // character is Ctrl-Z. The character stays for the next read.
  bool atEnd() { return begin_ >= end_ && !fillBetweenRecords(); }

  // A read of the source that fails throws what the source throws. A
  // record that outgrows the memory throws RunError(7) saying how large it
  // had grown, over how many lines, and why nothing ended it (lines that
  // end in a line feed alone, or a double quote that takes in the lines
  // after it). After either, the 1-based line on which the failed read
  // began; none while no read has failed.
  std::optional<std::int64_t> lineOfFailedRead() const {
    if (!readFailed_) return std::nullopt;
    return 1 + lineFeedsAtRead_;
  }

  // How many bytes of the log the reader has consumed: where the next
  // record's read begins.
  std::int64_t bytesConsumed() const { return bytesBefore_ + static_cast<std::int64_t>(begin_); }
  // The line feeds among those bytes.
  std::int64_t lineFeedsConsumed() const { return lineFeeds_; }

  // Whether the record last read began with a double quote that the end of
  // the log left without its closing one.
  bool lastRecordUnclosed() const { return quoteUnclosed_; }

  // The reader asks its source for at most this many bytes at a time.
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // The 1-based line (lines end at a line feed) on which the record last
  // read begins, at its first byte that is not a blank. REQUIRES: a
  // record was read.
  std::int64_t lineOfRecord() const { return 1 + lineFeedsBeforeRecord_; }

  // What the reader saw of the log, for the warnings after the run.
  struct Statistics {
    // Line feeds that no carriage return ended a record before: the line
    // ends of a log whose lines end in a line feed alone.
    std::int64_t bareLineFeeds = 0;
    // Whether the log ended at a Ctrl-Z with bytes after it, and the byte
    // offset of that Ctrl-Z (from 0; in the decompressed bytes when
    // `decompressed`). Nothing after the Ctrl-Z is read: the bytes after it
    // are counted (`restCounted`, `bytesNotRead`) where the source knows
    // how many are left, a regular file; otherwise they are known to be
    // there only when the block read with the Ctrl-Z held some.
    bool bytesAfterCtrlZ = false;
    std::int64_t ctrlZOffset = 0;
    bool restCounted = false;
    std::int64_t bytesNotRead = 0;
    bool decompressed = false;
    // Bytes of the log up to its end (a Ctrl-Z or the physical end).
    std::int64_t bytesRead = 0;
    // Records that begin with a double quote and run over more than one
    // line (a line end is a line feed, or a carriage return without one):
    // the line each begins on, the lines and bytes it took in from its
    // opening quote to its closing one (or the end of the log), and how
    // often the counted phrase stands in it. The first kSpanningListed
    // are listed; the totals are of all.
    struct SpanningRecord {
      std::int64_t line = 0;
      std::int64_t lines = 0;
      std::int64_t bytes = 0;
      std::int64_t phrases = 0;
    };
    static constexpr std::size_t kSpanningListed = 5;
    std::vector<SpanningRecord> spanningRecords;
    SpanningRecord spanningTotal;  // `line` holds how many there were
  };
  // Once the log is at its end, the statistics. Reads nothing more.
  Statistics finish();

 private:
  // Large enough that the source is asked rarely, small enough that the
  // kernel's copy and the scan that follows it stay in the processor's cache
  // (measured: a 64 KiB block reads a large log faster than 256 KiB).
  static constexpr std::size_t kBufferSize = kBlockSize;

  // Any record, as readRecord: the path for what is not an ordinary line,
  // into `record` or into assembled_, which the view then shows.
  bool readAny(std::string& record);
  [[gnu::noinline]] bool readAssembled(LogRecord& record);
  // Makes at least one unread byte available; false at the end of the log.
  bool fill();
  // fill() where no record is being read, for atEnd().
  bool fillBetweenRecords();
  // The run error for a record that outgrew the memory, after freeing it.
  RunError recordOutgrewMemory(std::string& record);
  // Notes a record that began with a double quote and took in line ends.
  void noteSpanningRecord(const std::string& record, std::int64_t bytes);
  // Skips blanks; false when the log ends first.
  bool skipBlanks();
  // Consumes a line feed when it is the next byte.
  void consumeLineFeed();
  // The rest of a record after its opening double quote.
  void readQuoted(std::string& record);
  // A record that does not begin with a double quote.
  void readUnquoted(std::string& record);

  ByteSource* source_;  // none when reading in place
  // PaddedRecordView::kSlack bytes longer than the most it holds; none
  // when reading in place.
  std::unique_ptr<char[]> buffer_;
  // The bytes read: buffer_, or those read in place.
  const char* base_;
  // How many bytes from base_ may be read: the most the buffer holds, or
  // the bytes read in place, and the slack after them.
  std::size_t readable_;
  std::size_t begin_ = 0;  // next unread byte
  std::size_t end_ = 0;    // one past the last byte read from the source
  bool ended_ = false;     // the source is exhausted or a Ctrl-Z was met
  // A record that is not in the buffer as it is, followed by
  // PaddedRecordView::kSlack zeros.
  std::string assembled_;
  std::string countedPhrase_;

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
  // The read in progress, or the last one, that is not an ordinary line:
  // where it began and what kind of record it is, for a failure.
  std::int64_t lineFeedsAtRead_ = 0;
  std::int64_t bareLineFeedsAtRead_ = 0;
  bool readingQuoted_ = false;
  bool quoteUnclosed_ = false;  // of the record last read
  bool readFailed_ = false;
  Statistics::SpanningRecord spanningTotal_;
  std::vector<Statistics::SpanningRecord> spanningRecords_;
};

}  // namespace talwik

#endif  // TALWIK_LOGINPUT_LOG_READER_H_
