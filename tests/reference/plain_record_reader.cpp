/*
 * Splits a byte source into records and keeps the line, offset and spanning-record figures that
 * finish() reports. The parsing looks ahead through peek(), which refills the block once it is
 * used up, and moves on through take(), which keeps the log offset in step. The physical end or a
 * Ctrl-Z sets ended_ for good, and finish() has its full figures only once that point is reached.
 */
#include "reference/plain_record_reader.h"

#include <optional>
#include <string>

namespace talwik::reference {

bool PlainRecordReader::peek() {
  if (at_ < got_) return true;
  if (ended_) return false;
  // Emptied before the read, so that a source that throws leaves no stale bytes and the next call
  // tries the source again.
  at_ = 0;
  got_ = 0;
  try {
    got_ = source_.read(block_.data(), block_.size());
  } catch (...) {
    failedReadLine_ = 1 + lineFeedsAtRead_;
    throw;
  }
  if (got_ == 0) ended_ = true;
  // No byte of this block is taken yet, so offset_ is the log position of block_[0]: with offset_
  // at 65536, index 10 is position 65546.
  for (std::size_t i = 0; i < got_; ++i) {
    if (block_[i] == '\x1a') {
      // The log ends here; the bytes after it are only counted.
      ctrlZOffset_ = offset_ + static_cast<std::int64_t>(i);
      afterCtrlZ_ = static_cast<std::int64_t>(got_ - i - 1);
      // Cutting the block here keeps the Ctrl-Z and what follows from being taken; a Ctrl-Z in
      // first place leaves the block empty.
      got_ = i;
      ended_ = true;
      break;
    }
  }
  return at_ < got_;
}

char PlainRecordReader::take() {
  ++offset_;
  return block_[at_++];
}

void PlainRecordReader::countLineFeed(bool bare) {
  ++lineFeeds_;
  if (bare) ++bareLineFeeds_;
}

bool PlainRecordReader::read(std::string& record) {
  record.clear();
  lineFeedsAtRead_ = lineFeeds_;
  while (peek() && block_[at_] == ' ') take();
  if (!peek()) return false;
  const std::int64_t lineFeedsBefore = lineFeeds_;

  if (block_[at_] == '"') {
    const std::int64_t opened = offset_;
    take();
    bool closed = false;
    while (peek()) {
      const char c = take();
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\0') continue;
      // A line feed inside the quotes stays in the record, and is bare unless the last character
      // kept is a carriage return.
      if (c == '\n') countLineFeed(record.empty() || record.back() != '\r');
      record += c;
    }
    if (record.find_first_of("\r\n") != std::string::npos)
      noteSpanning(record, offset_ - opened, 1 + lineFeedsBefore);
    if (closed) {
      while (peek() && block_[at_] == ' ') take();
      // At most one separator is taken; other text after the closing quote is left to begin the
      // next record.
      if (peek() && block_[at_] == ',') {
        take();
      } else if (peek() && block_[at_] == '\r') {
        take();
        if (peek() && block_[at_] == '\n') {
          take();
          countLineFeed(false);
        }
      }
    }
  } else {
    // A line feed does not end an unquoted record. It is dropped, as is a carriage return straight
    // after it, so "ab\n\rcd\r\n" gives "abcd".
    bool afterLineFeed = false;
    while (peek()) {
      const char c = take();
      if (c == ',') break;
      if (c == '\r') {
        if (!afterLineFeed) {
          if (peek() && block_[at_] == '\n') {
            take();
            countLineFeed(false);
          }
          break;
        }
        afterLineFeed = false;
        continue;
      }
      if (c == '\n') {
        countLineFeed(true);
        afterLineFeed = true;
        continue;
      }
      afterLineFeed = false;
      if (c == '\0') continue;
      record += c;
    }
    // Leading blanks and tabs go; what then begins with a double quote
    // keeps what lies inside the quotes, anything else loses its trailing
    // blanks.
    std::size_t start = 0;
    while (start < record.size() && (record[start] == ' ' || record[start] == '\t')) ++start;
    if (start < record.size() && record[start] == '"') {
      std::size_t close = start + 1;
      while (close < record.size() && record[close] != '"') ++close;
      // With no second quote, close is the record's size and everything after the first quote is
      // kept.
      record = record.substr(start + 1, close - start - 1);
    } else {
      std::size_t end = record.size();
      while (end > start && record[end - 1] == ' ') --end;
      record = record.substr(start, end - start);
    }
  }
  lineFeedsBeforeRecord_ = lineFeedsBefore;
  return true;
}

void PlainRecordReader::noteSpanning(const std::string& record, std::int64_t bytes,
                                     std::int64_t line) {
  // Its lines: one more than its line ends, a line feed or a carriage
  // return without one after it.
  std::int64_t lines = 1;
  // "a\r\nb\nc" gives 3: the pair counts once, at its line feed, and the lone line feed once more.
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] == '\n' || (record[i] == '\r' && (i + 1 == record.size() || record[i + 1] != '\n')))
      ++lines;
  }
  std::int64_t phrases = 0;
  // An empty phrase would be found at the same place for ever.
  if (!countedPhrase_.empty()) {
    for (std::size_t at = 0; (at = record.find(countedPhrase_, at)) != std::string::npos;
         at += countedPhrase_.size())
      ++phrases;
  }
  // The list stops at its limit while the totals go on; in the total, line holds the number of
  // records.
  if (spanning_.size() < LogReader::Statistics::kSpanningListed)
    spanning_.push_back({line, lines, bytes, phrases});
  ++spanningTotal_.line;
  spanningTotal_.lines += lines;
  spanningTotal_.bytes += bytes;
  spanningTotal_.phrases += phrases;
}

LogReader::Statistics PlainRecordReader::finish() {
  LogReader::Statistics statistics;
  statistics.bareLineFeeds = bareLineFeeds_;
  statistics.bytesRead = ctrlZOffset_ >= 0 ? ctrlZOffset_ : offset_;
  statistics.spanningRecords = spanning_;
  statistics.spanningTotal = spanningTotal_;
  if (ctrlZOffset_ >= 0) {
    statistics.ctrlZOffset = ctrlZOffset_;
    statistics.decompressed = source_.decompresses();
    // The bytes after the Ctrl-Z: those its block held, and the rest where
    // the source can tell without reading.
    std::optional<std::int64_t> left;
    if (!statistics.decompressed) left = source_.bytesLeft();
    statistics.restCounted = left.has_value();
    statistics.bytesNotRead = afterCtrlZ_ + (left ? *left : 0);
    statistics.bytesAfterCtrlZ = statistics.bytesNotRead > 0;
  }
  return statistics;
}

}  // namespace talwik::reference
