// The virtual 80x25 colour text screen. The program writes only here; a
// renderer shows it on a real terminal, and without a terminal the final
// screen is printed as text. Tests read it through cell(), rowText() and
// dump().
#ifndef TALWIK_DISPLAY_SCREEN_H_
#define TALWIK_DISPLAY_SCREEN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talwik {

// One character cell. `ch` is a byte shown as its code page 437 glyph;
// `foreground` is 0..31 (16..31 blink, showing colour foreground - 16) and
// `background` 0..31 as set (it shows as background % 8).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;

  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // Rows 1..kPrintRows scroll; row 25 never does.
  static constexpr int kPrintRows = 24;
  static constexpr int kMaxColour = 31;

  // A blank screen in colour 7 on 0 with the cursor at row 1, column 1.
  Screen();
  virtual ~Screen() = default;
  Screen(const Screen&) = default;
  Screen& operator=(const Screen&) = default;

  // All 25 rows blank in the current colours; cursor to row 1, column 1.
  void clear();
  // REQUIRES nothing: throws RunError(5) unless 1 <= row <= 25 and
  // 1 <= column <= 80. Writes nothing.
  void moveCursor(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) failIllegalFunctionCall();
    row_ = row;
    column_ = column;
    ++generation_;
  }
  // Throws RunError(5) unless both lie in 0..31.
  void setColour(int foreground, int background) {
    if (foreground < 0 || foreground > kMaxColour || background < 0 || background > kMaxColour)
      failIllegalFunctionCall();
    foreground_ = foreground;
    background_ = background;
  }

  // Writes one byte at the cursor in the current colours and advances the
  // cursor; at column 81 it first moves to column 1 of the next row,
  // scrolling from row 24 (or 25) as lineEnd() does.
  void putChar(std::uint8_t ch) {
    if (column_ > kColumns) lineEnd();
    cells_[row_ - 1][column_ - 1] =
        Cell{ch, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    ++column_;
    ++generation_;
  }
  // Writes every byte of `text` as putChar does. Its cost is that of what
  // stays on the screen: the rows of a long text that would scroll away
  // are never written. Virtual only so that a test's screen can write
  // every byte instead, and be compared with this one.
  virtual void putText(std::string_view text);
  // Writes `count` blanks as putChar does.
  void putBlanks(int count);
  // Cursor to column 1 of the next row; from row 24 or 25 rows 1..24 scroll
  // up, the new row 24 is blank in the current colours and the cursor ends
  // on row 24.
  void lineEnd();
  // Moves the cursor one column left within its row and blanks that cell
  // in the current colours (the line editor's backspace). Does nothing in
  // column 1.
  void eraseBack();

  int row() const { return row_; }
  int column() const { return column_; }  // 1..81
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // REQUIRES: 1 <= row <= 25, 1 <= column <= 80.
  const Cell& cell(int row, int column) const;
  // The bytes of one row (80 of them), trailing blanks removed.
  std::string rowText(int row) const;
  // Rows 1 to the last non-blank row, trailing blanks removed, each ended by
  // a line feed, bytes as their code page 437 glyphs in UTF-8. A blank
  // screen dumps as the empty text.
  std::string dump() const;

  // Grows with every change of a cell or the cursor, so a renderer can tell
  // cheaply whether there is anything to draw.
  std::uint64_t generation() const { return generation_; }

 private:
  void scroll();
  [[noreturn]] static void failIllegalFunctionCall();

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace talwik

#endif  // TALWIK_DISPLAY_SCREEN_H_
