#include "format/text_sink.h"

#include <cstring>

#include "format/text_primitives.h"

namespace talwik {

namespace {

// The report is written in large blocks; a block per write keeps the
// system calls few even for a report of many thousand lines.
constexpr std::size_t kBufferSize = 64 * 1024;

// Tab columns wrap at this width; it is wide enough that nothing the
// program writes ever wraps.
constexpr int kReportWidth = 255;
constexpr int kZoneWidth = 14;

}  // namespace

ReportSink::ReportSink(ByteSink& out) : out_(out) { buffer_.reserve(kBufferSize); }

ReportSink::~ReportSink() {
  // The driver flushes explicitly and hears of a failed write there; this
  // last attempt only keeps text from being lost when it did not, and a
  // destructor must not throw.
  try {
    flush();
  } catch (...) {
  }
}

TextSink& ReportSink::text(std::string_view text) {
  append(text);
  return *this;
}

// A number is rendered into a buffer kept from item to item, so that a
// roster of a million users costs no allocation a number.
TextSink& ReportSink::number(float value) {
  item_.clear();
  appendPlain(item_, value);
  append(item_);
  return *this;
}

TextSink& ReportSink::number(float value, const NumberPicture& picture) {
  item_.clear();
  appendPicture(item_, picture, value);
  append(item_);
  return *this;
}

TextSink& ReportSink::tab(double column) {
  const int n = toWhole(column);
  const int target = (n >= 1 ? n - 1 : 0) % kReportWidth;
  const int current = this->column() - 1;
  if (target >= current) {
    appendBlanks(target - current);
  } else {
    lineEnd();
    appendBlanks(target);
  }
  return *this;
}

TextSink& ReportSink::zone() {
  appendBlanks(kZoneWidth - (column() - 1) % kZoneWidth);
  return *this;
}

TextSink& ReportSink::lineEnd() {
  append("\r\n");
  return *this;
}

int ReportSink::column() { return 1 + count_; }

void ReportSink::flush() {
  if (buffer_.empty()) return;
  // A failed write is not retried: the bytes are dropped with the error.
  try {
    out_.write(buffer_);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  buffer_.clear();
}

void ReportSink::append(std::string_view bytes) {
  // Only the bytes after the last carriage return move the column; the
  // counter wraps after 255, as it always has.
  if (bytes.empty()) return;
  std::size_t from = 0;
  if (const void* cr = memrchr(bytes.data(), '\r', bytes.size())) {
    from = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data()) + 1;
    count_ = 0;
  }
  unsigned char counted = count_;
  for (std::size_t i = from; i < bytes.size(); ++i)
    counted += static_cast<unsigned char>(bytes[i]) >= 32 ? 1 : 0;
  count_ = counted;
  // A text of a buffer's size or more (the roster's runs of rows) goes out
  // as it is, after what the buffer holds.
  if (bytes.size() >= kBufferSize) {
    flush();
    out_.write(bytes);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) flush();
}

void ReportSink::appendBlanks(int count) {
  if (count <= 0) return;
  count_ = static_cast<unsigned char>(count_ + count);
  buffer_.append(static_cast<std::size_t>(count), ' ');
  if (buffer_.size() >= kBufferSize) flush();
}

}  // namespace talwik
