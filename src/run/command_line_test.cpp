/*
 * Checks the command line functions through their results, mostly with tables of argument lists
 * and the outcome expected for each. The tail tests pass arguments through makeCommandTail and
 * findSwitches into cutFileNames or whatTheTailLacks, while the option tests call parseArguments
 * and look at the filled structure or the error. Messages are compared as whole strings, so a
 * change of wording in the code needs the same change here. The tests share no fixture and can run
 * in any order.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

namespace talwik {
namespace {

TEST(CommandTail, JoinsArgumentsDropsLeadingBlanksAndRaisesLetters) {
  // The leading blanks sit inside the first argument, so they have to be removed from the text
  // itself and not merely left out when joining. Both spellings must come out 17 characters long.
  CommandTail tail = makeCommandTail({"  /i", "x.log", "/o", "y.txt"});
  EXPECT_EQ(tail.upper, "/I X.LOG /O Y.TXT");
  EXPECT_EQ(tail.asTyped, "/i x.log /o y.txt");
}

TEST(CommandTail, KeepsTrailingBlanksAndEndsAtCarriageReturn) {
  // Trailing blanks must survive, since the blank after a final "/O" is what tells an empty report
  // name from a missing one.
  EXPECT_EQ(makeCommandTail({"/M  "}).upper, "/M  ");
  EXPECT_EQ(makeCommandTail({"/m\rjunk"}).upper, "/M");
  // With no arguments the search for a first non-blank finds nothing, the case in which
  // makeCommandTail must not call substr.
  EXPECT_EQ(makeCommandTail({}).upper, "");
  // Only letters a to z are raised.
  EXPECT_EQ(makeCommandTail({"\xe4z"}).upper, "\xe4Z");
}

TEST(CommandTail, FindsFirstSwitchPositions) {
  // The second "/I" stands at 11; the first one, at 1, must win.
  SwitchPositions at = findSwitches("/I A /O B /I C");
  EXPECT_EQ(at.input, 1);
  EXPECT_EQ(at.output, 6);
  EXPECT_EQ(at.manual, 0);
  // The end of the text closes a word just as a blank does.
  EXPECT_EQ(findSwitches("X /M").manual, 3);
}

TEST(CommandTail, SwitchesInsidePathsAreNoSwitches) {
  CommandTail tail = makeCommandTail({"/I", "/mnt/bbs/callers.log", "/O", "/home/olga/r.txt"});
  // Raised, the paths contain "/MNT" and "/OLGA". Both hold a switch's two characters but run on
  // into another letter, so neither counts.
  SwitchPositions at = findSwitches(tail.upper);
  EXPECT_EQ(at.manual, 0);
  // "/I" and its blank take 3 characters, the path 20 and the next blank 1, which puts "/O" at 25.
  EXPECT_EQ(at.output, 25);
  auto names = cutFileNames(tail, at);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->inputOpened, "/mnt/bbs/callers.log");
  EXPECT_EQ(names->outputOpened, "/home/olga/r.txt");
  // Here "/I" is followed by a blank but preceded by "A"; the next line tests the opposite, a
  // proper start that runs on into "N".
  EXPECT_EQ(findSwitches("A/I B/O").input, 0);
  EXPECT_EQ(findSwitches("/IN X").input, 0);
}

// In rows where cuts is false the two names are left empty and are not compared.
struct CutCase {
  std::vector<std::string> arguments;
  bool cuts;
  std::string input, output;  // shown (upper-case) names
};

TEST(CutFileNames, CutsAtTheSwitchPositions) {
  // In the row with "a.log " the tail is "/I a.log  /O b" with "/O" at 11. The count 11 - 1 - 1 =
  // 9 covers "/I a.log ", so one of the two blanks stays in the name.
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
    // A fatal check, so a cut that fails unexpectedly ends the test before names is dereferenced.
    ASSERT_EQ(names.has_value(), c.cuts);
    if (!names) continue;
    EXPECT_EQ(names->inputShown, c.input);
    EXPECT_EQ(names->outputShown, c.output);
  }
}

TEST(CutFileNames, OpensTheNamesAsTyped) {
  // The lower-case "/i" is found through the raised spelling, yet the path must keep its case: on
  // a case-sensitive file system another case is another file.
  CommandTail tail = makeCommandTail({"/i", "Logs/Callers.log", "/O", "out/Report.txt"});
  auto names = cutFileNames(tail, findSwitches(tail.upper));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->inputShown, "LOGS/CALLERS.LOG");
  EXPECT_EQ(names->inputOpened, "Logs/Callers.log");
  EXPECT_EQ(names->outputOpened, "out/Report.txt");
}

// The rows fill these fields by position, so a new field belongs at the end, with a default that
// keeps the existing rows valid. An unset json or html means that the option must be absent, not
// empty.
struct ParseCase {
  std::vector<std::string> arguments;
  std::vector<std::string> tailWords;
  bool quiet = false;
  std::optional<std::string> json = {}, html = {};
  Request request = Request::kRun;
  bool noWarnings = false;
};

TEST(ParseArguments, TakesOptionsWhereverTheyStand) {
  // In the row with "a=b.json" the "=" belongs to the value: only an argument that itself begins
  // with "--" is split. In the row with "--", the later "-h" must not turn the request into help.
  const ParseCase cases[] = {
      {{"/I", "a.log", "/O", "r.txt"}, {"/I", "a.log", "/O", "r.txt"}},
      {{"/I", "a.log", "-q", "/O", "r.txt", "--quiet"}, {"/I", "a.log", "/O", "r.txt"}, true},
      {{"--json", "r.json", "/I", "a", "/O", "b", "--html=r.html"},
       {"/I", "a", "/O", "b"},
       false,
       "r.json",
       "r.html"},
      {{"--json=-", "--html", "-", "/M"}, {"/M"}, false, "-", "-"},
      // "-" and other words that are no "--word" stay in the tail.
      {{"/I", "-", "/O", "-x.txt"}, {"/I", "-", "/O", "-x.txt"}},
      // "--" ends the options: what follows is tail, whatever it looks like.
      {{"-q", "--", "/I", "--odd.log", "-h", "/O", "--json"},
       {"/I", "--odd.log", "-h", "/O", "--json"},
       true},
      {{"--json", "a=b.json"}, {}, false, "a=b.json"},
      // Help wins over a run and over --version.
      {{"/I", "a", "--help", "/O", "b"}, {"/I", "a", "/O", "b"}, false, {}, {}, Request::kHelp},
      {{"--version", "-h"}, {}, false, {}, {}, Request::kHelp},
      {{"--version"}, {}, false, {}, {}, Request::kVersion},
      // "/?" is the usage screen's, not an option.
      {{"/?"}, {"/?"}},
      {{"/I", "a", "--no-warnings", "/O", "b"}, {"/I", "a", "/O", "b"}, false, {}, {}, Request::kRun,
       true},
  };
  for (const ParseCase& c : cases) {
    // A fresh structure for each row, so that no row can pass on what an earlier one left behind.
    ParsedArguments parsed;
    std::string error;
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ASSERT_TRUE(parseArguments(c.arguments, &parsed, &error)) << error;
    EXPECT_EQ(parsed.tailWords, c.tailWords);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    EXPECT_EQ(parsed.options.jsonFile, c.json);
    EXPECT_EQ(parsed.options.htmlFile, c.html);
    EXPECT_EQ(parsed.request, c.request);
    EXPECT_EQ(parsed.options.noWarnings, c.noWarnings);
  }
}

// The options of the outputs' contents: a title may hold anything after
// "=", even a leading dash; the lengths are whole numbers.
TEST(ParseArguments, TakesTheOutputsOptions) {
  ParsedArguments parsed;
  std::string error;
  ASSERT_TRUE(parseArguments({"--csv", "r.csv", "--title", "The Dragon's Lair", "--top", "0",
                              "--html-roster=100000000", "/I", "a", "/O", "b"},
                             &parsed, &error))
      << error;
  EXPECT_EQ(parsed.options.csvFile, "r.csv");
  EXPECT_EQ(parsed.options.title, "The Dragon's Lair");
  // An unset optional is unequal to 0, so this also proves that an explicit zero is kept apart
  // from no --top at all.
  EXPECT_EQ(parsed.options.top, 0);
  // This is kLargestListLength itself, the last value accepted; the refusal test tries one more.
  EXPECT_EQ(parsed.options.htmlRoster, 100000000);
  EXPECT_EQ(parsed.tailWords, (std::vector<std::string>{"/I", "a", "/O", "b"}));
  // The same structure is passed again on purpose: the check of top below shows that
  // parseArguments clears what the first call stored.
  ASSERT_TRUE(parseArguments({"--title=-=Dragon=-"}, &parsed, &error)) << error;
  EXPECT_EQ(parsed.options.title, "-=Dragon=-");
  EXPECT_FALSE(parsed.options.top.has_value());
}

TEST(ParseArguments, RefusesUnknownOptionsAndMissingFiles) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"/I", "a", "--frob", "/O", "b"}, "unknown option --frob"},
      {{"--frob=1"}, "unknown option --frob"},
      {{"--Help"}, "unknown option --Help"},
      {{"/I", "a", "/O", "b", "--json"}, "option --json needs a FILE, or - for standard output"},
      {{"--html="}, "option --html needs a FILE, or - for standard output"},
      // The FILE was forgotten: the next word is an option or a switch.
      {{"--json", "--quiet", "/M"}, "option --json needs a FILE, or - for standard output"},
      {{"--json", "-q"}, "option --json needs a FILE, or - for standard output"},
      {{"--html", "/o", "r.txt"}, "option --html needs a FILE, or - for standard output"},
      {{"--json=--html"}, "option --json needs a FILE, or - for standard output"},
      {{"--json", "a", "--json=b"}, "option --json is given more than once"},
      {{"--quiet=yes"}, "option --quiet takes no value"},
      {{"--help="}, "option --help takes no value"},
      {{"--csv"}, "option --csv needs a FILE, or - for standard output"},
      {{"--title"}, "option --title needs a TEXT"},
      {{"--title", "--top", "3"}, "option --title needs a TEXT"},
      {{"--top"}, "option --top needs a number N from 0 to 100000000"},
      {{"--top", "ten"}, "option --top needs a number N from 0 to 100000000, not \"ten\""},
      {{"--top=1e3"}, "option --top needs a number N from 0 to 100000000, not \"1e3\""},
      {{"--html-roster", "100000001"},
       "option --html-roster needs a number N from 0 to 100000000, not \"100000001\""},
      {{"--html-roster=99999999999999999999"},
       "option --html-roster needs a number N from 0 to 100000000, not "
       "\"99999999999999999999\""},
      {{"--top", "-1"}, "option --top needs a number N from 0 to 100000000"},
      {{"--top", "2", "--top=3"}, "option --top is given more than once"},
      {{"--no-warnings=1"}, "option --no-warnings takes no value"},
      {{"--no-warning"}, "unknown option --no-warning"},
  };
  for (const auto& c : cases) {
    ParsedArguments parsed;
    std::string error;
    // Not a fatal check, so one wrong row does not keep the later ones from being tried.
    EXPECT_FALSE(parseArguments(c.arguments, &parsed, &error))
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(error, c.error);
  }
}

// --exclude and --exclude-from add up, in their order, wherever they stand;
// a NAME or FILE is needed, and one that begins with a dash is given with
// "=".
TEST(ParseArguments, ExclusionsAddUp) {
  ParsedArguments parsed;
  std::string error;
  // Names and lists are mixed and use both forms, with a space and with "=". Each kind must keep
  // its own order, and no value may slip into the tail.
  ASSERT_TRUE(parseArguments({"--exclude", "SYSOP", "/I", "a", "--exclude-from", "names.txt",
                              "--exclude=-=DARK=-", "/O", "b", "--exclude", "guest user",
                              "--exclude-from=-"},
                             &parsed, &error))
      << error;
  EXPECT_EQ(parsed.tailWords, (std::vector<std::string>{"/I", "a", "/O", "b"}));
  EXPECT_EQ(parsed.options.excludedNames,
            (std::vector<std::string>{"SYSOP", "-=DARK=-", "guest user"}));
  EXPECT_EQ(parsed.options.exclusionLists, (std::vector<std::string>{"names.txt", "-"}));

  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } refused[] = {
      {{"--exclude"}, "option --exclude needs a NAME"},
      {{"--exclude", "-q"}, "option --exclude needs a NAME"},
      {{"--exclude=  "}, "option --exclude needs a NAME"},
      {{"--exclude-from", "/M"}, "option --exclude-from needs a FILE, or - for standard input"},
  };
  // parsed and error are reused from above: the structure is cleared on entry, and each refusal
  // overwrites the error text.
  for (const auto& c : refused) {
    EXPECT_FALSE(parseArguments(c.arguments, &parsed, &error))
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseArguments, StandardOutputTaken) {
  // The lambda returns a value, so it has to use EXPECT_TRUE; the fatal ASSERT macros work only in
  // functions returning void.
  const auto parse = [](std::vector<std::string> arguments) {
    ParsedArguments parsed;
    std::string error;
    EXPECT_TRUE(parseArguments(arguments, &parsed, &error)) << error;
    return parsed;
  };
  // Here "-" names the input, which leaves standard output free.
  EXPECT_FALSE(takesStandardOutput(parse({"/I", "-", "/O", "r.txt"})));
  EXPECT_TRUE(takesStandardOutput(parse({"/I", "a", "/O", "-"})));
  // One option with "-" is enough, even though the report itself goes to a file.
  EXPECT_TRUE(takesStandardOutput(parse({"/I", "a", "/O", "r", "--html", "-"})));
  EXPECT_TRUE(takesStandardOutput(parse({"/I", "a", "/O", "r", "--csv", "-"})));
  // With /M the report name is not known before the prompts.
  EXPECT_FALSE(takesStandardOutput(parse({"/M", "/I", "a", "/O", "-"})));
}

// Every option the parser takes is in the help, with the help's own
// pointers, and no line is wider than a terminal.
TEST(HelpText, NamesEveryOptionItTakes) {
  const std::string help(helpText());
  // Each row ties a phrase of the help to arguments that the parser must accept, so renaming an
  // option on one side alone fails the test.
  const struct {
    const char* shown;
    std::vector<std::string> arguments;
  } options[] = {
      {"--json FILE", {"--json", "x"}},   {"--html FILE", {"--html", "x"}},
      {"-q, --quiet", {"-q", "--quiet"}}, {"-h, --help", {"-h", "--help"}},
      {"--version", {"--version"}},       {"-- ends them", {"--"}},
      {"--csv FILE", {"--csv", "x"}},     {"--title TEXT", {"--title", "x"}},
      {"--top N", {"--top", "5"}},        {"--html-roster N", {"--html-roster", "5"}},
      {"--no-warnings", {"--no-warnings"}},
  };
  for (const auto& option : options) {
    EXPECT_NE(help.find(option.shown), std::string::npos) << option.shown;
    ParsedArguments parsed;
    std::string error;
    EXPECT_TRUE(parseArguments(option.arguments, &parsed, &error)) << option.shown << ": " << error;
    // An unknown short option raises no error but becomes a tail word, so success alone would not
    // show that "-q" or "-h" was recognised.
    EXPECT_TRUE(parsed.tailWords.empty()) << option.shown;
  }
  for (const char* text : {"/I LOG", "/O REPORT", "/M", "- reads it from standard input",
                           "- writes it to standard output", "gzip", "Exit status", "NO_COLOR",
                           "TERM", "See talwik(1)."})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  // The loop relies on the help ending in a newline. Otherwise find returns npos, and npos + 1
  // wraps start back to 0.
  for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    // The width leaves out the newline and is counted in bytes.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

struct LackCase {
  std::vector<std::string> arguments;
  std::string lacks;
};

TEST(WhatTheTailLacks, NamesTheMissingPart) {
  // The last two rows fail by length: "/I /O b" leaves 2 characters for the input part and "/I a
  // /O" leaves 2 for the output part, where at least 3 are needed.
  const LackCase cases[] = {
      {{}, "its switches: /I and the callers log, /O and the report file, or /M"},
      {{"hello"}, "the switches /I and /O (or /M), each a word of its own"},
      {{"/I", "a.log"}, "/O and the report file's name"},
      {{"/O", "r.txt"}, "/I and the callers log's name"},
      {{"/O", "b", "/I", "a"}, "/I before /O"},
      {{"/I", "/O", "b"}, "the callers log's name between /I and /O"},
      {{"/I", "a", "/O"}, "the report file's name after /O"},
  };
  for (const LackCase& c : cases) {
    CommandTail tail = makeCommandTail(c.arguments);
    const SwitchPositions switches = findSwitches(tail.upper);
    // whatTheTailLacks expects a tail that gives no names, so each row must first prove to be one.
    ASSERT_FALSE(cutFileNames(tail, switches)) << tail.asTyped;
    EXPECT_EQ(whatTheTailLacks(tail, switches), c.lacks) << tail.asTyped;
  }
}

}  // namespace
}  // namespace talwik
