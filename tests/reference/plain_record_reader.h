// The record rule of the callers log, read the plainest way: one byte at a
// time, every record collected into a string of its own. It shares no code
// with LogReader and is what the tests hold LogReader to.
#ifndef TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_
#define TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/byte_stream.h"
#include "textio/log_reader.h"

namespace talwik::reference {

class PlainRecordReader {
 public:
  // `source` must outlive the reader.
  explicit PlainRecordReader(ByteSource& source) : source_(source) {}
  PlainRecordReader(const PlainRecordReader&) = delete;
  PlainRecordReader& operator=(const PlainRecordReader&) = delete;

  // The next record, as LogReader::readRecord gives it: false, with
  // `record` empty, when only blanks are left before the end of the log.
  bool read(std::string& record);
  // True when no byte is left before the end of the log (its physical end
  // or its first Ctrl-Z).
  bool atEnd() { return !peek(); }
  // The 1-based line on which the record last read begins.
  std::int64_t lineOfRecord() const { return 1 + lineFeedsBeforeRecord_; }
  // What LogReader::finish gives for the same log, once it is at its end.
  LogReader::Statistics finish();

 private:
  // Whether a byte is left; it is then next_.
  bool peek();
  // Takes the byte peek() showed.
  char take();
  void countLineFeed(bool bare);

  ByteSource& source_;
  std::vector<char> block_ = std::vector<char>(4096);
  std::size_t at_ = 0;
  std::size_t got_ = 0;
  bool ended_ = false;
  std::int64_t offset_ = 0;  // of the next byte in the log
  std::int64_t ctrlZOffset_ = -1;
  std::int64_t afterCtrlZ_ = 0;  // bytes of its block after the Ctrl-Z
  std::int64_t lineFeeds_ = 0;
  std::int64_t bareLineFeeds_ = 0;
  std::int64_t lineFeedsBeforeRecord_ = 0;
};

}  // namespace talwik::reference

#endif  // TALWIK_TESTS_REFERENCE_PLAIN_RECORD_READER_H_
