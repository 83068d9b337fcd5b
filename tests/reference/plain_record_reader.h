// The record rule of the callers log, read the plainest way: one byte at a
// time, every record collected into a string of its own. It shares no code
// with LogReader and is what the tests hold LogReader to.
#ifndef TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_
#define TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "loginput/log_reader.h"

namespace talwik::reference {

class PlainRecordReader {
 public:
  // `source` must outlive the reader. `countedPhrase` is counted in the
  // quoted records that run over more than one line, as LogReader counts
  // it.
  explicit PlainRecordReader(ByteSource& source, std::string_view countedPhrase = {})
      : source_(source), countedPhrase_(countedPhrase) {}
  PlainRecordReader(const PlainRecordReader&) = delete;
  PlainRecordReader& operator=(const PlainRecordReader&) = delete;

  // The next record, as LogReader::readRecord gives it: false, with
  // `record` empty, when only blanks are left before the end of the log.
  bool read(std::string& record);
  // True when no byte is left before the end of the log (its physical end
  // or its first Ctrl-Z).
  bool atEnd() {
    lineFeedsAtRead_ = lineFeeds_;
    return !peek();
  }
  // The 1-based line on which the record last read begins.
  std::int64_t lineOfRecord() const { return 1 + lineFeedsBeforeRecord_; }
  // Once a read of the source has failed (it throws what the source
  // throws), the 1-based line on which that read or end test began.
  std::optional<std::int64_t> lineOfFailedRead() const { return failedReadLine_; }
  // What LogReader::finish gives for the same log, once it is at its end.
  // Reads nothing more.
  LogReader::Statistics finish();

 private:
  // Whether a byte is left; it is then next_.
  bool peek();
  // Takes the byte peek() showed.
  char take();
  void countLineFeed(bool bare);
  // A quoted record that took in line ends, `bytes` long in the log from
  // its opening quote on.
  void noteSpanning(const std::string& record, std::int64_t bytes, std::int64_t line);

  ByteSource& source_;
  std::string countedPhrase_;
  // The source is read in blocks as large as LogReader's: what is known of
  // the bytes after a Ctrl-Z is what the block that held it held.
  std::vector<char> block_ = std::vector<char>(64 * 1024);
  std::size_t at_ = 0;
  std::size_t got_ = 0;
  bool ended_ = false;
  std::int64_t offset_ = 0;  // of the next byte in the log
  std::int64_t ctrlZOffset_ = -1;
  std::int64_t afterCtrlZ_ = 0;  // bytes of its block after the Ctrl-Z
  std::int64_t lineFeeds_ = 0;
  std::int64_t bareLineFeeds_ = 0;
  std::int64_t lineFeedsBeforeRecord_ = 0;
  std::int64_t lineFeedsAtRead_ = 0;  // when the read or end test began
  std::optional<std::int64_t> failedReadLine_;
  std::vector<LogReader::Statistics::SpanningRecord> spanning_;
  LogReader::Statistics::SpanningRecord spanningTotal_;
};

}  // namespace talwik::reference

#endif  // TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_
