/*
 * These tests type into and erase from a line editor on a real screen, checking after each step
 * that the kept bytes, the echoed cells and the cursor still agree. The line counts bytes while
 * the screen counts cells, so multibyte characters and wrapped rows are where the two could drift
 * apart.
 */
#include "display/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace talwik {
namespace {

constexpr std::size_t kLimit = 255;

TEST(LineEditorTest, TypedCharactersAreEchoedInTheCurrentColours) {
  Screen screen;
  screen.setColour(10, 0);
  screen.moveCursor(3, 35);
  LineEditor editor(screen, kLimit);
  EXPECT_TRUE(editor.type('c'));
  EXPECT_TRUE(editor.type('a'));
  EXPECT_EQ(editor.line(), "ca");
  EXPECT_EQ(screen.cell(3, 35), (Cell{'c', 10, 0}));
  EXPECT_EQ(screen.cell(3, 36), (Cell{'a', 10, 0}));
  EXPECT_EQ(screen.column(), 37);
}

TEST(LineEditorTest, BackspaceRemovesTheLastCharacterFromLineAndScreen) {
  Screen screen;
  screen.setColour(10, 0);
  LineEditor editor(screen, kLimit);
  EXPECT_FALSE(editor.eraseLast());
  for (char c : {'l', 'o', 'x'}) editor.type(c);
  EXPECT_TRUE(editor.eraseLast());
  editor.type('g');
  EXPECT_EQ(editor.line(), "log");
  EXPECT_EQ(screen.rowText(1), "log");
  EXPECT_EQ(screen.column(), 4);

  editor.eraseAll();
  EXPECT_TRUE(editor.empty());
  EXPECT_EQ(screen.rowText(1), "");
  EXPECT_EQ(screen.column(), 1);
  // Erasing writes a blank in the current colours, so the cell does not return to the colours it
  // had before typing.
  EXPECT_EQ(screen.cell(1, 1), (Cell{' ', 10, 0}));
}

TEST(LineEditorTest, AMultibyteCharacterIsKeptWholeAndShownInOneCell) {
  Screen screen;
  LineEditor editor(screen, kLimit);
  editor.type('a');
  EXPECT_TRUE(editor.type("\xC3\xA9", 0x82));  // e acute: UTF-8 typed, code page 437 shown
  editor.type('b');
  // The literal is split because a hex escape runs on through every hex digit after it, and "b" is
  // one.
  EXPECT_EQ(editor.line(),
            "a\xC3\xA9"
            "b");
  EXPECT_EQ(screen.rowText(1),
            "a\x82"
            "b");
  EXPECT_EQ(screen.column(), 4);
  editor.eraseLast();
  // The second erase takes off two bytes but one cell, using the size stored for that character.
  editor.eraseLast();
  EXPECT_EQ(editor.line(), "a");
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.rowText(1), "a");
}

TEST(LineEditorTest, NothingIsTakenPastTheLimit) {
  Screen screen;
  LineEditor editor(screen, kLimit);
  for (std::size_t i = 0; i < kLimit - 1; ++i) ASSERT_TRUE(editor.type('x'));
  EXPECT_FALSE(editor.type("\xC3\xA9", 0x82));  // two bytes, one place left
  EXPECT_TRUE(editor.type('y'));
  EXPECT_FALSE(editor.type('z'));
  // The line is full, but adding no bytes would not exceed the limit, so it is the check for empty
  // input that refuses this.
  EXPECT_FALSE(editor.type("", '?'));
  EXPECT_EQ(editor.line(), std::string(kLimit - 1, 'x') + "y");
  // 255 echoed characters from row 1, column 1: rows 1 to 3 full, 15 on row 4.
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.column(), 16);
}

TEST(LineEditorTest, BackspaceFollowsTheEchoBackAcrossAWrappedRow) {
  Screen screen;
  screen.moveCursor(5, 76);
  LineEditor editor(screen, kLimit);
  for (char c : std::string("abcdefgh")) editor.type(c);
  EXPECT_EQ(screen.rowText(5), std::string(75, ' ') + "abcde");
  EXPECT_EQ(screen.rowText(6), "fgh");

  // Three erases empty row 6 and leave the cursor in its column 1. The fourth must step up to row
  // 5 and blank the "e" in column 80, where the cursor then stays.
  for (int i = 0; i < 4; ++i) editor.eraseLast();
  EXPECT_EQ(editor.line(), "abcd");
  EXPECT_EQ(screen.rowText(5), std::string(75, ' ') + "abcd");
  EXPECT_EQ(screen.rowText(6), "");
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.column(), 80);

  editor.type('X');
  editor.type("\xC3\xBC", 0x81);  // u umlaut
  EXPECT_EQ(screen.rowText(6), "\x81");
  // This erase leaves the cursor in column 1 of row 6, not back on row 5, so "Y" goes there
  // without a new wrap.
  editor.eraseLast();
  editor.type('Y');
  EXPECT_EQ(screen.rowText(5), std::string(75, ' ') + "abcdX");
  EXPECT_EQ(screen.rowText(6), "Y");
  EXPECT_EQ(editor.line(), "abcdXY");
}

}  // namespace
}  // namespace talwik
