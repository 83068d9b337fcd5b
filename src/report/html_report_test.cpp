#include "report/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talwik {
namespace {

std::string writePage(const TallyStore& store, const ScanFacts& facts = {"callers.log", 0, 0}) {
  MemorySink sink;
  writeHtmlReport(store, facts, sink);
  return sink.bytes();
}

void addUser(TallyStore& store, const std::string& name, float calls, float index) {
  UserTable& table = store.userTable;
  const int slot = table.addUser(name);
  table.calls[slot] = calls;
  table.hours[slot] = calls / 4;
  table.index[slot] = index;
  store.userCount = static_cast<float>(table.size() - 1);
  store.callsProcessed += calls;
}

std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size()))
    ++count;
  return count;
}

// Every event counter has its row, under its label and with its data-field,
// in its section's table; the connect rates have their chart columns too.
TEST(HtmlReportTest, EveryEventCounterHasItsRow) {
  TallyStore store;
  for (int c = 0; c < kEventCounterCount; ++c) store.events[c] = static_cast<float>(101 + c);
  const std::string page = writePage(store);
  for (const EventCounterFormat& row : kEventCounters) {
    SCOPED_TRACE(row.name);
    const std::string value = std::to_string(101 + row.counter);
    std::string label;
    appendHtmlEscaped(label, row.htmlLabel);
    const std::string expected = "<tr><th scope=\"row\">" + label + "</th><td data-field=\"" +
                                 std::string(sectionObject(row.section)) + "." +
                                 std::string(row.jsonKey) + "\">" + value + "</td></tr>";
    EXPECT_EQ(countOf(page, expected), 1u) << expected;
    if (row.section == CounterSection::kConnectRates) {
      const std::string column =
          "<title>" + std::string(row.chartLabel) + ": " + value + " connections</title>";
      EXPECT_EQ(countOf(page, column), 1u) << column;
    }
  }
}

TEST(HtmlReportTest, EscapesTheFiveMarkupCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"JOHN DOE", "JOHN DOE"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"&'", "&quot;&amp;&#39;"},
      {"caf\xc3\xa9 &amp;", "caf\xc3\xa9 &amp;amp;"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendHtmlEscaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Every text of the log arrives as text: in the roster, in the download
// table and chart, in the period and the page title; and the page holds
// no markup of the log's, no script and nothing from elsewhere.
TEST(HtmlReportTest, TextsOfTheLogAreEscapedEverywhere) {
  TallyStore store;
  store.logStartText = "<b>12/01/94</b>";
  addUser(store, "<script>alert(1)</script>", 2, 0);
  addUser(store, "\"&'", 1, 0);
  addUser(store, "REN\x82", 1, 0);
  DownloadTable& downloads = store.downloadTable;
  downloads.fileName.push_back("<img src=x onerror=alert(2)>");
  downloads.count.push_back(3);
  const std::string page = writePage(store, {"<log>", 0, 0});

  EXPECT_EQ(countOf(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 1u);
  EXPECT_EQ(countOf(page, ">&quot;&amp;&#39;<"), 1u);
  EXPECT_EQ(countOf(page, "REN\xc3\xa9"), 1u);
  // The table, the chart's label and the bar's spoken title.
  EXPECT_EQ(countOf(page, "&lt;img src=x onerror=alert(2)&gt;"), 3u);
  EXPECT_EQ(countOf(page, "&lt;b&gt;12/01/94&lt;/b&gt;"), 2u);
  EXPECT_EQ(countOf(page, "&lt;log&gt;"), 1u);
  for (const char* absent :
       {"<script", "<img", "<b>", "<log>", "http:", "https:", "src=\"", "href=", "url("})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST(HtmlReportTest, PageIsSelfContainedAndAccessible) {
  TallyStore store;
  addUser(store, "JOHN DOE", 1, 0);
  store.callsByHour[8] = 1;
  const std::string page = writePage(store);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
  EXPECT_NE(page.find("@media (prefers-color-scheme:dark)"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // Five charts, each an image with a title and a description.
  EXPECT_EQ(countOf(page, "<svg "), 5u);
  EXPECT_EQ(countOf(page, "role=\"img\" aria-labelledby="), 5u);
  EXPECT_EQ(countOf(page, "<desc id="), 5u);
  for (const char* id : {"summary", "charts", "roster", "conferences", "bulletins", "doors",
                         "downloads", "connect-rates", "exceptions"})
    EXPECT_NE(page.find(std::string("<section id=\"") + id + "\""), std::string::npos) << id;
  EXPECT_NE(page.find("<title>8:00 to 8:59: 1 call</title>"), std::string::npos);
}

TEST(HtmlReportTest, RosterIsGroupedByIndexHighestFirst) {
  TallyStore store;
  addUser(store, "ANN", 1, 0);
  addUser(store, "BOB", 1, 7);
  addUser(store, "CAT", 1, 0);
  addUser(store, "DAN", 1, 7);
  const std::string page = writePage(store);
  const std::vector<std::string> order = {"Index 7: 2 users", ">BOB<", ">DAN<",
                                          "Index 0: 2 users", ">ANN<", ">CAT<"};
  std::size_t at = page.find("id=\"roster-table\"");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& piece : order) {
    const std::size_t next = page.find(piece, at);
    ASSERT_NE(next, std::string::npos) << piece << " missing or out of order";
    at = next;
  }
  EXPECT_EQ(countOf(page, "scope=\"rowgroup\""), 2u);
}

TEST(HtmlReportTest, AnEmptyLogSaysWhatIsMissing) {
  const std::string page = writePage(TallyStore{});
  for (const char* said :
       {"an unrecorded start", "no end record", "were not recorded",
        "No call was closed out, so there are no users.", "No file was downloaded.",
        "No message was entered in a conference.", "No door was run."})
    EXPECT_NE(page.find(said), std::string::npos) << said;
}

}  // namespace
}  // namespace talwik
