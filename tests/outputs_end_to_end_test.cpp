// The JSON document and the HTML page beside the report, as the built
// binary writes them: the report stays byte for byte the same, each output
// is written only by a run that completes, and a failure to write one is a
// run error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

constexpr std::string_view kCompleted = "Your BBS System Report is Completed!";

// The names in a folder, not looking into its folders.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(OutputsEndToEnd, TheReportIsTheSameWithAndWithoutTheOutputs) {
  const std::string golden = readSourceFile("tests/golden/callers_report.txt");
  // The options stand anywhere: before the switches, between them, after
  // them; "--" ends them. With /M the names are the answers to the prompts.
  struct Case {
    std::vector<std::string> command;
    bool json;
    bool html;
    std::string answers = "";
  };
  const Case cases[] = {
      {{"/I", "callers.log", "/O", "report.txt"}, false, false},
      {{"--json", "r.json", "--html", "r.html", "/I", "callers.log", "/O", "report.txt"},
       true,
       true},
      {{"/I", "callers.log", "--html=r.html", "/O", "report.txt", "--json", "r.json"}, true, true},
      {{"--json", "r.json", "--", "/I", "callers.log", "/O", "report.txt"}, true, false},
      {{"/M", "--html", "r.html"}, false, true, "callers.log\nreport.txt\n"},
      {{"--csv", "r.csv", "--title", "The Dragon's Lair", "--top", "3", "--html-roster=0", "/I",
        "callers.log", "/O", "report.txt"},
       false,
       false},
  };
  for (const auto& [command, json, html, answers] : cases) {
    TempDir dir;
    dir.write("callers.log", readSourceFile("examples/callers.log"));
    const RunResult result = runTalwik(dir.path(), command, answers);
    const std::string shown = ::testing::PrintToString(command);
    EXPECT_EQ(result.exitStatus, 0) << shown << result.errors;
    EXPECT_EQ(result.errors, "") << shown;
    EXPECT_EQ(dir.read("report.txt"), golden) << shown;
    if (answers.empty()) {
      EXPECT_EQ(result.screen, readSourceFile("tests/golden/callers_screen.txt")) << shown;
    } else {
      EXPECT_NE(result.screen.find(kCompleted), std::string::npos) << shown;
    }
    ASSERT_EQ(dir.exists("r.json"), json) << shown;
    ASSERT_EQ(dir.exists("r.html"), html) << shown;
    if (json) {
      EXPECT_EQ(dir.read("r.json").rfind("{\"schema\":\"talwik-report/2\",", 0), 0u) << shown;
      EXPECT_EQ(dir.read("r.json").back(), '\n') << shown;
    }
    if (html) {
      EXPECT_NE(dir.read("r.html").find("</html>"), std::string::npos) << shown;
    }
    const bool csv = std::find(command.begin(), command.end(), "--csv") != command.end();
    ASSERT_EQ(dir.exists("r.csv"), csv) << shown;
    if (csv) {
      // The example log's 6 users and the header.
      const std::string rows = dir.read("r.csv");
      EXPECT_EQ(rows.rfind("name,calls,hours,messages,uploads,downloads,bulletins,doors,index\r\n",
                           0),
                0u);
      EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 7) << rows;
    }
  }
}

TEST(OutputsEndToEnd, AnOutputThatCannotBeWrittenIsARunError) {
  struct Case {
    std::vector<std::string> options;
    std::string said;
  };
  const Case cases[] = {
      {{"--json", "/dev/full"}, "writing the JSON file \"/dev/full\""},
      {{"--html", "/dev/full", "--json", "r.json"}, "writing the HTML file \"/dev/full\""},
      {{"--html", "missing/r.html"}, "opening the HTML file \"missing/r.html\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string log = readSourceFile("examples/callers.log");
    dir.write("callers.log", log);
    std::vector<std::string> command = c.options;
    command.insert(command.end(), {"/I", "callers.log", "/O", "report.txt"});
    const RunResult result = runTalwik(dir.path(), command);
    EXPECT_EQ(result.exitStatus, 1) << c.said;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
    EXPECT_EQ(result.screen.find(kCompleted), std::string::npos) << c.said;
    EXPECT_EQ(dir.read("callers.log"), log) << c.said;
  }
}

// "-" sends an output to standard output, which then holds it alone.
TEST(OutputsEndToEnd, AnOutputOnStandardOutputTakesThePlaceOfTheScreen) {
  const std::string golden = readSourceFile("tests/golden/callers_report.txt");
  for (const char* option : {"--json", "--html", "--csv"}) {
    TempDir dir;
    dir.write("callers.log", readSourceFile("examples/callers.log"));
    const RunResult result =
        runTalwik(dir.path(), {option, "-", "/I", "callers.log", "/O", "report.txt"});
    EXPECT_EQ(result.exitStatus, 0) << option << result.errors;
    EXPECT_EQ(dir.read("report.txt"), golden) << option;
    EXPECT_EQ(result.screen.find(kCompleted), std::string::npos) << option;
    if (std::string_view(option) == "--json") {
      EXPECT_EQ(result.screen.rfind("{\"schema\":\"talwik-report/2\",", 0), 0u);
      EXPECT_EQ(result.screen.substr(result.screen.size() - 3), "}}\n");
    } else if (std::string_view(option) == "--csv") {
      EXPECT_EQ(result.screen.rfind("name,calls,hours,", 0), 0u);
      EXPECT_EQ(result.screen.substr(result.screen.size() - 2), "\r\n");
    } else {
      EXPECT_EQ(result.screen.rfind("<!DOCTYPE html>\n", 0), 0u);
      EXPECT_EQ(result.screen.substr(result.screen.size() - 8), "</html>\n");
    }
  }
}

// Every output is written before any is put in place: a run that fails
// on the last leaves yesterday's report and JSON as they were.
TEST(OutputsEndToEnd, AFailedOutputLeavesYesterdaysFilesAsTheyWere) {
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  dir.write("report.txt", "yesterday's report");
  dir.write("r.json", "yesterday's JSON");
  const RunResult result = runTalwik(dir.path(), {"--json", "r.json", "--html", "/dev/full", "/I",
                                                  "callers.log", "/O", "report.txt"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find("writing the HTML file \"/dev/full\""), std::string::npos)
      << result.errors;
  EXPECT_EQ(dir.read("report.txt"), "yesterday's report");
  EXPECT_EQ(dir.read("r.json"), "yesterday's JSON");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"callers.log", "r.json", "report.txt"}));
}

// Two outputs that would be one file or one stream are refused before
// anything is opened, however the names are spelt: the report, the JSON
// file and the HTML file are compared by the file they denote (device and
// inode, or for a file not yet there the directory and the name under the
// letter-case rule), "-" and any name of the file standard output is being
// one stream. The CSV file is one of them.
TEST(OutputsEndToEnd, OutputsThatWouldBeOneFileAreUsageErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // "@" stands for the folder's path
    std::string said;                    // after "talwik: ", "@" the folder's path
    std::string out = "";                // standard output goes to this file, or is kept
  };
  const Case cases[] = {
      {"./ before a new name",
       {"--json", "./r.txt", "/I", "callers.log", "/O", "r.txt"},
       "the report file \"r.txt\" and the JSON file \"./r.txt\" would be one file"},
      {"a full path",
       {"--json", "@/r.txt", "/I", "callers.log", "/O", "r.txt"},
       "the report file \"r.txt\" and the JSON file \"@/r.txt\" would be one file"},
      {"another letter case, a new file",
       {"--json", "R.TXT", "/I", "callers.log", "/O", "r.txt"},
       "the report file \"r.txt\" and the JSON file \"R.TXT\" would be one file"},
      {"another letter case, an existing file",
       {"--html", "OLD.TXT", "/I", "callers.log", "/O", "old.txt"},
       "the report file \"old.txt\" and the HTML file \"OLD.TXT\" would be one file"},
      {"a symbolic link",
       {"--json", "soft.txt", "/I", "callers.log", "/O", "old.txt"},
       "the report file \"old.txt\" and the JSON file \"soft.txt\" would be one file"},
      {"a symbolic link to nothing yet",
       {"--json", "dangling.txt", "/I", "callers.log", "/O", "new.txt"},
       "the report file \"new.txt\" and the JSON file \"dangling.txt\" would be one file"},
      {"a hard link",
       {"--html", "hard.txt", "/I", "callers.log", "/O", "old.txt"},
       "the report file \"old.txt\" and the HTML file \"hard.txt\" would be one file"},
      {"a directory reached through a link",
       {"--json", "alias/r.txt", "/I", "callers.log", "/O", "real/R.txt"},
       "the report file \"real/R.txt\" and the JSON file \"alias/r.txt\" would be one file"},
      {"the JSON file and the HTML file",
       {"--json", "r.out", "--html", "./R.OUT", "/I", "callers.log", "/O", "r.txt"},
       "the JSON file \"r.out\" and the HTML file \"./R.OUT\" would be one file"},
      {"the HTML file and the CSV file",
       {"--csv", "r.out", "--html", "r.out", "/I", "callers.log", "/O", "r.txt"},
       "the HTML file \"r.out\" and the CSV file \"r.out\" would be one file"},
      {"the report and the CSV file",
       {"--csv", "old.txt", "/I", "callers.log", "/O", "hard.txt"},
       "the report file \"hard.txt\" and the CSV file \"old.txt\" would be one file"},
      {"--csv - /O -",
       {"--csv", "-", "/I", "callers.log", "/O", "-"},
       "the report file \"-\" and the CSV file \"-\" would both go to standard output"},
      {"--json /dev/stdout --html - > out",
       {"--json", "/dev/stdout", "--html", "-", "/I", "callers.log", "/O", "r.txt"},
       "the JSON file \"/dev/stdout\" and the HTML file \"-\" would both go to standard output",
       "out"},
      {"--json /dev/stdout /O -",
       {"--json", "/dev/stdout", "/I", "callers.log", "/O", "-"},
       "the report file \"-\" and the JSON file \"/dev/stdout\" would both go to standard output"},
      {"--html /proc/self/fd/1 /O - > out",
       {"--html", "/proc/self/fd/1", "/I", "callers.log", "/O", "-"},
       "the report file \"-\" and the HTML file \"/proc/self/fd/1\" would both go to standard "
       "output",
       "out"},
      {"/O out --json - > out",
       {"--json", "-", "/I", "callers.log", "/O", "out"},
       "the report file \"out\" and the JSON file \"-\" would both go to standard output",
       "out"},
  };
  const auto expand = [](std::string text, const std::string& folder) {
    for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += folder.size())
      text.replace(at, 1, folder);
    return text;
  };
  const std::string log = readSourceFile("examples/callers.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", log);
    dir.write("old.txt", "yesterday");
    ASSERT_EQ(symlink("old.txt", dir.file("soft.txt").c_str()), 0);
    ASSERT_EQ(symlink("new.txt", dir.file("dangling.txt").c_str()), 0);
    ASSERT_EQ(link(dir.file("old.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("real")));
    ASSERT_EQ(symlink("real", dir.file("alias").c_str()), 0);
    const std::set<std::string> before = namesIn(dir.path());
    Launch how;
    for (const std::string& argument : c.arguments) how.arguments.push_back(expand(argument, dir.path()));
    how.out.path = c.out;
    const Outcome outcome = launch(dir.path(), how);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.errors;
    EXPECT_EQ(outcome.errors, "talwik: " + expand(c.said, dir.path()) + " (see talwik --help)\n");
    EXPECT_EQ(c.out.empty() ? outcome.screen : dir.read(c.out), "");
    // Nothing was made or changed.
    std::set<std::string> after = namesIn(dir.path());
    if (!c.out.empty()) after.erase(c.out);
    EXPECT_EQ(after, before);
    EXPECT_EQ(dir.read("old.txt"), "yesterday");
    EXPECT_EQ(dir.read("callers.log"), log);
  }
}

// An output named as the callers log, however spelt, is refused naming
// that output, before any output is written: a report written in place
// (a file of two names) keeps what it held.
TEST(OutputsEndToEnd, AnOutputNamedAsTheLogIsRefusedNamingIt) {
  struct Case {
    std::vector<std::string> options;
    std::string said;
  };
  const Case cases[] = {
      {{"--json", "callers.log"}, "opening the JSON file \"callers.log\": that is the callers log"},
      {{"--json", "r.json", "--html", "./CALLERS.LOG"},
       "opening the HTML file \"./CALLERS.LOG\": that is the callers log"},
  };
  const std::string log = readSourceFile("examples/callers.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    dir.write("callers.log", log);
    dir.write("report.txt", "yesterday");
    ASSERT_EQ(link(dir.file("report.txt").c_str(), dir.file("second.txt").c_str()), 0);
    dir.write("r.json", "yesterday's JSON");
    std::vector<std::string> command = c.options;
    command.insert(command.end(), {"/I", "callers.log", "/O", "report.txt"});
    const RunResult result = runTalwik(dir.path(), command);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "talwik: run error 55 (File already open) " + c.said + "\n");
    EXPECT_EQ(result.screen, "         Output Filename Error!\n");
    EXPECT_EQ(dir.read("callers.log"), log);
    EXPECT_EQ(dir.read("report.txt"), "yesterday");
    EXPECT_EQ(dir.read("r.json"), "yesterday's JSON");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"callers.log", "r.json", "report.txt", "second.txt"}));
  }
}

// Without an end record the report runs the period to the time of the
// run; the JSON document states the same text, marked as the clock's, and
// when it was made; the HTML page shows both.
TEST(OutputsEndToEnd, TheOutputsStateTheReportsEndAndWhenTheyWereMade) {
  TempDir dir;
  dir.write("callers.log", readSourceFile("tests/fixtures/report_no_end_marker.log"));
  const RunResult result = runTalwik(
      dir.path(), {"--json", "r.json", "--html", "r.html", "/I", "callers.log", "/O", "report.txt"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const std::string report = dir.read("report.txt");
  const std::size_t through = report.find(" through ");
  ASSERT_NE(through, std::string::npos);
  const std::string end = report.substr(through + 9, report.find('.', through) - through - 9);
  const std::string json = dir.read("r.json");
  EXPECT_NE(json.find("\"periodEnd\":{\"text\":\"" + end + "\",\"fromClock\":true}"),
            std::string::npos)
      << end << "\n" << json.substr(0, 400);
  EXPECT_NE(json.find("\"program\":{\"name\":\"talwik\",\"version\":\""), std::string::npos);
  const std::size_t made = json.find("\"madeAt\":\"");
  ASSERT_NE(made, std::string::npos);
  // 2026-12-25T09:01:57 and a zone
  const std::string stamp = json.substr(made + 10, 19);
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp[10], 'T') << stamp;
  const std::string html = dir.read("r.html");
  EXPECT_NE(html.find(">" + end + "</span> <span class=\"muted\">(the time of this run"),
            std::string::npos);
  EXPECT_NE(html.find("<time data-field=\"madeAt\" datetime=\"" + stamp), std::string::npos);
}

}  // namespace
}  // namespace talwik::e2e
