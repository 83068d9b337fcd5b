#include "report/html_report.h"

#include "analysis/call_date.h"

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

  // The roster and the top tables by calls and by hours.
  EXPECT_EQ(countOf(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 3u);
  EXPECT_EQ(countOf(page, ">&quot;&amp;&#39;<"), 3u);
  EXPECT_EQ(countOf(page, "REN\xc3\xa9"), 3u);
  // The section's table, the chart and the top table of files.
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
  // The two charts with something to show are each an image with a title
  // and a description; the other three say they have nothing.
  EXPECT_EQ(countOf(page, "<svg "), 2u);
  EXPECT_EQ(countOf(page, "role=\"img\" aria-labelledby="), 2u);
  EXPECT_EQ(countOf(page, "<desc id="), 2u);
  EXPECT_EQ(countOf(page, "<p class=\"nodata\">"), 6u);  // and the three charts by date
  EXPECT_NE(page.find("<p class=\"nodata\">No connections.</p>"), std::string::npos);
  // No script of any kind, and the hours also as a table.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<table id=\"hour-table\">"), std::string::npos);
  EXPECT_NE(page.find("<td data-field=\"callsByHour.hours.8\">1</td>"), std::string::npos);
  for (const char* id : {"summary", "charts", "tops", "roster", "conferences", "bulletins",
                         "doors", "downloads", "connect-rates", "exceptions"})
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
        "No message was entered in a conference.", "No door was run.", ">No calls.<",
        ">No users.<", ">No connections.<", ">No messages.<", ">No dated calls.<"})
    EXPECT_NE(page.find(said), std::string::npos) << said;
  EXPECT_EQ(page.find("<svg "), std::string::npos);
}

// Counts are grouped in threes wherever a person reads them, the axis
// ticks are round, and every tick is in the same form.
TEST(HtmlReportTest, CountsAreGroupedAndTicksRound) {
  TallyStore store;
  addUser(store, "BUSY", 100000, 7);
  store.callsByHour[3] = 100000;
  store.callsByHour[4] = 150000;
  const std::string page = writePage(store);
  EXPECT_NE(page.find("<dd data-field=\"summary.calls\">100,000</dd>"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"user\"><th scope=\"row\">BUSY</th><td>100,000</td><td>"
                      "25,000.00</td>"),
            std::string::npos);
  const std::size_t chart = page.find("id=\"chart-hours\"");
  const std::size_t ticks = page.find("<div class=\"ticks\"", chart);
  const std::string axis = page.substr(ticks, page.find("</div>", ticks) - ticks);
  for (const char* tick : {">0<", ">50,000<", ">100,000<", ">150,000<"})
    EXPECT_NE(axis.find(tick), std::string::npos) << tick << " in " << axis;
  EXPECT_EQ(page.find("e+"), std::string::npos);
}

// A label or value too wide for its band is thinned: every second hour is
// labelled, and the hours' four-digit values stand in the table rather
// than over the columns.
TEST(HtmlReportTest, ChartLabelsAndValuesAreThinnedToFit) {
  TallyStore store;
  addUser(store, "BUSY", 30000, 7);
  for (std::size_t h = 0; h < 24; ++h) store.callsByHour[h] = 1000 + static_cast<float>(h);
  const std::string page = writePage(store);
  const std::size_t chart = page.find("id=\"chart-hours\"");
  const std::size_t end = page.find("</figure>", chart);
  const std::string hours = page.substr(chart, end - chart);
  EXPECT_EQ(hours.find("class=\"values\""), std::string::npos) << hours;
  const std::size_t labels = hours.find("<div class=\"labels\"");
  ASSERT_NE(labels, std::string::npos);
  EXPECT_NE(hours.find("<span>0</span><span class=\"h\">1</span><span>2</span>", labels), std::string::npos)
      << hours.substr(labels);
  // The index chart has room for its one value.
  const std::size_t index = page.find("id=\"chart-index\"");
  EXPECT_NE(page.find("class=\"values\"", index), std::string::npos);

  // A hundred conferences: every fifth labelled on a wide screen, every
  // tenth on a phone.
  for (std::size_t c = 0; c < kConferenceSlots; ++c) store.conferenceTable.publicMessages[c] = 1;
  const std::string many = writePage(store);
  const std::size_t conferences = many.find("<div class=\"labels\"", many.find("chart-conferences"));
  const std::string row = many.substr(conferences, many.find("</div>", conferences) - conferences);
  for (const char* label : {"<span>0</span><span class=\"h\">1</span>",
                            "<span class=\"n\">5</span>", "<span>10</span>"})
    EXPECT_NE(row.find(label), std::string::npos) << label << " in " << row;
}

// The days from the first dated call to the last: a column for each while
// they are few, an area over many; the axis marks days, months or years as
// they fit; weekdays and months as charts and tables.
TEST(HtmlReportTest, CallsByDayWeekdayAndMonth) {
  TallyStore store;
  DateTallies& dates = store.callsByDate;
  dates.days[dateKey({1994, 11, 30})] = {2, 1.0f};
  dates.days[dateKey({1994, 12, 1})] = {1, 0.5f};
  dates.days[dateKey({1994, 12, 7})] = {4, 2.0f};
  dates.undatedCalls = 3;
  std::string page = writePage(store);
  const std::size_t days = page.find("id=\"chart-days\"");
  ASSERT_NE(days, std::string::npos);
  std::string chart = page.substr(days, page.find("</figure>", days) - days);
  EXPECT_EQ(countOf(chart, "<rect class=\"bar\""), 3u);
  EXPECT_NE(chart.find("<title>1994-12-07: 4 calls</title>"), std::string::npos);
  EXPECT_NE(chart.find(">11-30</span>"), std::string::npos) << chart;
  EXPECT_NE(chart.find("data-field=\"callsByDate.first\">1994-11-30<"), std::string::npos);
  EXPECT_NE(page.find("data-field=\"callsByDate.undated\">3<"), std::string::npos);
  EXPECT_NE(page.find("<td data-field=\"callsByDate.weekdays.2.calls\">6</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td data-field=\"callsByDate.months.1.calls\">5</td>"), std::string::npos);
  EXPECT_NE(page.find("<title>Wednesday: 6 calls</title>"), std::string::npos);

  // Three years: an area of two days a point, marked every half year, on a
  // phone every year.
  dates.days[dateKey({1997, 12, 31})] = {9, 1.0f};
  page = writePage(store);
  chart = page.substr(page.find("id=\"chart-days\""));
  chart = chart.substr(0, chart.find("</figure>"));
  EXPECT_EQ(chart.find("<rect"), std::string::npos);
  EXPECT_NE(chart.find("<path class=\"bar\" d=\"M0 1000L0.00 "), std::string::npos);
  for (const char* mark : {"\">1995-01</span>", "<span class=\"n\" style=\"left:18.93%\">1995-07<",
                           "\">1996-01</span>", "\">1997-01</span>"})
    EXPECT_NE(chart.find(mark), std::string::npos) << mark << chart.substr(chart.find("axis"));
  EXPECT_NE(chart.find("Each step: the mean calls per day of 2 days."), std::string::npos);

  // Ten years: a point is the mean of six days, so the area has at most
  // 730 of them.
  dates.days[dateKey({2004, 11, 30})] = {60, 1.0f};
  page = writePage(store);
  chart = page.substr(page.find("id=\"chart-days\""));
  chart = chart.substr(0, chart.find("</figure>"));
  EXPECT_NE(chart.find("Each step: the mean calls per day of 6 days."), std::string::npos);
  EXPECT_LE(countOf(chart, "L"), 2u * 730 + 1);
  EXPECT_NE(chart.find(">2000</span>"), std::string::npos) << chart.substr(chart.find("axis"));
  // The axis reaches 10: the six days of 2004-11-30 average 10 a day.
  EXPECT_NE(chart.find(">10</span>"), std::string::npos);
  dates.days.erase(dateKey({2004, 11, 30}));
  page = writePage(store);

  // The month chart runs through the months without calls as well.
  const std::size_t months = page.find("id=\"chart-months\"");
  const std::string monthChart = page.substr(months, page.find("</figure>", months) - months);
  EXPECT_NE(monthChart.find(">1996-06<"), std::string::npos);
}

// The roster lists the first users only and says how many more the other
// outputs hold; the group headings still count every user.
TEST(HtmlReportTest, TheRosterIsCutAtItsLength) {
  TallyStore store;
  for (const char* name : {"ANN", "BOB", "CAT", "DAN", "EVE"}) addUser(store, name, 1, 3);
  ScanFacts facts("callers.log", 0, 0);
  facts.rosterRows = 2;
  const std::string page = writePage(store, facts);
  EXPECT_EQ(countOf(page, "<tr class=\"user\">"), 2u);
  EXPECT_NE(page.find("Index 3: 5 users"), std::string::npos);
  EXPECT_NE(page.find("The first <span data-count=\"listed\">2</span> of 5 users"),
            std::string::npos);
  EXPECT_NE(page.find("<span data-count=\"more\">3</span>"), std::string::npos);
  facts.rosterRows = 5;
  EXPECT_EQ(countOf(writePage(store, facts), "<tr class=\"user\">"), 5u);
  EXPECT_EQ(writePage(store, facts).find("roster-more"), std::string::npos);
}

// The top tables: the largest values first, equal values in roster order,
// users with nothing left out, at most --top rows; none with --top 0.
TEST(HtmlReportTest, TopTablesRankByEachMeasure) {
  TallyStore store;
  addUser(store, "ANN", 2, 0);
  addUser(store, "BOB", 5, 0);
  addUser(store, "CAT", 2, 7);  // before ANN in roster order
  addUser(store, "DAN", 1, 0);
  store.userTable.uploads[2] = 4;
  ScanFacts facts("callers.log", 0, 0);
  facts.topRows = 3;
  const std::string page = writePage(store, facts);
  const std::size_t calls = page.find("<table id=\"top-calls\"");
  ASSERT_NE(calls, std::string::npos);
  const std::string table = page.substr(calls, page.find("</table>", calls) - calls);
  std::size_t at = 0;
  for (const char* row : {"<td>1</td><td class=\"name\">BOB</td><td>5</td>",
                          "<td>2</td><td class=\"name\">CAT</td><td>2</td>",
                          "<td>3</td><td class=\"name\">ANN</td><td>2</td>"}) {
    at = table.find(row, at);
    ASSERT_NE(at, std::string::npos) << row << " in " << table;
  }
  EXPECT_EQ(table.find("DAN"), std::string::npos);
  const std::size_t uploads = page.find("<table id=\"top-uploads\"");
  EXPECT_EQ(countOf(page.substr(uploads, page.find("</table>", uploads) - uploads), "<tr><td>"),
            1u);
  EXPECT_NE(page.find("<p class=\"muted\" id=\"top-messages\">Nobody yet.</p>"),
            std::string::npos);
  facts.topRows = 0;
  EXPECT_EQ(writePage(store, facts).find("id=\"tops\""), std::string::npos);
}

// A name too long for its column is cut, the whole name in the title.
TEST(HtmlReportTest, LongNamesAreCutWithTheWholeNameInTheTitle) {
  TallyStore store;
  const std::string name = std::string(4000, 'N') + "<END>";
  addUser(store, name, 1, 0);
  const std::string page = writePage(store);
  const std::string whole = std::string(4000, 'N') + "&lt;END&gt;";
  const std::string cut = std::string(47, 'N') + "\xE2\x80\xA6";
  EXPECT_NE(page.find("<th scope=\"row\" title=\"" + whole + "\">" + cut + "</th>"),
            std::string::npos);
}

// The board's name heads the page and its title; the footer says which
// program made it and when.
TEST(HtmlReportTest, NamesTheBoardAndSaysWhoMadeThePage) {
  ScanFacts facts("callers.log", 0, 0);
  facts.title = "Joe's <BBS>";
  facts.madeAt = "2026-12-25T09:01:57Z";
  const std::string page = writePage(TallyStore{}, facts);
  EXPECT_NE(page.find("<title>Joe&#39;s &lt;BBS&gt;: BBS activity</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1><span data-field=\"title\">Joe&#39;s &lt;BBS&gt;</span></h1>"),
            std::string::npos);
  EXPECT_NE(page.find("<time data-field=\"madeAt\" datetime=\"2026-12-25T09:01:57Z\">"),
            std::string::npos);
  EXPECT_NE(page.find("<span data-field=\"program.version\">" + std::string(programVersion())),
            std::string::npos);
  EXPECT_EQ(writePage(TallyStore{}).find("<h1><span"), std::string::npos);
}

// The names left out are said only when names were given, escaped as every
// text is.
TEST(HtmlReportTest, NamesLeftOutAreSaidOnlyWhenGiven) {
  TallyStore store;
  EXPECT_EQ(writePage(store).find("id=\"excluded\""), std::string::npos);
  store.excludedNames.add("SYSOP");
  store.excludedNames.add("<b>GUEST</b>");
  store.excludedNames.add("NOBODY");
  store.excludedNames.countCall(0);
  store.excludedNames.countCall(0);
  store.excludedNames.countCall(1);
  EXPECT_NE(writePage(store).find(
                "<p id=\"excluded\">Left out of the users, the totals and the averages: <span "
                "data-field=\"excluded.calls\">3</span> calls of SYSOP (2), &lt;b&gt;GUEST&lt;/b&gt; "
                "(1); no call matched NOBODY.</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace talwik
