/*
 * These tests drive the console and its line reader against a real virtual screen, and check the
 * text, cell colours and cursor that result. The fixture wires one screen, a string stream read as
 * typed lines and a counting display to a console, so a test sees both what was written and when
 * the display was handed the screen. Tests often write to the screen directly to set a starting
 * position, because going through the console would apply its layout rules and paint anything held
 * back. The cursor may stand in column 81 after a full row, and many cases turn on that pending
 * wrap. Expected rows leave off trailing blanks, so blanks written at a row's end show only in the
 * cursor or in single cells.
 */
#include "display/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace talwik {
namespace {

// Counts the times the console asks for a frame and hands the screen over.
class CountingDisplay final : public Display {
 public:
  bool frameDue() override {
    ++asked;
    return due;
  }
  void update(const Screen&) override { ++updates; }
  void finish(const Screen&) override { ++finishes; }
  bool due = true;
  int asked = 0;
  int updates = 0;
  int finishes = 0;
};

// A held-back paint that writes a mark at row 20 and counts its paints.
class MarkPaint final : public HeldBackPaint {
 public:
  // Painting goes back through the same console, whose operations first paint whatever is held.
  // The console must therefore have forgotten this paint before calling it, or moveCursor would
  // start the paint again without end.
  explicit MarkPaint(Console& console) : console_(console) {}
  void paintHeldBack() override {
    ++paints;
    console_.moveCursor(20, 1);
    console_.text("MARK");
  }
  int paints = 0;

 private:
  Console& console_;
};

// A keyboard that hands out fixed lines and notes what the screen showed
// and how often it had been handed to the display when each was asked for.
class ScriptedKeyboard final : public KeyboardInput {
 public:
  ScriptedKeyboard(std::vector<std::string> lines, const CountingDisplay& display)
      : lines_(std::move(lines)), display_(display) {}
  // The snapshot and the update count are taken before the line is echoed, so they show what the
  // user would have seen while being asked. They are recorded for the read that finds no more
  // lines too.
  std::optional<std::string> readLine(Screen& screen) override {
    seen.push_back(screen.dump());
    updatesSeen.push_back(display_.updates);
    if (next_ == lines_.size()) return std::nullopt;
    const std::string& line = lines_[next_++];
    for (char c : line) screen.putChar(static_cast<std::uint8_t>(c));
    return line;
  }
  std::vector<std::string> seen;
  std::vector<int> updatesSeen;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  const CountingDisplay& display_;
};

// The console keeps references to the members declared before it, and the keyboard one to the
// stream. Keep this order, so that each is built before its user and destroyed after it.
class ConsoleTest : public testing::Test {
 protected:
  // Puts the cursor at (row, column) with `column - 1` dots before it.
  void startAt(int row, int column) {
    // Column 81 is reached by writing 80 dots, which leaves the cursor past the last column with
    // the wrap still pending. Dots are used because blanks at the end would not show in the row's
    // text.
    screen.moveCursor(row, 1);
    for (int i = 1; i < column; ++i) screen.putChar('.');
  }
  void expectCursor(int row, int column) {
    EXPECT_EQ(screen.row(), row);
    EXPECT_EQ(screen.column(), column);
  }

  Screen screen;
  std::istringstream input;
  LineInput keyboard{input};
  CountingDisplay display;
  Console console{screen, keyboard, display};
};

// Returns 0 when the action throws nothing, so a missing error fails the comparison with an error
// number. Exceptions of other types pass through and fail the test.
int runErrorOf(auto&& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

// The 80th character leaves the cursor in column 81 of row 5, and the line end uses up that
// pending wrap. Wrapping at once would put the cursor on row 7.
TEST_F(ConsoleTest, EightyCharactersThenLineEndGoDownOneRow) {
  startAt(5, 1);
  console.text(std::string(80, 'x')).lineEnd();
  expectCursor(6, 1);
  EXPECT_EQ(screen.rowText(5), std::string(80, 'x'));
}

TEST_F(ConsoleTest, LineEndOnRow24ScrollsAndRow25Stays) {
  startAt(1, 1);
  console.text("first");
  screen.moveCursor(25, 1);
  console.text("status");
  screen.moveCursor(24, 1);
  console.text("last").lineEnd();
  expectCursor(24, 1);
  // Rows 1 to 24 moved up by one: "first" is gone, rows 1 to 22 are empty, "last" is on row 23,
  // and row 24 is blank for the next output. Row 25 took no part.
  EXPECT_EQ(screen.dump(), std::string(22, '\n') + "last\n\nstatus\n");
}

TEST_F(ConsoleTest, FitRuleForText) {
  struct Case {
    int column;   // where the cursor stands
    int length;   // of the text item
    bool newRow;  // whether the item starts on the next row
  };
  // An item moves to the next row when column + length - 1 passes 80, unless it starts in column
  // 1. From column 61, 20 characters end exactly in column 80 and stay; from column 62 they would
  // end in 81 and move.
  const Case cases[] = {
      {70, 20, true},  // the rule's own example
      {61, 20, false}, {62, 20, true}, {80, 1, false},  {80, 2, true},
      {81, 1, true},   {1, 80, false}, {1, 100, false},  // column 1: never
      {2, 79, false},  {2, 80, true},  {2, 256, true},  {1, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " length " << c.length);
    screen.clear();
    startAt(3, c.column);
    console.text(std::string(c.length, 'w'));
    if (c.newRow) {
      EXPECT_EQ(screen.cell(4, 1).ch, 'w');
      EXPECT_EQ(screen.rowText(3), std::string(c.column - 1, '.'));
    } else {
      EXPECT_EQ(screen.cell(3, std::min(c.column, 80)).ch, 'w');
    }
  }
}

TEST_F(ConsoleTest, EmptyTextWritesNothingEvenAtTheRowEnd) {
  // A full row is the sharpest case: an item of one character would go to row 3 here, but an empty
  // one must not even resolve the pending wrap.
  startAt(2, 81);
  console.text("");
  expectCursor(2, 81);
  EXPECT_EQ(screen.rowText(3), "");
}

TEST_F(ConsoleTest, TextLongerThan255AlwaysStartsANewRow) {
  // 256 characters would fit on rows 3..6 from column 2 of row 3 but are
  // moved to row 4 all the same.
  startAt(3, 2);
  console.text(std::string(256, 'k'));
  EXPECT_EQ(screen.rowText(3), ".");
  EXPECT_EQ(screen.rowText(4), std::string(80, 'k'));
  // Rows 4 to 6 take 240 of the 256 characters, so 16 are left for row 7 and the cursor ends in
  // column 17.
  EXPECT_EQ(screen.rowText(7), std::string(16, 'k'));
  expectCursor(7, 17);
}

// Carriage return, line feed and tab each fill one cell like a letter, so five bytes from column 1
// leave the cursor in column 6 of the same row.
TEST_F(ConsoleTest, ControlBytesInTextAreCells) {
  startAt(2, 1);
  console.text("a\r\nb\t");
  expectCursor(2, 6);
  EXPECT_EQ(screen.rowText(2), "a\r\nb\t");
}

TEST_F(ConsoleTest, PlainNumberFitsAsAWholeItem) {
  startAt(2, 78);  // " 5 " needs three columns: 78, 79, 80
  console.number(5.0f);
  EXPECT_EQ(screen.rowText(2), std::string(77, '.') + " 5");
  expectCursor(2, 81);

  // From column 79 the item would end in column 81, so all three characters move down. The
  // trailing blank counts for the fit and for the cursor, which ends in column 4, though the row's
  // text shows only " 5".
  startAt(4, 79);
  console.number(5.0f);
  EXPECT_EQ(screen.rowText(4), std::string(78, '.'));
  EXPECT_EQ(screen.rowText(5), " 5");
  expectCursor(5, 4);
}

// A number with a picture skips the fit rule: it starts where the cursor is and is split by the
// screen's own wrap, with two characters in columns 79 and 80 and three on the next row.
TEST_F(ConsoleTest, PictureNumberIsWrittenUnchangedAcrossTheRowEnd) {
  startAt(2, 79);
  console.number(1234.0f, PIC_COUNT);  // "1,234"
  EXPECT_EQ(screen.rowText(2), std::string(78, '.') + "1,");
  EXPECT_EQ(screen.rowText(3), "234");
}

TEST_F(ConsoleTest, Tab) {
  struct Case {
    int fromColumn;
    double to;
    int rowsDown;  // 0 or 1
    int toColumn;
  };
  // Targets past 80 wrap by 80, so 90 becomes 10 and 81 becomes 1, and 0 counts as column 1. A
  // target left of the cursor is reached on the next row, while one equal to the cursor's column
  // writes nothing.
  const Case cases[] = {
      {35, 20, 1, 20}, {20, 20, 0, 20}, {1, 20, 0, 20},   {1, 0, 0, 1},   {1, 1, 0, 1},
      {5, 0, 1, 1},    {5, 1, 1, 1},    {1, 14.5, 0, 14}, {1, 80, 0, 80}, {1, 81, 0, 1},
      {1, 90, 0, 10},  {81, 10, 1, 10},  // a full row: one line end, not two
      {81, 80, 1, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.fromColumn << " to " << c.to);
    screen.clear();
    startAt(3, c.fromColumn);
    console.tab(c.to);
    expectCursor(3 + c.rowsDown, c.toColumn);
    // Only blanks were written.
    EXPECT_EQ(screen.rowText(3), std::string(c.fromColumn - 1, '.'));
    EXPECT_EQ(screen.rowText(4), "");
  }
}

TEST_F(ConsoleTest, TabWritesBlanksInTheCurrentColours) {
  screen.setColour(10, 1);
  console.text("ab").tab(5);
  EXPECT_EQ(screen.cell(1, 3), (Cell{' ', 10, 1}));
  EXPECT_EQ(screen.cell(1, 4), (Cell{' ', 10, 1}));
  EXPECT_EQ(screen.cell(1, 5), (Cell{' ', 7, 0}));  // not written
}

TEST_F(ConsoleTest, TabOutOfTheWholeNumberRangeIsOverflow) {
  // The column is refused before any blank or line end is written, so the cursor has not moved.
  EXPECT_EQ(runErrorOf([&] { console.tab(-40000); }), kOverflow);
  expectCursor(1, 1);
}

TEST_F(ConsoleTest, ZoneStepNeedsRoomForAFurtherZone) {
  struct Case {
    int fromColumn;
    int rowsDown;
    int toColumn;
  };
  // Zones are 14 columns wide and start at 1, 15, 29, 43 and 57. From 57 on, the next start would
  // be 71, which leaves only 10 columns, so the step becomes a line end instead.
  const Case cases[] = {
      {1, 0, 15},  {14, 0, 15}, {15, 0, 29}, {43, 0, 57}, {44, 0, 57},
      {54, 0, 57}, {57, 1, 1},  {58, 1, 1},  {80, 1, 1},  {81, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromColumn);
    screen.clear();
    startAt(3, c.fromColumn);
    console.zone();
    expectCursor(3 + c.rowsDown, c.toColumn);
    EXPECT_EQ(screen.rowText(3), std::string(c.fromColumn - 1, '.'));
  }
}

// Items go to the screen at once but reach the display only at a line end
// or when the screen is presented, so a live terminal is not handed every
// item of the panel.
TEST_F(ConsoleTest, TheDisplayIsHandedTheScreenAtLineEndsAndPresent) {
  console.text("a").number(1.0f).number(1.0f, PIC_2).tab(40).zone();
  EXPECT_EQ(display.updates, 0);
  EXPECT_EQ(screen.rowText(1), "a 1  1");
  // The tab stops at column 40, inside the zone that starts at 29, so the zone step goes on to 43.
  expectCursor(1, 43);
  console.present();
  EXPECT_EQ(display.updates, 1);
  console.text("b").lineEnd();
  EXPECT_EQ(display.updates, 2);
  console.finish();
  EXPECT_EQ(display.finishes, 1);
}

// The count of questions matters as much as the count of updates: a display may limit its frame
// rate by the answers it gives, so asking twice for one showing could use up a frame.
TEST_F(ConsoleTest, TheDisplayIsAskedForAFrameOnceAndUpdatedOnlyWhenOneIsDue) {
  display.due = false;
  console.present();
  console.text("a").lineEnd();
  EXPECT_EQ(display.asked, 2);
  EXPECT_EQ(display.updates, 0);
  display.due = true;
  console.present();
  console.lineEnd();
  EXPECT_EQ(display.asked, 4);
  EXPECT_EQ(display.updates, 2);
}

// Whatever the console is asked to do, what is held back is on the screen
// first, painted once; asking for a frame that is not due paints nothing.
TEST_F(ConsoleTest, WhatIsHeldBackIsPaintedBeforeAnythingElse) {
  // Each entry is run twice, so its own checks must hold both times. For "column", the mark
  // written from column 1 leaves the cursor in column 5, and asking does not move it.
  struct Operation {
    const char* name;
    std::function<void(Console&)> run;
  };
  const Operation operations[] = {
      {"text", [](Console& c) { c.text("x"); }},
      {"empty text", [](Console& c) { c.text(""); }},
      {"number", [](Console& c) { c.number(1.0f); }},
      {"picture", [](Console& c) { c.number(1.0f, PIC_3); }},
      {"tab", [](Console& c) { c.tab(3); }},
      {"zone", [](Console& c) { c.zone(); }},
      {"line end", [](Console& c) { c.lineEnd(); }},
      {"column", [](Console& c) { EXPECT_EQ(c.column(), 5); }},
      {"clear", [](Console& c) { c.clearScreen(); }},
      {"move", [](Console& c) { c.moveCursor(2, 2); }},
      {"colour", [](Console& c) { c.setColour(3, 4); }},
      {"present", [](Console& c) { c.present(); }},
      {"finish", [](Console& c) { c.finish(); }},
      {"screen", [](Console& c) { EXPECT_EQ(c.screen().rowText(20), "MARK"); }},
      {"settle", [](Console& c) { c.settle(); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    MarkPaint mark(console);
    // Cleared on the screen itself, since clearing through the console would count as a use of it.
    screen.clear();
    console.holdBack(mark);
    console.holdBack(mark);  // once more: still one paint
    // No frame is due, so present() must ask the display before it settles the screen. Painting
    // first would throw away the gain of holding back.
    display.due = false;
    console.present();
    EXPECT_EQ(mark.paints, 0);
    display.due = true;
    operation.run(console);
    EXPECT_EQ(mark.paints, 1);
    // The second run shows that the paint was forgotten once done. This also means the console no
    // longer points at `mark` when it is destroyed at the end of the pass.
    operation.run(console);
    EXPECT_EQ(mark.paints, 1);
  }
  MarkPaint dropped(console);
  screen.clear();
  console.holdBack(dropped);
  console.dropHeldBack(dropped);
  console.text("x");
  EXPECT_EQ(dropped.paints, 0);
  EXPECT_EQ(screen.rowText(20), "");
}

TEST(ParseAnswerTest, Table) {
  struct Case {
    const char* line;
    std::optional<std::string> answer;
  };
  // An empty answer and a refusal differ: "" is accepted, while nullopt makes the console ask
  // again. A quote counts only as the first character after leading blanks, as `ab"c` shows, and
  // an unclosed one takes the rest of the line, commas included.
  const Case cases[] = {
      {"callers.log", "callers.log"},
      {"", ""},
      {"   ", ""},
      {" \t  Mixed Case.TXT  ", "Mixed Case.TXT"},
      {"a b", "a b"},
      {"a,b", std::nullopt},
      {"a,", std::nullopt},
      {",", std::nullopt},
      {"\"a,b\"", "a,b"},
      {"  \"  spaced  \"  \t", "  spaced  "},
      {"\"open to the end, with a comma", "open to the end, with a comma"},
      {"\"\"", ""},
      {"\"a\"b", std::nullopt},
      {"\"a\",b", std::nullopt},
      {"\"a\",", std::nullopt},
      {"ab\"c", "ab\"c"},
      {"name\t", "name\t"},  // only blanks are dropped at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseAnswer(c.line), c.answer) << testing::PrintToString(c.line);
  }
}

TEST_F(ConsoleTest, AskShowsThePromptAndReturnsTheAnswer) {
  input.str("  report.txt  \n");
  screen.setColour(10, 0);
  EXPECT_EQ(console.ask(" Enter Output File Name "), "report.txt");
  EXPECT_EQ(screen.dump(), " Enter Output File Name ?   report.txt\n");
  expectCursor(2, 1);
  // The prompt fills columns 1 to 24 and "? " columns 25 and 26. The echo then keeps the two
  // leading blanks that the answer drops, so the "r" stands in column 29.
  EXPECT_EQ(screen.cell(1, 29), (Cell{'r', 10, 0}));  // the echo
}

TEST_F(ConsoleTest, AskRefusesACommaWithRedoFromStart) {
  input.str("a,b\n\"a,b\"\n");
  EXPECT_EQ(console.ask("Name"), "a,b");
  // The empty row comes from two line ends: one closes the typed line, the other opens the
  // refusal. The whole prompt is then written again, and the accepted answer's line end leaves the
  // cursor on row 5.
  EXPECT_EQ(screen.dump(), "Name? a,b\n\nRedo from start\nName? \"a,b\"\n");
  expectCursor(5, 1);
}

TEST_F(ConsoleTest, AskAtTheEndOfInputIsInputPastEndOfFile) {
  input.str("x,y\n");
  EXPECT_EQ(runErrorOf([&] { console.ask("Name"); }), kInputPastEndOfFile);
  // The refused line used up the input, so the second ask fails after its prompt is written and
  // without a line end of its own.
  EXPECT_EQ(screen.dump(), "Name? x,y\n\nRedo from start\nName?\n");
}

TEST(ConsoleAskTest, ThePromptIsOnTheDisplayBeforeTheKeyboardIsRead) {
  Screen screen;
  CountingDisplay display;
  ScriptedKeyboard keyboard({"1,2", "ok"}, display);
  Console console(screen, keyboard, display);
  EXPECT_EQ(console.ask("Q"), "ok");
  ASSERT_EQ(keyboard.seen.size(), 2u);
  EXPECT_EQ(keyboard.seen[0], "Q?\n");
  EXPECT_EQ(keyboard.seen[1], "Q? 1,2\n\nRedo from start\nQ?\n");
  // Only the growth of the count is checked, not its value: some update must come before each
  // read, however many line ends add their own.
  EXPECT_GT(keyboard.updatesSeen[0], 0);
  EXPECT_GT(keyboard.updatesSeen[1], keyboard.updatesSeen[0]);
}

TEST(LineInputTest, LinesAndTheirEcho) {
  // Only one carriage return before the line feed is dropped, so "two cr" keeps its other one,
  // echoed as a glyph. The last line counts though no line feed ends it.
  std::istringstream in("plain\nwindows\r\n\ntwo cr\r\r\n  last");
  LineInput keyboard(in);
  Screen screen;
  const char* expected[] = {"plain", "windows", "", "two cr\r", "  last"};
  for (const char* line : expected) {
    const std::optional<std::string> got = keyboard.readLine(screen);
    ASSERT_TRUE(got.has_value()) << line;
    EXPECT_EQ(*got, line);
    screen.lineEnd();
  }
  EXPECT_EQ(keyboard.readLine(screen), std::nullopt);
  EXPECT_EQ(keyboard.readLine(screen), std::nullopt);
  EXPECT_EQ(screen.dump(), "plain\nwindows\n\ntwo cr♪\n  last\n");
}

// A UTF-8 answer is echoed as its code page 437 glyphs ("?" where there is
// none) and kept as typed.
TEST(LineInputTest, Utf8AnswersEchoAsTheirGlyphs) {
  // The first line's two bytes C3 A9 take one cell, 0x82, and the three bytes of the second line
  // become a single "?". The returned strings keep the bytes, so a file name still matches what
  // was typed.
  std::istringstream in("nosuch\xC3\xA9.log\n\xE2\x82\xAC\n");
  LineInput keyboard(in);
  Screen screen;
  EXPECT_EQ(keyboard.readLine(screen), "nosuch\xC3\xA9.log");
  screen.lineEnd();
  EXPECT_EQ(keyboard.readLine(screen), "\xE2\x82\xAC");
  EXPECT_EQ(screen.rowText(1), "nosuch\x82.log");
  EXPECT_EQ(screen.rowText(2), "?");
}

// End of input is told apart from an empty line, which would return an empty string. Nothing is
// echoed.
TEST(LineInputTest, EmptyInputHasNoLine) {
  std::istringstream in("");
  LineInput keyboard(in);
  Screen screen;
  EXPECT_EQ(keyboard.readLine(screen), std::nullopt);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.dump(), "");
}

TEST(LineInputTest, KeepsTheFirst255Characters) {
  struct Case {
    std::string line;
    std::string kept;
  };
  const std::string full(255, 'a');
  // With 254 characters the carriage return would fit as the 255th, so it must be dropped for
  // being part of the line end, not for lack of room.
  const Case cases[] = {
      {full + "\n", full},
      {full + "\r\n", full},
      {full + "bcd\r\n", full},
      {std::string(254, 'a') + "\r\n", std::string(254, 'a')},
      {full + std::string(10000, 'z') + "\nnext\n", full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    std::istringstream in(c.line);
    LineInput keyboard(in);
    Screen screen;
    screen.setColour(14, 0);
    const std::optional<std::string> got = keyboard.readLine(screen);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.kept);
    // The echo shows exactly the kept characters, from the cursor on.
    EXPECT_EQ(screen.rowText(1) + screen.rowText(2) + screen.rowText(3) + screen.rowText(4),
              c.kept);
    EXPECT_EQ(screen.cell(1, 1).foreground, 14);
  }
}

TEST(LineInputTest, TheRestOfALongLineIsNotTheNextLine) {
  // Of the 300 characters 45 are over the limit, and they must be read and discarded up to the
  // line feed, or the next call would return them as a line.
  std::istringstream in(std::string(300, 'a') + "\nnext\n");
  LineInput keyboard(in);
  Screen screen;
  ASSERT_TRUE(keyboard.readLine(screen).has_value());
  EXPECT_EQ(keyboard.readLine(screen), "next");
}

}  // namespace
}  // namespace talwik
