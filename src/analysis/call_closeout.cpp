#include "analysis/call_closeout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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
    label.cells[label.length++] =
        Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(colour),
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

std::span<const Cell> cellsOf(const LabelCells& label) {
  return {label.cells.data(), label.length};
}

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

constexpr int valueColumn(const PanelNumber& item) {
  return item.column + static_cast<int>(item.label.length);
}

// The column a value may bring the cursor to and leave the panel laid out
// as its items are: up to the next label on its row, or the last column,
// where the cursor can be put back.
template <std::size_t N>
constexpr std::array<int, N> valueLimits(const PanelNumber (&items)[N]) {
  std::array<int, N> limits{};
  for (std::size_t i = 0; i < N; ++i) {
    limits[i] = Screen::kColumns;
    for (const PanelNumber& other : items)
      if (other.row == items[i].row && other.column > items[i].column && other.column < limits[i])
        limits[i] = other.column;
  }
  return limits;
}

constexpr std::array<int, std::size(kUpperNumbers)> kUpperLimits = valueLimits(kUpperNumbers);
constexpr std::array<int, std::size(kLowerNumbers)> kLowerLimits = valueLimits(kLowerNumbers);
static_assert(std::size(kUpperNumbers) == ProgressPanel::kUpperValues &&
              std::size(kLowerNumbers) == ProgressPanel::kLowerValues);

constexpr int kCallerValueColumn = kCallerColumn + static_cast<int>(kCallerLabel.length);
// The longest name that leaves its 20 blanks on the caller's row.
constexpr std::size_t kCallerRoom =
    static_cast<std::size_t>(Screen::kColumns - kCallerValueColumn) - kCallerTrail.length;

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

// The name and the blanks after it, at the cursor.
void writeCaller(Console& console, const std::string& name) {
  console.text(name);
  console.cells(cellsOf(kCallerTrail));
}

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// 2^24: below it every whole number is a float of its own.
constexpr float kWholeLimit = 16777216.0f;

bool isWholeCount(float value) {
  return value >= 0 && value < kWholeLimit &&
         value == static_cast<float>(static_cast<std::int32_t>(value));
}

// The counts of the panel grow by a few at a time. A whole count that grew
// from `before` to `after`, both below 2^24, renders through the same
// picture as `before` did with the grown amount added to its digits, as
// long as no digit carries past the first: the same number of digits gives
// the same width, fill, groups and overflow mark. Returns the position of
// the first character that changed, or `text.size()` when the rendering
// cannot be raised; `text` changes only when it can.
// Adds `add` to the number whose digits `text` ends in, leaving its group
// commas and point in place. Returns the position of the first character
// that changed, or `text.size()` when a digit would carry past the first
// one; `text` changes only when it can.
inline std::size_t raiseBy(std::span<char> text, std::uint64_t add) {
  std::array<char, ProgressPanel::kValueCells> digits;
  std::size_t i = text.size();
  while (add != 0) {
    if (i == 0) return text.size();
    --i;
    const char ch = text[i];
    if (ch == ',' || ch == '.') {
      digits[i] = ch;
      continue;
    }
    if (ch < '0' || ch > '9') return text.size();
    std::uint64_t digit = static_cast<std::uint64_t>(ch - '0') + add % 10;
    add /= 10;
    if (digit >= 10) {
      digit -= 10;
      ++add;
    }
    digits[i] = static_cast<char>('0' + digit);
  }
  std::copy(digits.begin() + static_cast<std::ptrdiff_t>(i),
            digits.begin() + static_cast<std::ptrdiff_t>(text.size()),
            text.begin() + static_cast<std::ptrdiff_t>(i));
  return i;
}

std::size_t raise(std::span<char> text, float before, float after) {
  if (!(after > before && isWholeCount(after))) return text.size();
  return raiseBy(text, static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before));
}

}  // namespace

// A value of 0 or more below 10^9, through a picture with a point and
// without groups: the value times 10^F (F fraction places, at most 6) is
// exact in double, and so is its rounding half up to a whole number, which
// is how appendPicture rounds the value's exact decimal digits. From those
// digits the rendering is the fraction, the point and the whole part (0
// when it is 0), then blanks up to the places before the point, or "%"
// when the whole part needs up to four digits more than they give.
namespace {

constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6};

// Whether renderFixedPoint takes the value and picture.
bool isFixedPoint(const NumberPicture& picture, float value) {
  return picture.hasPoint() && !picture.grouping && picture.fraction <= 6 && picture.before >= 1 &&
         value >= 0 && value < 1e9f;
}

// The value times 10^F, rounded half up. Below 2^52, and the sum is exact
// where it matters, so the conversion's truncation rounds.
std::uint64_t scaledOf(const NumberPicture& picture, float value) {
  return static_cast<std::uint64_t>(static_cast<double>(value) * kPowersOfTen[picture.fraction] +
                                    0.5);
}

std::size_t renderScaled(const NumberPicture& picture, std::uint64_t scaled, std::span<char> text) {
  const int fraction = picture.fraction;
  // The digits from the right: the fraction places, then the whole part.
  std::array<char, 24> digits;
  int count = 0;
  for (int i = 0; i < fraction; ++i) {
    digits[count++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  }
  int whole = 0;
  do {
    digits[count++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
    ++whole;
  } while (scaled != 0);
  if (whole > picture.before + 4) return 0;
  const bool tooWide = whole > picture.before;
  const std::size_t length =
      static_cast<std::size_t>((tooWide ? 1 + whole : picture.before) + 1 + fraction);
  if (length > text.size()) return 0;
  std::size_t at = length;
  int k = 0;
  for (; k < fraction; ++k) text[--at] = digits[k];
  text[--at] = '.';
  for (; k < count; ++k) text[--at] = digits[k];
  while (at > 0) text[--at] = ' ';
  if (tooWide) text[0] = '%';
  return length;
}

}  // namespace

std::size_t renderFixedPoint(const NumberPicture& picture, float value, std::span<char> text) {
  if (!isFixedPoint(picture, value)) return 0;
  return renderScaled(picture, scaledOf(picture, value), text);
}

namespace {

// Whether raise() can take over from a rendering of `value`.
bool raisable(float value, std::string_view text) {
  return isWholeCount(value) && !text.empty() && text.back() >= '0' && text.back() <= '9' &&
         text.find('E') == std::string_view::npos;
}

// Minutes from logon to logoff; a logoff before the logon is taken as the
// next day.
double callMinutes(const CallInProgress& call) {
  const double logon = static_cast<double>(call.logonHour) * kMinutesPerHour + call.logonMinute;
  const double logoff = static_cast<double>(call.logoffHour) * kMinutesPerHour + call.logoffMinute;
  if (logon <= logoff) return logoff - logon;
  return (kMinutesPerDay - logon) + logoff;
}

// The hour the logon time gives, when it is a whole hour of the day.
void countLogonHour(TallyStore& store) {
  const float hour = store.callInProgress.logonHour;
  if (hour >= 0 && hour <= 23 && hour == std::floor(hour)) {
    addTo(store.callsByHour[static_cast<std::size_t>(hour)], 1);
  } else {
    addTo(store.callsAtOtherHours, 1);
  }
}

}  // namespace

void paintUpperPanel(const TallyStore& store, Console& console) {
  for (const PanelNumber& item : kUpperNumbers)
    paintNumber(store, console, item, kUpperLabelColour);
  paintLabel(console, kCallerRow, kCallerColumn, kUpperLabelColour, kCallerLabel);
  writeCaller(console, lastCallerName(store));
}

void paintLowerPanel(const TallyStore& store, Console& console) {
  for (const PanelNumber& item : kLowerNumbers)
    paintNumber(store, console, item, kLowerLabelColour);
}

void ProgressPanel::checkScreen() {
  if (console_.screen().generation() != generation_) {
    upperKnown_ = false;
    lowerKnown_ = false;
  }
}

void ProgressPanel::painted(bool& known, bool regular) {
  // A value or name out of its place may have run over any other item.
  if (!regular) {
    upperKnown_ = false;
    lowerKnown_ = false;
  }
  known = regular;
  generation_ = console_.screen().generation();
}

void ProgressPanel::remember(Shown& shown, float value, int row, int from, int to) const {
  shown.bits = bitsOf(value);
  shown.end = to;
  shown.length = to > from ? static_cast<std::size_t>(to - from) : 0;
  shown.raisable = false;
  shown.fixed = false;
  if (shown.length > kValueCells) return;
  // Read back from the screen: only the painting in full comes here.
  const Screen& screen = console_.screen();
  for (std::size_t k = 0; k < shown.length; ++k)
    shown.text[k] = static_cast<char>(screen.cell(row, from + static_cast<int>(k)).ch);
  shown.raisable = raisable(value, std::string_view(shown.text.data(), shown.length));
}

// The value goes where a number item would write it, in the value colour,
// and it fits there, so it is written to the screen directly. Only the
// characters a raise changed are written, one at a time: copying them as a
// block right after storing them byte by byte would wait for the stores.
// Nearly always: a count grown by a few with its units digit not carrying,
// so only that digit changes. Inline, as it is most of the panel's work.
inline bool ProgressPanel::raiseUnits(Shown& shown, float value, int row, int column) {
  if (!shown.raisable) return false;
  const float grown = value - std::bit_cast<float>(shown.bits);
  const char units = shown.text[shown.length - 1];
  if (!(grown >= 1 && grown <= 9 && value < kWholeLimit && units + static_cast<int>(grown) <= '9' &&
        static_cast<float>(static_cast<int>(grown)) == grown))
    return false;
  shown.text[shown.length - 1] = static_cast<char>(units + static_cast<int>(grown));
  Screen& screen = console_.screen();
  screen.putCharAt(row, column + static_cast<int>(shown.length) - 1,
                   static_cast<std::uint8_t>(shown.text[shown.length - 1]));
  shown.bits = bitsOf(value);
  return true;
}

// The hours grow by a call's length at a time: the same rendering, or the
// digits of the one shown raised by the hundredths the call adds.
inline bool ProgressPanel::raiseFixed(Shown& shown, float value, int row, int column,
                                      const NumberPicture& picture) {
  if (!shown.fixed || !isFixedPoint(picture, value)) return false;
  const std::uint64_t scaled = scaledOf(picture, value);
  if (scaled < shown.scaled) return false;
  if (scaled > shown.scaled) {
    const std::size_t raised =
        raiseBy(std::span<char>(shown.text.data(), shown.length), scaled - shown.scaled);
    if (raised == shown.length) return false;
    Screen& screen = console_.screen();
    for (std::size_t k = raised; k < shown.length; ++k)
      screen.putCharAt(row, column + static_cast<int>(k), static_cast<std::uint8_t>(shown.text[k]));
  }
  shown.scaled = scaled;
  shown.bits = bitsOf(value);
  return true;
}

bool ProgressPanel::writeChange(Shown& shown, float value, int row, int column, int limit,
                                const NumberPicture& picture) {
  Screen& screen = console_.screen();
  const std::size_t first = shown.raisable ? raise(std::span<char>(shown.text.data(), shown.length),
                                                   std::bit_cast<float>(shown.bits), value)
                                           : shown.length;
  if (first < shown.length) {
    for (std::size_t k = first; k < shown.length; ++k)
      screen.putCharAt(row, column + static_cast<int>(k), static_cast<std::uint8_t>(shown.text[k]));
  } else {
    const bool fixedPoint = isFixedPoint(picture, value);
    const std::uint64_t scaled = fixedPoint ? scaledOf(picture, value) : 0;
    std::array<char, kValueCells> text;
    std::size_t length = fixedPoint ? renderScaled(picture, scaled, text) : 0;
    shown.fixed = length > 0;
    shown.scaled = scaled;
    if (length == 0) {
      item_.clear();
      appendPicture(item_, picture, value);
      // Too long to be remembered: painted in full.
      if (item_.size() > kValueCells) return false;
      length = item_.size();
      std::copy(item_.begin(), item_.end(), text.begin());
    }
    // Too long for its place: painted in full.
    if (length > static_cast<std::size_t>(limit - column)) return false;
    // Of a rendering as long as the one shown, only the characters from
    // the first that differs are written.
    std::size_t from = 0;
    if (length == shown.length)
      while (from < length && text[from] == shown.text[from]) ++from;
    for (std::size_t k = from; k < length; ++k)
      screen.putCharAt(row, column + static_cast<int>(k), static_cast<std::uint8_t>(text[k]));
    shown.length = length;
    shown.text = text;
    shown.raisable = raisable(value, std::string_view(text.data(), length));
  }
  shown.bits = bitsOf(value);
  shown.end = column + static_cast<int>(shown.length);
  return true;
}

void ProgressPanel::paintUpper(const TallyStore& store) {
  checkScreen();
  if (!upperKnown_ || !paintUpperChanges(store)) paintUpperInFull(store);
}

void ProgressPanel::paintLower(const TallyStore& store) {
  checkScreen();
  if (!lowerKnown_ || !paintLowerChanges(store)) paintLowerInFull(store);
}

// The number items of a half, each in full; whether every value stayed in
// its place.
template <typename Items, typename Limits, typename Memory>
bool ProgressPanel::paintNumbersInFull(const TallyStore& store, const Items& items,
                                       const Limits& limits, Memory& shown, int labelColour) {
  const Screen& screen = console_.screen();
  bool regular = true;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PanelNumber& item = items[i];
    paintLabel(console_, item.row, item.column, labelColour, item.label);
    console_.number(store.*item.value, *item.picture);
    remember(shown[i], store.*item.value, item.row, valueColumn(item), screen.column());
    regular = regular && screen.row() == item.row && screen.column() <= limits[i];
  }
  return regular;
}

void ProgressPanel::paintUpperInFull(const TallyStore& store) {
  bool regular = paintNumbersInFull(store, kUpperNumbers, kUpperLimits, upper_, kUpperLabelColour);
  paintLabel(console_, kCallerRow, kCallerColumn, kUpperLabelColour, kCallerLabel);
  const std::string& name = lastCallerName(store);
  writeCaller(console_, name);
  regular = regular && name.size() <= kCallerRoom;
  painted(upperKnown_, regular);
}

void ProgressPanel::paintLowerInFull(const TallyStore& store) {
  painted(lowerKnown_,
          paintNumbersInFull(store, kLowerNumbers, kLowerLimits, lower_, kLowerLabelColour));
}

// The labels are on the screen; the colour may have been changed since
// without a write, so it is set before the first value.
template <typename Items, typename Limits, typename Memory>
bool ProgressPanel::paintNumberChanges(const TallyStore& store, const Items& items,
                                       const Limits& limits, Memory& shown) {
  console_.setColour(kValueColour, kBackground);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PanelNumber& item = items[i];
    const float value = store.*item.value;
    if (bitsOf(value) == shown[i].bits) continue;
    if (raiseUnits(shown[i], value, item.row, valueColumn(item))) continue;
    if (raiseFixed(shown[i], value, item.row, valueColumn(item), *item.picture)) continue;
    if (!writeChange(shown[i], value, item.row, valueColumn(item), limits[i], *item.picture))
      return false;
  }
  return true;
}

bool ProgressPanel::paintUpperChanges(const TallyStore& store) {
  if (!paintNumberChanges(store, kUpperNumbers, kUpperLimits, upper_)) return false;
  // The name changes at nearly every call: it is written again, as that
  // costs less than comparing it. It fits: no line end comes before it or
  // its blanks.
  const std::string& name = lastCallerName(store);
  if (name.size() > kCallerRoom) return false;
  Screen& screen = console_.screen();
  screen.moveCursor(kCallerRow, kCallerValueColumn);
  screen.putText(name);
  screen.putCells(cellsOf(kCallerTrail));
  painted(upperKnown_, true);
  return true;
}

bool ProgressPanel::paintLowerChanges(const TallyStore& store) {
  if (!paintNumberChanges(store, kLowerNumbers, kLowerLimits, lower_)) return false;
  console_.moveCursor(kLowerNumbers[std::size(kLowerNumbers) - 1].row, lower_.back().end);
  painted(lowerKnown_, true);
  return true;
}

void closeOutCall(TallyStore& store, Console& console) {
  ProgressPanel panel(console);
  closeOutCall(store, panel);
}

void closeOutCall(TallyStore& store, ProgressPanel& panel) {
  CallInProgress& call = store.callInProgress;
  const double hours = callMinutes(call) / kMinutesPerHour;

  // The upper rows show the state before this call is counted.
  panel.paintUpper(store);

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
  countLogonHour(store);

  panel.paintLower(store);
  panel.console().present();
}

}  // namespace talwik
