// A record of the callers log as the reader hands it on: its bytes, viewed
// where the reader holds them together with the readable slack that follows
// them, and where it stood in the log.
#ifndef TALWIK_LOGINPUT_LOG_RECORD_H_
#define TALWIK_LOGINPUT_LOG_RECORD_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talwik {

// The bytes of one record followed by at least kSlack readable bytes of any
// value, so that a search may read a little past the record's end instead
// of stopping short. Only code that owns such slack can make one (of), so a
// plain view can never stand in for it.
class PaddedRecordView {
 public:
  static constexpr std::size_t kSlack = 64;

  // An empty record, followed by kSlack readable zeros.
  PaddedRecordView() : text_(kZeros, 0) {}

  // The first `size` bytes of `readable` as a record.
  // REQUIRES: readable.size() >= size + kSlack.
  static PaddedRecordView of(std::string_view readable, std::size_t size) {
    assert(readable.size() >= size && readable.size() - size >= kSlack);
    return PaddedRecordView(std::string_view(readable.data(), size));
  }

  std::string_view text() const { return text_; }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  explicit PaddedRecordView(std::string_view text) : text_(text) {}

  static constexpr char kZeros[kSlack] = {};
  std::string_view text_;
};

// A record and its place: the record number counts from 1 over the whole
// log, the line (lines end at a line feed) is the 1-based line on which the
// record begins, at its first byte that is not a blank. The bytes stay
// valid until the reader that gave them reads again.
struct LogRecord {
  PaddedRecordView text;
  std::int64_t recordNumber = 0;
  std::int64_t lineNumber = 0;
};

}  // namespace talwik

#endif  // TALWIK_LOGINPUT_LOG_RECORD_H_
