// The two bulletins as the built binary writes them beside the report: the
// report stays the same, each bulletin goes where it is named (standard
// output for "-"), and a bulletin that cannot be written, or that would be
// another output or the callers log, is refused as every output is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

constexpr std::string_view kCompleted = "Your BBS System Report is Completed!";

std::vector<std::string> withNames(std::vector<std::string> options) {
  options.insert(options.end(), {"/I", "callers.log", "/O", "report.txt"});
  return options;
}

TEST(BulletinEndToEnd, BothBulletinsBesideAnUnchangedReport) {
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  const RunResult result = runTalwik(
      dir.path(), withNames({"--bulletin", "b.ans", "--bulletin-plain=b.txt", "--json", "r.json"}));
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(dir.read("report.txt"), readSourceFile("tests/golden/callers_report.txt"));
  EXPECT_EQ(result.screen, readSourceFile("tests/golden/callers_screen.txt"));
  const std::string ansi = dir.read("b.ans");
  const std::string plain = dir.read("b.txt");
  EXPECT_EQ(ansi.rfind("\x1b[0;37;40m", 0), 0u);
  EXPECT_TRUE(ansi.ends_with("\x1b[0m\r\n"));
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain.rfind("                 Tallwick Report For Spitfire 3.1 BBS Systems\r\n", 0),
            0u);
}

// "-" puts a bulletin on standard output, which then holds it alone.
TEST(BulletinEndToEnd, ABulletinOnStandardOutputTakesThePlaceOfTheScreen) {
  const struct {
    const char* onStandardOutput;
    const char* inAFile;
  } cases[] = {{"--bulletin", "--bulletin-plain"}, {"--bulletin-plain", "--bulletin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onStandardOutput);
    TempDir dir;
    dir.write("callers.log", readSourceFile("examples/callers.log"));
    const RunResult result =
        runTalwik(dir.path(), withNames({c.onStandardOutput, "-", c.inAFile, "other"}));
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.screen.find(kCompleted), std::string::npos);
    EXPECT_NE(result.screen.find("Made by "), std::string::npos);
    const std::string other = dir.read("other");
    // The two are the same lines, one with colours.
    EXPECT_EQ(std::count(result.screen.begin(), result.screen.end(), '\n'),
              std::count(other.begin(), other.end(), '\n'));
    const bool ansiOut = std::string_view(c.onStandardOutput) == "--bulletin";
    EXPECT_EQ((ansiOut ? result.screen : other).rfind("\x1b[0;37;40m", 0), 0u);
    EXPECT_EQ((ansiOut ? other : result.screen).find('\x1b'), std::string::npos);
  }
}

// --title names the board on every screen, --top sets the lists' length
// (0 leaves only the chart), and the last line names talwik and its
// version.
TEST(BulletinEndToEnd, TitleAndTopShapeTheBulletin) {
  const struct {
    std::vector<std::string> options;
    std::string firstLine;
    std::string listTitle;  // "" when there is no list
    std::size_t lines;
  } cases[] = {
      {{"--title", "The Dragon's Lair", "--top", "3"},
       "The Dragon's Lair",
       "Top 3 Callers",
       4 * 23},
      // A title's escape sequence is one '?'; its UTF-8 is code page 437,
      // which the plain bulletin shows without accents.
      {{"--title=\x1b]2;x\x07"
        "Caf\xc3\xa9",
        "--top=0"},
       "?Cafe",
       "",
       23},
      {{}, "Tallwick Report For Spitfire 3.1 BBS Systems", "Top 10 Callers", 4 * 23},
  };
  const auto centred = [](const std::string& text) {
    return std::string((79 - text.size()) / 2, ' ') + text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    TempDir dir;
    dir.write("callers.log", readSourceFile("examples/callers.log"));
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--bulletin", "b.ans", "--bulletin-plain", "b.txt"});
    const RunResult result = runTalwik(dir.path(), withNames(options));
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string plain = dir.read("b.txt");
    EXPECT_EQ(plain.rfind(centred(c.firstLine) + "\r\n", 0), 0u) << plain.substr(0, 200);
    if (!c.listTitle.empty()) {
      EXPECT_NE(plain.find("\r\n" + centred(c.listTitle) + "\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(plain.find("Callers"), std::string::npos);
    }
    // The chart's screen is the last, one line short of full.
    EXPECT_EQ(static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n')), c.lines);
    EXPECT_NE(plain.find("\r\nMade by talwik 3.1.0 at "), std::string::npos);
    EXPECT_EQ(dir.read("b.ans").find("\x1b]"), std::string::npos);
  }
}

TEST(BulletinEndToEnd, ABulletinIsRefusedAsEveryOutputIs) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int status;
    std::string said;  // the line on standard error
  };
  const Case cases[] = {
      {"cannot be written",
       {"--bulletin", "/dev/full"},
       1,
       "talwik: run error 61 (Disk full) writing the bulletin \"/dev/full\""},
      {"in a folder that is not there",
       {"--bulletin-plain", "missing/b.txt"},
       1,
       "talwik: run error 76 (Path not found) opening the plain bulletin \"missing/b.txt\""},
      {"the report under another spelling",
       {"--bulletin", "./REPORT.TXT"},
       2,
       "talwik: the report file \"report.txt\" and the bulletin \"./REPORT.TXT\" would be one "
       "file (see talwik --help)"},
      {"the other bulletin",
       {"--bulletin", "b.out", "--bulletin-plain", "B.OUT"},
       2,
       "talwik: the bulletin \"b.out\" and the plain bulletin \"B.OUT\" would be one file (see "
       "talwik --help)"},
      {"standard output twice",
       {"--bulletin", "-", "--json", "/dev/stdout"},
       2,
       "talwik: the JSON file \"/dev/stdout\" and the bulletin \"-\" would both go to standard "
       "output (see talwik --help)"},
      {"the callers log",
       {"--bulletin", "CALLERS.LOG"},
       1,
       "talwik: run error 55 (File already open) opening the bulletin \"CALLERS.LOG\": that is "
       "the callers log"},
      {"without its FILE",
       {"--bulletin-plain"},
       2,
       "talwik: option --bulletin-plain needs a FILE, or - for standard output (see talwik "
       "--help)"},
  };
  const std::string log = readSourceFile("examples/callers.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", log);
    dir.write("report.txt", "yesterday");
    const RunResult result = runTalwik(dir.path(), withNames(c.options));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), c.said) << result.errors;
    EXPECT_EQ(result.screen.find(kCompleted), std::string::npos);
    EXPECT_EQ(dir.read("callers.log"), log);
    EXPECT_EQ(dir.read("report.txt"), "yesterday");
  }
}

}  // namespace
}  // namespace talwik::e2e
