#include "run/command_line.h"

#include <gtest/gtest.h>

namespace talwik {
namespace {

TEST(CommandTail, JoinsArgumentsDropsLeadingBlanksAndRaisesLetters) {
  CommandTail tail = makeCommandTail({"  /i", "x.log", "/o", "y.txt"});
  EXPECT_EQ(tail.upper, "/I X.LOG /O Y.TXT");
  EXPECT_EQ(tail.asTyped, "/i x.log /o y.txt");
}

TEST(CommandTail, KeepsTrailingBlanksAndEndsAtCarriageReturn) {
  EXPECT_EQ(makeCommandTail({"/M  "}).upper, "/M  ");
  EXPECT_EQ(makeCommandTail({"/m\rjunk"}).upper, "/M");
  EXPECT_EQ(makeCommandTail({}).upper, "");
  // Only letters a to z are raised.
  EXPECT_EQ(makeCommandTail({"\xe4z"}).upper, "\xe4Z");
}

TEST(CommandTail, FindsFirstSwitchPositions) {
  SwitchPositions at = findSwitches("/I A /O B /I C");
  EXPECT_EQ(at.input, 1);
  EXPECT_EQ(at.output, 6);
  EXPECT_EQ(at.manual, 0);
  EXPECT_EQ(findSwitches("X /M").manual, 3);
}

TEST(CommandTail, SwitchesInsidePathsAreNoSwitches) {
  CommandTail tail = makeCommandTail({"/I", "/mnt/bbs/callers.log", "/O", "/home/olga/r.txt"});
  SwitchPositions at = findSwitches(tail.upper);
  EXPECT_EQ(at.manual, 0);
  EXPECT_EQ(at.output, 25);
  auto names = cutFileNames(tail, at);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->inputOpened, "/mnt/bbs/callers.log");
  EXPECT_EQ(names->outputOpened, "/home/olga/r.txt");
  EXPECT_EQ(findSwitches("A/I B/O").input, 0);
  EXPECT_EQ(findSwitches("/IN X").input, 0);
}

struct CutCase {
  std::vector<std::string> arguments;
  bool cuts;
  std::string input, output;  // shown (upper-case) names
};

TEST(CutFileNames, CutsAtTheSwitchPositions) {
  const CutCase cases[] = {
      {{"/I", "callers.log", "/O", "filename.txt"}, true, "CALLERS.LOG", "FILENAME.TXT"},
      // Two blanks before "/O": the input name keeps one trailing blank.
      {{"/I", "a.log ", "/O", "b"}, true, "A.LOG ", "B"},
      // Two blanks after a switch: the name begins with a blank.
      {{"/I", " a.log", "/O", "b"}, true, " A.LOG", "B"},
      // Text before "/I" is ignored.
      {{"junk", "/I", "a", "/O", "b"}, true, "A", "B"},
      // "/O" and one blank: an empty report name (opening it fails later).
      {{"/I", "a", "/O", ""}, true, "A", ""},
      {{}, false, "", ""},
      {{"/I", "a.log"}, false, "", ""},
      {{"/O", "b", "/I", "a"}, false, "", ""},  // "/O" before "/I"
      {{"/I", "a", "/O"}, false, "", ""},       // nothing after "/O"
      {{"/I", "/O", "b"}, false, "", ""},       // too little between the switches
  };
  for (const CutCase& c : cases) {
    CommandTail tail = makeCommandTail(c.arguments);
    auto names = cutFileNames(tail, findSwitches(tail.upper));
    SCOPED_TRACE("tail: \"" + tail.asTyped + "\"");
    ASSERT_EQ(names.has_value(), c.cuts);
    if (!names) continue;
    EXPECT_EQ(names->inputShown, c.input);
    EXPECT_EQ(names->outputShown, c.output);
  }
}

TEST(CutFileNames, OpensTheNamesAsTyped) {
  CommandTail tail = makeCommandTail({"/i", "Logs/Callers.log", "/O", "out/Report.txt"});
  auto names = cutFileNames(tail, findSwitches(tail.upper));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->inputShown, "LOGS/CALLERS.LOG");
  EXPECT_EQ(names->inputOpened, "Logs/Callers.log");
  EXPECT_EQ(names->outputOpened, "out/Report.txt");
}

}  // namespace
}  // namespace talwik
