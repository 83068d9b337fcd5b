#include "report/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "report/activity_sections.h"
#include "report/performance_index.h"
#include "report/report_writer.h"
#include "format/cp437.h"

namespace talwik {

namespace {

// Light and dark colours through prefers-color-scheme; the layout is one
// column on a phone and grids of charts and figures on a wide screen;
// wide tables scroll inside their box instead of widening the page.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--fg:#1c222b;--bg:#fcfcfa;--muted:#596170;--line:#d5d9df;
--head:#eef1f5;--bar:#2a6db0;--bar2:#d9821a}
@media (prefers-color-scheme:dark){:root{--fg:#e5e8ec;--bg:#13161b;--muted:#a3aab5;
--line:#3a4250;--head:#1f242d;--bar:#62a9ea;--bar2:#f0a94c}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);
font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}
main{max-width:76rem;margin:0 auto;padding:1rem}
h1{font-size:1.5rem;margin:.25rem 0 .5rem}
h2{font-size:1.2rem;margin:2rem 0 .75rem;padding-bottom:.2rem;border-bottom:1px solid var(--line)}
h3{font-size:1rem;margin:1rem 0 .5rem}
p{margin:.25rem 0}
.muted{color:var(--muted)}
dl.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(9.5rem,1fr));gap:.6rem;margin:.75rem 0}
dl.figures div{border:1px solid var(--line);border-radius:.4rem;padding:.45rem .7rem}
dt{color:var(--muted);font-size:.85rem}
dd{margin:0;font-size:1.35rem;font-variant-numeric:tabular-nums;overflow-wrap:anywhere}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,30rem),1fr));gap:1rem}
figure{margin:0;border:1px solid var(--line);border-radius:.4rem;padding:.5rem .6rem}
figcaption{font-weight:600;margin-bottom:.3rem}
svg{display:block;width:100%;height:auto}
svg text{fill:var(--muted);font-size:11px;font-family:inherit}
svg .value{fill:var(--fg)}
.bar{fill:var(--bar)}
.bar2{fill:var(--bar2)}
.grid{stroke:var(--line);stroke-width:1}
.key{font-size:.85rem;color:var(--muted)}
.key span::before{content:"";display:inline-block;width:.8em;height:.8em;margin:0 .3em 0 .8em;
vertical-align:-.05em;background:var(--bar)}
.key span.second::before{background:var(--bar2)}
.sections{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,22rem),1fr));gap:0 2rem}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:0 0 .75rem}
caption{text-align:left;color:var(--muted);font-size:.85rem;padding-bottom:.3rem}
th,td{padding:.22rem .6rem;border-bottom:1px solid var(--line);text-align:right;vertical-align:top}
th{font-weight:600}
thead th{background:var(--head);white-space:nowrap}
th:first-child,td:first-child{text-align:left}
tbody th[scope=row]{font-weight:normal;white-space:pre-wrap;overflow-wrap:break-word}
code{overflow-wrap:anywhere}
svg.rows text{font-size:15px}
@media (max-width:40rem){main{padding:.75rem}svg.columns text{font-size:16px}
svg.dense .value{display:none}th,td{padding:.2rem .4rem}thead th{white-space:normal}}
tbody th[scope=rowgroup]{background:var(--head);text-align:left}
)";

// The character reference of a character that means something in HTML,
// or nullptr. The five ASCII characters are the same byte in code page 437.
const char* referenceOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// The page is written through one buffer; every text from the log goes
// through the escaping writers.
class Page {
 public:
  explicit Page(ChunkedSink& sink) : sink_(sink) {}

  Page& raw(std::string_view html) {
    sink_.put(html);
    return *this;
  }
  // A UTF-8 text of the program's own or from the command line.
  Page& text(std::string_view utf8) {
    scratch_.clear();
    appendHtmlEscaped(scratch_, utf8);
    return raw(scratch_);
  }
  // A text of the log: code page 437, escaped.
  Page& logText(std::string_view bytes) {
    scratch_.clear();
    for (char c : bytes) {
      if (const char* reference = referenceOf(c)) {
        scratch_ += reference;
      } else {
        appendCp437AsUtf8(scratch_, static_cast<std::uint8_t>(c));
      }
    }
    return raw(scratch_);
  }
  // A count as the shortest text of its float.
  Page& number(float value) {
    char buffer[kShortestFloatSize];
    return raw(shortestFloat(value, buffer));
  }
  // Hours to the hundredth, as the report shows them.
  Page& hours(float value) { return fixed(value, 2); }
  // A coordinate of a chart, to a tenth.
  Page& coordinate(double value) { return fixed(value, 1); }

 private:
  // `value` rounded half away from zero to `places` (1 or 2) decimals,
  // through whole numbers: the rounding is that of the hundredths, and the
  // page needs no floating-point formatting beyond the shortest form.
  Page& fixed(double value, int places) {
    const double scale = places == 1 ? 10 : 100;
    if (!std::isfinite(value) || std::fabs(value) * scale >= 9e15) {
      return number(static_cast<float>(value));
    }
    const long long scaled = std::llround(value * scale);
    const long long whole = std::llabs(scaled) / static_cast<long long>(scale);
    const long long part = std::llabs(scaled) % static_cast<long long>(scale);
    char buffer[32];
    char* end = buffer;
    if (scaled < 0) *end++ = '-';
    end = std::to_chars(end, buffer + sizeof buffer, whole).ptr;
    *end++ = '.';
    if (places == 2) *end++ = static_cast<char>('0' + part / 10);
    *end++ = static_cast<char>('0' + part % 10);
    return raw(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }

  ChunkedSink& sink_;
  std::string scratch_;
};

// ---- Figures and tables ----------------------------------------------------

// Counts are shown as they are; hours and averages to the hundredth.
enum class Shown { kCount, kHours };

// One labelled figure; `object` and `key` name the value in the JSON
// document, and the page's data-field is "object.key".
struct Figure {
  std::string_view label;
  std::string_view object;
  std::string_view key;
  float value;
  Shown shown = Shown::kCount;
};

void writeValue(Page& page, float value, Shown shown) {
  if (shown == Shown::kHours) {
    page.hours(value);
  } else {
    page.number(value);
  }
}

void writeFigureCards(Page& page, std::initializer_list<Figure> figures) {
  page.raw("<dl class=\"figures\">\n");
  for (const Figure& figure : figures) {
    page.raw("<div><dt>").text(figure.label).raw("</dt><dd data-field=\"").raw(figure.object);
    page.raw(".").raw(figure.key);
    page.raw("\">");
    writeValue(page, figure.value, figure.shown);
    page.raw("</dd></div>\n");
  }
  page.raw("</dl>\n");
}

// A table of labelled counts, one per row.
void writeFigureTable(Page& page, std::string_view caption, const std::vector<Figure>& figures) {
  page.raw("<table class=\"figure-table\">\n<caption>").text(caption).raw("</caption>\n");
  page.raw("<thead><tr><th scope=\"col\">Event</th><th scope=\"col\">Count</th></tr></thead>\n");
  page.raw("<tbody>\n");
  for (const Figure& figure : figures) {
    page.raw("<tr><th scope=\"row\">").text(figure.label).raw("</th><td data-field=\"");
    page.raw(figure.object).raw(".").raw(figure.key).raw("\">");
    writeValue(page, figure.value, figure.shown);
    page.raw("</td></tr>\n");
  }
  page.raw("</tbody>\n</table>\n");
}

// The figure table of a section's event counters.
void writeCounterTable(Page& page, std::string_view caption, const TallyStore& store,
                       CounterSection section) {
  std::vector<Figure> figures;
  for (const EventCounterFormat& row : kEventCounters) {
    if (row.section == section)
      figures.push_back(
          {row.htmlLabel, sectionObject(section), row.jsonKey, store.events[row.counter]});
  }
  writeFigureTable(page, caption, figures);
}

void writeTableHead(Page& page, std::string_view id, std::string_view caption,
                    std::initializer_list<std::string_view> columns) {
  page.raw("<div class=\"scroll\"><table id=\"").raw(id).raw("\">\n<caption>").text(caption);
  page.raw("</caption>\n<thead><tr>");
  for (std::string_view column : columns) page.raw("<th scope=\"col\">").text(column).raw("</th>");
  page.raw("</tr></thead>\n<tbody>\n");
}

void writeTableEnd(Page& page) { page.raw("</tbody>\n</table></div>\n"); }

void writeNothingListed(Page& page, std::string_view id, std::string_view what) {
  page.raw("<p class=\"muted\" id=\"").raw(id).raw("\">").text(what).raw("</p>\n");
}

void beginSection(Page& page, std::string_view id, std::string_view title) {
  page.raw("<section id=\"").raw(id).raw("\" aria-labelledby=\"").raw(id).raw("-title\">\n");
  page.raw("<h2 id=\"").raw(id).raw("-title\">").text(title).raw("</h2>\n");
}

void endSection(Page& page) { page.raw("</section>\n"); }

// ---- Charts ----------------------------------------------------------------

// One column of a chart: its label under the axis, its values (a second
// one is stacked on the first) and what a screen reader says of it.
struct Column {
  std::string label;
  float first = 0;
  float second = 0;
  std::string spoken;
};

// The grid step of the value axis: 1, 2 or 5 times a power of ten, and
// at least 1 (the charts show counts), giving at most four steps up to the
// largest value.
double gridStep(double largest) {
  if (!(largest > 4)) return 1;
  const double rough = largest / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double step : {1.0, 2.0, 5.0}) {
    if (rough <= step * power) return step * power;
  }
  return 10 * power;
}

constexpr double kChartWidth = 640;
constexpr double kChartHeight = 250;
constexpr double kPlotLeft = 46;
constexpr double kPlotRight = 8;
constexpr double kPlotTop = 16;
constexpr double kPlotBottom = 30;

// `style` is "columns", "columns dense" (too many columns for a value over
// each on a phone) or "rows".
void beginChart(Page& page, std::string_view id, std::string_view style, std::string_view title,
                std::string_view summary, double height) {
  page.raw("<figure>\n<figcaption id=\"").raw(id).raw("-caption\">").text(title);
  page.raw("</figcaption>\n<svg class=\"").raw(style).raw("\" viewBox=\"0 0 ");
  page.coordinate(kChartWidth).raw(" ");
  page.coordinate(height).raw("\" role=\"img\" aria-labelledby=\"").raw(id).raw("-title ");
  page.raw(id).raw("-desc\">\n<title id=\"").raw(id).raw("-title\">").text(title);
  page.raw("</title>\n<desc id=\"").raw(id).raw("-desc\">").text(summary).raw("</desc>\n");
}

void endChart(Page& page, std::string_view key = {}) {
  page.raw("</svg>\n").raw(key).raw("</figure>\n");
}

void writeBarRect(Page& page, std::string_view style, double x, double y, double width,
                  double height, const std::string& spoken) {
  page.raw("<rect class=\"").raw(style).raw("\" x=\"").coordinate(x).raw("\" y=\"").coordinate(y);
  page.raw("\" width=\"").coordinate(width).raw("\" height=\"").coordinate(height).raw("\">");
  page.raw("<title>").raw(spoken).raw("</title></rect>\n");
}

// Vertical columns over labels; a value over each column when there is
// room for it. `spoken` texts are already escaped.
void writeColumnChart(Page& page, std::string_view id, std::string_view title,
                      std::string_view summary, const std::vector<Column>& columns,
                      std::string_view key = {}) {
  beginChart(page, id, columns.size() > 12 ? "columns dense" : "columns", title, summary,
             kChartHeight);
  double largest = 0;
  for (const Column& column : columns)
    largest = std::max(largest, static_cast<double>(column.first) + column.second);
  const double step = gridStep(largest);
  const int steps = std::max(1, static_cast<int>(std::ceil(largest / step)));
  const double top = step * steps;
  const double plotHeight = kChartHeight - kPlotTop - kPlotBottom;
  const double plotWidth = kChartWidth - kPlotLeft - kPlotRight;
  const double baseline = kPlotTop + plotHeight;

  for (int line = 0; line <= steps; ++line) {
    const double y = baseline - plotHeight * line / steps;
    page.raw("<line class=\"grid\" x1=\"").coordinate(kPlotLeft).raw("\" x2=\"");
    page.coordinate(kChartWidth - kPlotRight).raw("\" y1=\"").coordinate(y).raw("\" y2=\"");
    page.coordinate(y).raw("\"/>\n<text x=\"").coordinate(kPlotLeft - 4).raw("\" y=\"");
    page.coordinate(y + 4).raw("\" text-anchor=\"end\">");
    page.number(static_cast<float>(step * line)).raw("</text>\n");
  }

  const std::size_t count = std::max<std::size_t>(columns.size(), 1);
  const double band = plotWidth / static_cast<double>(count);
  const double barWidth = band * 0.72;
  // Labels under every column while they fit, else under every n-th.
  const std::size_t labelEvery = std::max<std::size_t>(1, (count + 29) / 30);
  const bool valuesFit = band >= 22;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = columns[i];
    const double x = kPlotLeft + band * static_cast<double>(i) + (band - barWidth) / 2;
    const double firstHeight = plotHeight * column.first / top;
    const double secondHeight = plotHeight * column.second / top;
    if (column.first > 0)
      writeBarRect(page, "bar", x, baseline - firstHeight, barWidth, firstHeight, column.spoken);
    if (column.second > 0)
      writeBarRect(page, "bar2", x, baseline - firstHeight - secondHeight, barWidth, secondHeight,
                   column.spoken);
    const double middle = x + barWidth / 2;
    if (valuesFit && column.first + column.second > 0) {
      page.raw("<text class=\"value\" x=\"").coordinate(middle).raw("\" y=\"");
      page.coordinate(baseline - firstHeight - secondHeight - 3);
      page.raw("\" text-anchor=\"middle\" aria-hidden=\"true\">");
      page.number(static_cast<float>(static_cast<double>(column.first) + column.second));
      page.raw("</text>\n");
    }
    if (i % labelEvery == 0) {
      page.raw("<text x=\"").coordinate(middle).raw("\" y=\"").coordinate(baseline + 16);
      page.raw("\" text-anchor=\"middle\" aria-hidden=\"true\">").text(column.label);
      page.raw("</text>\n");
    }
  }
  endChart(page, key);
}

std::string escaped(std::string_view utf8) {
  std::string out;
  appendHtmlEscaped(out, utf8);
  return out;
}

std::string shortText(float value) {
  char buffer[kShortestFloatSize];
  return std::string(shortestFloat(value, buffer));
}

// How many bars the top-downloads chart shows.
constexpr std::size_t kTopDownloadsShown = 10;

// Horizontal bars, one per file, each with its name above it.
void writeDownloadChart(Page& page, const TallyStore& store, const std::vector<int>& ranked) {
  const DownloadTable& table = store.downloadTable;
  const std::size_t shown = std::min(ranked.size(), kTopDownloadsShown);
  constexpr double kRow = 44;
  const double height = std::max(1.0, static_cast<double>(shown)) * kRow + 8;
  const std::string summary =
      shown == 0 ? "No file was downloaded."
                 : "The " + std::to_string(shown) + " most downloaded files and their downloads.";
  beginChart(page, "chart-downloads", "rows", "Top downloads", summary, height);
  const double largest = shown == 0 ? 1 : table.count[ranked[0]];
  const double barSpace = kChartWidth - 70;
  for (std::size_t i = 0; i < shown; ++i) {
    const int slot = ranked[i];
    const float count = table.count[slot];
    const double y = static_cast<double>(i) * kRow + 4;
    const double width = std::max(1.0, barSpace * count / largest);
    std::string name = logTextAsUtf8(table.fileName[slot]);
    if (name.empty()) name = "(no name)";
    const std::string spoken = escaped(name) + ": " + shortText(count) + " downloads";
    page.raw("<text x=\"0\" y=\"").coordinate(y + 15).raw("\">").text(name).raw("</text>\n");
    writeBarRect(page, "bar", 0, y + 21, width, 14, spoken);
    page.raw("<text class=\"value\" x=\"").coordinate(width + 5).raw("\" y=\"");
    page.coordinate(y + 34).raw("\" aria-hidden=\"true\">").number(count).raw("</text>\n");
  }
  endChart(page);
}

// "Index 3: 1 user", "Index 4: 2 users"; `unit` is the plural.
std::string spokenCount(std::string_view what, float value, std::string_view unit) {
  if (value == 1) unit.remove_suffix(1);
  return escaped(what) + ": " + shortText(value) + " " + std::string(unit);
}

void writeCharts(Page& page, const TallyStore& store, const std::vector<int>& rankedDownloads) {
  beginSection(page, "charts", "Charts");
  page.raw("<div class=\"charts\">\n");

  std::vector<Column> hours;
  for (int h = 0; h < 24; ++h) {
    const float calls = store.callsByHour[static_cast<std::size_t>(h)];
    const std::string label = std::to_string(h);
    hours.push_back(
        {label, calls, 0, spokenCount(label + ":00 to " + label + ":59", calls, "calls")});
  }
  std::string hourSummary = "Closed-out calls by the hour of their logon, 0 to 23.";
  if (store.callsAtOtherHours > 0)
    hourSummary += " " + shortText(store.callsAtOtherHours) + " calls had no valid logon hour.";
  writeColumnChart(page, "chart-hours", "Calls by hour of day", hourSummary, hours);

  std::array<float, 8> usersByIndex{};
  forEachRosterSlot(store, [&](int slot) {
    const float index = store.userTable.index[static_cast<std::size_t>(slot)];
    if (index >= 0 && index <= 7) usersByIndex[static_cast<std::size_t>(index)] += 1;
  });
  std::vector<Column> indices;
  for (int v = 0; v <= 7; ++v) {
    const float users = usersByIndex[static_cast<std::size_t>(v)];
    const std::string label = std::to_string(v);
    indices.push_back({label, users, 0, spokenCount("Index " + label, users, "users")});
  }
  writeColumnChart(page, "chart-index", "Users by performance index",
                   "How many users have each performance index, 0 to 7.", indices);

  writeDownloadChart(page, store, rankedDownloads);

  std::vector<Column> rateColumns;
  for (const EventCounterFormat& row : kEventCounters) {
    if (row.section != CounterSection::kConnectRates) continue;
    const float calls = store.events[row.counter];
    rateColumns.push_back(
        {std::string(row.chartLabel), calls, 0, spokenCount(row.chartLabel, calls, "connections")});
  }
  writeColumnChart(page, "chart-rates", "Connect rates",
                   "Connections by connect rate in baud, and logons at the console.", rateColumns);

  const ConferenceTable& conferences = store.conferenceTable;
  std::vector<Column> conferenceColumns;
  for (int c = 0; c < kConferenceSlots; ++c) {
    const float publicCount = conferences.publicMessages[static_cast<std::size_t>(c)];
    const float privateCount = conferences.privateMessages[static_cast<std::size_t>(c)];
    if (!(publicCount > 0 || privateCount > 0)) continue;
    const std::string label = std::to_string(c);
    conferenceColumns.push_back({label, publicCount, privateCount,
                                 "Conference " + label + ": " + shortText(publicCount) +
                                     " public, " + shortText(privateCount) + " non-public"});
  }
  writeColumnChart(page, "chart-conferences", "Messages by conference",
                   conferenceColumns.empty()
                       ? "No message was entered in a conference."
                       : "Public and non-public messages entered in each conference.",
                   conferenceColumns,
                   "<p class=\"key\"><span>Public</span><span class=\"second\">Non-public</span>"
                   "</p>\n");

  page.raw("</div>\n");
  endSection(page);
}

// ---- Page parts ------------------------------------------------------------

void writeHead(Page& page, const TallyStore& store) {
  page.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  page.raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  page.raw("<meta name=\"color-scheme\" content=\"light dark\">\n");
  page.raw("<meta name=\"generator\" content=\"talwik\">\n<title>BBS activity");
  if (!store.logStartText.empty()) page.raw(" from ").logText(store.logStartText);
  if (!store.logEndText.empty()) page.raw(" through ").logText(store.logEndText);
  page.raw("</title>\n<style>").raw(kStyle).raw("</style>\n</head>\n<body>\n<main>\n");
}

void writeLogText(Page& page, std::string_view field, const std::string& text,
                  std::string_view missing) {
  page.raw("<span data-field=\"").raw(field).raw("\"");
  if (text.empty()) {
    page.raw(" class=\"muted\" data-missing>").text(missing);
  } else {
    page.raw(">").logText(text);
  }
  page.raw("</span>");
}

void writeHeader(Page& page, const TallyStore& store, const ScanFacts& facts) {
  page.raw("<header>\n<h1>").text(kReportTitle).raw("</h1>\n<p id=\"period\">From ");
  writeLogText(page, "log.start", store.logStartText, "an unrecorded start");
  page.raw(" through ");
  writeLogText(page, "log.end", store.logEndText, "the end of the log (no end record)");
  page.raw(".</p>\n<p class=\"muted\">Callers log <code data-field=\"log.name\">");
  page.text(nameAsUtf8(facts.logName)).raw("</code>: <span data-field=\"log.records\">");
  page.raw(std::to_string(facts.recordsRead)).raw("</span> records, ");
  page.raw("<span data-field=\"log.bytes\">").raw(std::to_string(facts.bytesRead));
  page.raw("</span> bytes.</p>\n</header>\n");
}

void writeSummary(Page& page, const TallyStore& store) {
  beginSection(page, "summary", "Summary");
  writeFigureCards(page,
                   {{"Users", "summary", "users", store.userCount},
                    {"Calls", "summary", "calls", store.callsProcessed},
                    {"Total logon hours", "summary", "hours", store.totalHours, Shown::kHours}});
  page.raw("<p id=\"call-numbers\">System call numbers ");
  if (callNumberSeen(store)) {
    page.raw("<span data-field=\"callNumbers.lowest\">").number(store.lowestCallNumber);
    page.raw("</span> through <span data-field=\"callNumbers.highest\">");
    page.number(store.highestCallNumber).raw("</span>.</p>\n");
  } else {
    page.raw("<span class=\"muted\">were not recorded</span>.</p>\n");
  }

  const Averages averages = computeAverages(store);
  struct Measure {
    std::string_view label;
    std::string_view field;
    float total;
    float average;
  };
  const Measure measures[] = {
      {"Calls", "calls", store.callsProcessed, averages.calls},
      {"Logon hours", "hours", store.totalHours, averages.hours},
      {"Messages", "messages", store.totalMessages, averages.messages},
      {"Uploads", "uploads", store.totalUploads, averages.uploads},
      {"Downloads", "downloads", store.totalDownloads, averages.downloads},
      {"Bulletins read", "bulletins", store.totalBulletins, averages.bulletins},
      {"Door usage", "doors", store.totalDoors, averages.doors},
  };
  writeTableHead(page, "averages",
                 "The run totals, and the averages a user's performance index is measured by",
                 {"Measure", "Total", "Average per user"});
  for (const Measure& m : measures) {
    page.raw("<tr><th scope=\"row\">").text(m.label).raw("</th><td data-field=\"summary.totals.");
    page.raw(m.field).raw("\">");
    writeValue(page, m.total, m.field == "hours" ? Shown::kHours : Shown::kCount);
    page.raw("</td><td data-field=\"summary.averages.").raw(m.field).raw("\">").hours(m.average);
    page.raw("</td></tr>\n");
  }
  writeTableEnd(page);
  endSection(page);
}

void writeRoster(Page& page, const TallyStore& store) {
  const UserTable& table = store.userTable;
  beginSection(page, "roster", "Users");
  std::array<std::uint64_t, 8> perIndex{};
  forEachRosterSlot(store, [&](int slot) {
    ++perIndex[static_cast<std::size_t>(table.index[static_cast<std::size_t>(slot)])];
  });
  if (store.userCount <= 0) {
    writeNothingListed(page, "roster-table", "No call was closed out, so there are no users.");
    endSection(page);
    return;
  }
  writeTableHead(page, "roster-table",
                 "Every user, grouped by performance index (the number of measures, out of "
                 "seven, in which the user did more than the average user)",
                 {"User name", "Calls", "Logon hours", "Messages", "Uploads", "Downloads",
                  "Bulletins read", "Door usage", "Index"});
  float group = -1;
  forEachRosterSlot(store, [&](int slot) {
    const std::size_t s = static_cast<std::size_t>(slot);
    if (table.index[s] != group) {
      group = table.index[s];
      const std::uint64_t users = perIndex[static_cast<std::size_t>(group)];
      page.raw("<tr class=\"group\"><th colspan=\"9\" scope=\"rowgroup\">Index ").number(group);
      page.raw(": ").raw(std::to_string(users)).raw(users == 1 ? " user" : " users");
      page.raw("</th></tr>\n");
    }
    page.raw("<tr class=\"user\"><th scope=\"row\">").logText(table.name[s]).raw("</th><td>");
    page.number(table.calls[s]).raw("</td><td>").hours(table.hours[s]).raw("</td><td>");
    page.number(table.messages[s]).raw("</td><td>").number(table.uploads[s]).raw("</td><td>");
    page.number(table.downloads[s]).raw("</td><td>").number(table.bulletins[s]).raw("</td><td>");
    page.number(table.doors[s]).raw("</td><td>").number(table.index[s]).raw("</td></tr>\n");
  });
  writeTableEnd(page);
  endSection(page);
}

void writeConferences(Page& page, const TallyStore& store) {
  const ConferenceTable& table = store.conferenceTable;
  beginSection(page, "conferences", "Conference messages");
  bool any = false;
  for (int c = 0; c < kConferenceSlots; ++c) {
    const std::size_t s = static_cast<std::size_t>(c);
    const float publicCount = table.publicMessages[s];
    const float privateCount = table.privateMessages[s];
    if (!(publicCount > 0 || privateCount > 0)) continue;
    if (!any) {
      writeTableHead(page, "conference-table", "New messages by conference",
                     {"Conference", "Total", "Public", "Non-public"});
      any = true;
    }
    page.raw("<tr><th scope=\"row\">").raw(std::to_string(c)).raw("</th><td>");
    page.number(static_cast<float>(static_cast<double>(publicCount) + privateCount));
    page.raw("</td><td>").number(publicCount).raw("</td><td>").number(privateCount);
    page.raw("</td></tr>\n");
  }
  if (any) {
    writeTableEnd(page);
  } else {
    writeNothingListed(page, "conference-table", "No message was entered in a conference.");
  }
  writeCounterTable(page, "Other message activity", store, CounterSection::kMessages);
  endSection(page);
}

void writeBulletins(Page& page, const TallyStore& store) {
  const BulletinTable& table = store.bulletinTable;
  beginSection(page, "bulletins", "Bulletins read");
  bool any = false;
  for (int b = 1; b < kOverFiftySlot; ++b) {
    const float reads = table.reads[static_cast<std::size_t>(b)];
    if (!(reads > 0)) continue;
    if (!any) {
      writeTableHead(page, "bulletin-table", "Reads by bulletin number", {"Bulletin", "Reads"});
      any = true;
    }
    page.raw("<tr><th scope=\"row\">").raw(std::to_string(b)).raw("</th><td>").number(reads);
    page.raw("</td></tr>\n");
  }
  if (any) {
    writeTableEnd(page);
  } else {
    writeNothingListed(page, "bulletin-table", "No bulletin numbered 1 to 50 was read.");
  }
  writeFigureTable(page, "Bulletins above number 50",
                   {{"Reads of bulletins numbered over 50", "bulletins", "overFifty",
                     table.reads[kOverFiftySlot]}});
  endSection(page);
}

void writeDoors(Page& page, const TallyStore& store) {
  const DoorTable& table = store.doorTable;
  beginSection(page, "doors", "Door usage");
  bool any = false;
  for (int d = 1; d < kDoorSlots; ++d) {
    const float uses = table.uses[static_cast<std::size_t>(d)];
    if (!(uses > 0)) continue;
    if (!any) {
      writeTableHead(page, "door-table", "Uses by door", {"Door", "Uses"});
      any = true;
    }
    const char letter[1] = {static_cast<char>('A' + d - 1)};
    page.raw("<tr><th scope=\"row\">").raw(std::string_view(letter, 1)).raw("</th><td>");
    page.number(uses).raw("</td></tr>\n");
  }
  if (any) {
    writeTableEnd(page);
  } else {
    writeNothingListed(page, "door-table", "No door was run.");
  }
  writeCounterTable(page, "Menu extensions", store, CounterSection::kDoors);
  endSection(page);
}

void writeDownloads(Page& page, const TallyStore& store, const std::vector<int>& ranked) {
  const DownloadTable& table = store.downloadTable;
  beginSection(page, "downloads", "Top downloads");
  if (ranked.empty()) {
    writeNothingListed(page, "download-table", "No file was downloaded.");
  } else {
    writeTableHead(page, "download-table", "Files by downloads, the most downloaded first",
                   {"File", "Downloads"});
    for (int slot : ranked) {
      const std::size_t s = static_cast<std::size_t>(slot);
      page.raw("<tr><th scope=\"row\">").logText(table.fileName[s]).raw("</th><td>");
      page.number(table.count[s]).raw("</td></tr>\n");
    }
    writeTableEnd(page);
  }
  writeCounterTable(page, "Transfers", store, CounterSection::kDownloads);
  endSection(page);
}

void writeConnectRates(Page& page, const TallyStore& store) {
  beginSection(page, "connect-rates", "Connect rates");
  writeCounterTable(page, "Logons by connect rate", store, CounterSection::kConnectRates);
  endSection(page);
}

void writeExceptions(Page& page, const TallyStore& store) {
  beginSection(page, "exceptions", "Miscellaneous activity and exceptions");
  writeCounterTable(page, "Events counted in the log", store, CounterSection::kExceptions);
  endSection(page);
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (const char* reference = referenceOf(c)) {
      out += reference;
    } else {
      out += c;
    }
  }
}

void writeHtmlReport(const TallyStore& store, const ScanFacts& facts, ByteSink& out) {
  ChunkedSink sink(out);
  Page page(sink);
  const std::vector<int> ranked = rankDownloads(store.downloadTable);
  writeHead(page, store);
  writeHeader(page, store, facts);
  writeSummary(page, store);
  writeCharts(page, store, ranked);
  writeRoster(page, store);
  page.raw("<div class=\"sections\">\n");
  writeConferences(page, store);
  writeBulletins(page, store);
  writeDoors(page, store);
  writeDownloads(page, store, ranked);
  writeConnectRates(page, store);
  writeExceptions(page, store);
  page.raw("</div>\n</main>\n</body>\n</html>\n");
  sink.flush();
}

}  // namespace talwik
