// The built binary's options, its usage errors and what it says on
// standard error, without a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

const std::string kLog(kOneCallLog);

// Runs a shell command line in `dir` with the binary as $TALWIK, for what
// the pipes of runTalwik cannot give (a closed or full standard stream).
// Returns the exit status; standard error is left in the file "err".
int runShell(const TempDir& dir, const std::string& commandLine) {
  const std::string command = "cd '" + dir.path() + "' && TALWIK='" + TALWIK_BINARY + "' && " +
                              "{ " + commandLine + "; } 2>err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLineEndToEnd, HelpGoesToStandardOutputAndOpensNothing) {
  TempDir dir;
  dir.write("callers.log", kLog);
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"/I", "callers.log", "/O", "r.txt", "-h"}}) {
    RunResult result = runTalwik(dir.path(), arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.screen.starts_with("Usage: talwik [OPTION]... /I LOG /O REPORT\n"))
        << result.screen;
    EXPECT_TRUE(result.screen.ends_with("See talwik(1).\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(dir.exists("r.txt"));
  }
  // "/?" keeps the usage screen.
  RunResult usage = runTalwik(dir.path(), {"/?"});
  EXPECT_EQ(usage.exitStatus, 0);
  EXPECT_EQ(screenRow(usage.screen, 1),
            "    ZVK TALWIK can not proceed based upon the command line");
  EXPECT_EQ(usage.errors, "");
  RunResult version = runTalwik(dir.path(), {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.screen, "ZVK BBS Tallwick 3.1\n");
  // A help that cannot be written is a failure, said on standard error.
  EXPECT_EQ(runShell(dir, "\"$TALWIK\" --help >/dev/full"), 1);
  EXPECT_EQ(dir.read("err"), "talwik: cannot write to standard output\n");
}

TEST(CommandLineEndToEnd, OptionErrorsAreUsageErrorsOnStandardError) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"/I", "callers.log", "--frob", "/O", "r.txt"}, "unknown option --frob"},
      {{"/I", "--odd.log", "/O", "r.txt"}, "unknown option --odd.log"},
      {{"/I", "callers.log", "/O", "r.txt", "--json"},
       "option --json needs a FILE, or - for standard output"},
      {{"--html", "/I", "callers.log", "/O", "r.txt"},
       "option --html needs a FILE, or - for standard output"},
      {{"--json=a.json", "--json", "b.json", "/I", "callers.log", "/O", "r.txt"},
       "option --json is given more than once"},
      {{"--quiet=1", "/I", "callers.log", "/O", "r.txt"}, "option --quiet takes no value"},
      {{"/I", "callers.log", "/O", "-", "--html", "-"},
       "the report file \"-\" and the HTML file \"-\" would both go to standard output"},
      {{"--json", "-", "/I", "callers.log", "/O", "r.txt", "--html=-"},
       "the JSON file \"-\" and the HTML file \"-\" would both go to standard output"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("callers.log", kLog);
    RunResult result = runTalwik(dir.path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.error;
    EXPECT_EQ(result.errors, "talwik: " + c.error + " (see talwik --help)\n");
    EXPECT_EQ(result.screen, "");
    EXPECT_FALSE(dir.exists("r.txt"));
    EXPECT_FALSE(dir.exists("-"));
  }
}

TEST(CommandLineEndToEnd, OptionsStandAnywhereAndQuietPrintsNoScreen) {
  TempDir dir;
  dir.write("callers.log", kLog);
  RunResult plain = runTalwik(dir.path(), {"/I", "callers.log", "/O", "plain.txt"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.errors;
  ASSERT_NE(plain.screen.find("Your BBS System Report is Completed!"), std::string::npos);
  const std::vector<std::vector<std::string>> quiet = {
      {"-q", "/I", "callers.log", "/O", "r.txt"},
      {"/I", "callers.log", "--quiet", "/O", "r.txt"},
      {"/I", "callers.log", "/O", "r.txt", "-q"},
  };
  for (const auto& arguments : quiet) {
    RunResult result = runTalwik(dir.path(), arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.screen, "");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(dir.read("r.txt"), dir.read("plain.txt"));
  }
  // Errors still go to standard error.
  RunResult missing = runTalwik(dir.path(), {"-q", "/I", "none.log", "/O", "r.txt"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.screen, "");
  EXPECT_EQ(missing.errors,
            "talwik: run error 53 (File not found) opening the callers log \"none.log\"\n");
  // "--" ends the options: a name may then begin with "--".
  dir.write("--odd.log", kLog);
  RunResult odd = runTalwik(dir.path(), {"-q", "--", "/I", "--odd.log", "/O", "odd.txt"});
  EXPECT_EQ(odd.exitStatus, 0) << odd.errors;
  EXPECT_EQ(dir.read("odd.txt"), dir.read("plain.txt"));
}

// Names from the command line and texts from the log reach standard error
// with control bytes and bytes outside UTF-8 as \xNN: a file name cannot
// retitle or clear the user's terminal.
TEST(CommandLineEndToEnd, NamesOnStandardErrorAreEscaped) {
  TempDir dir;
  const struct {
    std::string log;
    std::string error;
  } cases[] = {
      {"\x1b]2;PWNED\a\x1b[2J",
       "talwik: run error 64 (Bad file name) opening the callers log "
       "\"\\x1B]2;PWNED\\x07\\x1B[2J\": a file name may not hold the character '\\x1B'\n"},
      {"M\x81LLER.LOG",
       "talwik: run error 53 (File not found) opening the callers log \"M\\x81LLER.LOG\"\n"},
      {"caf\xc3\xa9.log",
       "talwik: run error 53 (File not found) opening the callers log \"caf\xc3\xa9.log\"\n"},
  };
  for (const auto& c : cases) {
    RunResult result = runTalwik(dir.path(), {"/I", c.log, "/O", "r.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, c.error);
  }
  RunResult option = runTalwik(dir.path(), {"--\x1b[2J"});
  EXPECT_EQ(option.errors, "talwik: unknown option --\\x1B[2J (see talwik --help)\n");

  // The lines about records name the log as well.
  const std::string name = "caf\xe9.log";  // Latin-1, not UTF-8
  dir.write(name, readSourceFile("tests/fixtures/malformed_records.log"));
  RunResult records = runTalwik(dir.path(), {"/I", name, "/O", "r.txt"});
  EXPECT_EQ(records.exitStatus, 0) << records.errors;
  ASSERT_FALSE(records.errors.empty());
  for (std::size_t start = 0; start < records.errors.size();) {
    const std::size_t end = records.errors.find('\n', start);
    EXPECT_TRUE(records.errors.substr(start).starts_with("talwik: caf\\xE9.log: "))
        << records.errors.substr(start, end - start);
    start = end + 1;
  }
}

TEST(PromptsEndToEnd, ClosedStandardInputIsRunError62) {
  TempDir dir;
  EXPECT_EQ(runShell(dir, "\"$TALWIK\" /M <&- >/dev/null"), 1);
  EXPECT_EQ(dir.read("err"),
            "talwik: run error 62 (Input past end of file) reading the file names\n");
}

}  // namespace
}  // namespace talwik::e2e
