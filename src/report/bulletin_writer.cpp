#include "report/bulletin_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "report/activity_sections.h"
#include "report/report_writer.h"

namespace talwik {

namespace {

// The colours of the PC text screen, all shown on black.
enum Colour : int {
  kCyan = 3,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kYellow = 14,
  kWhite = 15,
};

// The code page 437 characters the bulletin draws with.
constexpr char kFullBlock = '\xDB';       // a bar, a whole cell high
constexpr char kLowerHalfBlock = '\xDC';  // a bar's top, half a cell high
constexpr char kDoubleRule = '\xCD';      // under the period
constexpr char kVerticalLine = '\xB3';    // the chart's axis of counts
constexpr char kCorner = '\xC0';          // where the two axes meet
constexpr char kRule = '\xC4';            // the chart's axis of hours

// What the plain bulletin shows for a byte: ASCII as itself, the drawing
// characters above as the nearest ASCII, the accented letters of code page
// 437 without their accents, anything else as '?'.
char plainCharacter(unsigned char c) {
  if (c < 0x80) return static_cast<char>(c);
  switch (static_cast<char>(c)) {
    case kFullBlock:
      return '#';
    case kLowerHalfBlock:
      return '.';
    case kDoubleRule:
      return '=';
    case kVerticalLine:
      return '|';
    case kCorner:
      return '+';
    case kRule:
      return '-';
    default:
      break;
  }
  // 0x80 to 0xA5: Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
  // á í ó ú ñ Ñ.
  static constexpr std::string_view kLetters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";
  if (c - 0x80u < kLetters.size()) return kLetters[c - 0x80];
  return '?';
}

// The colour setting of the ANSI bulletin: every attribute reset, the
// colour in the order of the ANSI palette (the bright ones through bold, as
// ANSI.SYS shows them), on black.
std::string colourSetting(int colour) {
  static constexpr char kAnsiOrder[] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string setting = "\x1b[0;";
  if (colour & 8) setting += "1;";
  setting += '3';
  setting += kAnsiOrder[colour & 7];
  setting += ";40m";
  return setting;
}

// One line of a screen: runs of text, each in its colour. Every byte is a
// printable code page 437 character, one column wide.
class Line {
 public:
  struct Span {
    int colour;
    std::string text;
  };

  Line& put(int colour, std::string_view text) {
    if (!text.empty()) spans_.push_back({colour, std::string(text)});
    width_ += static_cast<int>(text.size());
    return *this;
  }
  Line& repeat(int colour, char c, int count) {
    return count > 0 ? put(colour, std::string(static_cast<std::size_t>(count), c)) : *this;
  }
  // Blanks up to `column` (the width the line then has).
  Line& padTo(int column) { return repeat(kLightGrey, ' ', column - width_); }
  // `text` cut or padded to `width` columns, left-aligned.
  Line& field(int colour, std::string_view text, int width) {
    put(colour, text.substr(0, static_cast<std::size_t>(std::max(width, 0))));
    return repeat(kLightGrey, ' ', width - static_cast<int>(text.size()));
  }
  // `text` right-aligned in `width` columns.
  Line& rightAligned(int colour, std::string_view text, int width) {
    repeat(kLightGrey, ' ', width - static_cast<int>(text.size()));
    return put(colour, text);
  }
  // `text` cut to the bulletin's width and centred in it.
  Line& centred(int colour, std::string_view text) {
    text = text.substr(0, kBulletinWidth);
    repeat(kLightGrey, ' ', (kBulletinWidth - static_cast<int>(text.size())) / 2);
    return put(colour, text);
  }

  // Cuts the line to `columns`.
  Line& cut(int columns) {
    int room = columns;
    for (Span& span : spans_) {
      if (static_cast<int>(span.text.size()) > room)
        span.text.resize(static_cast<std::size_t>(room));
      room -= static_cast<int>(span.text.size());
    }
    width_ = std::min(width_, columns);
    return *this;
  }

  int width() const { return width_; }
  const std::vector<Span>& spans() const { return spans_; }

 private:
  std::vector<Span> spans_;
  int width_ = 0;
};

// Puts the lines out in the bulletin's style and cuts them into screens.
class BulletinOutput {
 public:
  BulletinOutput(ByteSink& out, BulletinStyle style) : sink_(out), style_(style) {}

  // Writes `line` with its line end; `last` for the bulletin's last line,
  // after which an ANSI bulletin leaves the caller's terminal in its own
  // colours again.
  void line(const Line& line, bool last = false) {
    assert(line.width() <= kBulletinWidth);
    assert(linesOnScreen_ < kScreenLines);
    // Trailing blanks are not written, and nothing beyond the width.
    std::vector<Line::Span> spans = Line(line).cut(kBulletinWidth).spans();
    while (!spans.empty()) {
      std::string& text = spans.back().text;
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) break;
      spans.pop_back();
    }
    // Each line sets its colour anew, so that a board may show any screen
    // on its own; blanks take no colour change of their own.
    int colour = -1;
    for (const Line::Span& span : spans) {
      if (style_ == BulletinStyle::kAnsi) {
        const bool blank = span.text.find_first_not_of(' ') == std::string::npos;
        if (span.colour != colour && (colour < 0 || !blank)) {
          colour = span.colour;
          sink_.put(colourSetting(colour));
        }
        sink_.put(span.text);
      } else {
        for (char c : span.text) sink_.put(plainCharacter(static_cast<unsigned char>(c)));
      }
    }
    if (last && style_ == BulletinStyle::kAnsi) sink_.put("\x1b[0m");
    sink_.put("\r\n");
    ++linesOnScreen_;
  }

  // Fills the screen up with empty lines, so that the next one begins a
  // screenful of its own.
  void endScreen() {
    while (linesOnScreen_ < kScreenLines) {
      sink_.put("\r\n");
      ++linesOnScreen_;
    }
    linesOnScreen_ = 0;
  }

  int linesLeft() const { return kScreenLines - linesOnScreen_; }

  void flush() { sink_.flush(); }

 private:
  ChunkedSink sink_;
  BulletinStyle style_;
  int linesOnScreen_ = 0;
};

// ---- Numbers ---------------------------------------------------------------

// Digit groups put into a decimal text ("1234567.50" gives "1,234,567.50").
std::string grouped(const std::string& decimal) {
  const std::size_t start = decimal.find_first_of("0123456789");
  if (start == std::string::npos) return decimal;
  std::size_t end = decimal.find('.', start);
  if (end == std::string::npos) end = decimal.size();
  std::string out = decimal.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    out += decimal[i];
    const std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += decimal.substr(end);
  return out;
}

std::string fixed(double value, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A count ("1,234") and hours ("12.75").
std::string countText(float value) { return grouped(fixed(value, 0)); }
std::string hoursText(float value) { return grouped(fixed(value, 2)); }

// A count in at most 6 columns, for the chart's scale.
std::string shortCount(float value) {
  if (value < 1e6f) return fixed(value, 0);
  if (value < 1e8f) return fixed(value / 1e6, 1) + "M";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0e", static_cast<double>(value));
  return buffer;
}

int digitCount(std::size_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// ---- The screens -------------------------------------------------------------

struct Header {
  std::string boardName;  // code page 437, safe
  std::string period;
};

void writeHeader(BulletinOutput& out, const Header& header) {
  out.line(Line().centred(kYellow, header.boardName));
  out.line(Line().centred(kLightCyan, header.period));
  out.line(Line().repeat(kLightBlue, kDoubleRule, kBulletinWidth));
}
constexpr int kHeaderLines = 3;

// A top list: a heading over the values, and its entries, best first.
struct TopEntry {
  std::string name;  // code page 437, safe
  std::string value;
};

struct TopList {
  std::string_view heading;      // over the values ("Calls")
  std::string_view nameHeading;  // over the names ("Caller")
  std::string_view none;         // in place of the entries when there are none
  std::vector<TopEntry> entries;
};

// The users with `values` above 0, the largest first, equal values in
// roster order; at most `rows`.
TopList topUsers(const TallyStore& store, std::vector<float> UserTable::*values, std::size_t rows,
                 std::string (*text)(float)) {
  const UserTable& table = store.userTable;
  BestUsers best(rows);
  std::size_t place = 0;
  forEachRosterSlot(store, [&](int slot) {
    best.offer({(table.*values)[static_cast<std::size_t>(slot)], place, slot});
    ++place;
  });
  const std::vector<RankedUser> ranked = best.best();
  const std::size_t shown = ranked.size();
  TopList list;
  for (std::size_t i = 0; i < shown; ++i) {
    list.entries.push_back({bulletinSafeText(table.name[static_cast<std::size_t>(ranked[i].slot)]),
                            text(ranked[i].value)});
  }
  return list;
}

// The rows of the list screens below the header, the title and the
// headings.
constexpr int kListRows = kScreenLines - kHeaderLines - 2;
constexpr int kPaneWidth = 38;
constexpr int kPaneGap = kBulletinWidth - 2 * kPaneWidth;

// The widths of one list's columns: the place, the name and the value.
struct Columns {
  int place;
  int name;
  int value;
};

// The place column is as wide as the list asked for needs, or as the
// entries shown need when there are fewer (a top 100,000,000 of 59 users);
// a top 10 keeps its width however few it shows.
Columns columnsOf(const TopList& list, std::size_t rows, std::size_t shown, int width) {
  Columns columns;
  const std::size_t places = std::min(rows, std::max(shown, kDefaultTopRows));
  columns.place = digitCount(std::max<std::size_t>(places, 1)) + 1;
  columns.value = static_cast<int>(list.heading.size());
  for (const TopEntry& entry : list.entries)
    columns.value = std::max(columns.value, static_cast<int>(entry.value.size()));
  columns.name = std::max(width - columns.place - 1 - 1 - columns.value, 1);
  return columns;
}

void putHeadings(Line& line, const TopList& list, const Columns& columns) {
  line.repeat(kLightGrey, ' ', columns.place + 1)
      .field(kLightGreen, list.nameHeading, columns.name)
      .put(kLightGrey, " ")
      .rightAligned(kLightGreen, list.heading, columns.value);
}

// Entry `row` of `list` (from 0), or the note that it has none.
void putEntry(Line& line, const TopList& list, const Columns& columns, std::size_t row) {
  if (row >= list.entries.size()) {
    if (row == 0) line.repeat(kLightGrey, ' ', columns.place + 1).put(kDarkGrey, list.none);
    return;
  }
  const TopEntry& entry = list.entries[row];
  line.rightAligned(kCyan, std::to_string(row + 1) + ".", columns.place)
      .put(kLightGrey, " ")
      .field(kWhite, entry.name, columns.name)
      .put(kLightGrey, " ")
      .rightAligned(kYellow, entry.value, columns.value);
}

// Two lists side by side, on as many screens as their entries take.
void writeListPair(BulletinOutput& out, const Header& header, const std::string& title,
                   const TopList& left, const TopList& right, std::size_t rows) {
  const std::size_t shown = std::max(left.entries.size(), right.entries.size());
  const Columns leftColumns = columnsOf(left, rows, shown, kPaneWidth);
  const Columns rightColumns = columnsOf(right, rows, shown, kPaneWidth);
  const std::size_t entries = std::max<std::size_t>(shown, 1);
  for (std::size_t first = 0; first < entries; first += kListRows) {
    writeHeader(out, header);
    out.line(Line().centred(kWhite, first == 0 ? title : title + " (continued)"));
    Line headings;
    putHeadings(headings, left, leftColumns);
    headings.padTo(kPaneWidth + kPaneGap);
    putHeadings(headings, right, rightColumns);
    out.line(headings);
    for (std::size_t row = first; row < std::min(entries, first + kListRows); ++row) {
      Line line;
      putEntry(line, left, leftColumns, row);
      line.padTo(kPaneWidth + kPaneGap);
      putEntry(line, right, rightColumns, row);
      out.line(line);
    }
    out.endScreen();
  }
}

// The top downloads: one list across the screen, each count with its bar.
void writeTopDownloads(BulletinOutput& out, const Header& header, const TallyStore& store,
                       std::size_t rows) {
  const DownloadTable& table = store.downloadTable;
  const std::vector<int> ranked = rankDownloads(table);
  TopList list{"Downloads", "File", "No file was downloaded", {}};
  float most = 0;
  for (std::size_t i = 0; i < std::min(rows, ranked.size()); ++i) {
    const auto slot = static_cast<std::size_t>(ranked[i]);
    list.entries.push_back({bulletinSafeText(table.fileName[slot]), countText(table.count[slot])});
    most = std::max(most, table.count[slot]);
  }
  // A name column as wide as the longest name, at least a DOS name's 12
  // and at most 30; the bar takes the rest.
  int longest = 12;
  for (const TopEntry& entry : list.entries)
    longest = std::max(longest, static_cast<int>(entry.name.size()));
  const int nameWidth = std::min(longest, 30);
  Columns columns = columnsOf(list, rows, list.entries.size(), kBulletinWidth);
  columns.name = nameWidth;
  const int listWidth = columns.place + 1 + columns.name + 1 + columns.value;
  const int barWidth = kBulletinWidth - listWidth - 2;
  const std::string title = "Top " + std::to_string(rows) + " Downloads";
  const std::size_t entries = std::max<std::size_t>(list.entries.size(), 1);
  for (std::size_t first = 0; first < entries; first += kListRows) {
    writeHeader(out, header);
    out.line(Line().centred(kWhite, first == 0 ? title : title + " (continued)"));
    Line headings;
    putHeadings(headings, list, columns);
    out.line(headings);
    for (std::size_t row = first; row < std::min(entries, first + kListRows); ++row) {
      Line line;
      putEntry(line, list, columns, row);
      if (row < list.entries.size() && barWidth > 0) {
        const double share =
            static_cast<double>(table.count[static_cast<std::size_t>(ranked[row])]) / most;
        const int length = std::max(1, static_cast<int>(std::lround(share * barWidth)));
        line.put(kLightGrey, "  ").repeat(kLightGreen, kFullBlock, std::min(length, barWidth));
      }
      out.line(line);
    }
    out.endScreen();
  }
}

// The chart of calls by hour of day: a column of bars for each hour, in
// half cells, under the scale's top; then the hours; then what it shows in
// words. Its screen is the last, and ends with `lastLine`.
constexpr int kChartRows = 12;
constexpr int kScaleWidth = 6;
constexpr int kHourWidth = 3;  // a blank and a bar two cells wide

void writeHourChart(BulletinOutput& out, const Header& header, const TallyStore& store,
                    const Line& lastLine) {
  writeHeader(out, header);
  out.line(Line().centred(kWhite, "Calls by Hour of Day"));
  out.line(Line());
  const std::array<float, 24>& calls = store.callsByHour;
  const float most = *std::max_element(calls.begin(), calls.end());
  std::array<int, 24> halves{};  // each bar's height in half cells
  for (std::size_t hour = 0; hour < calls.size(); ++hour) {
    if (!(calls[hour] > 0)) continue;
    const double share = static_cast<double>(calls[hour]) / most;
    halves[hour] = std::max(1, static_cast<int>(std::lround(share * 2 * kChartRows)));
  }
  for (int row = 0; row < kChartRows; ++row) {
    const int below = 2 * (kChartRows - 1 - row);  // half cells under this row
    Line line;
    line.rightAligned(kCyan, row == 0 && most > 0 ? shortCount(most) : "", kScaleWidth)
        .put(kLightGrey, std::string_view(&kVerticalLine, 1));
    for (int height : halves) {
      const char cell = height >= below + 2   ? kFullBlock
                        : height == below + 1 ? kLowerHalfBlock
                                              : ' ';
      line.put(kLightGrey, " ").repeat(kLightGreen, cell, 2);
    }
    out.line(line);
  }
  out.line(Line()
               .rightAligned(kCyan, "0", kScaleWidth)
               .put(kLightGrey, std::string_view(&kCorner, 1))
               .repeat(kLightGrey, kRule, 24 * kHourWidth));
  Line hours;
  hours.repeat(kLightGrey, ' ', kScaleWidth + 1);
  for (int hour = 0; hour < 24; ++hour) {
    const char label[] = {' ', static_cast<char>('0' + hour / 10),
                          static_cast<char>('0' + hour % 10)};
    hours.put(kCyan, std::string_view(label, sizeof label));
  }
  out.line(hours);
  out.line(Line());

  // What the chart shows in words: the calls, users and hours in all; the
  // busiest hour and the calls at no hour of the day. Counts beyond all
  // reason may make these lines too long: they are cut.
  const auto calling = [](float count, const char* one, const char* many) {
    return count == 1 ? one : many;
  };
  out.line(Line()
               .put(kYellow, countText(store.callsProcessed))
               .put(kLightGrey, calling(store.callsProcessed, " call by ", " calls by "))
               .put(kYellow, countText(store.userCount))
               .put(kLightGrey, calling(store.userCount, " user, ", " users, "))
               .put(kYellow, hoursText(store.totalHours))
               .put(kLightGrey, " hours online")
               .cut(kBulletinWidth));
  Line hourNotes;
  if (most > 0) {
    const auto busiest = std::max_element(calls.begin(), calls.end()) - calls.begin();
    char hour[32];
    std::snprintf(hour, sizeof hour, "%02d:00 to %02d:59", static_cast<int>(busiest),
                  static_cast<int>(busiest));
    hourNotes.put(kLightGrey, "Busiest hour ")
        .put(kYellow, hour)
        .put(kLightGrey, ", ")
        .put(kYellow, countText(most))
        .put(kLightGrey, calling(most, " call", " calls"));
  }
  if (store.callsAtOtherHours > 0) {
    if (most > 0) hourNotes.put(kLightGrey, "; ");
    hourNotes.put(kYellow, countText(store.callsAtOtherHours))
        .put(kLightGrey, " at an hour outside 0 to 23");
  }
  out.line(hourNotes.cut(kBulletinWidth));
  out.line(lastLine, /*last=*/true);
}

// A text for the bulletin, safe and cut to its width.
std::string lineText(std::string_view text) {
  std::string safe = bulletinSafeText(text);
  if (safe.size() > static_cast<std::size_t>(kBulletinWidth)) safe.resize(kBulletinWidth);
  return safe;
}

// "From START through END", or "Through END" without a start; a start too
// long for the line is cut so that the end still shows.
std::string periodText(std::string_view start, std::string_view end) {
  std::string through =
      lineText(std::string(start.empty() ? "Through " : " through ") + std::string(end));
  if (start.empty()) return through;
  std::string from = bulletinSafeText("From " + std::string(start));
  from.resize(std::min(from.size(), static_cast<std::size_t>(kBulletinWidth) - through.size()));
  return from + through;
}

// Where the escape sequence that starts at `at` (an ESC) ends.
std::size_t pastEscapeSequence(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size()) return i;
  const auto byteAt = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char next = byteAt(i);
  if (next == '[') {
    // A control sequence: parameters and intermediates, then one final byte.
    for (++i; i < text.size() && byteAt(i) >= 0x20 && byteAt(i) <= 0x3F; ++i) {
    }
    return i < text.size() && byteAt(i) >= 0x40 && byteAt(i) <= 0x7E ? i + 1 : i;
  }
  if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') {
    // A command string, up to BEL or ESC backslash.
    for (++i; i < text.size(); ++i) {
      if (byteAt(i) == 0x07) return i + 1;
      if (byteAt(i) == 0x1B) return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i;
    }
    return i;
  }
  if (next >= 0x20 && next <= 0x7E) {
    // Intermediates, then one final byte.
    for (; i < text.size() && byteAt(i) >= 0x20 && byteAt(i) <= 0x2F; ++i) {
    }
    return i < text.size() && byteAt(i) >= 0x30 && byteAt(i) <= 0x7E ? i + 1 : i;
  }
  return i;  // ESC before a control byte, which counts on its own
}

}  // namespace

std::string bulletinSafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      i = pastEscapeSequence(text, i);
      safe += '?';
      continue;
    }
    safe += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    ++i;
  }
  return safe;
}

void writeBulletin(const TallyStore& store, const BulletinFacts& facts, BulletinStyle style,
                   ByteSink& sink) {
  BulletinOutput out(sink, style);
  Header header;
  header.boardName = lineText(cp437FromUtf8(nameAsUtf8(facts.boardName)));
  header.period = periodText(store.logStartText, facts.periodEnd);
  const std::size_t rows = facts.topRows;
  if (rows > 0) {
    const std::string top = "Top " + std::to_string(rows);
    TopList byCalls = topUsers(store, &UserTable::calls, rows, countText);
    byCalls.heading = "Calls";
    byCalls.nameHeading = "Caller";
    byCalls.none = "No call yet";
    TopList byHours = topUsers(store, &UserTable::hours, rows, hoursText);
    byHours.heading = "Hours";
    byHours.nameHeading = "Caller";
    byHours.none = "No logon time yet";
    writeListPair(out, header, top + " Callers", byCalls, byHours, rows);
    TopList uploaders = topUsers(store, &UserTable::uploads, rows, countText);
    uploaders.heading = "Uploads";
    uploaders.nameHeading = "Uploader";
    uploaders.none = "No upload yet";
    TopList downloaders = topUsers(store, &UserTable::downloads, rows, countText);
    downloaders.heading = "Downloads";
    downloaders.nameHeading = "Downloader";
    downloaders.none = "No download yet";
    writeListPair(out, header, top + " Uploaders and Downloaders", uploaders, downloaders, rows);
    writeTopDownloads(out, header, store, rows);
  }
  Line lastLine;
  lastLine.put(kDarkGrey, lineText("Made by " + facts.madeBy + " at " + facts.madeAt));
  writeHourChart(out, header, store, lastLine);
  out.flush();
}

BulletinFacts bulletinFactsOf(const TallyStore& store, const ScanFacts& facts) {
  BulletinFacts bulletin;
  bulletin.boardName = facts.title.empty() ? std::string(kReportTitle) : facts.title;
  bulletin.periodEnd = periodEnd(store, facts).text;
  bulletin.topRows = facts.topRows;
  bulletin.madeBy = std::string(kProgramName) + " " + std::string(programVersion());
  bulletin.madeAt = facts.clockEndText;
  return bulletin;
}

void writeAnsiBulletin(const TallyStore& store, const ScanFacts& facts, ByteSink& out) {
  writeBulletin(store, bulletinFactsOf(store, facts), BulletinStyle::kAnsi, out);
}

void writePlainBulletin(const TallyStore& store, const ScanFacts& facts, ByteSink& out) {
  writeBulletin(store, bulletinFactsOf(store, facts), BulletinStyle::kPlain, out);
}

}  // namespace talwik
