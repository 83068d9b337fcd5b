#include "format/text_sink.h"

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

TextSink& ReportSink::number(float value) {
  std::string item;
  appendPlain(item, value);
  append(item);
  return *this;
}

TextSink& ReportSink::number(float value, const NumberPicture& picture) {
  std::string item;
  appendPicture(item, picture, value);
  append(item);
  return *this;
}

TextSink& ReportSink::tab(double column) {
  const int n = toWhole(column);
  const int target = (n >= 1 ? n - 1 : 0) % kReportWidth;
  const int current = this->column() - 1;
  if (target >= current) {
    append(std::string(target - current, ' '));
  } else {
    lineEnd();
    append(std::string(target, ' '));
  }
  return *this;
}

TextSink& ReportSink::zone() {
  append(std::string(kZoneWidth - (column() - 1) % kZoneWidth, ' '));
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
  for (char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code == '\r') {
      count_ = 0;
    } else if (code >= 32) {
      ++count_;  // wraps after 255, as the column counter always has
    }
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) flush();
}

}  // namespace talwik
