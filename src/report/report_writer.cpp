#include "report/report_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "format/number_picture.h"
#include "report/activity_sections.h"
#include "report/output_values.h"

namespace talwik {

namespace {

constexpr double kTitleWidth = 80;
constexpr std::string_view kDottedLine =
    "  ..................................................................";

struct Placed {
  double column;
  std::string_view text;
};

constexpr Placed kRosterHeading1[] = {
    {27, "Logon"}, {34, "Message"}, {42, "Upload"}, {49, "Download"}, {58, "Bulltns"}, {67, "Door"},
};
constexpr Placed kRosterHeading2[] = {
    {1, "User Name"}, {20, "Calls"}, {27, "Hours"}, {35, "Count"}, {43, "Count"},
    {51, "Count"},    {59, "Read"},  {67, "Usage"}, {73, "Index"},
};
constexpr Placed kRosterHeading3[] = {
    {1, "------------------"},
    {20, "-----"},
    {27, "-----"},
    {35, "-----"},
    {43, "-----"},
    {51, "-----"},
    {59, "----"},
    {67, "-----"},
    {73, "-----"},
};

// One cell of a roster row: the column where it starts and its picture.
// Each right edge lines up with the right edge of its heading word. Every
// picture fits renderOrdinary, and a cell of its picture's width ends left
// of the next cell's column.
struct RosterCell {
  double column;
  std::vector<float> UserTable::*values;
  const NumberPicture* picture;
};

constexpr RosterCell kRosterCells[] = {
    {22, &UserTable::calls, &PIC_3},     {26, &UserTable::hours, &PIC_HOURS},
    {37, &UserTable::messages, &PIC_3},  {45, &UserTable::uploads, &PIC_3},
    {53, &UserTable::downloads, &PIC_3}, {60, &UserTable::bulletins, &PIC_3},
    {69, &UserTable::doors, &PIC_3},     {75, &UserTable::index, &PIC_3},
};
static_assert(fitsOrdinaryPicture(PIC_3) && fitsOrdinaryPicture(PIC_HOURS));

// The six sections, each announced on the console before it is written.
struct Section {
  std::string_view consoleLine;
  void (*write)(const TallyStore&, TextSink&);
};

constexpr Section kSections[] = {
    {"Doing Conference Message Count Report", &writeConferenceSection},
    {"Doing Bulletin Report", &writeBulletinSection},
    {"Processing Door Usage", &writeDoorSection},
    {"Finding Top Downloads", &writeDownloadSection},
    {"Processing Baud Rate Report", &writeBaudRateSection},
    {"Doing Misc. and Exception Report", &writeExceptionSection},
};

template <std::size_t N>
void writePlacedLine(TextSink& report, const Placed (&items)[N]) {
  for (const Placed& item : items) report.tab(item.column).text(item.text);
  report.lineEnd();
}

void writeBlankLine(TextSink& report) { report.text(" ").lineEnd(); }

void writeSummary(const TallyStore& store, TextSink& report, Clock& clock) {
  report.text(" TALWIK found that").number(store.userCount, PIC_COUNT);
  report.text(" users called ").number(store.callsProcessed, PIC_COUNT);
  report.text(" times from ").text(store.logStartText).lineEnd();

  report.text(" through ");
  if (!store.logEndText.empty()) {
    report.text(store.logEndText);
  } else {
    // A log still being written has no end marker: the period runs to now.
    const ClockReading now = clock.now();
    report.text(timeText(now)).text(" on ").text(dateText(now));
  }
  report.text(".").text(" Total logon time was ").number(store.totalHours, PIC_HOURS);
  report.text(" hours.").lineEnd();
}

// The numbers 0 to 999 right-aligned in three columns, and 0 to 99 as two
// digits.
struct DigitTexts {
  char threeWide[1000][3];
  char twoDigits[100][2];
};

constexpr DigitTexts makeDigitTexts() {
  DigitTexts texts{};
  for (int n = 0; n < 1000; ++n) {
    texts.threeWide[n][0] = n >= 100 ? static_cast<char>('0' + n / 100) : ' ';
    texts.threeWide[n][1] = n >= 10 ? static_cast<char>('0' + n / 10 % 10) : ' ';
    texts.threeWide[n][2] = static_cast<char>('0' + n % 10);
  }
  for (int n = 0; n < 100; ++n) {
    texts.twoDigits[n][0] = static_cast<char>('0' + n / 10);
    texts.twoDigits[n][1] = static_cast<char>('0' + n % 10);
  }
  return texts;
}

constexpr DigitTexts kDigitTexts = makeDigitTexts();

// Writes `value` through a picture of kBefore places before the point and
// kPlaces after it (no point when kPlaces is -1) into `out`, exactly as many
// bytes as the picture has, when it is an ordinary value of the roster, a
// number from 0 up that fits the picture, and tells whether it did. For a
// float below 1000, value * 100 is exact in double, and so is the half
// added to it unless the value is too small to reach the next whole number,
// so rounding half up at the last place is one truncation.
template <int kBefore, int kPlaces>
bool renderOrdinaryAs(float value, char* out) {
  static_assert((kBefore == 2 || kBefore == 3) && (kPlaces == -1 || kPlaces == 2));
  constexpr int kScale = kPlaces == 2 ? 100 : 1;
  constexpr int kLimit = (kBefore == 3 ? 1000 : 100) * kScale;
  // False for NaN; negative zero renders as zero.
  if (!(value >= 0 && value < 1000)) return false;
  const double scaled = static_cast<double>(value) * kScale + 0.5;
  if (!(scaled < kLimit)) return false;
  const int rounded = static_cast<int>(scaled);
  // The whole part, a single 0 when it is 0, right-aligned in blanks.
  const int whole = rounded / kScale;
  const char* wholeText = kDigitTexts.threeWide[whole] + 3 - kBefore;
  for (int i = 0; i < kBefore; ++i) out[i] = wholeText[i];
  if constexpr (kPlaces >= 0) {
    out[kBefore] = '.';
    const int fraction = rounded - whole * kScale;
    out[kBefore + 1] = kDigitTexts.twoDigits[fraction][0];
    out[kBefore + 2] = kDigitTexts.twoDigits[fraction][1];
  }
  return true;
}

// renderOrdinaryAs for `picture`, which fitsOrdinaryPicture.
bool renderOrdinary(const NumberPicture& picture, float value, char* out) {
  if (picture.hasPoint()) {
    return picture.before == 3 ? renderOrdinaryAs<3, 2>(value, out)
                               : renderOrdinaryAs<2, 2>(value, out);
  }
  return picture.before == 3 ? renderOrdinaryAs<3, -1>(value, out)
                             : renderOrdinaryAs<2, -1>(value, out);
}

// An ordinary row from the first cell's column on: blanks between the
// cells, the cells' places and the line end; a row fills the places.
struct RowTail {
  char bytes[80];
  std::size_t size;
  std::size_t offsets[std::size(kRosterCells)];
};

constexpr RowTail makeRowTail() {
  RowTail tail{};
  int column = static_cast<int>(kRosterCells[0].column);
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(kRosterCells); ++i) {
    for (; column < static_cast<int>(kRosterCells[i].column); ++column) tail.bytes[at++] = ' ';
    tail.offsets[i] = at;
    for (std::size_t k = 0; k < kRosterCells[i].picture->text.size(); ++k, ++column)
      tail.bytes[at++] = ' ';
  }
  tail.bytes[at++] = '\r';
  tail.bytes[at++] = '\n';
  tail.size = at;
  return tail;
}

constexpr RowTail kRowTail = makeRowTail();

}  // namespace

bool renderOrdinaryNumber(const NumberPicture& picture, float value, std::string& out) {
  char digits[8];
  if (!fitsOrdinaryPicture(picture) || !renderOrdinary(picture, value, digits)) return false;
  out.append(digits, picture.text.size());
  return true;
}

void writeRosterRowItemByItem(const UserTable& table, int slot, TextSink& report) {
  report.text(table.name[slot]);
  for (const RosterCell& cell : kRosterCells) {
    report.tab(cell.column).number((table.*cell.values)[slot], *cell.picture);
  }
  report.lineEnd();
}

namespace {

// The cells of an ordinary row rendered into `tail`, a copy of kRowTail,
// cell I on: each picture known as the code is compiled.
template <std::size_t I = 0>
bool renderOrdinaryCells(const UserTable& table, std::size_t slot, char* tail) {
  if constexpr (I == std::size(kRosterCells)) {
    return true;
  } else {
    constexpr RosterCell kCell = kRosterCells[I];
    constexpr int kBefore = kCell.picture->before;
    constexpr int kPlaces = kCell.picture->fraction;
    return renderOrdinaryAs<kBefore, kPlaces>((table.*kCell.values)[slot],
                                              tail + kRowTail.offsets[I]) &&
           renderOrdinaryCells<I + 1>(table, slot, tail);
  }
}

// The longest ordinary row: a name that ends just before the first cell,
// the cells and the line end.
constexpr std::size_t kLongestOrdinaryRow =
    static_cast<std::size_t>(kRosterCells[0].column) - 1 + kRowTail.size;

// Writes the row of `slot`, starting at `column`, at `out` (room for
// kLongestOrdinaryRow bytes) when it is an ordinary row (a name of bytes of
// code 32 and up that ends before the first cell, numbers that fit their
// pictures) and returns its size; otherwise 0.
std::size_t renderOrdinaryRow(const UserTable& table, int slot, int column, char* out) {
  const std::string& name = table.name[static_cast<std::size_t>(slot)];
  const int firstColumn = static_cast<int>(kRosterCells[0].column);
  const int blanks = firstColumn - column - static_cast<int>(name.size());
  bool ordinary = blanks >= 0;
  for (std::size_t i = 0; ordinary && i < name.size(); ++i)
    ordinary = static_cast<unsigned char>(name[i]) >= 32;
  if (!ordinary) return 0;
  char* at = out;
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  std::memset(at, ' ', static_cast<std::size_t>(blanks));
  at += blanks;
  std::memcpy(at, kRowTail.bytes, kRowTail.size);
  if (!renderOrdinaryCells(table, static_cast<std::size_t>(slot), at)) return 0;
  return static_cast<std::size_t>(at - out) + kRowTail.size;
}

// Ordinary rows in runs of up to 64 KiB, each run handed to the sink as
// one text; a run goes out before any row written item by item.
constexpr std::size_t kRosterRunBytes = std::size_t{1} << 16;

}  // namespace

// Fast path: an ordinary row goes out as one run of bytes, and the roster
// as runs of such rows; without it a whole run on a million users of one
// call each takes 1.38 times as long (on 100,000 users, 40% of the
// instructions).
void writeRosterRow(const UserTable& table, int slot, TextSink& report) {
  char row[kLongestOrdinaryRow];
  if (const std::size_t size = renderOrdinaryRow(table, slot, report.column(), row)) {
    report.text(std::string_view(row, size));
  } else {
    writeRosterRowItemByItem(table, slot, report);
  }
}

void writeRoster(const TallyStore& store, TextSink& report) {
  std::vector<char> run(kRosterRunBytes);
  std::size_t used = 0;
  const auto flush = [&] {
    report.text(std::string_view(run.data(), used));
    used = 0;
  };
  const UserTable& table = store.userTable;
  forEachRosterSlot(store, [&](int slot) {
    if (used + kLongestOrdinaryRow > run.size()) flush();
    // Every row ends its line, so a row after the first of a run starts
    // at column 1.
    const int column = used == 0 ? report.column() : 1;
    if (const std::size_t size = renderOrdinaryRow(table, slot, column, run.data() + used)) {
      used += size;
    } else {
      flush();
      writeRosterRowItemByItem(table, slot, report);
    }
  });
  flush();
}

void writeRosterHeading(TextSink& report) {
  writePlacedLine(report, kRosterHeading1);
  writePlacedLine(report, kRosterHeading2);
  writePlacedLine(report, kRosterHeading3);
}

void writeSectionSeparator(TextSink& report) {
  writeBlankLine(report);
  report.text(kDottedLine).lineEnd();
  writeBlankLine(report);
}

void writeReport(const TallyStore& store, TextSink& report, Console& console, Clock& clock) {
  // (80 - 44) / 2 is 18; the tab makes any half a whole column.
  report.tab((kTitleWidth - static_cast<double>(kReportTitle.size())) / 2)
      .text(kReportTitle)
      .lineEnd();
  writeBlankLine(report);
  writeSummary(store, report, clock);
  writeBlankLine(report);

  writeRosterHeading(report);
  writeRoster(store, report);
  writeSectionSeparator(report);

  report.tab(11).text("Report For System Call Numbers ");
  report.number(store.lowestCallNumber, PIC_CALLNO).text(" Through ");
  report.number(store.highestCallNumber, PIC_CALLNO).lineEnd();
  writeSectionSeparator(report);

  for (const Section& section : kSections) {
    console.text(section.consoleLine).lineEnd();
    section.write(store, report);
    writeSectionSeparator(report);
  }
}

}  // namespace talwik
