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

namespace talwik {

class LogReader {
 public:
  // How the reader looks for the bytes that end a record: with the widest
  // vector instructions the processor has (AVX2 where it has them), or
  // with those every x86-64 processor has. Both cut the same records;
  // tests run both.
  enum class ByteScan { kBest, kPlain };
  // Whether kBest uses AVX2 on this processor.
  static bool wideScanAvailable();

  // `source` must outlive the reader.
  explicit LogReader(ByteSource& source, ByteScan scan = ByteScan::kBest);
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Reads the next record into `record` (replacing what it held) and
  // returns true; returns false when only blanks are left before the end of
  // the log, leaving `record` empty. `record` keeps its capacity, so a
  // caller that reuses one string does not allocate per record.
  bool readRecord(std::string& record);
  // The same without a copy: `record` views the record where the reader
  // holds it, until the reader's next readRecord or atEnd.
  bool readRecord(std::string_view& record);

  // Looks one character ahead: true when nothing is left or the next
  // character is Ctrl-Z. The character stays for the next read.
  bool atEnd() { return begin_ >= end_ && !fill(); }

 private:
  // Any record, as readRecord: the path for what is not an ordinary line.
  bool readAny(std::string& record);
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
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // next unread byte
  std::size_t end_ = 0;    // one past the last byte read from the source
  bool ended_ = false;     // the source is exhausted or a Ctrl-Z was met
  bool wide_ = false;      // the stops are looked for with AVX2
  std::string assembled_;  // a record that is not in the buffer as it is
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_LOG_READER_H_
