#include "display/terminal_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace talwik {
namespace {

// curses numbers: black 0, red 1, green 2, yellow 3, blue 4, magenta 5,
// cyan 6, white 7, and the same + 8 for the bright ones.
TEST(TerminalFrameTest, TextColoursMapToCursesColours) {
  // Bits 0 and 2 trade places while bits 1 and 3 stay: 1 (001) becomes 4 (100), 6 (110) becomes 3
  // (011), and 9 becomes 12.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(cursesColourOf(colour), expected[colour]) << "text colour " << colour;
  }
}

// One terminal: the first two fields go to the ColourScheme constructor, the last two are what it
// must decide from them.
struct SchemeCase {
  int colours;
  int pairs;
  int foregrounds;  // expected: 16, 8 or 0 (uncoloured)
  bool reversed;    // black on light grey drawn in reverse video
};

class ColourSchemeTest : public testing::TestWithParam<SchemeCase> {};

// Every cell of the text screen is drawn in its own colours, never in pair 0
// (the terminal's default colours), and no two different looks look alike.
TEST_P(ColourSchemeTest, EveryCellLooksAsItsColoursSay) {
  const SchemeCase& c = GetParam();
  const ColourScheme scheme(c.colours, c.pairs);
  ASSERT_EQ(scheme.foregrounds(), c.foregrounds);
  ASSERT_EQ(scheme.reversesBlackOnGrey(), c.reversed);
  if (c.foregrounds == 0) {
    EXPECT_FALSE(scheme.coloured());
    EXPECT_EQ(scheme.lastPair(), 0);
  } else {
    // Pair numbers run from 0 to pairs - 1, so the last one used must stay below the count. With
    // 64 pairs and 64 looks it is 63, which leaves one look without a pair.
    EXPECT_LT(scheme.lastPair(), c.pairs);
    // The pairs to set up are all different.
    std::set<std::pair<int, int>> defined;
    for (int pair = 1; pair <= scheme.lastPair(); ++pair)
      EXPECT_TRUE(defined.insert({scheme.pairForeground(pair), scheme.pairBackground(pair)}).second)
          << "pair " << pair;
  }

  // Kept per background, because what must differ is the foregrounds on the same background.
  std::set<std::tuple<int, bool, bool>> seen[8];  // per background: (pair, bold, reverse)
  for (int foreground = 0; foreground < 32; ++foreground) {
    for (int background = 0; background < 32; ++background) {
      SCOPED_TRACE(testing::Message()
                   << "foreground " << foreground << " background " << background);
      const CellStyle style = scheme.style(foreground, background);
      const int colour = foreground % 16;
      EXPECT_EQ(style.blink, foreground >= 16);
      // Pair 0 has no look to read back: pairForeground() requires a pair of at least 1, so the
      // checks below must not run.
      if (c.foregrounds == 0) {
        EXPECT_EQ(style.pair, 0);
        EXPECT_EQ(style.bold, colour >= 8);
        EXPECT_FALSE(style.reverse);
        continue;
      }
      // These two stop the test on failure because the pair is then handed to functions that
      // assert this same range.
      ASSERT_GE(style.pair, 1);
      ASSERT_LE(style.pair, scheme.lastPair());
      const int shown = c.foregrounds == 16 ? colour : colour & 7;
      EXPECT_EQ(style.bold, c.foregrounds == 8 && colour >= 8);
      // With 8 foregrounds, bright black is also shown as 0, so on light grey it is reversed too,
      // and bold besides.
      EXPECT_EQ(style.reverse, c.reversed && shown == 0 && background % 8 == 7);
      // Reverse video draws the text in the pair's background colour on its
      // foreground colour.
      const int text =
          style.reverse ? scheme.pairBackground(style.pair) : scheme.pairForeground(style.pair);
      const int cell =
          style.reverse ? scheme.pairForeground(style.pair) : scheme.pairBackground(style.pair);
      // For black on light grey with 64 pairs, style() gives pair 8, which is curses 7 on 0.
      // Reversed, that reads as text 0 on cell colour 7, just what the cell asks for.
      EXPECT_EQ(text, cursesColourOf(shown));
      EXPECT_EQ(cell, cursesColourOf(background % 8));
      // Foregrounds 16 to 31 repeat the first 16 apart from blinking, and backgrounds repeat every
      // 8. Inserting those would report duplicates that are intended.
      if (foreground < 16 && background < 8) {
        EXPECT_TRUE(seen[background].insert({style.pair, style.bold, style.reverse}).second)
            << "two colours share a look";
      }
    }
  }
}

// The limits come from 16 * 8 = 128 and 8 * 8 = 64 looks. An exact match needs reverse video, one
// pair more does not. {16, 64} fails the first size and then matches the second exactly.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ColourSchemeTest,
    testing::Values(SchemeCase{256, 65536, 16, false},  // xterm-256color, tmux-256color
                    SchemeCase{16, 256, 16, false},     // a 16-colour terminal
                    SchemeCase{16, 129, 16, false},     // 16 colours, one pair to spare
                    SchemeCase{16, 128, 16, true},      // 16 colours, no pair to spare
                    SchemeCase{8, 64, 8, true},         // xterm, screen, the Linux console
                    SchemeCase{8, 256, 8, false},       // 8 colours, pairs to spare
                    SchemeCase{16, 64, 8, true},        // too few pairs for 16
                    SchemeCase{8, 32, 0, false},        // too few pairs at all
                    SchemeCase{2, 64, 0, false},        // monochrome
                    SchemeCase{0, 0, 0, false}));       // colours not wanted (NO_COLOR)

TEST(TerminalFrameTest, PanelColoursOnA256ColourTerminal) {
  const ColourScheme scheme(256, 65536);
  const struct {
    int foreground;
    int cursesForeground;
  } cases[] = {{2, 2}, {4, 1}, {10, 10}, {12, 9}, {14, 11}, {15, 15}, {20, 1}};
  // With a pair for each of the 16 foregrounds, bright ones need no bold. Foreground 20 is a
  // blinking 4 and so shares its curses colour 1. Background 0 is a real black here, not the
  // terminal's default.
  for (const auto& c : cases) {
    const CellStyle style = scheme.style(c.foreground, 0);
    EXPECT_EQ(scheme.pairForeground(style.pair), c.cursesForeground) << c.foreground;
    EXPECT_EQ(scheme.pairBackground(style.pair), 0) << c.foreground;
    EXPECT_FALSE(style.bold) << c.foreground;
  }
}

TEST(TerminalFrameTest, StandInsArePrintableAscii) {
  // The counter is an int because a std::uint8_t would wrap before it reached 256.
  for (int byte = 0; byte < 256; ++byte) {
    const char standIn = asciiStandIn(static_cast<std::uint8_t>(byte));
    EXPECT_GE(standIn, 32) << "byte " << byte;
    EXPECT_LE(standIn, 126) << "byte " << byte;
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(standIn, byte);
    }
  }
  // A table shifted by one place would still hold printable characters, so known bytes are checked
  // as well. The high table starts at byte 127, which puts 0x82 at index 3.
  const std::pair<std::uint8_t, char> samples[] = {
      {0x00, ' '}, {0x1B, '<'}, {0x82, 'e'}, {0x8E, 'A'}, {0xA4, 'n'}, {0xB3, '|'},
      {0xC4, '-'}, {0xC9, '+'}, {0xCD, '='}, {0xDB, '#'}, {0xE1, 'B'}, {0xFF, ' '}};
  for (const auto& [byte, standIn] : samples) {
    EXPECT_EQ(asciiStandIn(byte), standIn) << "byte " << int{byte};
  }
}

// The arguments of one draw call, rows and columns counted from 1. Equality lets a whole frame be
// compared at once.
struct DrawnRun {
  int row;
  int first;
  int last;
  bool operator==(const DrawnRun&) const = default;
};

// Draws one frame and returns its runs. The cells drawn are recorded in `shown`, so a second call
// on an unchanged screen returns nothing.
std::vector<DrawnRun> changes(ShownCells& shown, const Screen& screen, int rows, int columns) {
  std::vector<DrawnRun> runs;
  shown.drawChanges(screen, rows, columns, [&](int row, int first, int last) {
    runs.push_back({row, first, last});
  });
  return runs;
}

void put(Screen& screen, int row, int column, std::string_view text) {
  screen.moveCursor(row, column);
  for (char c : text) screen.putChar(static_cast<std::uint8_t>(c));
}

TEST(TerminalFrameTest, OnlyChangedCellsAreDrawnAgain) {
  Screen screen;
  ShownCells shown;
  std::vector<DrawnRun> all;
  // A new ShownCells holds a value that no screen cell can have, so even a blank screen is drawn
  // in full the first time.
  for (int row = 1; row <= 25; ++row) all.push_back({row, 1, 80});
  EXPECT_EQ(changes(shown, screen, 25, 80), all);
  EXPECT_TRUE(changes(shown, screen, 25, 80).empty());

  // The four leading blanks equal what is already shown, so the run starts at column 32, where the
  // digit stands. In the next text only column 69 differs.
  put(screen, 3, 28, "    1");
  put(screen, 10, 67, "  7");
  EXPECT_EQ(changes(shown, screen, 25, 80), (std::vector<DrawnRun>{{3, 32, 32}, {10, 69, 69}}));

  // A colour change alone is a change.
  screen.setColour(20, 0);
  put(screen, 3, 28, " ");
  EXPECT_EQ(changes(shown, screen, 25, 80), (std::vector<DrawnRun>{{3, 28, 28}}));

  shown.forget();
  EXPECT_EQ(changes(shown, screen, 25, 80), all);
}

TEST(TerminalFrameTest, CellsBeyondASmallTerminalWaitUntilItGrows) {
  Screen screen;
  ShownCells shown;
  // Row 22 lies below the 20 rows of the first frame, so this text is neither drawn nor recorded
  // yet.
  put(screen, 22, 40, "ZVK BBS Tallwick 3.1");
  const std::vector<DrawnRun> first = changes(shown, screen, 20, 60);
  ASSERT_EQ(first.size(), 20u);
  for (const DrawnRun& run : first) EXPECT_EQ(run.last, 60);

  // Column 70 is beyond the 60 drawn, so the change has to wait for a wider frame.
  put(screen, 5, 70, "x");
  EXPECT_TRUE(changes(shown, screen, 20, 60).empty());

  // Larger than the screen: clipped to 80x25.
  const std::vector<DrawnRun> grown = changes(shown, screen, 50, 132);
  ASSERT_EQ(grown.size(), 25u);
  // Columns 1 to 60 of row 5 were recorded by the first frame, so only the rest is drawn. Row 22
  // was never drawn and starts at column 1.
  EXPECT_EQ(grown[4], (DrawnRun{5, 61, 80}));
  EXPECT_EQ(grown[21], (DrawnRun{22, 1, 80}));
}

TEST(TerminalFrameTest, TheShellGoesOnBelowTheScreen) {
  const struct {
    const char* what;
    std::vector<std::pair<int, const char*>> rows;  // text put at column 1
    int cursorRow;
    int cursorColumn;
    int expected;
  } cases[] = {
      {"blank screen", {}, 1, 1, 1},
      {"completed run", {{13, "Reading"}, {22, "Doing"}, {23, "Completed"}}, 24, 1, 24},
      {"trap below the product line", {{14, "Unrecognized"}, {22, "ZVK"}}, 15, 1, 23},
      {"cursor after text on its row", {{7, "Prompt? "}}, 7, 9, 8},
      {"cursor below the last text", {{7, "x"}}, 20, 1, 20},
      {"text on row 25", {{25, "bottom"}}, 1, 1, 26},
  };
  // The expected row is the larger of two: one below the last text, and the cursor's row, plus one
  // if it is past column 1. The cursor is placed last because put() moves it.
  for (const auto& c : cases) {
    Screen screen;
    for (const auto& [row, text] : c.rows) put(screen, row, 1, text);
    screen.moveCursor(c.cursorRow, c.cursorColumn);
    EXPECT_EQ(rowBelowScreen(screen), c.expected) << c.what;
  }
  Screen full;
  // Column 81 can be reached only by filling the row, since moveCursor() refuses it.
  put(full, 24, 1, std::string(80, 'x'));  // cursor in column 81 of row 24
  EXPECT_EQ(rowBelowScreen(full), 25);
}

TEST(TerminalFrameTest, AScreenFitsWhenNothingButBlanksOnBlackLiesBeyondTheTerminal) {
  // Text on rows 1 to 23 up to column 48, as a completed run leaves it.
  Screen run;
  // At 48 characters this is the widest row, which is why 48 columns suffice and 47 cut off the
  // '!'.
  put(run, 14, 1, "Tallwick found that 6  users called    12 times!");
  put(run, 22, 40, "ZVK BBS");
  put(run, 23, 1, "Your BBS System Report is Completed!");
  Screen coloured;  // a blank on blue in the last cell
  coloured.setColour(7, 1);
  coloured.moveCursor(25, 80);
  // Writing the last cell leaves the cursor in column 81 without scrolling, so the coloured blank
  // stays in the corner. It counts as lost content because its background is not black.
  coloured.putChar(' ');
  Screen nuls;  // byte 0 shows as a blank
  nuls.moveCursor(25, 80);
  nuls.putChar(0);
  const struct {
    const char* what;
    const Screen& screen;
    int rows;
    int columns;
    bool fits;
  } cases[] = {
      {"80x25", run, 25, 80, true},
      {"larger", run, 60, 200, true},
      {"80x24: row 25 is blank", run, 24, 80, true},
      {"80x23", run, 23, 80, true},
      {"80x22 loses row 23", run, 22, 80, false},
      {"47 columns lose the end of row 14", run, 25, 47, false},
      {"48 columns", run, 25, 48, true},
      {"a coloured blank", coloured, 25, 79, false},
      {"a coloured blank on row 25", coloured, 24, 80, false},
      {"byte 0", nuls, 24, 79, true},
  };
  for (const auto& c : cases) EXPECT_EQ(screenFits(c.screen, c.rows, c.columns), c.fits) << c.what;
}

TEST(TerminalFrameTest, TheSmallTerminalNoteFitsInALine) {
  // The note takes columns before rows, the reverse of screenFits().
  EXPECT_EQ(smallTerminalNote(60, 20),
            "the terminal was 60x20, so only part of the 80x25 screen was shown");
  // Terminal sizes are 16-bit.
  for (const auto& [columns, rows] : {std::pair{65535, 24}, std::pair{79, 65535}}) {
    // One side is just short of the screen and the other at its limit. Both sizes take 8
    // characters, so the line comes to 8 + 17 + 8 + 44 = 77.
    EXPECT_LE(("talwik: " + smallTerminalNote(columns, rows)).size(), 79u)
        << columns << "x" << rows;
  }
}

}  // namespace
}  // namespace talwik
