#include "display/console.h"

#include <cassert>
#include <istream>

#include "base/run_error.h"
#include "format/cp437.h"
#include "format/text_primitives.h"

namespace talwik {

namespace {

constexpr int kZoneWidth = 14;
// A text this long never fits on a row, whatever the column.
constexpr std::size_t kAlwaysTooLong = 256;

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool onlyBlanksAndTabs(std::string_view text) {
  for (char c : text) {
    if (!isBlankOrTab(c)) return false;
  }
  return true;
}

}  // namespace

// A paint is held back because the progress panel changes at every call
// of a log, and only its latest state can ever be seen.
Console::Console(Screen& screen, KeyboardInput& keyboard, Display& display)
    : screen_(screen), keyboard_(keyboard), display_(display) {}

void Console::paintHeldBack() {
  // Cleared first: the paint writes through this console.
  HeldBackPaint* paint = heldBack_;
  heldBack_ = nullptr;
  paint->paintHeldBack();
}

TextSink& Console::text(std::string_view text) {
  Screen& screen = settled();
  if (text.empty()) return *this;
  // The fit rule: an item that does not fit on the rest of the row starts
  // on the next one, unless it already starts a row.
  const int left = Screen::kColumns + 1 - screen.column();
  const bool tooLong = text.size() >= kAlwaysTooLong || static_cast<int>(text.size()) > left;
  if (tooLong && screen.column() != 1) screen.lineEnd();
  screen.putText(text);
  return *this;
}

TextSink& Console::number(float value) {
  // The whole item, both blanks included, is subject to the fit rule.
  return text(renderPlain(value));
}

TextSink& Console::number(float value, const NumberPicture& picture) {
  Screen& screen = settled();
  item_.clear();
  appendPicture(item_, picture, value);
  screen.putText(item_);
  return *this;
}

TextSink& Console::tab(double column) {
  Screen& screen = settled();
  const int n = toWhole(column);
  const int target = (n >= 1 ? n - 1 : 0) % Screen::kColumns;
  const int current = screen.column() - 1;
  int blanks = target - current;
  if (target < current) {
    screen.lineEnd();
    blanks = target;
  }
  screen.putBlanks(blanks);
  return *this;
}

TextSink& Console::zone() {
  Screen& screen = settled();
  const int blanks = kZoneWidth - (screen.column() - 1) % kZoneWidth;
  const int left = Screen::kColumns + 1 - screen.column();
  if (left >= blanks + kZoneWidth) {
    screen.putBlanks(blanks);
  } else {
    screen.lineEnd();
  }
  return *this;
}

TextSink& Console::lineEnd() {
  settled().lineEnd();
  present();
  return *this;
}

int Console::column() { return settled().column(); }

void Console::present() {
  if (!display_.frameDue()) return;
  display_.update(settled());
}

std::string Console::ask(std::string_view prompt) {
  for (;;) {
    Screen& screen = settled();
    screen.putText(prompt);
    screen.putText("? ");
    present();
    std::optional<std::string> line = keyboard_.readLine(screen);
    if (!line) throw RunError(kInputPastEndOfFile);
    screen.lineEnd();
    std::optional<std::string> answer = parseAnswer(*line);
    if (answer) {
      present();
      return *std::move(answer);
    }
    screen.lineEnd();
    screen.putText("Redo from start");
    screen.lineEnd();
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
    std::char_traits<char>::int_type next;
    try {
      next = buffer->sbumpc();
    } catch (const std::ios_base::failure&) {
      // A standard input that cannot be read (closed, or a read error)
      // has no more lines: the input has ended.
      next = std::char_traits<char>::eof();
    }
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

  // Echoed as a terminal would show the typed UTF-8: each character as its
  // code page 437 glyph; the answer keeps the bytes as typed.
  screen.putText(cp437FromUtf8(line));
  return line;
}

}  // namespace talwik
