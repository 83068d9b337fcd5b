// Names left out with --exclude and --exclude-from, as the built binary
// leaves them out: their calls count in no user, total, average or
// bulletin, the panel agrees with the report, and the activity sections
// and the call numbers still count every record.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

// What a run wrote.
struct Written {
  RunResult result;
  std::string report;
  std::string json;
  std::string bulletin;
  std::string csv;
};

Written runOn(const std::string& log, const std::vector<std::string>& options,
              const std::string& list = "") {
  TempDir dir;
  dir.write("callers.log", log);
  if (!list.empty()) dir.write("names.txt", list);
  std::vector<std::string> command = options;
  command.insert(command.end(), {"--json", "r.json", "--bulletin-plain", "b.txt", "--csv",
                                 "r.csv", "/I", "callers.log", "/O", "report.txt"});
  Written written;
  written.result = runTalwik(dir.path(), command);
  if (written.result.exitStatus != 0) return written;
  written.report = dir.read("report.txt");
  written.json = dir.read("r.json");
  written.bulletin = dir.read("b.txt");
  written.csv = dir.read("r.csv");
  return written;
}

// The report from its call-number line on: the call numbers and the six
// activity sections.
std::string sectionsOf(const std::string& report) {
  const std::size_t at = report.find("          Report For System Call Numbers");
  return at == std::string::npos ? "" : report.substr(at);
}

// The log of examples/callers.log with `extra` before its end record.
std::string exampleLogWith(const std::string& extra) {
  std::string log = readSourceFile("examples/callers.log");
  const std::size_t end = log.find("This callers log was ended");
  return log.substr(0, end) + extra + log.substr(end);
}

std::string toCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ExclusionEndToEnd, LeftOutCallsCountInNoUserButInEverySection) {
  const std::string example = readSourceFile("examples/callers.log");
  // A second SYSOP call after the first, with no caller line of its own,
  // goes to SYSOP again; it is left out with it.
  std::string loggedOffTwice = example;
  const std::string sysopOff = "SYSOP logged off at 10:20\r\n";
  loggedOffTwice.insert(loggedOffTwice.find(sysopOff) + sysopOff.size(),
                        "Message #18 deleted\r\nRead Bulletin No. 9\r\n"
                        "Public msg entered in Conference #2\r\nSYSOP logged off at 10:40\r\n");
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::string> options;
    std::string list;
    std::set<std::string> users;  // who stays in the roster
    int calls;                    // the calls folded
    std::string said;             // on standard error, after "talwik: callers.log: "
  };
  const std::set<std::string> everyoneButSysop = {"JOHN DOE", "MARY SMITH", "ALICE BROWN",
                                                  "BOB JONES", "CAROL WHITE"};
  const Case cases[] = {
      {"a name in several spellings, on the command line and in the log",
       exampleLogWith(toCrLf("CALLER #  1033\nsysop called at 22:00 on 12/02/94\n"
                             "Read Bulletin No. 9\nsysop logged off at 22:30\n")),
       {"--exclude", " SySoP ", "--exclude=SYSOP"},
       "",
       everyoneButSysop,
       11,
       "left out 2 calls of 1 name"},
      {"a name with no call",
       example,
       {"--exclude", "NOBODY"},
       "",
       {"SYSOP", "JOHN DOE", "MARY SMITH", "ALICE BROWN", "BOB JONES", "CAROL WHITE"},
       12,
       "left out 0 calls of 0 names; no call matched the name \"NOBODY\""},
      {"every call, from a list",
       example,
       {"--exclude-from", "names.txt", "--exclude", "nobody"},
       "# everyone\r\nsysop\r\n\r\nJohn Doe\r\nMARY SMITH \r\n  alice brown\r\nBOB JONES\r\n"
       "CAROL WHITE",
       {},
       0,
       "left out 12 calls of 6 names; no call matched the name \"nobody\""},
      {"a logoff with no caller line after an excluded caller's",
       loggedOffTwice,
       {"--exclude", "Sysop"},
       "",
       everyoneButSysop,
       11,
       "left out 2 calls of 1 name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written all = runOn(c.log, {});
    const Written some = runOn(c.log, c.options, c.list);
    ASSERT_EQ(all.result.exitStatus, 0) << all.result.errors;
    ASSERT_EQ(some.result.exitStatus, 0) << some.result.errors;
    EXPECT_EQ(some.result.errors, "talwik: callers.log: " + c.said + "\n");
    // The sections and the call numbers count every record.
    EXPECT_EQ(sectionsOf(some.report), sectionsOf(all.report));
    EXPECT_NE(sectionsOf(some.report), "");

    rapidjson::Document doc;
    doc.Parse(some.json.c_str());
    ASSERT_FALSE(doc.HasParseError());
    std::set<std::string> users;
    double roster = 0;
    for (const auto& user : doc["users"].GetArray()) {
      users.insert(user["name"].GetString());
      roster += user["calls"].GetDouble();
    }
    EXPECT_EQ(users, c.users);
    EXPECT_EQ(doc["summary"]["users"].GetDouble(), static_cast<double>(c.users.size()));
    EXPECT_EQ(doc["summary"]["calls"].GetDouble(), c.calls);
    EXPECT_EQ(roster, c.calls);
    double byHour = doc["callsByHour"]["otherHours"].GetDouble();
    for (const auto& hour : doc["callsByHour"]["hours"].GetArray()) byHour += hour.GetDouble();
    EXPECT_EQ(byHour, c.calls);
    double byDate = doc["callsByDate"]["undated"].GetDouble();
    for (const auto& day : doc["callsByDate"]["days"].GetArray())
      byDate += day["calls"].GetDouble();
    EXPECT_EQ(byDate, c.calls);
    rapidjson::Document allDoc;
    allDoc.Parse(all.json.c_str());
    // Whoever stays has what they had: nothing of a call left out went to
    // the next caller.
    for (const auto& user : doc["users"].GetArray()) {
      for (const auto& before : allDoc["users"].GetArray()) {
        if (std::string_view(before["name"].GetString()) != user["name"].GetString()) continue;
        for (const char* field :
             {"calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors"})
          EXPECT_EQ(user[field].GetDouble(), before[field].GetDouble())
              << user["name"].GetString() << " " << field;
      }
    }
    EXPECT_EQ(doc["excluded"]["calls"].GetDouble(),
              allDoc["summary"]["calls"].GetDouble() - c.calls);
    EXPECT_FALSE(allDoc.HasMember("excluded"));
    // The CSV file lists the users, then each name left out with its calls.
    EXPECT_EQ(all.csv.find("excluded"), std::string::npos);
    std::string leftOut;
    for (const auto& name : doc["excluded"]["names"].GetArray())
      leftOut += std::string(name["name"].GetString()) + "," +
                 std::to_string(name["calls"].GetInt64()) + ",,,,,,,excluded\r\n";
    EXPECT_TRUE(some.csv.ends_with(leftOut)) << some.csv;
    EXPECT_EQ(std::count(some.csv.begin(), some.csv.end(), '\n'),
              1 + static_cast<long>(users.size() + doc["excluded"]["names"].Size()));

    // The report's summary and the panel say the same.
    const std::string found =
        "TALWIK found that" + std::string(5 - std::to_string(users.size()).size(), ' ') +
        std::to_string(users.size()) + " users called" +
        std::string(6 - std::to_string(c.calls).size(), ' ') + std::to_string(c.calls) + " times";
    EXPECT_NE(some.report.find(found), std::string::npos) << found << "\n" << some.report;
    EXPECT_NE(some.result.screen.find("Tallwick found that " + std::to_string(users.size()) +
                                      "  users called"),
              std::string::npos)
        << some.result.screen;
    char hours[32];
    std::snprintf(hours, sizeof hours, "Total Logon Hours: %6.2f",
                  doc["summary"]["hours"].GetDouble());
    // (With every call left out no close-out paints the panel.)
    EXPECT_EQ(some.result.screen.find(hours) != std::string::npos, c.calls > 0)
        << hours << some.result.screen;
    // No one left out stands in the bulletin.
    if (c.users.count("SYSOP") == 0) {
      EXPECT_EQ(some.bulletin.find("SYSOP"), std::string::npos);
      EXPECT_EQ(some.bulletin.find("sysop"), std::string::npos);
    }
  }
}

// Without the options every output is as it was.
TEST(ExclusionEndToEnd, WithoutTheOptionsNothingChanges) {
  const std::string example = readSourceFile("examples/callers.log");
  const Written all = runOn(example, {});
  EXPECT_EQ(all.report, readSourceFile("tests/golden/callers_report.txt"));
  EXPECT_EQ(all.json.find("excluded"), std::string::npos);
  EXPECT_EQ(all.result.errors, "");
}

TEST(ExclusionEndToEnd, AListThatCannotBeReadIsARunErrorNamingIt) {
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  dir.write("report.txt", "yesterday");
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--exclude-from", "missing.txt", "/I", "callers.log", "/O", "report.txt"},
       "talwik: run error 53 (File not found) reading the list of names \"missing.txt\"\n"},
      {{"--exclude-from", "-", "/I", "-", "/O", "report.txt"},
       "talwik: run error 52 (Bad file name or number) reading the list of names \"-\": "
       "standard input is the callers log, so it cannot be a list of names\n"},
      {{"--exclude-from", "/dev/zero", "/I", "callers.log", "/O", "report.txt"},
       "talwik: run error 7 (Out of memory) reading the list of names \"/dev/zero\": a list of "
       "names may hold 16 MiB at most\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = runTalwik(dir.path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, c.said);
    EXPECT_EQ(result.screen, "         Input Filename Error!\n");
    EXPECT_EQ(dir.read("report.txt"), "yesterday");
  }
}

}  // namespace
}  // namespace talwik::e2e
