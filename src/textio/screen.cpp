#include "textio/screen.h"

#include <algorithm>
#include <cassert>

#include "textio/cp437.h"
#include "textio/run_error.h"

namespace talwik {

namespace {

constexpr int kMaxColour = 31;

// Byte 0 shows as a blank as well, so a dump ends its rows before it too.
bool showsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0; }

}  // namespace

Screen::Screen() { clear(); }

void Screen::clear() {
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_),
                   static_cast<std::uint8_t>(background_)};
  for (auto& line : cells_) line.fill(blank);
  row_ = 1;
  column_ = 1;
  ++generation_;
}

void Screen::moveCursor(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(kIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
  ++generation_;
}

void Screen::setColour(int foreground, int background) {
  if (foreground < 0 || foreground > kMaxColour || background < 0 || background > kMaxColour) {
    throw RunError(kIllegalFunctionCall);
  }
  foreground_ = foreground;
  background_ = background;
}

void Screen::putChar(std::uint8_t ch) {
  if (column_ > kColumns) lineEnd();
  cells_[row_ - 1][column_ - 1] = Cell{ch, static_cast<std::uint8_t>(foreground_),
                                       static_cast<std::uint8_t>(background_)};
  ++column_;
  ++generation_;
}

template <typename ByteAt>
std::size_t Screen::putRun(std::size_t count, ByteAt byteAt) {
  if (column_ > kColumns) lineEnd();
  const std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
  const std::size_t n = count < room ? count : room;
  const auto foreground = static_cast<std::uint8_t>(foreground_);
  const auto background = static_cast<std::uint8_t>(background_);
  Cell* cell = &cells_[row_ - 1][column_ - 1];
  for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{byteAt(i), foreground, background};
  column_ += static_cast<int>(n);
  ++generation_;
  return n;
}

void Screen::putText(std::string_view text) {
  while (!text.empty()) {
    const char* bytes = text.data();
    text.remove_prefix(
        putRun(text.size(), [bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }));
  }
}

void Screen::putBlanks(int count) {
  std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
  while (left > 0) left -= putRun(left, [](std::size_t) { return std::uint8_t{' '}; });
}

void Screen::lineEnd() {
  column_ = 1;
  if (row_ < kPrintRows) {
    ++row_;
  } else {
    // Row 25 lies below the print area: a line end there lands on its last
    // row, as one from row 24 does.
    scroll();
    row_ = kPrintRows;
  }
  ++generation_;
}

void Screen::eraseBack() {
  if (column_ == 1) return;
  --column_;
  cells_[row_ - 1][column_ - 1] = Cell{' ', static_cast<std::uint8_t>(foreground_),
                                       static_cast<std::uint8_t>(background_)};
  ++generation_;
}

void Screen::scroll() {
  std::copy(cells_.begin() + 1, cells_.begin() + kPrintRows, cells_.begin());
  cells_[kPrintRows - 1].fill(Cell{' ', static_cast<std::uint8_t>(foreground_),
                                   static_cast<std::uint8_t>(background_)});
}

const Cell& Screen::cell(int row, int column) const {
  assert(row >= 1 && row <= kRows && column >= 1 && column <= kColumns);
  return cells_[row - 1][column - 1];
}

std::string Screen::rowText(int row) const {
  assert(row >= 1 && row <= kRows);
  const auto& line = cells_[row - 1];
  int end = kColumns;
  while (end > 0 && line[end - 1].ch == ' ') --end;
  std::string text;
  text.reserve(end);
  for (int i = 0; i < end; ++i) text += static_cast<char>(line[i].ch);
  return text;
}

std::string Screen::dump() const {
  std::string out;
  std::size_t keep = 0;  // length of `out` up to the last non-blank row
  for (const auto& line : cells_) {
    int end = kColumns;
    while (end > 0 && showsBlank(line[end - 1].ch)) --end;
    for (int i = 0; i < end; ++i) appendCp437AsUtf8(out, line[i].ch);
    out += '\n';
    if (end > 0) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace talwik
