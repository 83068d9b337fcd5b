#include "loginput/log_reader.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talwik {
namespace {

using namespace log_byte_scan;

constexpr char kCtrlZ = '\x1a';

// Leading blanks and tabs go; a text that then begins with a double quote
// keeps only what lies inside the quotes, any other loses its trailing
// blanks (not tabs).
void trimUnquoted(std::string& record) {
  const std::size_t start = record.find_first_not_of(" \t");
  if (start == std::string::npos) {
    record.clear();
    return;
  }
  if (record[start] == kQuote) {
    const std::size_t close = record.find(kQuote, start + 1);
    if (close != std::string::npos) record.resize(close);
    record.erase(0, start + 1);
    return;
  }
  record.resize(record.find_last_not_of(kBlank) + 1);
  record.erase(0, start);
}

}  // namespace

LogReader::LogReader(ByteSource& source, std::string_view countedPhrase)
    : source_(&source),
      buffer_(std::make_unique<char[]>(kBufferSize + PaddedRecordView::kSlack)),
      base_(buffer_.get()),
      readable_(kBufferSize + PaddedRecordView::kSlack),
      countedPhrase_(countedPhrase) {}

LogReader::LogReader(InPlace, std::string_view bytes, std::string_view countedPhrase)
    : source_(nullptr),
      base_(bytes.data()),
      readable_(bytes.size() + PaddedRecordView::kSlack),
      end_(bytes.size()),
      ended_(true),
      countedPhrase_(countedPhrase) {
  assert(std::memchr(bytes.data(), kCtrlZ, bytes.size()) == nullptr);
}

bool LogReader::fill() {
  if (begin_ < end_) return true;
  if (ended_) return false;
  bytesBefore_ += static_cast<std::int64_t>(end_);
  begin_ = 0;
  end_ = 0;
  std::size_t got;
  try {
    got = source_->read(buffer_.get(), kBufferSize);
  } catch (...) {
    readFailed_ = true;
    throw;
  }
  assert(got <= kBufferSize);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  // Nothing after a Ctrl-Z is ever looked at, so the buffer simply ends there
  // and the source is never asked again: a pipe whose writer stays open, or
  // an endless device, does not keep the run waiting, and damage after it
  // in a compressed log is never met.
  if (const void* ctrlZ = std::memchr(buffer_.get(), kCtrlZ, got)) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - buffer_.get());
    ctrlZOffset_ = bytesBefore_ + static_cast<std::int64_t>(at);
    bytesAfterCtrlZ_ = static_cast<std::int64_t>(got - at - 1);
    got = at;
    ended_ = true;
  }
  end_ = got;
  return got > 0;
}

bool LogReader::fillBetweenRecords() {
  lineFeedsAtRead_ = lineFeeds_;
  bareLineFeedsAtRead_ = bareLineFeeds_;
  readingQuoted_ = false;
  return fill();
}

LogReader::Statistics LogReader::finish() {
  Statistics statistics;
  statistics.bareLineFeeds = bareLineFeeds_;
  statistics.bytesRead = bytesBefore_ + static_cast<std::int64_t>(end_);
  statistics.spanningRecords = spanningRecords_;
  statistics.spanningTotal = spanningTotal_;
  if (ctrlZOffset_ >= 0) {
    statistics.ctrlZOffset = ctrlZOffset_;
    statistics.decompressed = source_ != nullptr && source_->decompresses();
    // Counted only where the source can tell without reading; the bytes
    // read in place were all looked at.
    const std::optional<std::int64_t> left = source_ == nullptr ? std::optional<std::int64_t>(0)
                                             : statistics.decompressed ? std::nullopt
                                                                       : source_->bytesLeft();
    statistics.restCounted = left.has_value();
    statistics.bytesNotRead = bytesAfterCtrlZ_ + left.value_or(0);
    statistics.bytesAfterCtrlZ = statistics.bytesNotRead > 0;
  }
  return statistics;
}

namespace {

// Lines a record took in: one more than its line ends, a line feed or a
// carriage return without one after it.
std::int64_t linesIn(std::string_view record) {
  std::int64_t lines = 1;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] == kLineFeed) {
      ++lines;
    } else if (record[i] == kCarriageReturn &&
               (i + 1 == record.size() || record[i + 1] != kLineFeed)) {
      ++lines;
    }
  }
  return lines;
}

std::string withLines(std::int64_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace

RunError LogReader::recordOutgrewMemory(std::string& record) {
  readFailed_ = true;
  const std::size_t size = record.size();
  // A record without quotes keeps no line feed: its lines are counted as
  // they go by.
  const std::int64_t lines =
      readingQuoted_ ? linesIn(record) : 1 + bareLineFeeds_ - bareLineFeedsAtRead_;
  // Its memory back, so that the message can be made and said.
  std::string().swap(record);
  std::string().swap(assembled_);
  std::string why;
  if (readingQuoted_) {
    why = "it begins with a double quote, so it takes in every line up to the next double quote";
  } else if (lines > 1) {
    why =
        "its lines end in a line feed without a carriage return, so they run together into "
        "one record";
  } else {
    why = "no comma and no carriage return ended it";
  }
  return RunError(kOutOfMemory, "the record had grown to " + std::to_string(size) + " bytes over " +
                                    withLines(lines) + " when memory ran out: " + why);
}

void LogReader::noteSpanningRecord(const std::string& record, std::int64_t bytes) {
  const std::int64_t lines = linesIn(record);
  if (lines == 1) return;
  Statistics::SpanningRecord spanning{1 + lineFeedsAtRead_, lines, bytes, 0};
  if (!countedPhrase_.empty()) {
    for (std::size_t at = record.find(countedPhrase_); at != std::string::npos;
         at = record.find(countedPhrase_, at + countedPhrase_.size()))
      ++spanning.phrases;
  }
  if (spanningRecords_.size() < Statistics::kSpanningListed) spanningRecords_.push_back(spanning);
  ++spanningTotal_.line;
  spanningTotal_.lines += spanning.lines;
  spanningTotal_.bytes += spanning.bytes;
  spanningTotal_.phrases += spanning.phrases;
}

bool LogReader::skipBlanks() {
  while (fill()) {
    while (begin_ < end_ && base_[begin_] == kBlank) ++begin_;
    if (begin_ < end_) return true;
  }
  return false;
}

void LogReader::consumeLineFeed() {
  if (fill() && base_[begin_] == kLineFeed) {
    ++begin_;
    ++lineFeeds_;
  }
}

bool LogReader::readRecord(std::string& record) {
  LogRecord read;
  if (!readRecord(read)) {
    record.clear();
    return false;
  }
  const std::string_view view = read.text.text();
  try {
    record.assign(view);
  } catch (const std::bad_alloc&) {
    // An ordinary line in the buffer is small: the memory ran out for
    // something else.
    if (view.data() != assembled_.data()) throw;
    std::string().swap(record);
    throw recordOutgrewMemory(assembled_.erase(view.size()));
  }
  return true;
}

// Out of line, so that the ordinary line's path (log_reader.h) stays short.
bool LogReader::readAssembled(LogRecord& record) {
  const bool read = readAny(assembled_);
  const std::size_t size = assembled_.size();
  try {
    assembled_.append(PaddedRecordView::kSlack, '\0');
  } catch (const std::bad_alloc&) {
    throw recordOutgrewMemory(assembled_);
  }
  record.text = PaddedRecordView::of(assembled_, size);
  if (read) {
    record.recordNumber = ++recordsRead_;
    record.lineNumber = lineOfRecord();
  }
  return read;
}

bool LogReader::readAny(std::string& record) {
  record.clear();
  lineFeedsAtRead_ = lineFeeds_;
  bareLineFeedsAtRead_ = bareLineFeeds_;
  readingQuoted_ = false;
  quoteUnclosed_ = false;
  if (!skipBlanks()) return false;
  // Taken over only once the record is read: a read that fails leaves the
  // line of the record read before.
  const std::int64_t before = lineFeeds_;
  readingQuoted_ = base_[begin_] == kQuote;
  try {
    if (readingQuoted_) {
      ++begin_;
      readQuoted(record);
    } else {
      readUnquoted(record);
    }
  } catch (const std::bad_alloc&) {
    if (readFailed_) throw;  // the source's, not the record's
    throw recordOutgrewMemory(record);
  } catch (const std::length_error&) {
    throw recordOutgrewMemory(record);
  }
  lineFeedsBeforeRecord_ = before;
  return true;
}

void LogReader::readQuoted(std::string& record) {
  // From the opening quote, already consumed.
  const std::int64_t start = bytesBefore_ + static_cast<std::int64_t>(begin_) - 1;
  bool closed = false;
  while (!closed && fill()) {
    const char* base = base_;
    const char* run = base + begin_;
    const char* stop = findQuotedStop(run, base + end_);
    record.append(run, static_cast<std::size_t>(stop - run));
    begin_ = static_cast<std::size_t>(stop - base);
    if (begin_ == end_) continue;
    closed = *stop == kQuote;  // otherwise a NUL, which is dropped
    ++begin_;
  }
  // Line ends inside the quotes end no record, but they are line ends all
  // the same; quoted records are rare, so they are counted here.
  for (std::size_t at = record.find(kLineFeed); at != std::string::npos;
       at = record.find(kLineFeed, at + 1)) {
    ++lineFeeds_;
    if (at == 0 || record[at - 1] != kCarriageReturn) ++bareLineFeeds_;
  }
  quoteUnclosed_ = !closed;
  if (record.find_first_of("\r\n") != std::string::npos)
    noteSpanningRecord(record, bytesBefore_ + static_cast<std::int64_t>(begin_) - start);
  if (!closed || !skipBlanks()) return;
  const char next = base_[begin_];
  if (next == kComma) {
    ++begin_;
  } else if (next == kCarriageReturn) {
    ++begin_;
    consumeLineFeed();
  }
}

void LogReader::readUnquoted(std::string& record) {
  // Whether the byte just consumed was a line feed: a carriage return right
  // after one is dropped instead of ending the record.
  bool afterLineFeed = false;
  // Whether the record needs trimming, judged from the bytes in the buffer:
  // reading them back from `record` right after copying them there stalls.
  bool specialFirst = false;
  bool blankLast = false;
  while (fill()) {
    const char* base = base_;
    const char* run = base + begin_;
    const char* stop = findUnquotedStop(run, base + end_);
    if (stop != run) {
      if (record.empty()) specialFirst = *run == kBlank || *run == '\t' || *run == kQuote;
      blankLast = stop[-1] == kBlank;
      record.append(run, static_cast<std::size_t>(stop - run));
      afterLineFeed = false;
    }
    begin_ = static_cast<std::size_t>(stop - base);
    if (begin_ == end_) continue;
    ++begin_;
    const char c = *stop;
    if (c == kComma) break;
    if (c == kCarriageReturn) {
      if (!afterLineFeed) {
        consumeLineFeed();
        break;
      }
      afterLineFeed = false;
    } else {
      afterLineFeed = c == kLineFeed;  // a NUL also separates an LF from a CR
      lineFeeds_ += afterLineFeed;
      bareLineFeeds_ += afterLineFeed;
    }
  }
  if (specialFirst || blankLast) trimUnquoted(record);
}

}  // namespace talwik
