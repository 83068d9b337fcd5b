#include "report/activity_sections.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "format/number_picture.h"

namespace talwik {

namespace {

// A text that starts at a given column, reached by a tab.
struct Placed {
  double column;
  std::string_view text;
};

// A count on one of a section's fixed lines: tab to `column` (then on to
// the next print zone with kZoneFirst), the section's lead, the counter's
// report label and its count through PIC_3 (as a plain number with
// kPlainNumber); a line end follows with kLineEnd.
enum CountLayout : unsigned { kSameLine = 0, kLineEnd = 1, kZoneFirst = 2, kPlainNumber = 4 };

struct PlacedCount {
  EventCounter counter;
  double column;
  unsigned layout = kSameLine;
};

// Each section opens with its title and a line holding one blank.
void writeTitle(TextSink& report, Placed title) {
  report.tab(title.column).text(title.text).lineEnd();
  report.text(" ").lineEnd();
}

void writeBlankLine(TextSink& report) { report.text(" ").lineEnd(); }

void writeFixedCounts(TextSink& report, const TallyStore& store,
                      std::span<const PlacedCount> counts, std::string_view lead) {
  for (const PlacedCount& item : counts) {
    report.tab(item.column);
    if (item.layout & kZoneFirst) report.zone();
    report.text(lead).text(eventCounter(item.counter).reportLabel);
    const float count = store.events[item.counter];
    if (item.layout & kPlainNumber) {
      report.number(count);
    } else {
      report.number(count, PIC_3);
    }
    if (item.layout & kLineEnd) report.lineEnd();
  }
}

// The layout of a flowing entry list: entries stand side by side, each at
// the entry column, which moves on by the step; once it passes the limit
// the line is closed with a trailing blank and the column restarts.
struct FlowLayout {
  float start;
  float step;
  float limit;
  float restart;
};

constexpr FlowLayout kBulletinFlow = {0, 25, 51, 0};
constexpr FlowLayout kDoorFlow = {1, 20, 41, 1};
constexpr FlowLayout kDownloadFlow = {0, 18, 54, 0};

class FlowingList {
 public:
  FlowingList(TextSink& report, const FlowLayout& layout)
      : report_(report), layout_(layout), entryColumn_(layout.start) {}

  float entryColumn() const { return entryColumn_; }

  // Tabs to the entry column moved by `offset` and writes the entry's
  // leading blank; the caller writes the rest of the entry, then calls
  // endEntry().
  TextSink& beginEntry(float offset = 0) {
    // Every column of 0 or less means column 1; holding it at 0 keeps a
    // file name of tens of thousands of characters from overflowing the
    // column number and costing the whole report.
    const double column = std::max(0.0, static_cast<double>(entryColumn_) + offset);
    return report_.tab(column).text(" ");
  }

  void endEntry() {
    entryColumn_ = static_cast<float>(static_cast<double>(entryColumn_) + layout_.step);
    if (entryColumn_ > layout_.limit) {
      entryColumn_ = layout_.restart;
      report_.text(" ").lineEnd();
    }
  }

 private:
  TextSink& report_;
  const FlowLayout& layout_;
  float entryColumn_;
};

constexpr Placed kConferenceTitle = {10, "Report of Conference Message Activity"};
constexpr Placed kBulletinTitle = {11, "Report On Bulletins Read"};
constexpr Placed kDoorTitle = {11, "Report On Door Usage"};
constexpr Placed kDownloadTitle = {11, "Top File Downloads Report"};
constexpr Placed kBaudRateTitle = {18, "Report On Baud Rates Used"};
constexpr Placed kExceptionTitle = {16, "Misc. Activity and Exception Report"};

// The fixed lines of each section. From column 35 the print zone step
// lands on column 43, from column 5 on column 15.
constexpr PlacedCount kConferenceCounts[] = {
    {kMessagesDeleted, 10},
    {kSysopComments, 35, kZoneFirst | kLineEnd},
    {kNetMailMessages, 9},
    {kChatRequests, 51, kLineEnd},
};
constexpr PlacedCount kDoorCounts[] = {{kMenuExtensions, 5, kZoneFirst | kLineEnd}};
constexpr PlacedCount kDownloadCounts[] = {
    {kBatchTransfers, 2, kLineEnd},
    {kExternalTransfers, 7, kPlainNumber | kLineEnd},
};
// Two counts a line, as the report shows them.
// clang-format off
constexpr PlacedCount kBaudRateCounts[] = {
    {kLocalLogons, 13}, {kBaud2400, 32, kLineEnd},
    {kBaud300, 12},     {kBaud9600, 32, kLineEnd},
    {kBaud1200, 11},    {kBaudOver9600, 31, kLineEnd},
};
// clang-format on
// Every left label ends in column 32 and every right label in column 68.
constexpr PlacedCount kExceptionCounts[] = {
    {kBaudRateDenials, 1},     {kDoorPasswordFailures, 39, kLineEnd},
    {kIncorrectPasswords, 13}, {kAccessDenials, 54, kLineEnd},
    {kImproperDoorReturns, 6}, {kSecondPasswordFailures, 44, kLineEnd},
    {kBbsListingAdds, 6},      {kDosDrops, 53, kLineEnd},
    {kPasswordChanges, 15},    {kAnsiSelections, 48, kLineEnd},
    {kNewUsers, 17},           {kQuestionnaires, 45, kLineEnd},
};

// Every counter stands on the fixed lines of its own section, once.
constexpr void placeCounts(std::array<int, kEventCounterCount>& placed,
                           std::span<const PlacedCount> counts, CounterSection section) {
  for (const PlacedCount& item : counts)
    placed[item.counter] += eventCounter(item.counter).section == section ? 1 : 2;
}

constexpr bool everyCounterPlacedOnce() {
  std::array<int, kEventCounterCount> placed{};
  placeCounts(placed, kConferenceCounts, CounterSection::kMessages);
  placeCounts(placed, kDoorCounts, CounterSection::kDoors);
  placeCounts(placed, kDownloadCounts, CounterSection::kDownloads);
  placeCounts(placed, kBaudRateCounts, CounterSection::kConnectRates);
  placeCounts(placed, kExceptionCounts, CounterSection::kExceptions);
  for (int times : placed)
    if (times != 1) return false;
  return true;
}
static_assert(everyCounterPlacedOnce(),
              "every event counter needs one place on the fixed lines of its section");

// Download names are right-aligned to end two columns before each colon.
constexpr float kDownloadNameWidth = 12;
// An entry column below this is the first entry of its line.
constexpr float kSecondDownloadColumn = 18;

}  // namespace

std::vector<int> rankDownloads(const DownloadTable& table) {
  // Counts only ever grow by 1 from 0, so they are whole numbers, and a
  // stable sort by count gives the same order as looking for each count
  // from the highest down to 1 in turn.
  const int end = static_cast<int>(std::min(table.fileName.size(), table.count.size()));
  std::vector<int> ranked;
  for (int s = 1; s < end; ++s) {
    if (table.count[s] >= 1) ranked.push_back(s);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&table](int a, int b) { return table.count[a] > table.count[b]; });
  return ranked;
}

void writeConferenceSection(const TallyStore& store, TextSink& report) {
  report.tab(kConferenceTitle.column).text(" ").text(kConferenceTitle.text).lineEnd();
  writeBlankLine(report);

  const ConferenceTable& table = store.conferenceTable;
  for (int c = 0; c < kConferenceSlots; ++c) {
    const float publicCount = table.publicMessages[c];
    const float privateCount = table.privateMessages[c];
    if (!(publicCount > 0 || privateCount > 0)) continue;
    const double total = static_cast<double>(publicCount) + privateCount;
    report.text("Conference: ").number(static_cast<float>(c), PIC_2);
    report.tab(18).text("Total New Messages:").number(static_cast<float>(total), PIC_COUNT);
    report.tab(45).text("Public:").number(publicCount, PIC_3);
    report.tab(60).text("Non-Public:").number(privateCount, PIC_3);
    report.lineEnd();
  }
  writeBlankLine(report);

  writeFixedCounts(report, store, kConferenceCounts, " ");
}

void writeBulletinSection(const TallyStore& store, TextSink& report) {
  writeTitle(report, kBulletinTitle);

  const BulletinTable& table = store.bulletinTable;
  FlowingList list(report, kBulletinFlow);
  for (int b = 1; b < kOverFiftySlot; ++b) {
    if (!(table.reads[b] > 0)) continue;
    list.beginEntry()
        .text("Bulletin No.")
        .number(static_cast<float>(b), PIC_3)
        .text(":")
        .number(table.reads[b], PIC_3);
    list.endEntry();
  }
  writeBlankLine(report);

  report.tab(11).text("Read Count For Bulletins Numbered Over 50:");
  report.number(table.reads[kOverFiftySlot], PIC_3).lineEnd();
}

void writeDoorSection(const TallyStore& store, TextSink& report) {
  writeTitle(report, kDoorTitle);

  const DoorTable& table = store.doorTable;
  FlowingList list(report, kDoorFlow);
  for (int d = 1; d < kDoorSlots; ++d) {
    if (!(table.uses[d] > 0)) continue;
    const char letter[1] = {static_cast<char>('A' + d - 1)};
    list.beginEntry()
        .text("Door ")
        .text(std::string_view(letter, 1))
        .text(":")
        .number(table.uses[d], PIC_3);
    list.endEntry();
  }
  writeBlankLine(report);
  writeBlankLine(report);

  writeFixedCounts(report, store, kDoorCounts, "");
}

void writeDownloadSection(const TallyStore& store, TextSink& report) {
  writeTitle(report, kDownloadTitle);

  const DownloadTable& table = store.downloadTable;
  FlowingList list(report, kDownloadFlow);
  for (int s : rankDownloads(table)) {
    const std::string& name = table.fileName[s];
    float nameOffset = static_cast<float>(static_cast<double>(kDownloadNameWidth) -
                                          static_cast<double>(name.size()));
    // A tab to column 0 lands in column 1, where a 12-character name starts
    // anyway; moving the other names of a line's first entry one column
    // right keeps them all ending in column 13. An empty name is not moved.
    if (list.entryColumn() < kSecondDownloadColumn && nameOffset < kDownloadNameWidth) {
      nameOffset = static_cast<float>(static_cast<double>(nameOffset) + 1);
    }
    list.beginEntry(nameOffset).text(name).text(":").number(table.count[s], PIC_3);
    list.endEntry();
  }
  writeBlankLine(report);
  writeBlankLine(report);

  writeFixedCounts(report, store, kDownloadCounts, " ");
}

void writeBaudRateSection(const TallyStore& store, TextSink& report) {
  writeTitle(report, kBaudRateTitle);
  writeFixedCounts(report, store, kBaudRateCounts, " ");
}

void writeExceptionSection(const TallyStore& store, TextSink& report) {
  writeTitle(report, kExceptionTitle);
  writeFixedCounts(report, store, kExceptionCounts, "");
}

}  // namespace talwik
