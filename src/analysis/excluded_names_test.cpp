/*
 * Checks how names are folded, merged, read from a list and summed up. Each test builds its own
 * ExcludedNames, so entry indexes start at 0 in the order the names are added. Calls are counted
 * by hand through countCall, with no log read.
 */
#include "analysis/excluded_names.h"

#include <gtest/gtest.h>

#include <string>

namespace talwik {
namespace {

TEST(ExcludedNamesTest, ANameMatchesWithoutBlanksAtItsEndsAndWithoutLetterCase) {
  ExcludedNames names;
  ASSERT_TRUE(names.add("  Sysop\t"));
  // The two UTF-8 bytes become the single byte 0x82 of code page 437, which is why the log
  // spelling below finds this entry.
  ASSERT_TRUE(names.add("Caf\xc3\xa9 Owner"));  // typed in UTF-8
  ASSERT_TRUE(names.add("JOHN DOE"));
  const struct {
    std::string callerName;
    // The index expected from match: 0, 1 or 2 in the order added above, -1 for no match.
    int entry;
  } cases[] = {
      {"SYSOP", 0},          {"sysop", 0},         {"  SySoP  ", 0},
      {"SYSOP\t", 0},        {"SYS OP", -1},        // a blank inside counts
      {"SYSOPS", -1},        {"CAF\x82 OWNER", 1},  // code page 437 in the log; a to z only change
                                                    // case
      {"CAF\x90 OWNER", -1},  // the capital of the accented letter is another byte
      {"john doe", 2},       {"JOHN  DOE", -1},    {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(names.match(c.callerName), c.entry) << c.callerName;
}

TEST(ExcludedNamesTest, SpellingsOfOneNameAreOneEntryShownAsFirstGiven) {
  ExcludedNames names;
  EXPECT_TRUE(names.add("Sysop"));
  EXPECT_TRUE(names.add("SYSOP "));
  EXPECT_FALSE(names.add("   "));
  EXPECT_FALSE(names.add(""));
  ASSERT_EQ(names.entries().size(), 1u);
  EXPECT_EQ(names.entries()[0].name, "Sysop");
  // Both spellings must resolve to entry 0, so its count reaches 2 while only one name is matched.
  names.countCall(names.match("SYSOP"));
  names.countCall(names.match("sysop"));
  EXPECT_EQ(names.entries()[0].calls, 2);
  EXPECT_EQ(names.callsLeftOut(), 2);
  EXPECT_EQ(names.namesMatched(), 1u);
}

TEST(ExcludedNamesTest, AListHasOneNameALineWithoutBlankLinesAndComments) {
  ExcludedNames names;
  const std::string list =
      "# the sysop and the test accounts\r\n"
      "SYSOP\r\n"
      "\r\n"
      "   \n"
      "  # an indented comment\n"
      "GUEST  \n"
      "#NOT A NAME\n"
      "TEST USER";  // no line end after the last
  // Of the eight lines, three are comments and two are blank, which leaves three names.
  EXPECT_EQ(names.addList(list), 3u);
  ASSERT_EQ(names.entries().size(), 3u);
  EXPECT_EQ(names.entries()[0].name, "SYSOP");
  EXPECT_EQ(names.entries()[1].name, "GUEST");
  EXPECT_EQ(names.entries()[2].name, "TEST USER");
  EXPECT_EQ(names.match("#NOT A NAME"), -1);
  EXPECT_EQ(names.addList(""), 0u);
  EXPECT_EQ(names.namesMatched(), 0u);
}

TEST(ExcludedNamesTest, SummarySaysWhatWasLeftOutAndWhichNamesMatchedNothing) {
  ExcludedNames names;
  names.add("SYSOP");
  EXPECT_EQ(names.summary(), "left out 0 calls of 0 names; no call matched the name \"SYSOP\"");
  names.countCall(0);
  EXPECT_EQ(names.summary(), "left out 1 call of 1 name");
  names.add("Guest");
  names.add("NOBODY");
  names.countCall(0);
  // Entry 0 now has two calls, so "calls" turns plural while "name" stays singular; two names
  // without a call switch the ending to "names".
  EXPECT_EQ(names.summary(),
            "left out 2 calls of 1 name; no call matched the names \"Guest\", \"NOBODY\"");
  names.countCall(1);
  EXPECT_EQ(names.summary(), "left out 3 calls of 2 names; no call matched the name \"NOBODY\"");
}

}  // namespace
}  // namespace talwik
