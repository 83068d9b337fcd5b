/*
 * Drives a Screen through its public calls and reads the outcome back from the cursor getters,
 * cell(), rowText() and dump(). Short texts go in through put(), one putChar() at a time, and two
 * tests set that path against putText() and putBlanks() from the same starting state. Where
 * scrolling matters, labelRows() first marks the rows, so a scroll shows as labels that moved up;
 * it leaves the cursor on row 25, so the test places the cursor afterwards. No Screen is shared
 * between tests, and the range and comparison tests build fresh ones for each case.
 */
#include "display/screen.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace talwik {
namespace {

// Uses putChar() alone and so never reaches the row skipping in putText(). That makes it the
// reference for the bulk writes.
void put(Screen& screen, std::string_view text) {
  for (char c : text) screen.putChar(static_cast<std::uint8_t>(c));
}

// Writes "R<n>" at the start of every row 1..25.
void labelRows(Screen& screen) {
  // Each row is reached with moveCursor(), not lineEnd(), because a line end on row 24 would
  // scroll the labels already written and could never reach row 25.
  for (int row = 1; row <= Screen::kRows; ++row) {
    screen.moveCursor(row, 1);
    put(screen, "R" + std::to_string(row));
  }
}

// Turns a RunError into its number, with 0 for an action that throws nothing. An exception of
// another type passes through and fails the test.
int runErrorOf(auto&& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

TEST(ScreenTest, StartsBlankInLightGreyOnBlack) {
  Screen screen;
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
  // The far corner lies on row 25, outside the scrolling area, so this also shows that the
  // constructor's clear() covers that row.
  EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 7, 0}));
  EXPECT_EQ(screen.dump(), "");
}

TEST(ScreenTest, EightyCharactersThenLineEndMoveDownOneRow) {
  Screen screen;
  screen.moveCursor(5, 1);
  // The 80th character leaves the cursor in column 81 of the same row; the wrap waits for the next
  // byte. The explicit line end therefore gives row 6, and a full row does not cost an extra empty
  // one.
  put(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.column(), 81);
  screen.lineEnd();
  EXPECT_EQ(screen.row(), 6);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.rowText(5), std::string(80, 'x'));
  EXPECT_EQ(screen.rowText(6), "");
}

TEST(ScreenTest, CharacterAfterAFullRowGoesToTheNextRow) {
  Screen screen;
  screen.moveCursor(3, 79);
  // 'a' and 'b' fill columns 79 and 80. 'c' finds the cursor in column 81, so putChar() calls
  // lineEnd() first and writes it to row 4, column 1.
  put(screen, "abc");
  EXPECT_EQ(screen.rowText(3), std::string(78, ' ') + "ab");
  EXPECT_EQ(screen.rowText(4), "c");
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.column(), 2);
}

TEST(ScreenTest, LineEndOnRow24ScrollsThePrintAreaAndKeepsRow25) {
  // Both rows fail the row_ < kPrintRows check in lineEnd(), so they must give the same result:
  // one scroll, with the cursor on row 24.
  for (int fromRow : {24, 25}) {
    SCOPED_TRACE(fromRow);
    Screen screen;
    labelRows(screen);
    // Set after labelling, so the blank row that scrolls in can be told from the old cells, and
    // row 25 from a row that was refilled: it must keep 7 on 0.
    screen.setColour(14, 1);
    screen.moveCursor(fromRow, 10);
    screen.lineEnd();
    EXPECT_EQ(screen.row(), 24);
    EXPECT_EQ(screen.column(), 1);
    EXPECT_EQ(screen.rowText(1), "R2");
    EXPECT_EQ(screen.rowText(23), "R24");
    EXPECT_EQ(screen.rowText(24), "");
    EXPECT_EQ(screen.cell(24, 1), (Cell{' ', 14, 1}));
    EXPECT_EQ(screen.cell(24, 80), (Cell{' ', 14, 1}));
    EXPECT_EQ(screen.rowText(25), "R25");
    EXPECT_EQ(screen.cell(25, 1), (Cell{'R', 7, 0}));
  }
}

TEST(ScreenTest, LineEndAboveRow24DoesNotScroll) {
  Screen screen;
  labelRows(screen);
  // Row 23 is the last row from which a line end only moves down, so "R1" must still be on top.
  screen.moveCursor(23, 5);
  screen.lineEnd();
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.rowText(1), "R1");
  EXPECT_EQ(screen.rowText(24), "R24");
}

TEST(ScreenTest, FillingRow25ContinuesOnRow24AfterAScroll) {
  Screen screen;
  labelRows(screen);
  screen.moveCursor(25, 80);
  // 'y' takes the last cell of row 25 and 'z' wraps. The wrap scrolls rows 1 to 24 and continues
  // on row 24, so "R24" is now on row 23 and 'z' starts the fresh row.
  put(screen, "yz");
  EXPECT_EQ(screen.rowText(25), "R25" + std::string(76, ' ') + "y");
  EXPECT_EQ(screen.rowText(24), "z");
  EXPECT_EQ(screen.rowText(23), "R24");
  EXPECT_EQ(screen.rowText(1), "R2");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 2);
}

TEST(ScreenTest, FillingRow24ScrollsOnTheNextCharacterOnly) {
  Screen screen;
  labelRows(screen);
  screen.moveCursor(24, 1);
  put(screen, std::string(80, 'a'));
  EXPECT_EQ(screen.rowText(1), "R1");  // a full row alone scrolls nothing
  put(screen, "b");
  EXPECT_EQ(screen.rowText(1), "R2");
  EXPECT_EQ(screen.rowText(23), std::string(80, 'a'));
  EXPECT_EQ(screen.rowText(24), "b");
  EXPECT_EQ(screen.rowText(25), "R25");
}

TEST(ScreenTest, ClearUsesTheCurrentColours) {
  Screen screen;
  put(screen, "hello");
  screen.setColour(10, 4);
  screen.moveCursor(7, 7);
  screen.clear();
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  // First, middle and last rows and columns stand for the whole screen. The cell left by "hello"
  // at row 1, column 1 is among them.
  for (int row : {1, 13, 25}) {
    for (int column : {1, 40, 80}) EXPECT_EQ(screen.cell(row, column), (Cell{' ', 10, 4}));
  }
  EXPECT_EQ(screen.dump(), "");
}

TEST(ScreenTest, CharactersTakeTheColoursInForceWhenWritten) {
  Screen screen;
  put(screen, "a");
  screen.setColour(20, 9);  // blinking red on a background shown as 9 % 8
  put(screen, "b");
  EXPECT_EQ(screen.cell(1, 1), (Cell{'a', 7, 0}));
  EXPECT_EQ(screen.cell(1, 2), (Cell{'b', 20, 9}));
}

TEST(ScreenTest, MoveCursorRange) {
  struct Case {
    int row, column;
    bool ok;
  };
  // The corners must be accepted and the values just outside each bound refused. Column 81 is
  // refused here even though column() can report it after a row has been filled.
  const Case cases[] = {
      {1, 1, true},   {25, 80, true}, {25, 1, true},  {1, 80, true},  {0, 1, false},
      {26, 1, false}, {1, 0, false},  {1, 81, false}, {-1, 5, false}, {13, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    Screen screen;
    // A starting point that no case uses. The range check comes before both assignments, so after
    // a refused move row and column must both still hold these values.
    screen.moveCursor(2, 3);
    const int error = runErrorOf([&] { screen.moveCursor(c.row, c.column); });
    if (c.ok) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(screen.row(), c.row);
      EXPECT_EQ(screen.column(), c.column);
    } else {
      EXPECT_EQ(error, kIllegalFunctionCall);
      EXPECT_EQ(screen.row(), 2);
      EXPECT_EQ(screen.column(), 3);
    }
    EXPECT_EQ(screen.dump(), "");  // moving writes nothing
  }
}

TEST(ScreenTest, SetColourRange) {
  struct Case {
    int foreground, background;
    bool ok;
  };
  const Case cases[] = {
      {0, 0, true},   {31, 31, true}, {20, 0, true},  {-1, 0, false},
      {32, 0, false}, {0, -1, false}, {0, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    Screen screen;
    const int error = runErrorOf([&] { screen.setColour(c.foreground, c.background); });
    // One bad value rejects the pair as a whole: {0, -1} leaves the foreground at 7 and does not
    // set it to 0.
    EXPECT_EQ(error, c.ok ? 0 : kIllegalFunctionCall);
    EXPECT_EQ(screen.foreground(), c.ok ? c.foreground : 7);
    EXPECT_EQ(screen.background(), c.ok ? c.background : 0);
  }
}

TEST(ScreenTest, ControlBytesAreOrdinaryCells) {
  Screen screen;
  screen.moveCursor(2, 1);
  // Built from a list because a plain string literal would end at the '\0'. The screen gives none
  // of these bytes a control meaning: ten bytes fill ten cells, which puts the cursor in column
  // 11.
  const std::string bytes = {'a', '\r', '\n', '\t', '\b', '\a', '\x1b', '\0', '\x7f', 'z'};
  put(screen, bytes);
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 11);
  EXPECT_EQ(screen.rowText(2), bytes);
  // The leading line feed is the empty row 1. Byte 0 comes out as the blank before the house
  // glyph.
  EXPECT_EQ(screen.dump(), "\na♪◙○◘•← ⌂z\n");
}

TEST(ScreenTest, DumpShowsGlyphsUpToTheLastNonBlankRow) {
  Screen screen;
  put(screen, "top   ");
  screen.moveCursor(3, 5);
  put(screen, "\xC9\xCD\xBB \x80\xFF");  // ╔═╗ Ç and a no-break space
  screen.moveCursor(4, 1);
  put(screen, std::string("  \0\0", 4));  // blanks and NULs alone: a blank row
  // Row 4 is dropped because dump() counts byte 0 as blank, while the empty row 2 stays because
  // row 3 follows it. Byte 0xFF looks blank but is not trimmed.
  EXPECT_EQ(screen.dump(), "top\n\n    ╔═╗ Ç\u00A0\n");
  EXPECT_EQ(screen.rowText(1), "top");
  // rowText() trims spaces only. It stops at the last NUL, so the two spaces before the NULs stay
  // as well.
  EXPECT_EQ(screen.rowText(4), std::string("  \0\0", 4));
}

TEST(ScreenTest, DumpOfAFullScreen) {
  Screen screen;
  screen.moveCursor(25, 1);
  put(screen, std::string(80, '#'));
  // The 24 blank rows above still give one line feed each, since a later row holds text.
  EXPECT_EQ(screen.dump(), std::string(24, '\n') + std::string(80, '#') + "\n");
}

TEST(ScreenTest, EraseBackBlanksTheCellLeftOfTheCursor) {
  Screen screen;
  screen.moveCursor(4, 1);
  put(screen, "abc");
  // A colour change before erasing shows that the erased cell takes the current colours, not those
  // of the character it held.
  screen.setColour(2, 1);
  screen.eraseBack();
  EXPECT_EQ(screen.column(), 3);
  EXPECT_EQ(screen.rowText(4), "ab");
  EXPECT_EQ(screen.cell(4, 3), (Cell{' ', 2, 1}));
  screen.eraseBack();
  screen.eraseBack();
  screen.eraseBack();  // column 1: nothing more to erase
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.rowText(4), "");
  EXPECT_EQ(screen.rowText(3), "");
}

TEST(ScreenTest, EraseBackFromAFullRow) {
  Screen screen;
  put(screen, std::string(80, 'q'));
  // From column 81 one step left is column 80, so the last character of the full row goes and the
  // cursor does not wrap.
  screen.eraseBack();
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 80);
  EXPECT_EQ(screen.rowText(1), std::string(79, 'q'));
}

// putText and putBlanks write whole runs of cells at once; they must leave
// every cell, the cursor and the scroll exactly as writing the same bytes
// one by one does, for every length, start column and colour pair.
TEST(ScreenTest, BulkWritesMatchCharacterWrites) {
  std::string bytes;
  // 37 is odd, so the 200 values are all different, with byte 0 among them. A byte written to the
  // wrong cell cannot pass for its neighbour.
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
  const int colours[][2] = {{15, 0}, {20, 7}, {1, 30}};
  for (const auto& colour : colours) {
    for (int row : {5, 25}) {
      for (int column = 1; column <= Screen::kColumns; ++column) {
        // At most 170 bytes scroll in no more than three rows, far from the 25 needed before
        // putText() skips any. Skipping is left to the long texts below.
        for (std::size_t length : {0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 79, 80, 81, 170}) {
          SCOPED_TRACE("colour " + std::to_string(colour[0]) + "/" + std::to_string(colour[1]) +
                       " row " + std::to_string(row) + " column " + std::to_string(column) +
                       " length " + std::to_string(length));
          Screen bulk;
          Screen single;
          for (Screen* screen : {&bulk, &single}) {
            labelRows(*screen);
            screen->setColour(colour[0], colour[1]);
            screen->moveCursor(row, column);
          }
          const std::string_view text(bytes.data(), length);
          bulk.putText(text);
          put(single, text);
          // Between 0 and 12 blanks follow from wherever the text ended, so putBlanks() also
          // starts in the middle of rows and at full ones.
          bulk.putBlanks(static_cast<int>(length % 13));
          put(single, std::string(length % 13, ' '));
          ASSERT_EQ(bulk.row(), single.row());
          ASSERT_EQ(bulk.column(), single.column());
          // Keeps the first mismatch for a single check per combination: there are 8,160
          // combinations of 2,000 cells each. A value of 81 means row 2, column 1.
          int differing = 0;  // the first cell that differs, counted from 1
          for (int i = 0; i < Screen::kRows * Screen::kColumns && differing == 0; ++i) {
            const int r = i / Screen::kColumns + 1;
            const int c = i % Screen::kColumns + 1;
            if (!(bulk.cell(r, c) == single.cell(r, c))) differing = i + 1;
          }
          ASSERT_EQ(differing, 0);
        }
      }
    }
  }
}

// A text longer than the screen leaves only its last screenful: writing
// it must leave every cell, colour and the cursor as writing it byte by
// byte does, from every row, at the start, middle and end of a row and
// with the row just filled, for lengths around whole screens and rows.
TEST(ScreenTest, LongTextsLeaveWhatWritingThemByteByByteLeaves) {
  std::string bytes;
  // Each run of 80 bytes is shifted by 21 of the 90 values against the one before, so rows repeat
  // only after 30, more than the print area holds. Skipping a wrong number of rows would therefore
  // show.
  for (int i = 0; i < 100003; ++i) bytes += static_cast<char>('!' + (i * 7 + i / 80) % 90);
  // 1920 is 24 full rows, the limit for skipping. With row 24 just filled, 1921 bytes give rowsIn
  // = (1921 + 79) / 80 = 25, so putText() skips one row of 80 bytes and writes the remaining 1841.
  const std::size_t lengths[] = {0,    1,    79,   80,   81,   1599, 1600, 1601, 1839, 1840,  1841,
                                 1919, 1920, 1921, 1999, 2000, 2001, 3840, 3841, 4001, 100003};
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column : {1, 2, 41, 80, 81}) {
      for (std::size_t length : lengths) {
        // The longest only from a few places: the byte-by-byte writing
        // takes its time.
        if (length > 5000 && row % 8 != 1) continue;
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column) +
                     " length " + std::to_string(length));
        Screen bulk;
        Screen single;
        for (Screen* screen : {&bulk, &single}) {
          labelRows(*screen);
          screen->setColour(13, 2);
          // moveCursor() refuses column 81, so that start is reached by writing one character in
          // column 80.
          screen->moveCursor(row, column > Screen::kColumns ? Screen::kColumns : column);
          if (column > Screen::kColumns) screen->putChar('>');
        }
        const std::string_view text(bytes.data(), length);
        bulk.putText(text);
        put(single, text);
        ASSERT_EQ(bulk.row(), single.row());
        ASSERT_EQ(bulk.column(), single.column());
        for (int r = 1; r <= Screen::kRows; ++r) {
          for (int c = 1; c <= Screen::kColumns; ++c)
            ASSERT_EQ(bulk.cell(r, c), single.cell(r, c)) << "cell " << r << "," << c;
        }
      }
    }
  }
}

TEST(ScreenTest, GenerationGrowsWithEveryChange) {
  Screen screen;
  std::uint64_t last = screen.generation();
  // Moves `last` forward after each check, so every step is measured against the one before. It
  // asks for growth, not for a fixed step, since a putChar() that wraps counts twice.
  auto expectGrown = [&](const char* what) {
    EXPECT_GT(screen.generation(), last) << what;
    last = screen.generation();
  };
  screen.putChar('a');
  expectGrown("putChar");
  screen.lineEnd();
  expectGrown("lineEnd");
  screen.moveCursor(10, 10);
  expectGrown("moveCursor");
  screen.eraseBack();
  expectGrown("eraseBack");
  screen.clear();
  expectGrown("clear");
  screen.moveCursor(24, 1);
  screen.lineEnd();
  expectGrown("scroll");
}

}  // namespace
}  // namespace talwik
