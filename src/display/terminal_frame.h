// The parts of drawing the virtual screen on a terminal that need no
// terminal: the colour pairs, the ASCII stand-ins for a terminal that cannot
// show the code page 437 glyphs, which cells changed since the last frame,
// and where the cursor goes when the program ends. The live terminal
// (terminal.cpp) puts them to work through curses.
#ifndef TALWIK_DISPLAY_TERMINAL_FRAME_H_
#define TALWIK_DISPLAY_TERMINAL_FRAME_H_

#include <array>
#include <cstdint>
#include <string>

#include "display/screen.h"

namespace talwik {

// The curses number (COLOR_BLACK = 0, COLOR_RED = 1, ..., COLOR_WHITE = 7,
// +8 for the bright ones) of text-mode colour `textColour` (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 bright).
// The two orders differ in that red and blue trade places.
// REQUIRES: 0 <= textColour <= 15.
int cursesColourOf(int textColour);

// How one cell is drawn: the colour pair and the attributes.
struct CellStyle {
  int pair = 0;          // curses colour pair; 0 when drawing without colours
  bool bold = false;     // a bright foreground where only 8 colours exist
  bool blink = false;    // foreground 16..31
  bool reverse = false;  // the pair's colours swapped (see ColourScheme)

  bool operator==(const CellStyle&) const = default;
};

// The colour pairs for the 16 foregrounds and 8 backgrounds of the text
// screen on a terminal with a given number of colours and pairs.
//
// The text screen is a black PC screen: every cell is drawn in a pair of
// its own foreground and background, black for background 0, and never in
// pair 0, which is the terminal's default colours (on a terminal with a
// light background, bright white on it could not be read). With 16 colours
// and enough pairs every foreground has its own colour; with 8 the bright
// ones are the base colour in bold. Where the terminal has exactly as many
// pairs as looks, pair 0 among them (8 colours and 64 pairs, as xterm,
// screen and the Linux console say), one look has no pair of its own:
// black on light grey, drawn as light grey on black in reverse video, which
// is what reverse video means on the text screen. With fewer than 8
// colours or 64 pairs, or when colours are not wanted, nothing is coloured:
// bright foregrounds are bold, and blinking still blinks.
class ColourScheme {
 public:
  // `colours` and `pairs` as the terminal reports them (COLORS,
  // COLOR_PAIRS); pass 0 for both to draw without colours.
  ColourScheme(int colours, int pairs);

  bool coloured() const { return foregrounds_ > 0; }
  // 16, 8, or 0 when not coloured.
  int foregrounds() const { return foregrounds_; }
  // Whether black on light grey is drawn in reverse video for want of a
  // pair.
  bool reversesBlackOnGrey() const { return reversed_; }

  // The pairs the caller must set up are 1..lastPair(), each with the
  // curses colours pairForeground(p) on pairBackground(p).
  int lastPair() const;
  int pairForeground(int pair) const;
  int pairBackground(int pair) const;

  // How a cell of foreground 0..31 and background 0..31 is drawn.
  CellStyle style(int foreground, int background) const;

 private:
  // The pair of a look, shown foreground (0..foregrounds-1) on background
  // (0..7), and the look of a pair as its slot.
  int pairOf(int shown, int background) const;
  int slotOfPair(int pair) const;

  int foregrounds_ = 0;
  bool reversed_ = false;
};

// A printable ASCII character (32..126) that stands for byte `ch` where the
// terminal cannot show its code page 437 glyph: the letter without its
// accent, a box-drawing line as '-', '|' or '+', shading as '#', and so on.
char asciiStandIn(std::uint8_t ch);

// What the terminal shows, cell by cell, as far as this program drew it.
// Each frame draws only the cells of the screen that differ from it.
class ShownCells {
 public:
  // Nothing is known to be shown: the next frame draws every cell.
  ShownCells() { forget(); }

  // Forgets what is shown (after a resize, or a terminal that redrew).
  void forget();

  // Calls draw(row, firstColumn, lastColumn) for each row of `screen` up to
  // `rows` that has cells differing from those shown, with the first and
  // last such column (1-based), both clipped to `columns`, and records the
  // row as shown. Rows and columns beyond the limits are left alone and
  // stay unknown.
  template <typename Draw>
  void drawChanges(const Screen& screen, int rows, int columns, Draw&& draw);

 private:
  // A cell value that no screen cell takes (foreground above 31).
  static constexpr Cell kUnknown{0, 0xFF, 0xFF};

  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> cells_;
};

// The row (1-based, may be 26) on which the shell's output should go on
// after the program ends: below the last row that holds anything but
// blanks, and below the cursor (on the cursor's row when it stands in
// column 1).
int rowBelowScreen(const Screen& screen);

// Whether a terminal of `rows` x `columns` shows all of `screen`: every
// cell beyond it is a blank on black, so nothing is missing.
bool screenFits(const Screen& screen, int rows, int columns);

// The note for the user when the final screen was not shown whole on a
// terminal of `columns` x `rows`. With "talwik: " before it, it fits in 79
// columns for any size a terminal reports.
std::string smallTerminalNote(int columns, int rows);

template <typename Draw>
void ShownCells::drawChanges(const Screen& screen, int rows, int columns, Draw&& draw) {
  if (rows > Screen::kRows) rows = Screen::kRows;
  if (columns > Screen::kColumns) columns = Screen::kColumns;
  for (int row = 1; row <= rows; ++row) {
    auto& shown = cells_[row - 1];
    int first = 0;
    int last = 0;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.cell(row, column);
      if (cell == shown[column - 1]) continue;
      shown[column - 1] = cell;
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) draw(row, first, last);
  }
}

}  // namespace talwik

#endif  // TALWIK_DISPLAY_TERMINAL_FRAME_H_
