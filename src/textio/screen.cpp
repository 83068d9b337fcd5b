#include "textio/screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "textio/cp437.h"
#include "textio/run_error.h"

namespace talwik {

namespace {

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

void Screen::failIllegalFunctionCall() { throw RunError(kIllegalFunctionCall); }

namespace {

// A row of blanks, for putBlanks.
constexpr std::array<char, Screen::kColumns> kBlankRow = [] {
  std::array<char, Screen::kColumns> row{};
  row.fill(' ');
  return row;
}();

}  // namespace

// The panel repaints a few hundred cells at every call of a log, so cells
// are written eight at a time: eight cells are 24 bytes, three 64-bit words
// in which the characters stand between the colour bytes at fixed places,
//   c f b c f b c f | b c f b c f b c | f b c f b c f b
// (c character, f foreground, b background). The colour bytes of the three
// words are made once per colour change.
void Screen::makeColourWords() {
  static_assert(sizeof(Cell) == 3 && offsetof(Cell, ch) == 0 && offsetof(Cell, foreground) == 1 &&
                offsetof(Cell, background) == 2);
  // A colour times one of these puts it into the byte places named by the
  // 01 bytes; the places never overlap, so nothing carries.
  constexpr std::uint64_t kPlaces1_4_7 = 0x0100000100000100;
  constexpr std::uint64_t kPlaces2_5 = 0x0000010000010000;
  constexpr std::uint64_t kPlaces0_3_6 = 0x0001000001000001;
  const std::uint64_t f = static_cast<std::uint8_t>(foreground_);
  const std::uint64_t b = static_cast<std::uint8_t>(background_);
  colourWords_[0] = f * kPlaces1_4_7 + b * kPlaces2_5;
  colourWords_[1] = f * kPlaces2_5 + b * kPlaces0_3_6;
  colourWords_[2] = f * kPlaces0_3_6 + b * kPlaces1_4_7;
  colourWordsStale_ = false;
}

// Eight cells from the characters in bytes 0..7 of `x`.
void Screen::putEight(Cell* cells, std::uint64_t x) const {
  const std::uint64_t word0 =
      colourWords_[0] | (x & 0xFF) | (x & 0xFF00) << 16 | (x & 0xFF0000) << 32;
  const std::uint64_t word1 =
      colourWords_[1] | (x >> 16 & 0xFF00) | (x & 0xFF00000000) | (x & 0xFF0000000000) << 16;
  const std::uint64_t word2 = colourWords_[2] | (x >> 32 & 0xFF0000) | (x >> 16 & 0xFF0000000000);
  auto* out = reinterpret_cast<unsigned char*>(cells);
  std::memcpy(out, &word0, 8);
  std::memcpy(out + 8, &word1, 8);
  std::memcpy(out + 16, &word2, 8);
}

std::size_t Screen::putRun(const char* bytes, std::size_t count) {
  if (column_ > kColumns) lineEnd();
  const std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
  const std::size_t n = count < room ? count : room;
  Cell* cells = &cells_[row_ - 1][column_ - 1];
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (colourWordsStale_) makeColourWords();
    std::uint64_t x;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&x, bytes + i, 8);
      putEight(cells + i, x);
    }
    // The last few cells of a run of eight or more: the last eight again,
    // overlapping cells already written with the same values.
    if (i < n && n >= 8) {
      std::memcpy(&x, bytes + n - 8, 8);
      putEight(cells + n - 8, x);
      i = n;
    }
  }
  const auto foreground = static_cast<std::uint8_t>(foreground_);
  const auto background = static_cast<std::uint8_t>(background_);
  for (; i < n; ++i) cells[i] = Cell{static_cast<std::uint8_t>(bytes[i]), foreground, background};
  column_ += static_cast<int>(n);
  ++generation_;
  return n;
}

void Screen::putText(std::string_view text) {
  while (!text.empty()) text.remove_prefix(putRun(text.data(), text.size()));
}

void Screen::putBlanks(int count) {
  std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
  while (left > 0) left -= putRun(kBlankRow.data(), left);
}

void Screen::putCellsAcrossRows(std::span<const Cell> cells) {
  while (!cells.empty()) {
    if (column_ > kColumns) lineEnd();
    const std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
    const std::size_t n = cells.size() < room ? cells.size() : room;
    copyCells(&cells_[row_ - 1][column_ - 1], cells.data(), n);
    column_ += static_cast<int>(n);
    ++generation_;
    cells = cells.subspan(n);
  }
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
  cells_[row_ - 1][column_ - 1] =
      Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  ++generation_;
}

void Screen::scroll() {
  std::copy(cells_.begin() + 1, cells_.begin() + kPrintRows, cells_.begin());
  cells_[kPrintRows - 1].fill(
      Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)});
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
