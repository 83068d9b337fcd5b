#include "run/progress_panel.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "display/screen.h"
#include "format/number_picture.h"

namespace talwik {

namespace {

// Labels in yellow (upper rows) or light red (lower rows), values in bright
// white, all on black.
constexpr int kUpperLabelColour = 14;
constexpr int kLowerLabelColour = 12;
constexpr int kValueColour = 15;
constexpr int kBackground = 0;

// One number of the panel: its label at a row and column, then the value
// through its picture.
template <typename Shown>
struct NumberItem {
  int row;
  int column;
  std::string_view label;
  float Shown::*value;
  const NumberPicture* picture;
};

constexpr NumberItem<CallShown> kUpperNumbers[] = {
    {3, 4, "Processing Call Number: ", &CallShown::callsProcessed, &PIC_COUNT},
    {3, 40, "System Call Number: ", &CallShown::currentCallNumber, &PIC_CALLNO},
    {4, 2, " Unduplicated User Count: ", &CallShown::userCount, &PIC_COUNT},
};

constexpr NumberItem<TotalsShown> kLowerNumbers[] = {
    {8, 3, "Total Logon Hours: ", &TotalsShown::totalHours, &PIC_HOURS},
    {8, 33, "New Messages: ", &TotalsShown::totalMessages, &PIC_3},
    {8, 58, "Uploads: ", &TotalsShown::totalUploads, &PIC_3},
    {10, 10, "Door Usage: ", &TotalsShown::totalDoors, &PIC_3},
    {10, 31, "Bulletins Read: ", &TotalsShown::totalBulletins, &PIC_3},
    {10, 56, "Downloads: ", &TotalsShown::totalDownloads, &PIC_3},
};

// The name of the previous close-out's caller, then blanks that wipe the
// rest of a longer name shown before.
constexpr int kCallerRow = 5;
constexpr int kCallerColumn = 20;
constexpr std::string_view kCallerLabel = "Caller: ";
constexpr std::string_view kCallerTrail = "                    ";
constexpr int kCallerValueColumn = kCallerColumn + static_cast<int>(kCallerLabel.size());
static_assert(ProgressPanel::kCallerRoom ==
              Screen::kColumns + 1 - kCallerValueColumn - kCallerTrail.size());

// The longest rendering through `picture`: "%" and four positions more
// than the picture has before its point, or the exponent form, which is
// as long.
constexpr int longestRendering(const NumberPicture& picture) {
  return 1 + picture.before + 4 + (picture.fraction >= 0 ? 1 + picture.fraction : 0);
}

// Every value stays on its row before the next item there, whatever it
// is: so a number never overruns, and only its length, never its place,
// changes what it leaves on the screen.
template <typename Shown, std::size_t N>
constexpr bool valuesStayInTheirPlaces(const NumberItem<Shown> (&items)[N]) {
  for (const NumberItem<Shown>& item : items) {
    int limit = Screen::kColumns + 1;
    for (const NumberItem<Shown>& other : items)
      if (other.row == item.row && other.column > item.column && other.column < limit)
        limit = other.column;
    if (item.column + static_cast<int>(item.label.size()) + longestRendering(*item.picture) > limit)
      return false;
  }
  return true;
}
static_assert(valuesStayInTheirPlaces(kUpperNumbers) && valuesStayInTheirPlaces(kLowerNumbers));

// A rendering through a picture grows with the magnitude of the value, and
// that of a negative value is never shorter than that of the positive one
// of the same magnitude. So painting `later` where `earlier` was painted
// covers every cell that `earlier` wrote.
bool rendersAtLeastAsLong(float later, float earlier) {
  return std::fabs(later) >= std::fabs(earlier) && (later < 0 || !(earlier < 0));
}

template <std::size_t N>
bool numbersCover(const std::array<float, N>& later, const std::array<float, N>& earlier) {
  for (std::size_t i = 0; i < N; ++i)
    if (!rendersAtLeastAsLong(later[i], earlier[i])) return false;
  return true;
}

template <typename Shown, std::size_t N>
std::array<float, N> valuesOf(const Shown& shown, const NumberItem<Shown> (&items)[N]) {
  std::array<float, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = shown.*items[i].value;
  return values;
}

// The painter: each item in full, through the console.
template <typename Shown, std::size_t N>
void paintNumbers(Console& console, const NumberItem<Shown> (&items)[N], int labelColour,
                  std::span<const float, N> values) {
  for (std::size_t i = 0; i < N; ++i) {
    console.moveCursor(items[i].row, items[i].column);
    console.setColour(labelColour, kBackground);
    console.text(items[i].label);
    console.setColour(kValueColour, kBackground);
    console.number(values[i], *items[i].picture);
  }
}

void paintUpperRows(Console& console, std::span<const float, 3> numbers, std::string_view name) {
  paintNumbers(console, kUpperNumbers, kUpperLabelColour, numbers);
  console.moveCursor(kCallerRow, kCallerColumn);
  console.setColour(kUpperLabelColour, kBackground);
  console.text(kCallerLabel);
  console.setColour(kValueColour, kBackground);
  console.text(name);
  console.text(kCallerTrail);
}

void paintLowerRows(Console& console, std::span<const float, 6> numbers) {
  paintNumbers(console, kLowerNumbers, kLowerLabelColour, numbers);
}

}  // namespace

// A log has hundreds of thousands of calls and a terminal shows a few
// dozen frames a second, so most paints of the panel can never be seen.
// Skipping the paints in between must leave no trace, so a close-out paints
// at once when its paint would not stay in its places (a caller name too
// long for its row), and paints what it held back first when the new paint
// would not cover it (a value or name that reached further right than the
// new one will).
ProgressPanel::ProgressPanel(Console& console) : console_(console) {}

ProgressPanel::~ProgressPanel() { console_.dropHeldBack(*this); }

void ProgressPanel::callClosing(const CallShown& shown) { showUpper(shown); }

void ProgressPanel::callClosed(const TotalsShown& shown) {
  showLower(shown);
  console_.present();
}

void ProgressPanel::showUpper(const CallShown& shown) {
  const std::array<float, 3> numbers = valuesOf(shown, kUpperNumbers);
  const std::string_view name = shown.lastCallerName;
  if (name.size() > kCallerRoom) {
    paintUpperRows(console_, numbers, name);
    return;
  }
  if (upperHeld_ && !covers(numbers, name, upper_)) console_.settle();
  upper_.numbers = numbers;
  name.copy(upper_.name.data(), name.size());
  upper_.nameLength = name.size();
  upperHeld_ = true;
  upperLast_ = true;
  console_.holdBack(*this);
}

void ProgressPanel::showLower(const TotalsShown& shown) {
  const std::array<float, 6> numbers = valuesOf(shown, kLowerNumbers);
  if (lowerHeld_ && !numbersCover(numbers, lower_.numbers)) console_.settle();
  lower_.numbers = numbers;
  lowerHeld_ = true;
  upperLast_ = false;
  console_.holdBack(*this);
}

bool ProgressPanel::covers(const std::array<float, 3>& numbers, std::string_view name,
                           const UpperRows& earlier) const {
  if (!numbersCover(numbers, earlier.numbers)) return false;
  if (name.size() >= earlier.nameLength) return true;
  // The shorter name's blanks end before the earlier one's: the cells in
  // between must show already what the earlier paint would leave there,
  // the end of its name or its blanks.
  const Screen& screen = console_.screenUnderHeldBack();
  const std::size_t trail = kCallerTrail.size();
  for (std::size_t k = name.size() + trail; k < earlier.nameLength + trail; ++k) {
    const char shown = k < earlier.nameLength ? earlier.name[k] : ' ';
    const Cell expected{static_cast<std::uint8_t>(shown), kValueColour, kBackground};
    if (screen.cell(kCallerRow, kCallerValueColumn + static_cast<int>(k)) != expected) return false;
  }
  return true;
}

void ProgressPanel::paintHeldBack() {
  // In the order the two halves were recorded, so the cursor ends where
  // the later one leaves it.
  const bool upper = upperHeld_;
  const bool lower = lowerHeld_;
  upperHeld_ = false;
  lowerHeld_ = false;
  if (lower && upperLast_) paintLowerRows(console_, lower_.numbers);
  if (upper)
    paintUpperRows(console_, upper_.numbers,
                   std::string_view(upper_.name.data(), upper_.nameLength));
  if (lower && !upperLast_) paintLowerRows(console_, lower_.numbers);
}

}  // namespace talwik
