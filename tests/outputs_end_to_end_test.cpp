// The JSON document and the HTML page beside the report, as the built
// binary writes them: the report stays byte for byte the same, each output
// is written only by a run that completes, and a failure to write one is a
// run error.
#include <gtest/gtest.h>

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
      {{"--json", "callers.log"}, "opening the JSON file \"callers.log\""},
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
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"callers.log", "r.json", "report.txt"}));
}

// Two outputs that would be one file are refused before anything is
// opened: the JSON and the HTML file, or either and the report.
TEST(OutputsEndToEnd, OutputsThatWouldBeOneFileAreUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{"--json", "r", "--html", "r", "/I", "callers.log", "/O", "report.txt"},
       "the JSON file and the HTML file are both \"r\""},
      {{"/I", "callers.log", "/O", "report.txt", "--html=report.txt"},
       "the HTML file would be the report file \"report.txt\""},
      {{"--csv", "r", "--html", "r", "/I", "callers.log", "/O", "report.txt"},
       "the HTML file and the CSV file are both \"r\""},
      {{"--csv", "report.txt", "/I", "callers.log", "/O", "report.txt"},
       "the CSV file would be the report file \"report.txt\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("callers.log", readSourceFile("examples/callers.log"));
    const RunResult result = runTalwik(dir.path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
    EXPECT_FALSE(dir.exists("report.txt")) << c.said;
    EXPECT_FALSE(dir.exists("r")) << c.said;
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
