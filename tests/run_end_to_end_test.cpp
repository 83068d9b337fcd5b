// The built binary without a terminal: command lines, file-name errors and
// prompts, checked by the final screen on standard output, the exit status
// and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

// Serves both as the input and as the expected content afterwards, so comparing the log with it
// after a run shows that the run left it untouched.
const std::string kLog(kOneCallLog);

const char kUsageFirstRow[] = "    ZVK TALWIK can not proceed based upon the command line";

// Each case pairs a command tail with the phrase its message must hold. Exit status 2 marks an
// unusable command line, while the file-name errors in the tests below end with 1.
TEST(CommandLineEndToEnd, UnusableTailsShowTheUsageScreen) {
  // The usage screen goes to standard output; standard error says what is
  // missing, for a cron job that sends the screen away.
  const struct {
    std::vector<std::string> tail;
    // Spliced into the expected message, so the third case must give exactly "talwik: the command
    // line lacks /I before /O (see talwik --help)" and a line end.
    std::string lacks;
  } cases[] = {{{}, "its switches: /I and the callers log, /O and the report file, or /M"},
               {{"/I", "callers.log"}, "/O and the report file's name"},
               {{"/O", "out.txt", "/I", "callers.log"}, "/I before /O"},
               {{"/I", "callers.log", "/O"}, "the report file's name after /O"}};
  for (const auto& [tail, lacks] : cases) {
    TempDir dir;
    dir.write("callers.log", kLog);
    RunResult result = runTalwik(dir.path(), tail);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, "talwik: the command line lacks " + lacks + " (see talwik --help)\n");
    EXPECT_EQ(screenRow(result.screen, 1), kUsageFirstRow);
    EXPECT_EQ(screenRow(result.screen, 7), "       or TALWIK /M for manual entry of filenames.");
    // Matters most for the third case, which does name out.txt: a rejected command line must not
    // create the report.
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("callers.log"), kLog);
  }
}

// All cases share one folder, which works because each failed run must leave callers.log as it was
// and create no out.txt.
TEST(CommandLineEndToEnd, LogThatCannotBeOpenedIsAnInputFilenameError) {
  TempDir dir;
  dir.write("callers.log", kLog);
  ASSERT_EQ(mkdir(dir.file("logdir").c_str(), 0755), 0);
  struct Case {
    std::string log;
    // Searched for as a fragment of standard error. The last entry also pins the quoted name, the
    // reason and the line end.
    std::string error;
  } cases[] = {{"missing.log", "run error 53 (File not found)"},
               {"logdir", "run error 75 (Path/File access error)"},
               {"nodir/callers.log", "run error 76 (Path not found)"},
               {"bad|name.log",
                "run error 64 (Bad file name) opening the callers log \"bad|name.log\": "
                "a file name may not hold the character '|'\n"}};
  for (const Case& c : cases) {
    RunResult result = runTalwik(dir.path(), {"/I", c.log, "/O", "out.txt"});
    EXPECT_EQ(result.exitStatus, 1) << c.log;
    // Compares the whole screen rather than one row, so any other output before or after the error
    // line fails the test.
    EXPECT_EQ(result.screen, "         Input Filename Error!\n") << c.log;
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << c.log << ": " << result.errors;
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("callers.log"), kLog);
  }
}

// Most of the tails reach the log itself under another spelling or through a link. Accepting one
// would put the report in place of the log.
TEST(CommandLineEndToEnd, ReportThatCannotBeOpenedIsAnOutputFilenameError) {
  TempDir dir;
  dir.write("callers.log", kLog);
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  // A hard link is a second name for the same inode, so comparing paths cannot show that it is the
  // log.
  ASSERT_EQ(link(dir.file("callers.log").c_str(), dir.file("hard.log").c_str()), 0);
  ASSERT_EQ(symlink("callers.log", dir.file("soft.log").c_str()), 0);
  // Every tail has the same order, so tail[1] is the log and tail[3] the report in the checks
  // below.
  const std::vector<std::vector<std::string>> tails = {
      {"/I", "callers.log", "/O", ""},  // "/O" and one blank: an empty name
      {"/I", "callers.log", "/O", "nodir/out.txt"},
      {"/I", "callers.log", "/O", "adir"},
      {"/I", "callers.log", "/O", "callers.log"},
      {"/I", "callers.log", "/O", "CALLERS.LOG"},
      {"/I", "callers.log", "/O", "./callers.log"},
      {"/I", "callers.log", "/O", dir.file("callers.log")},
      {"/I", "callers.log", "/O", "hard.log"},
      {"/I", "callers.log", "/O", "soft.log"},
      {"/I", "soft.log", "/O", "callers.log"},
  };
  for (const auto& tail : tails) {
    RunResult result = runTalwik(dir.path(), tail);
    EXPECT_EQ(result.exitStatus, 1) << tail[3];
    EXPECT_EQ(result.screen, "         Output Filename Error!\n") << tail[3];
    EXPECT_EQ(dir.read("callers.log"), kLog) << tail[3];
    // Picks the six tails from "callers.log" to "soft.log" that name the log as their report. The
    // empty name, nodir/out.txt and adir fail for other reasons, and the last tail, which reads
    // through soft.log, is checked only for status, screen and an unchanged log.
    if (tail[1] == "callers.log" && tail[3].ends_with(".log")) {
      EXPECT_TRUE(result.errors.ends_with("opening the report file \"" + tail[3] +
                                          "\": that is the callers log\n"))
          << result.errors;
    }
  }
}

// Switches work in either case. Names from the command line appear in capitals on the screen, yet
// the files are opened and created as typed.
TEST(CommandLineEndToEnd, CompleteRunOnACommandLineInLowerCase) {
  TempDir dir;
  dir.write("callers.log", kLog);
  RunResult result = runTalwik(dir.path(), {"/i", "callers.log", "/o", "Out.txt"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(screenRow(result.screen, 13), "Reading CALLERS.LOG, Please Wait");
  EXPECT_EQ(screenRow(result.screen, 14), "Tallwick found that 1  users called     1 times!");
  EXPECT_EQ(screenRow(result.screen, 16), "Writing OUT.TXT");
  EXPECT_EQ(screenRow(result.screen, 23), "Your BBS System Report is Completed!");
  EXPECT_TRUE(dir.exists("Out.txt"));  // created with the case as typed
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(dir.read("callers.log"), kLog);
}

// An empty log, one of blanks only and one holding just the DOS end-of-file character (0x1A) all
// count as logs without calls: a warning and zero totals, but exit status 0.
TEST(CommandLineEndToEnd, EmptyAndBlankLogsGiveACompleteRun) {
  for (const char* log : {"", "   ", "\x1a"}) {
    TempDir dir;
    dir.write("callers.log", log);
    RunResult result = runTalwik(dir.path(), {"/I", "callers.log", "/O", "out.txt"});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(screenRow(result.screen, 1),
              "    WARNING: The Start Time and Date are MISSING from CALLERS.LOG !!");
    EXPECT_EQ(screenRow(result.screen, 14), "Tallwick found that 0  users called     0 times!");
    EXPECT_EQ(screenRow(result.screen, 23), "Your BBS System Report is Completed!");
    EXPECT_NE(dir.read("out.txt").find("TALWIK found that    0 users called     0 times"),
              std::string::npos);
    EXPECT_EQ(dir.read("callers.log"), log);
  }
}

TEST(PromptsEndToEnd, EntryErrorsAndRedoFromStartAreShownAtThePrompts) {
  TempDir dir;
  // The log does not exist, so the prompts stay on the final screen.
  RunResult result =
      runTalwik(dir.path(), {"/M"}, "   \n\"my,log.txt\"\n\nreport,txt\nreport.txt\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(screenRow(result.screen, 3), " Enter Name of Log File to Read ?");
  EXPECT_EQ(screenRow(result.screen, 4), "");
  EXPECT_EQ(screenRow(result.screen, 5), "                    Entry Error. Please Retry.");
  EXPECT_EQ(screenRow(result.screen, 6), "");
  EXPECT_EQ(screenRow(result.screen, 9), " Enter Name of Log File to Read ? \"my,log.txt\"");
  EXPECT_EQ(screenRow(result.screen, 11), " Enter Output File Name ?");
  EXPECT_EQ(screenRow(result.screen, 13), "                    Entry Error. Please Retry.");
  EXPECT_EQ(screenRow(result.screen, 16), " Enter Output File Name ? report,txt");
  EXPECT_EQ(screenRow(result.screen, 17), "");
  EXPECT_EQ(screenRow(result.screen, 18), "Redo from start");
  EXPECT_EQ(screenRow(result.screen, 19), " Enter Output File Name ? report.txt");
  EXPECT_EQ(screenRow(result.screen, 21), "         Input Filename Error!");
  // The quoted answer was taken whole; a comma is no part of a file name.
  EXPECT_NE(result.errors.find("run error 64 (Bad file name) opening the callers log \"my,log.txt\""),
            std::string::npos)
      << result.errors;
  EXPECT_FALSE(dir.exists("report.txt"));
}

// Blanks outside the quotes are dropped and the one inside is kept, so the log is found as "My
// Log.txt". Unlike names from the command line, prompted names are shown without capitalizing.
TEST(PromptsEndToEnd, AnswersKeepTheirCase) {
  TempDir dir;
  dir.write("My Log.txt", kLog);
  RunResult result = runTalwik(dir.path(), {"/m"}, "  \"My Log.txt\"  \nReport.txt\n");
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(screenRow(result.screen, 13), "Reading My Log.txt, Please Wait");
  EXPECT_EQ(screenRow(result.screen, 16), "Writing Report.txt");
  EXPECT_TRUE(dir.exists("Report.txt"));
  EXPECT_EQ(dir.read("My Log.txt"), kLog);
}

// An empty line gets a retry, but at the end of input no further answer can come, so the run has
// to stop with an error instead of prompting again.
TEST(PromptsEndToEnd, EndOfInputAtAPromptEndsInTheTrap) {
  TempDir dir;
  RunResult result = runTalwik(dir.path(), {"/M"}, "");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(screenRow(result.screen, 4), "         Unrecognized Error!");
  // The screen gives only the general text; the run error's number and meaning go to standard
  // error.
  EXPECT_NE(result.errors.find("run error 62 (Input past end of file)"), std::string::npos);
}

}  // namespace
}  // namespace talwik::e2e
