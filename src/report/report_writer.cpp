#include "report/report_writer.h"

#include <algorithm>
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
// Each right edge lines up with the right edge of its heading word.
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

void writeRosterRow(const UserTable& table, int slot, TextSink& report) {
  report.text(table.name[slot]);
  for (const RosterCell& cell : kRosterCells) {
    report.tab(cell.column).number((table.*cell.values)[slot], *cell.picture);
  }
  report.lineEnd();
}

// Highest index first; users with equal indices in the order they were
// added to the table.
void writeRoster(const TallyStore& store, TextSink& report) {
  forEachRosterSlot(store, [&](int slot) { writeRosterRow(store.userTable, slot, report); });
}

}  // namespace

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
