#include "analysis/call_closeout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/number_picture.h"
#include "textio/screen.h"

namespace talwik {

namespace {

constexpr double kMinutesPerHour = 60;
constexpr double kMinutesPerDay = 1440;

// Panel colours: labels in yellow (upper rows) or light red (lower rows),
// values in bright white, all on black.
constexpr int kUpperLabelColour = 14;
constexpr int kLowerLabelColour = 12;
constexpr int kValueColour = 15;
constexpr int kBackground = 0;

// A text of the panel as screen cells in its colour. The panel paints the
// same labels at every call of a log, so their cells are made once, when
// the program is built, and written as text items (Console::cells).
struct LabelCells {
  static constexpr std::size_t kMaxLength = 32;
  std::array<Cell, kMaxLength> cells{};
  std::size_t length = 0;
};

constexpr LabelCells makeLabelCells(std::string_view text, int colour) {
  LabelCells label;
  if (text.size() > LabelCells::kMaxLength) throw "a panel text is longer than LabelCells holds";
  for (char c : text)
    label.cells[label.length++] = Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(colour),
                                       static_cast<std::uint8_t>(kBackground)};
  return label;
}

// One number of the panel: its label at a row and column, then the value
// through its picture.
struct PanelNumber {
  int row;
  int column;
  LabelCells label;
  float TallyStore::*value;
  const NumberPicture* picture;
};

constexpr PanelNumber panelNumber(int row, int column, std::string_view label, int colour,
                                  float TallyStore::*value, const NumberPicture& picture) {
  return {row, column, makeLabelCells(label, colour), value, &picture};
}

constexpr PanelNumber kUpperNumbers[] = {
    panelNumber(3, 4, "Processing Call Number: ", kUpperLabelColour, &TallyStore::callsProcessed,
                PIC_COUNT),
    panelNumber(3, 40, "System Call Number: ", kUpperLabelColour, &TallyStore::currentCallNumber,
                PIC_CALLNO),
    panelNumber(4, 2, " Unduplicated User Count: ", kUpperLabelColour, &TallyStore::userCount,
                PIC_COUNT),
};

// The name of the previous close-out's caller, then blanks that wipe the
// rest of a longer name shown before.
constexpr int kCallerRow = 5;
constexpr int kCallerColumn = 20;
constexpr LabelCells kCallerLabel = makeLabelCells("Caller: ", kUpperLabelColour);
// 20 blanks, written in the value colour like the name.
constexpr LabelCells kCallerTrail = makeLabelCells("                    ", kValueColour);

constexpr PanelNumber kLowerNumbers[] = {
    panelNumber(8, 3, "Total Logon Hours: ", kLowerLabelColour, &TallyStore::totalHours, PIC_HOURS),
    panelNumber(8, 33, "New Messages: ", kLowerLabelColour, &TallyStore::totalMessages, PIC_3),
    panelNumber(8, 58, "Uploads: ", kLowerLabelColour, &TallyStore::totalUploads, PIC_3),
    panelNumber(10, 10, "Door Usage: ", kLowerLabelColour, &TallyStore::totalDoors, PIC_3),
    panelNumber(10, 31, "Bulletins Read: ", kLowerLabelColour, &TallyStore::totalBulletins, PIC_3),
    panelNumber(10, 56, "Downloads: ", kLowerLabelColour, &TallyStore::totalDownloads, PIC_3),
};

std::span<const Cell> cellsOf(const LabelCells& label) { return {label.cells.data(), label.length}; }

// Move to the label, set its colour, write it, set the value colour.
void paintLabel(Console& console, int row, int column, int colour, const LabelCells& label) {
  console.moveCursor(row, column);
  console.setColour(colour, kBackground);
  console.cells(cellsOf(label));
  console.setColour(kValueColour, kBackground);
}

void paintNumber(const TallyStore& store, Console& console, const PanelNumber& item, int colour) {
  paintLabel(console, item.row, item.column, colour, item.label);
  console.number(store.*item.value, *item.picture);
}

// The user slot lastCallerSlot names. The table has no fixed size, so the
// slot is used as the whole number the close-out stored there rather than
// through the 16-bit whole-number conversion; anything outside the table
// shows slot 0, whose name is empty.
const std::string& lastCallerName(const TallyStore& store) {
  const UserTable& users = store.userTable;
  const float slot = store.lastCallerSlot;
  if (!(slot >= 0 && slot < static_cast<float>(users.size()))) return users.name[0];
  return users.name[static_cast<std::size_t>(slot)];
}

// Minutes from logon to logoff; a logoff before the logon is taken as the
// next day.
double callMinutes(const CallInProgress& call) {
  const double logon = static_cast<double>(call.logonHour) * kMinutesPerHour + call.logonMinute;
  const double logoff = static_cast<double>(call.logoffHour) * kMinutesPerHour + call.logoffMinute;
  if (logon <= logoff) return logoff - logon;
  return (kMinutesPerDay - logon) + logoff;
}

}  // namespace

void paintUpperPanel(const TallyStore& store, Console& console) {
  for (const PanelNumber& item : kUpperNumbers)
    paintNumber(store, console, item, kUpperLabelColour);
  paintLabel(console, kCallerRow, kCallerColumn, kUpperLabelColour, kCallerLabel);
  console.text(lastCallerName(store));
  console.cells(cellsOf(kCallerTrail));
}

void paintLowerPanel(const TallyStore& store, Console& console) {
  for (const PanelNumber& item : kLowerNumbers)
    paintNumber(store, console, item, kLowerLabelColour);
}

void closeOutCall(TallyStore& store, Console& console) {
  CallInProgress& call = store.callInProgress;
  const double hours = callMinutes(call) / kMinutesPerHour;

  // The upper rows show the state before this call is counted.
  paintUpperPanel(store, console);

  UserTable& users = store.userTable;
  int slot = users.find(call.callerName);
  if (slot == 0) {
    // A new user: every cell starts at 0, so the additions below set them.
    slot = users.addUser(call.callerName);
    addTo(store.userCount, 1);
  }
  addTo(users.hours[slot], hours);
  addTo(users.messages[slot], call.messages);
  addTo(users.uploads[slot], call.uploads);
  addTo(users.downloads[slot], call.downloads);
  addTo(users.bulletins[slot], call.bulletins);
  addTo(users.calls[slot], 1);
  addTo(users.doors[slot], call.doors);
  store.lastCallerSlot = static_cast<float>(slot);

  addTo(store.totalHours, hours);
  addTo(store.totalMessages, call.messages);
  call.messages = 0;
  addTo(store.totalUploads, call.uploads);
  call.uploads = 0;
  addTo(store.totalDownloads, call.downloads);
  call.downloads = 0;
  addTo(store.totalBulletins, call.bulletins);
  call.bulletins = 0;
  addTo(store.totalDoors, call.doors);
  call.doors = 0;

  paintLowerPanel(store, console);
  console.present();
}

}  // namespace talwik
