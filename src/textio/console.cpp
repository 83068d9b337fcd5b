#include "textio/console.h"

#include <bit>
#include <cassert>
#include <istream>
#include <iterator>
#include <span>

#include "textio/run_error.h"
#include "textio/text_primitives.h"

namespace talwik {

namespace {

constexpr int kZoneWidth = 14;
// 2^24: below it every whole number is a float of its own, so counts that
// grow by one stay exact.
constexpr float kWholeLimit = 16777216.0f;
// A text this long never fits on a row, whatever the column.
constexpr std::size_t kAlwaysTooLong = 256;

void putText(Screen& screen, std::string_view text) { screen.putText(text); }

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool onlyBlanksAndTabs(std::string_view text) {
  for (char c : text) {
    if (!isBlankOrTab(c)) return false;
  }
  return true;
}

}  // namespace

Console::Console(Screen& screen, KeyboardInput& keyboard, Display& display)
    : screen_(screen), keyboard_(keyboard), display_(display) {}

TextSink& Console::text(std::string_view text) {
  if (text.empty()) return *this;
  // The fit rule: an item that does not fit on the rest of the row starts
  // on the next one, unless it already starts a row.
  const int left = Screen::kColumns + 1 - screen_.column();
  const bool tooLong =
      text.size() >= kAlwaysTooLong || static_cast<int>(text.size()) > left;
  if (tooLong && screen_.column() != 1) screen_.lineEnd();
  putText(screen_, text);
  return *this;
}

Console& Console::cellsTooLongForTheRow(std::span<const Cell> cells) {
  assert(cells.front().foreground == screen_.foreground() &&
         cells.front().background == screen_.background());
  if (screen_.column() != 1) screen_.lineEnd();
  screen_.putCells(cells);
  return *this;
}

TextSink& Console::number(float value) {
  // The whole item, both blanks included, is subject to the fit rule.
  return text(renderPlain(value));
}

namespace {

// What a rendering through a picture depends on: the value's bits and the
// picture's shape. The top byte holds the fraction places plus 1 (so it is
// never 0), the grouping bit and the positions before the point; pictures
// too wide to pack are never memorised.
std::uint64_t memoKey(float value, const NumberPicture& picture) {
  if (picture.before < 0 || picture.before > 0x7FFF || picture.fraction < -1 ||
      picture.fraction > 0x7E)
    return 0;
  return std::uint64_t{std::bit_cast<std::uint32_t>(value)} |
         std::uint64_t{static_cast<std::uint32_t>(picture.before)} << 32 |
         std::uint64_t{picture.grouping} << 47 |
         std::uint64_t{static_cast<std::uint32_t>(picture.fraction + 1)} << 48;
}

}  // namespace

TextSink& Console::number(float value, const NumberPicture& picture) {
  // The slots are indexed by the cell the number starts at; the panel's
  // numbers fall into different slots.
  const auto position = static_cast<std::uint16_t>((screen_.row() - 1) * (Screen::kColumns + 1) +
                                                   (screen_.column() - 1));
  NumberMemo& memo = memo_[position % kMemoSlots];
  const std::uint64_t key = memoKey(value, picture);
  const auto foreground = static_cast<std::uint8_t>(screen_.foreground());
  const auto background = static_cast<std::uint8_t>(screen_.background());
  const auto colours = static_cast<std::uint16_t>(foreground | background << 8);
  // The cells are copied to the screen from where they were stored at an
  // earlier number, never right after storing them: a wide load of bytes
  // just stored a few at a time waits for the stores to complete, which
  // costs more than writing the cells anew.
  if (key != 0 && memo.position == position && memo.colours == colours) {
    if (memo.key == key) {
      screen_.putCells(std::span<const Cell>(memo.cells, memo.length));
      return *this;
    }
    Cell units;
    if (raiseUnits(memo, key, units)) {
      screen_.putCells(std::span<const Cell>(memo.cells, memo.length - 1u));
      screen_.putCells(std::span<const Cell>(&units, 1));
      memo.cells[memo.length - 1] = units;
      memo.key = key;
      return *this;
    }
  }
  item_.clear();
  appendPicture(item_, picture, value);
  screen_.putText(item_);
  if (key == 0 || item_.size() > std::size(memo.cells)) {
    memo.key = 0;
    return *this;
  }
  memo.key = key;
  memo.position = position;
  memo.colours = colours;
  memo.length = static_cast<std::uint8_t>(item_.size());
  memo.raisable = unitsCanRise(key, item_);
  for (std::size_t i = 0; i < item_.size(); ++i)
    memo.cells[i] = Cell{static_cast<std::uint8_t>(item_[i]), foreground, background};
  return *this;
}

// The counts of the panel mostly grow by a few at a time. A whole number
// that is 1 to 9 more than the one remembered, through the same picture
// without a point, where that one's rendering ends in its units digit and
// the digit does not carry, renders as the remembered one with the units
// digit raised: the same number of digits gives the same width, fill and
// groups. Counts below 2^24 are whole and exact as floats; an exponent
// form, the one other rendering that ends in a digit, is left out.
bool Console::raiseUnits(const NumberMemo& memo, std::uint64_t key, Cell& units) {
  constexpr std::uint64_t kShape = ~std::uint64_t{0} << 32;
  if (!memo.raisable || (memo.key & kShape) != (key & kShape)) return false;
  const float before = std::bit_cast<float>(static_cast<std::uint32_t>(memo.key));
  const float after = std::bit_cast<float>(static_cast<std::uint32_t>(key));
  const float grown = after - before;  // exact: both below 2^24
  if (!(grown >= 1 && grown <= 9 && after < kWholeLimit)) return false;
  const int raise = static_cast<int>(grown);
  if (static_cast<float>(raise) != grown) return false;
  units = memo.cells[memo.length - 1];
  if (units.ch + raise > '9') return false;
  units.ch = static_cast<std::uint8_t>(units.ch + raise);
  return true;
}

// Whether raiseUnits may take over the rendering of the number `key`
// names, made by appendPicture into `text`.
bool Console::unitsCanRise(std::uint64_t key, std::string_view text) {
  const float value = std::bit_cast<float>(static_cast<std::uint32_t>(key));
  const bool noPoint = (key >> 48) == 0;  // fraction -1, stored plus 1
  if (!noPoint || !(value >= 0 && value < kWholeLimit) ||
      value != static_cast<float>(static_cast<std::int32_t>(value)))
    return false;
  if (text.empty() || text.back() < '0' || text.back() > '9') return false;
  return text.find('E') == std::string_view::npos;
}

TextSink& Console::tab(double column) {
  const int n = toWhole(column);
  const int target = (n >= 1 ? n - 1 : 0) % Screen::kColumns;
  const int current = screen_.column() - 1;
  int blanks = target - current;
  if (target < current) {
    screen_.lineEnd();
    blanks = target;
  }
  screen_.putBlanks(blanks);
  return *this;
}

TextSink& Console::zone() {
  const int blanks = kZoneWidth - (screen_.column() - 1) % kZoneWidth;
  const int left = Screen::kColumns + 1 - screen_.column();
  if (left >= blanks + kZoneWidth) {
    screen_.putBlanks(blanks);
  } else {
    screen_.lineEnd();
  }
  return *this;
}

TextSink& Console::lineEnd() {
  screen_.lineEnd();
  display_.update(screen_);
  return *this;
}

std::string Console::ask(std::string_view prompt) {
  for (;;) {
    putText(screen_, prompt);
    putText(screen_, "? ");
    display_.update(screen_);
    std::optional<std::string> line = keyboard_.readLine(screen_);
    if (!line) throw RunError(kInputPastEndOfFile);
    screen_.lineEnd();
    std::optional<std::string> answer = parseAnswer(*line);
    if (answer) {
      display_.update(screen_);
      return *std::move(answer);
    }
    screen_.lineEnd();
    putText(screen_, "Redo from start");
    screen_.lineEnd();
  }
}

std::optional<std::string> parseAnswer(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && isBlankOrTab(line[start])) ++start;
  line.remove_prefix(start);

  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) return std::string(line);
    if (!onlyBlanksAndTabs(line.substr(close + 1))) return std::nullopt;
    return std::string(line.substr(0, close));
  }

  // Only one answer is asked for, so a comma means the line holds more.
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return std::string(line.substr(0, end));
}

std::optional<std::string> LineInput::readLine(Screen& screen) {
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr || !in_.good()) return std::nullopt;

  std::string line;
  std::size_t length = 0;  // characters of the line, also those not kept
  char last = 0;
  bool ended = false;
  for (;;) {
    const auto next = buffer->sbumpc();
    if (next == std::char_traits<char>::eof()) break;
    const char c = std::char_traits<char>::to_char_type(next);
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.size() < kMaxLine) line += c;
    last = c;
    ++length;
  }
  if (!ended) {
    in_.setstate(std::ios::eofbit);
    if (length == 0) return std::nullopt;
  }
  // A line longer than the limit lost its carriage return with its tail.
  if (ended && last == '\r' && length <= kMaxLine) line.pop_back();

  putText(screen, line);
  return line;
}

}  // namespace talwik
