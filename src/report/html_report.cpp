#include "report/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "format/cp437.h"
#include "report/activity_sections.h"
#include "report/performance_index.h"
#include "report/report_writer.h"

namespace talwik {

namespace {

// Light and dark colours through prefers-color-scheme (every graphic at
// 3:1 or more against its background, text at 4.5:1 or more); one column
// on a phone and grids of charts, tables and figures on a wide screen.
// Wide tables scroll inside their box instead of widening the page; the
// roster's box scrolls down too, under its sticky heading. The charts'
// texts are HTML beside an SVG that only draws, so they keep their size
// at any width.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--fg:#1c222b;--bg:#fcfcfa;--muted:#596170;--line:#d5d9df;
--head:#eef1f5;--bar:#2a6db0;--bar2:#b8620a}
@media (prefers-color-scheme:dark){:root{--fg:#e5e8ec;--bg:#13161b;--muted:#a3aab5;
--line:#3a4250;--head:#1f242d;--bar:#62a9ea;--bar2:#f0a94c}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);
font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}
main{max-width:76rem;margin:0 auto;padding:1rem}
h1{font-size:1.5rem;margin:.25rem 0 .5rem;overflow-wrap:anywhere}
h2{font-size:1.2rem;margin:2rem 0 .75rem;padding-bottom:.2rem;border-bottom:1px solid var(--line)}
h3{font-size:1rem;margin:1rem 0 .5rem}
p{margin:.25rem 0}
.muted{color:var(--muted)}
.subtitle{margin-top:-.3rem}
dl.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(9.5rem,1fr));gap:.6rem;margin:.75rem 0}
dl.figures div{border:1px solid var(--line);border-radius:.4rem;padding:.45rem .7rem}
dt{color:var(--muted);font-size:.85rem}
dd{margin:0;font-size:1.35rem;font-variant-numeric:tabular-nums;overflow-wrap:anywhere}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,30rem),1fr));gap:1rem}
figure{margin:0;border:1px solid var(--line);border-radius:.4rem;padding:.5rem .6rem;min-width:0}
figcaption{font-weight:600;margin-bottom:.3rem}
.plot{display:grid;grid-template-columns:auto minmax(0,1fr);padding-top:1.1rem;font-size:12px;
color:var(--muted);font-variant-numeric:tabular-nums;line-height:1.2}
.ticks{position:relative;height:12rem;margin-right:.35rem}
.ticks span{position:absolute;right:0;transform:translateY(50%);white-space:nowrap}
.area{position:relative;height:12rem}
.area svg{position:absolute;inset:0;width:100%;height:100%;overflow:visible}
.grid{stroke:var(--line);stroke-width:1;fill:none}
.bar{fill:var(--bar)}
.bar2{fill:var(--bar2)}
.area rect{stroke:var(--bg);stroke-width:1}
.values span{position:absolute;transform:translate(-50%,-.15rem);color:var(--fg);white-space:nowrap}
.labels{grid-column:2;display:flex;padding-top:.3rem}
.labels span{flex:1 1 0;min-width:0;text-align:center;overflow:visible;white-space:nowrap}
.labels .w{white-space:normal;overflow-wrap:normal}
.labels .h,.values .h{visibility:hidden}
.axis{grid-column:2;position:relative;height:1.5em;margin-top:.3rem}
.axis span{position:absolute;transform:translateX(-50%);white-space:nowrap}
.nodata{display:flex;align-items:center;justify-content:center;height:8rem;margin:0;
border:1px dashed var(--line);border-radius:.3rem;color:var(--muted)}
.key{font-size:.85rem;color:var(--muted)}
.key span::before{content:"";display:inline-block;width:.8em;height:.8em;margin:0 .3em 0 .8em;
vertical-align:-.05em;background:var(--bar)}
.key span.second::before{background:var(--bar2)}
.rows{list-style:none;margin:0;padding:0;font-size:14px}
.rows li{margin:.15rem 0 .45rem}
.rows .name{display:block;overflow-wrap:anywhere;color:var(--muted)}
.rows .track{display:flex;align-items:center;gap:.4rem;font-variant-numeric:tabular-nums;
white-space:nowrap}
.rows .fill{display:block;height:.9rem;background:var(--bar);min-width:2px;border-radius:1px}
details{margin:.5rem 0 0}
summary{cursor:pointer;color:var(--muted);font-size:.9rem}
.sections,.tops{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,24rem),1fr));gap:0 2rem}
.scroll{overflow-x:auto;max-width:100%}
.scroll.tall{max-height:75vh;overflow:auto;border:1px solid var(--line);border-radius:.3rem}
table{border-collapse:separate;border-spacing:0;font-variant-numeric:tabular-nums;margin:0 0 .75rem}
caption{text-align:left;color:var(--muted);font-size:.85rem;padding-bottom:.3rem}
th,td{padding:.22rem .6rem;border-bottom:1px solid var(--line);text-align:right;vertical-align:top}
th{font-weight:600}
thead th{background:var(--head);white-space:nowrap;position:sticky;top:0;z-index:1}
th:first-child,td:first-child{text-align:left}
tbody th[scope=row]{font-weight:normal;white-space:pre-wrap;overflow-wrap:anywhere;min-width:6rem;max-width:18rem}
.tops th:nth-child(2){text-align:left}
.tops td.name{text-align:left;white-space:pre-wrap;overflow-wrap:anywhere;max-width:14rem}
code{overflow-wrap:anywhere}
footer{margin:2rem 0 1rem;color:var(--muted);font-size:.85rem}
@media (max-width:40rem){main{padding:.75rem}th,td{padding:.2rem .4rem}thead th{white-space:normal}
.labels .n,.values .n,.axis .n{visibility:hidden}}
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

// Names longer than this many characters are shown cut, the whole name in
// the title of the cell.
constexpr std::size_t kLongestNameShown = 48;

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
    appendLogText(scratch_, bytes);
    return raw(scratch_);
  }
  // A name of the log as the content of a cell whose start tag is still
  // open: a long one is cut, and the whole name kept in the title.
  Page& cellName(std::string_view bytes) {
    if (bytes.size() <= kLongestNameShown) return raw(">").logText(bytes);
    raw(" title=\"").logText(bytes).raw("\">");
    return logText(bytes.substr(0, kLongestNameShown - 1)).raw("\xE2\x80\xA6");
  }
  // A count for a person to read, in groups of three digits.
  Page& number(float value) { return raw(groupedNumber(value)); }
  Page& number(std::uint64_t value) { return raw(groupDigits(std::to_string(value))); }
  // Hours to the hundredth, as the report shows them.
  Page& hours(float value) { return fixed(value, 2); }
  // A share of a chart's height or width, in per cent to a hundredth.
  Page& percent(double value) { return fixed(value, 2, false); }

 private:
  static void appendLogText(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
      if (const char* reference = referenceOf(c)) {
        out += reference;
      } else {
        appendCp437AsUtf8(out, static_cast<std::uint8_t>(c));
      }
    }
  }

  // `value` rounded half away from zero to `places` (1 or 2) decimals,
  // through whole numbers: the rounding is that of the hundredths, and the
  // page needs no floating-point formatting beyond the shortest form.
  Page& fixed(double value, int places, bool grouped = true) {
    const double scale = places == 1 ? 10 : 100;
    if (!std::isfinite(value) || std::fabs(value) * scale >= 9e15) {
      return number(static_cast<float>(value));
    }
    const long long scaled = std::llround(value * scale);
    const long long whole = std::llabs(scaled) / static_cast<long long>(scale);
    const long long part = std::llabs(scaled) % static_cast<long long>(scale);
    std::string out = scaled < 0 ? "-" : "";
    out += grouped ? groupDigits(std::to_string(whole)) : std::to_string(whole);
    out += '.';
    if (places == 2) out += static_cast<char>('0' + part / 10);
    out += static_cast<char>('0' + part % 10);
    return raw(out);
  }

  ChunkedSink& sink_;
  std::string scratch_;
};

std::string escaped(std::string_view utf8) {
  std::string out;
  appendHtmlEscaped(out, utf8);
  return out;
}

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

// `box` is "scroll" or "scroll tall" (the roster's box, which scrolls down
// under its heading).
void writeTableHead(Page& page, std::string_view id, std::string_view caption,
                    std::initializer_list<std::string_view> columns,
                    std::string_view box = "scroll") {
  page.raw("<div class=\"").raw(box).raw("\"><table id=\"").raw(id).raw("\">\n<caption>");
  page.text(caption).raw("</caption>\n<thead><tr>");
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

// The narrowest plot of a column chart, in CSS pixels: on a phone of 320
// pixels, and on a wide screen where two charts stand side by side. The
// labels and values are thinned so that they fit these.
constexpr double kNarrowPlot = 240;
constexpr double kWidePlot = 390;
// The width of one character of the charts' 12-pixel digits, with room.
constexpr double kCharacterWidth = 7.2;
constexpr double kLabelGap = 4;

// The width in pixels of a text in the charts' type; a label of several
// words wraps between them, so its widest word counts.
double textWidth(std::string_view text) {
  std::size_t widest = 0;
  std::size_t word = 0;
  for (char c : text) {
    word = c == ' ' ? 0 : word + 1;
    widest = std::max(widest, word);
  }
  return static_cast<double>(widest) * kCharacterWidth;
}

// Every how many-th text fits beside the next one shown, each centred on
// its column, in a plot of `width` pixels.
std::size_t stride(const std::vector<double>& widths, double width) {
  const std::size_t count = std::max<std::size_t>(widths.size(), 1);
  const double band = width / static_cast<double>(count);
  for (std::size_t step = 1; step < count; ++step) {
    bool fits = true;
    for (std::size_t i = 0; i + step < widths.size() && fits; i += step)
      fits = (widths[i] + widths[i + step]) / 2 + kLabelGap <= band * static_cast<double>(step);
    if (fits) return step;
  }
  return count;
}

// The strides of the texts on a wide screen and on a phone; the phone's
// is a multiple of the wide one, so a text hidden on a wide screen is
// hidden on a phone too.
struct Strides {
  std::size_t wide;
  std::size_t narrow;
};

Strides stridesFor(const std::vector<double>& widths) {
  const std::size_t wide = stride(widths, kWidePlot);
  std::size_t narrow = std::max(wide, stride(widths, kNarrowPlot));
  while (narrow % wide != 0) ++narrow;
  return {wide, narrow};
}

// How far a text centred on a chart's last column may reach past the
// plot's end: into the figure's padding.
constexpr double kEdgeSlack = 8;

// The class of each text: shown everywhere (""), hidden on a phone ("n")
// or hidden everywhere ("h"). A text that would stand past the plot's end
// is hidden where it would.
std::vector<std::string_view> strideClasses(const std::vector<double>& widths,
                                            const Strides& strides) {
  const std::size_t count = widths.size();
  std::vector<std::string_view> classes(count, "");
  const auto pastTheEnd = [&](std::size_t i, double plot) {
    const double room = (static_cast<double>(count - i) - 0.5) * plot / static_cast<double>(count);
    return widths[i] / 2 > room + kEdgeSlack;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (i % strides.wide != 0 || pastTheEnd(i, kWidePlot)) {
      classes[i] = "h";
    } else if (i % strides.narrow != 0 || pastTheEnd(i, kNarrowPlot)) {
      classes[i] = "n";
    }
  }
  return classes;
}

// A label under a column; one of several words may wrap between them
// (class "w"), any other stays on one line ("1995-12" does not break at
// its hyphen).
void writeLabel(Page& page, std::string_view style, std::string_view text) {
  std::string classes(style);
  if (text.find(' ') != std::string_view::npos) classes += classes.empty() ? "w" : " w";
  page.raw("<span");
  if (!classes.empty()) page.raw(" class=\"").raw(classes).raw("\"");
  page.raw(">").raw(text).raw("</span>");
}

void beginChart(Page& page, std::string_view id, std::string_view title) {
  page.raw("<figure id=\"").raw(id).raw("\">\n<figcaption id=\"").raw(id).raw("-caption\">");
  page.text(title).raw("</figcaption>\n");
}

void endChart(Page& page, std::string_view key = {}) { page.raw(key).raw("</figure>\n"); }

void writeNoData(Page& page, std::string_view said) {
  page.raw("<p class=\"nodata\">").text(said).raw("</p>\n");
}

// The value axis of a chart whose largest value is `largest` (above 0),
// and the SVG of its plot, `count` units wide and 1000 high, with the grid
// drawn; returns the value at the top of the plot. The SVG stays open.
double beginPlot(Page& page, std::string_view id, std::string_view title, std::string_view summary,
                 double largest, std::size_t count) {
  const double step = gridStep(largest);
  const int steps = std::max(1, static_cast<int>(std::ceil(largest / step)));
  page.raw("<div class=\"plot\">\n<div class=\"ticks\" aria-hidden=\"true\">");
  std::size_t widestTick = 1;
  for (int line = 0; line <= steps; ++line)
    widestTick = std::max(widestTick, groupedNumber(static_cast<float>(step * line)).size());
  // The axis is as wide as its widest tick, so no digit is cut off.
  page.raw("<span style=\"position:static;visibility:hidden;transform:none\">");
  page.raw(std::string(widestTick, '0')).raw("</span>");
  for (int line = 0; line <= steps; ++line) {
    page.raw("<span style=\"bottom:").percent(100.0 * line / steps).raw("%\">");
    page.number(static_cast<float>(step * line)).raw("</span>");
  }
  page.raw("</div>\n<div class=\"area\">\n");
  page.raw("<svg viewBox=\"0 0 ").raw(std::to_string(count));
  page.raw(" 1000\" preserveAspectRatio=\"none\" role=\"img\" aria-labelledby=\"").raw(id);
  page.raw("-title ").raw(id).raw("-desc\">\n<title id=\"").raw(id).raw("-title\">").text(title);
  page.raw("</title>\n<desc id=\"").raw(id).raw("-desc\">").text(summary).raw("</desc>\n");
  page.raw("<path class=\"grid\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (int line = 0; line <= steps; ++line) {
    page.raw("M0 ").percent(1000.0 - 1000.0 * line / steps).raw("H");
    page.raw(std::to_string(count));
  }
  page.raw("\"/>\n");
  return step * steps;
}

// Vertical columns over labels, with a round value axis, and a value over
// each column where it fits. The SVG draws the grid and the columns only,
// stretched to its box; the texts around it keep their size. `spoken`
// texts are already escaped. A chart whose columns are all 0 says
// `empty` instead.
void writeColumnChart(Page& page, std::string_view id, std::string_view title,
                      std::string_view summary, const std::vector<Column>& columns,
                      std::string_view empty, std::string_view key = {}) {
  beginChart(page, id, title);
  double largest = 0;
  for (const Column& column : columns)
    largest = std::max(largest, static_cast<double>(column.first) + column.second);
  if (!(largest > 0)) {
    writeNoData(page, empty);
    endChart(page);
    return;
  }
  const std::size_t count = std::max<std::size_t>(columns.size(), 1);
  const double top = beginPlot(page, id, title, summary, largest, count);
  // Heights in thousandths of the plot, each column 0.72 of its band.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = columns[i];
    const double x = static_cast<double>(i) + 0.14;
    const double firstHeight = 1000.0 * column.first / top;
    const double secondHeight = 1000.0 * column.second / top;
    auto rect = [&](std::string_view style, double y, double height) {
      page.raw("<rect class=\"").raw(style).raw("\" vector-effect=\"non-scaling-stroke\" x=\"");
      page.percent(x).raw("\" y=\"").percent(y).raw("\" width=\".72\" height=\"");
      page.percent(height).raw("\"><title>").raw(column.spoken).raw("</title></rect>\n");
    };
    if (column.first > 0) rect("bar", 1000.0 - firstHeight, firstHeight);
    if (column.second > 0) rect("bar2", 1000.0 - firstHeight - secondHeight, secondHeight);
  }
  page.raw("</svg>\n");

  // The values over the columns, all of them where they fit beside each
  // other.
  std::vector<double> widths;
  for (const Column& column : columns)
    widths.push_back(textWidth(
        groupedNumber(static_cast<float>(static_cast<double>(column.first) + column.second))));
  const Strides valueStrides = stridesFor(widths);
  if (valueStrides.wide == 1) {
    page.raw("<div class=\"values\" aria-hidden=\"true\">");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const double value = static_cast<double>(columns[i].first) + columns[i].second;
      if (!(value > 0)) continue;
      page.raw("<span");
      if (valueStrides.narrow != 1) page.raw(" class=\"n\"");
      page.raw(" style=\"left:").percent(100.0 * (static_cast<double>(i) + 0.5) / count);
      page.raw("%;bottom:").percent(100.0 * value / top).raw("%\">");
      page.number(static_cast<float>(value)).raw("</span>");
    }
    page.raw("</div>\n");
  }
  page.raw("</div>\n<div class=\"labels\" aria-hidden=\"true\">");
  widths.clear();
  for (const Column& column : columns) widths.push_back(textWidth(column.label));
  const Strides labelStrides = stridesFor(widths);
  const std::vector<std::string_view> classes = strideClasses(widths, labelStrides);
  for (std::size_t i = 0; i < columns.size(); ++i)
    writeLabel(page, classes[i], escaped(columns[i].label));
  page.raw("</div>\n</div>\n");
  endChart(page, key);
}

std::string shortText(float value) { return groupedNumber(value); }

// How many bars the top-downloads chart shows; the top table of files
// goes as far as --top asks.
constexpr std::size_t kTopDownloadsShown = 10;

// Horizontal bars, one per file, each with its name above it.
void writeDownloadChart(Page& page, const TallyStore& store, const std::vector<int>& ranked) {
  const DownloadTable& table = store.downloadTable;
  const std::size_t shown = std::min(ranked.size(), kTopDownloadsShown);
  beginChart(page, "chart-downloads", "Top downloads");
  if (shown == 0) {
    writeNoData(page, "No file was downloaded.");
    endChart(page);
    return;
  }
  const double largest = table.count[ranked[0]];
  page.raw("<ol class=\"rows\" aria-labelledby=\"chart-downloads-caption\">\n");
  for (std::size_t i = 0; i < shown; ++i) {
    const std::size_t slot = static_cast<std::size_t>(ranked[i]);
    const float count = table.count[slot];
    page.raw("<li><span class=\"name\"");
    if (table.fileName[slot].empty()) {
      page.raw(">(no name)");
    } else {
      page.cellName(table.fileName[slot]);
    }
    page.raw("</span><span class=\"track\"><span class=\"fill\" style=\"width:");
    page.percent(largest > 0 ? 70.0 * count / largest : 0).raw("%\"></span>");
    page.number(count).raw(" downloads</span></li>\n");
  }
  page.raw("</ol>\n");
  endChart(page);
}

// "Index 3: 1 user", "Index 4: 2 users"; `unit` is the plural.
std::string spokenCount(std::string_view what, float value, std::string_view unit) {
  if (value == 1) unit.remove_suffix(1);
  return escaped(what) + ": " + shortText(value) + " " + std::string(unit);
}

// The hours of the hour chart as a table, with the calls that had no
// valid logon hour.
void writeHourTable(Page& page, const TallyStore& store) {
  page.raw("<details>\n<summary>The calls by hour as a table</summary>\n");
  writeTableHead(page, "hour-table", "Closed-out calls by the hour of their logon",
                 {"Hour", "Calls"});
  for (int h = 0; h < 24; ++h) {
    const std::string hour = (h < 10 ? "0" : "") + std::to_string(h);
    page.raw("<tr><th scope=\"row\">").raw(hour).raw(":00-").raw(hour).raw(":59");
    page.raw("</th><td data-field=\"callsByHour.hours.");
    page.raw(std::to_string(h)).raw("\">").number(store.callsByHour[static_cast<std::size_t>(h)]);
    page.raw("</td></tr>\n");
  }
  page.raw("<tr><th scope=\"row\">No valid logon hour</th>");
  page.raw("<td data-field=\"callsByHour.otherHours\">").number(store.callsAtOtherHours);
  page.raw("</td></tr>\n");
  writeTableEnd(page);
  page.raw("</details>\n");
}

// ---- Charts by date --------------------------------------------------------

// "1994-12".
std::string monthText(int year, int month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", year % 10000, month % 100);
  return text;
}

// The calls of every day from the first dated call to the last, days
// without calls included: columns while there are few days, above that an
// area, which reads at any number of days. The dates along the axis are
// the starts of days, months or years, as many as fit.
void writeDayChart(Page& page, const DatedDays& days) {
  beginChart(page, "chart-days", "Calls by day");
  if (days.empty()) {
    writeNoData(page, "No dated calls.");
    endChart(page);
    return;
  }
  const std::int32_t first = days.front().first;
  const std::int32_t last = days.back().first;
  const std::size_t span = static_cast<std::size_t>(last - first) + 1;
  // Over more days than the area has points, each point is the mean calls
  // per day of `group` days, so the page stays small for any span.
  constexpr std::size_t kMostPoints = 730;
  const std::size_t group = (span + kMostPoints - 1) / kMostPoints;
  constexpr std::size_t kMostColumns = 62;
  std::vector<double> perDay;  // the area's points
  if (span > kMostColumns) {
    perDay.assign((span + group - 1) / group, 0);
    for (const auto& [day, tally] : days)
      perDay[static_cast<std::size_t>(day - first) / group] += tally.calls;
    for (std::size_t i = 0; i < perDay.size(); ++i) {
      const std::size_t daysInGroup = std::min(group, span - i * group);
      perDay[i] /= static_cast<double>(daysInGroup);
    }
  }
  double largest = 0;
  if (perDay.empty()) {
    for (const auto& [day, tally] : days) largest = std::max<double>(largest, tally.calls);
  } else {
    largest = *std::max_element(perDay.begin(), perDay.end());
  }
  std::string summary =
      "Closed-out calls on each day from " + isoDate(first) + " through " + isoDate(last) + ".";
  if (group > 1)
    summary += " Each step is the mean calls per day of " + std::to_string(group) + " days.";
  const double top = beginPlot(page, "chart-days", "Calls by day", summary, largest, span);
  if (span <= kMostColumns) {
    for (const auto& [day, tally] : days) {
      const double height = 1000.0 * tally.calls / top;
      page.raw("<rect class=\"bar\" vector-effect=\"non-scaling-stroke\" x=\"");
      page.percent(static_cast<double>(day - first) + 0.14).raw("\" y=\"");
      page.percent(1000.0 - height).raw("\" width=\".72\" height=\"").percent(height);
      page.raw("\"><title>").raw(isoDate(day)).raw(": ").number(tally.calls);
      page.raw(tally.calls == 1 ? " call" : " calls").raw("</title></rect>\n");
    }
  } else {
    page.raw("<path class=\"bar\" d=\"M0 1000");
    for (std::size_t i = 0; i < perDay.size(); ++i) {
      const double y = 1000.0 - 1000.0 * perDay[i] / top;
      page.raw("L").percent(static_cast<double>(i * group)).raw(" ").percent(y);
      page.raw("L").percent(static_cast<double>(std::min(span, (i + 1) * group))).raw(" ");
      page.percent(y);
    }
    page.raw("L").raw(std::to_string(span)).raw(" 1000Z\"/>\n");
  }
  page.raw("</svg>\n</div>\n<div class=\"axis\" aria-hidden=\"true\">");

  // The candidate marks, finest first: every day, week or fortnight; every
  // month, quarter or half year; every year, two, five or ten years.
  struct Marks {
    int days;    // 0: months apart
    int months;  // 0: days apart
    bool years;  // labelled by the year alone
  };
  constexpr Marks kMarks[] = {{1, 0, false}, {7, 0, false}, {14, 0, false}, {0, 1, false},
                              {0, 3, false}, {0, 6, false}, {0, 12, true},  {0, 24, true},
                              {0, 60, true}, {0, 120, true}};
  const auto isMark = [&](std::int32_t day, const Marks& marks) {
    const CivilDate date = civilDate(day);
    if (marks.days > 0) return (day - first) % marks.days == 0;
    if (date.day != 1) return false;
    const int monthIndex = date.year * 12 + date.month - 1;
    return monthIndex % marks.months == 0;
  };
  const auto label = [&](std::int32_t day, const Marks& marks) {
    const CivilDate date = civilDate(day);
    if (marks.years) return std::to_string(date.year);
    if (marks.days > 0) return isoDate(day).substr(5);  // "12-01"
    return monthText(date.year, date.month);
  };
  const auto spacing = [&](const Marks& marks, double width) {
    const double days = marks.days > 0 ? marks.days : marks.months * 28.0;
    return width * days / static_cast<double>(span);
  };
  const Marks* wide = &kMarks[std::size(kMarks) - 1];
  const Marks* narrow = wide;
  for (const Marks& marks : kMarks) {
    const double needed =
        static_cast<double>(label(first, marks).size()) * kCharacterWidth + kLabelGap;
    if (wide == &kMarks[std::size(kMarks) - 1] && spacing(marks, kWidePlot) >= needed) {
      wide = &marks;
    }
    if (spacing(marks, kNarrowPlot) >= needed) {
      narrow = &marks;
      break;
    }
  }
  for (std::int32_t day = first; day <= last; ++day) {
    if (!isMark(day, *wide)) continue;
    const std::string text = label(day, *wide);
    // A mark whose label would stand past the plot's end is left out.
    const double at = (static_cast<double>(day - first) + 0.5) / static_cast<double>(span);
    const double half = static_cast<double>(text.size()) * kCharacterWidth / 2;
    if ((1 - at) * kNarrowPlot < half) continue;
    page.raw("<span");
    if (!isMark(day, *narrow)) page.raw(" class=\"n\"");
    page.raw(" style=\"left:").percent(100 * at).raw("%\">").raw(text).raw("</span>");
  }
  page.raw("</div>\n</div>\n");
  if (group > 1) {
    page.raw("<p class=\"muted\">Each step: the mean calls per day of ");
    page.raw(std::to_string(group)).raw(" days.</p>\n");
  }
  page.raw("<p class=\"muted\">First dated call <span data-field=\"callsByDate.first\">");
  page.raw(isoDate(first)).raw("</span>, last <span data-field=\"callsByDate.last\">");
  page.raw(isoDate(last)).raw("</span>.</p>\n");
  endChart(page);
}

// The calls by weekday and by month, as charts, and with the month's
// hours as tables.
void writeDateCharts(Page& page, const TallyStore& store) {
  const DateTallies& dates = store.callsByDate;
  const DatedDays days = daysInOrder(dates);
  page.raw("<div>\n");
  writeDayChart(page, days);
  page.raw("<p class=\"muted\" id=\"undated\">Calls with no date on their caller line: ");
  page.raw("<span data-field=\"callsByDate.undated\">").number(dates.undatedCalls);
  page.raw("</span>.</p>\n</div>\n");

  const std::array<DateTallies::Day, 7> weekdays = callsByWeekday(days);
  std::vector<Column> weekdayColumns;
  for (std::size_t i = 0; i < weekdays.size(); ++i) {
    const std::string name(kWeekdayNames[i]);
    weekdayColumns.push_back(
        {name.substr(0, 3), weekdays[i].calls, 0, spokenCount(name, weekdays[i].calls, "calls")});
  }
  writeColumnChart(page, "chart-weekdays", "Calls by weekday",
                   "Closed-out dated calls by the weekday of their date, Monday to Sunday.",
                   weekdayColumns, "No dated calls.");

  const std::vector<MonthTally> months = callsByMonth(days);
  std::vector<Column> monthColumns;
  if (!months.empty()) {
    // Every month from the first to the last, those without calls too.
    std::size_t next = 0;
    for (int index = months.front().year * 12 + months.front().month - 1;
         index <= months.back().year * 12 + months.back().month - 1; ++index) {
      const int year = index / 12;
      const int month = index % 12 + 1;
      float calls = 0;
      if (next < months.size() && months[next].year == year && months[next].month == month)
        calls = months[next++].tally.calls;
      const std::string label = monthText(year, month);
      monthColumns.push_back({label, calls, 0, spokenCount(label, calls, "calls")});
    }
  }
  page.raw("<div>\n");
  writeColumnChart(page, "chart-months", "Calls by month",
                   "Closed-out dated calls in each month from the first dated call to the last.",
                   monthColumns, "No dated calls.");
  page.raw("<details>\n<summary>The calls by weekday and by month as tables</summary>\n");
  writeTableHead(page, "weekday-table", "Dated calls by weekday", {"Weekday", "Calls", "Hours"});
  for (std::size_t i = 0; i < weekdays.size(); ++i) {
    const std::string at = std::to_string(i);
    page.raw("<tr><th scope=\"row\">").raw(kWeekdayNames[i]);
    page.raw("</th><td data-field=\"callsByDate.weekdays.").raw(at).raw(".calls\">");
    page.number(weekdays[i].calls).raw("</td><td data-field=\"callsByDate.weekdays.").raw(at);
    page.raw(".hours\">").hours(weekdays[i].hours).raw("</td></tr>\n");
  }
  writeTableEnd(page);
  writeTableHead(page, "month-table", "Dated calls by month", {"Month", "Calls", "Hours"});
  for (std::size_t i = 0; i < months.size(); ++i) {
    const std::string at = std::to_string(i);
    page.raw("<tr><th scope=\"row\">").raw(monthText(months[i].year, months[i].month));
    page.raw("</th><td data-field=\"callsByDate.months.").raw(at).raw(".calls\">");
    page.number(months[i].tally.calls).raw("</td><td data-field=\"callsByDate.months.").raw(at);
    page.raw(".hours\">").hours(months[i].tally.hours).raw("</td></tr>\n");
  }
  writeTableEnd(page);
  page.raw("</details>\n</div>\n");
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
  page.raw("<div>\n");
  writeColumnChart(page, "chart-hours", "Calls by hour of day", hourSummary, hours,
                   store.callsAtOtherHours > 0 ? "No call had a valid logon hour." : "No calls.");
  page.raw("<p class=\"muted\" id=\"other-hours\">Calls with no valid logon hour: ");
  page.raw("<span data-field=\"callsByHour.otherHours\">").number(store.callsAtOtherHours);
  page.raw("</span>.</p>\n");
  writeHourTable(page, store);
  page.raw("</div>\n");
  writeDateCharts(page, store);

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
                   "How many users have each performance index, 0 to 7.", indices, "No users.");

  writeDownloadChart(page, store, rankedDownloads);

  std::vector<Column> rateColumns;
  for (const EventCounterFormat& row : kEventCounters) {
    if (row.section != CounterSection::kConnectRates) continue;
    const float calls = store.events[row.counter];
    rateColumns.push_back(
        {std::string(row.chartLabel), calls, 0, spokenCount(row.chartLabel, calls, "connections")});
  }
  writeColumnChart(page, "chart-rates", "Connect rates",
                   "Connections by connect rate in baud, and logons at the console.", rateColumns,
                   "No connections.");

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
                   "Public and non-public messages entered in each conference.", conferenceColumns,
                   "No messages.",
                   conferenceColumns.empty()
                       ? ""
                       : "<p class=\"key\"><span>Public</span><span class=\"second\">Non-public"
                         "</span></p>\n");

  page.raw("</div>\n");
  endSection(page);
}

// ---- Top tables ------------------------------------------------------------

struct TopMeasure {
  std::string_view id;
  std::string_view title;
  std::string_view column;
  std::string_view jsonKey;
  std::vector<float> UserTable::*values;
};

constexpr TopMeasure kTopMeasures[] = {
    {"top-calls", "Callers by calls", "Calls", "calls", &UserTable::calls},
    {"top-hours", "Callers by logon hours", "Hours", "hours", &UserTable::hours},
    {"top-uploads", "Uploaders", "Uploads", "uploads", &UserTable::uploads},
    {"top-downloads", "Downloaders", "Downloads", "downloads", &UserTable::downloads},
    {"top-messages", "Message writers", "Messages", "messages", &UserTable::messages},
};

void writeTops(Page& page, const TallyStore& store, const std::vector<int>& ranked,
               std::size_t rows) {
  if (rows == 0) return;
  const UserTable& table = store.userTable;
  std::vector<BestUsers> lists(std::size(kTopMeasures), BestUsers(rows));
  std::size_t place = 0;
  forEachRosterSlot(store, [&](int slot) {
    for (std::size_t m = 0; m < std::size(kTopMeasures); ++m)
      lists[m].offer(
          {(table.*kTopMeasures[m].values)[static_cast<std::size_t>(slot)], place, slot});
    ++place;
  });

  beginSection(page, "tops", "Top " + std::to_string(rows));
  page.raw("<div class=\"tops\">\n");
  for (std::size_t m = 0; m < std::size(kTopMeasures); ++m) {
    const TopMeasure& measure = kTopMeasures[m];
    const std::vector<RankedUser> best = lists[m].best();
    page.raw("<div>\n<h3>").text(measure.title).raw("</h3>\n");
    if (best.empty()) {
      writeNothingListed(page, measure.id, "Nobody yet.");
      page.raw("</div>\n");
      continue;
    }
    page.raw("<div class=\"scroll\"><table id=\"").raw(measure.id).raw("\" data-measure=\"");
    page.raw(measure.jsonKey).raw("\">\n<thead><tr><th scope=\"col\">#</th>");
    page.raw("<th scope=\"col\">User name</th><th scope=\"col\">").text(measure.column);
    page.raw("</th></tr></thead>\n<tbody>\n");
    std::size_t number = 0;
    for (const RankedUser& entry : best) {
      page.raw("<tr><td>").number(static_cast<std::uint64_t>(++number)).raw("</td>");
      page.raw("<td class=\"name\"").cellName(table.name[static_cast<std::size_t>(entry.slot)]);
      page.raw("</td><td>");
      writeValue(page, entry.value, measure.jsonKey == "hours" ? Shown::kHours : Shown::kCount);
      page.raw("</td></tr>\n");
    }
    writeTableEnd(page);
    page.raw("</div>\n");
  }

  const DownloadTable& downloads = store.downloadTable;
  page.raw("<div>\n<h3>Files downloaded</h3>\n");
  if (ranked.empty()) {
    writeNothingListed(page, "top-files", "No file was downloaded.");
  } else {
    page.raw("<div class=\"scroll\"><table id=\"top-files\">\n<thead><tr><th scope=\"col\">#");
    page.raw("</th><th scope=\"col\">File</th><th scope=\"col\">Downloads</th></tr></thead>\n");
    page.raw("<tbody>\n");
    for (std::size_t i = 0; i < std::min(rows, ranked.size()); ++i) {
      const std::size_t slot = static_cast<std::size_t>(ranked[i]);
      page.raw("<tr><td>").number(static_cast<std::uint64_t>(i + 1)).raw("</td>");
      page.raw("<td class=\"name\"").cellName(downloads.fileName[slot]).raw("</td><td>");
      page.number(downloads.count[slot]).raw("</td></tr>\n");
    }
    writeTableEnd(page);
  }
  page.raw("</div>\n</div>\n");
  endSection(page);
}

// ---- Page parts ------------------------------------------------------------

void writeHead(Page& page, const TallyStore& store, const ScanFacts& facts) {
  page.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  page.raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  page.raw("<meta name=\"color-scheme\" content=\"light dark\">\n");
  page.raw("<meta name=\"generator\" content=\"").raw(kProgramName).raw(" ");
  page.text(programVersion()).raw("\">\n<title>");
  if (!facts.title.empty()) page.text(nameAsUtf8(facts.title)).raw(": ");
  page.raw("BBS activity");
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

// The board's name heads the page when it is given, above the report's
// own title.
void writeHeader(Page& page, const TallyStore& store, const ScanFacts& facts) {
  page.raw("<header>\n<h1>");
  if (!facts.title.empty()) {
    page.raw("<span data-field=\"title\">").text(nameAsUtf8(facts.title)).raw("</span></h1>\n");
    page.raw("<p class=\"muted subtitle\">").text(kReportTitle).raw("</p>\n");
  } else {
    page.text(kReportTitle).raw("</h1>\n");
  }
  page.raw("<p id=\"period\">From ");
  writeLogText(page, "log.start", store.logStartText, "an unrecorded start");
  page.raw(" through ");
  const PeriodEnd end = periodEnd(store, facts);
  if (end.fromClock) {
    page.raw("<span data-field=\"log.periodEnd.text\">").logText(end.text).raw("</span>");
    page.raw(" <span class=\"muted\">(the time of this run: the log has no end record)</span>");
  } else {
    writeLogText(page, "log.end", store.logEndText, "");
  }
  page.raw(".</p>\n<p class=\"muted\">Callers log <code data-field=\"log.name\">");
  page.text(nameAsUtf8(facts.logName)).raw("</code>: <span data-field=\"log.records\">");
  page.number(static_cast<std::uint64_t>(facts.recordsRead)).raw("</span> records, ");
  page.raw("<span data-field=\"log.bytes\">").number(facts.bytesRead);
  page.raw("</span> bytes.</p>\n</header>\n");
}

void writeFooter(Page& page, const ScanFacts& facts) {
  page.raw("<footer>\n<p>Made by ").raw(kProgramName).raw(" <span data-field=\"program.version\">");
  page.text(programVersion()).raw("</span>");
  if (!facts.madeAt.empty()) {
    page.raw(" at <time data-field=\"madeAt\" datetime=\"").text(facts.madeAt).raw("\">");
    page.text(facts.madeAt).raw("</time>");
  }
  page.raw(".</p>\n</footer>\n");
}

// The names whose calls were left out, only when some were given.
void writeExcludedNote(Page& page, const TallyStore& store) {
  const ExcludedNames& excluded = store.excludedNames;
  if (excluded.empty()) return;
  const std::int64_t calls = excluded.callsLeftOut();
  page.raw("<p id=\"excluded\">Left out of the users, the totals and the averages: ");
  page.raw("<span data-field=\"excluded.calls\">").raw(std::to_string(calls));
  page.raw(calls == 1 ? "</span> call" : "</span> calls");
  std::vector<const ExcludedNames::Entry*> matched, unmatched;
  for (const ExcludedNames::Entry& entry : excluded.entries())
    (entry.calls > 0 ? matched : unmatched).push_back(&entry);
  for (std::size_t i = 0; i < matched.size(); ++i) {
    page.raw(i == 0 ? " of " : ", ").text(nameAsUtf8(matched[i]->name));
    page.raw(" (").raw(std::to_string(matched[i]->calls)).raw(")");
  }
  for (std::size_t i = 0; i < unmatched.size(); ++i)
    page.raw(i == 0 ? "; no call matched " : ", ").text(nameAsUtf8(unmatched[i]->name));
  page.raw(".</p>\n");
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
  writeExcludedNote(page, store);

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

// The roster lists the first `rows` users in roster order; the text
// report, the JSON document and the CSV file list them all.
void writeRoster(Page& page, const TallyStore& store, std::size_t rows) {
  const UserTable& table = store.userTable;
  beginSection(page, "roster", "Users");
  std::array<std::uint64_t, 8> perIndex{};
  std::uint64_t users = 0;
  forEachRosterSlot(store, [&](int slot) {
    ++perIndex[static_cast<std::size_t>(table.index[static_cast<std::size_t>(slot)])];
    ++users;
  });
  if (users == 0) {
    writeNothingListed(page, "roster-table", "No call was closed out, so there are no users.");
    endSection(page);
    return;
  }
  const std::uint64_t listed = std::min<std::uint64_t>(users, rows);
  if (listed < users) {
    page.raw("<p id=\"roster-more\">The first <span data-count=\"listed\">").number(listed);
    page.raw("</span> of ").number(users).raw(" users in roster order; the other <span ");
    page.raw("data-count=\"more\">").number(users - listed);
    page.raw("</span> are in the text report, the JSON document and the CSV file.</p>\n");
  }
  if (listed == 0) {
    endSection(page);
    return;
  }
  writeTableHead(page, "roster-table",
                 "Users grouped by performance index (the number of measures, out of seven, in "
                 "which the user did more than the average user)",
                 {"User name", "Calls", "Logon hours", "Messages", "Uploads", "Downloads",
                  "Bulletins read", "Door usage", "Index"},
                 "scroll tall");
  float group = -1;
  std::uint64_t written = 0;
  forEachRosterSlot(store, [&](int slot) {
    if (written == listed) return;
    ++written;
    const std::size_t s = static_cast<std::size_t>(slot);
    if (table.index[s] != group) {
      group = table.index[s];
      const std::uint64_t inGroup = perIndex[static_cast<std::size_t>(group)];
      page.raw("<tr class=\"group\"><th colspan=\"9\" scope=\"rowgroup\">Index ").number(group);
      page.raw(": ").number(inGroup).raw(inGroup == 1 ? " user" : " users");
      page.raw("</th></tr>\n");
    }
    page.raw("<tr class=\"user\"><th scope=\"row\"").cellName(table.name[s]).raw("</th><td>");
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
      page.raw("<tr><th scope=\"row\"").cellName(table.fileName[s]).raw("</th><td>");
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
  writeHead(page, store, facts);
  writeHeader(page, store, facts);
  writeSummary(page, store);
  writeCharts(page, store, ranked);
  writeTops(page, store, ranked, facts.topRows);
  writeRoster(page, store, facts.rosterRows);
  page.raw("<div class=\"sections\">\n");
  writeConferences(page, store);
  writeBulletins(page, store);
  writeDoors(page, store);
  writeDownloads(page, store, ranked);
  writeConnectRates(page, store);
  writeExceptions(page, store);
  page.raw("</div>\n");
  writeFooter(page, facts);
  page.raw("</main>\n</body>\n</html>\n");
  sink.flush();
}

}  // namespace talwik
