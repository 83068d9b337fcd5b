#include "run/command_line.h"

#include <cstddef>

#include "textio/cp437.h"

namespace talwik {

namespace {

// Position (from 1) of the first two-character `pattern` that stands as a
// word of its own in `text` (blanks or the ends of the text on both sides),
// 0 when there is none. Unix paths are full of slashes: "/mnt/logs" and
// "/home/olga" hold no switch.
int switchPosition(const std::string& text, const char* pattern) {
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + 1)) {
    const bool wordStart = at == 0 || text[at - 1] == ' ';
    const bool wordEnd = at + 2 == text.size() || text[at + 2] == ' ';
    if (wordStart && wordEnd) return static_cast<int>(at) + 1;
  }
  return 0;
}

// The `count` characters of `text` from `position` (from 1), or nullopt
// when the count is negative.
std::optional<std::string> cut(const std::string& text, int position, int count) {
  if (count < 0 || position < 1) return std::nullopt;
  if (static_cast<std::size_t>(position) > text.size()) return std::string();
  return text.substr(position - 1, count);
}

// The text less its first 3 characters, or nullopt when it is shorter.
std::optional<std::string> dropSwitch(const std::optional<std::string>& text) {
  if (!text || text->size() < 3) return std::nullopt;
  return text->substr(3);
}

}  // namespace

CommandTail makeCommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  // The tail ends before a carriage return (or NUL, which arguments cannot
  // hold); leading blanks go.
  joined = joined.substr(0, joined.find_first_of(std::string_view("\r\0", 2)));
  std::size_t start = joined.find_first_not_of(' ');
  CommandTail tail;
  tail.asTyped = start == std::string::npos ? std::string() : joined.substr(start);
  tail.upper = tail.asTyped;
  for (char& c : tail.upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return tail;
}

SwitchPositions findSwitches(const std::string& upperTail) {
  return {switchPosition(upperTail, "/I"), switchPosition(upperTail, "/O"),
          switchPosition(upperTail, "/M")};
}

std::optional<FileNames> cutFileNames(const CommandTail& tail, const SwitchPositions& switches) {
  if (switches.input == 0 || switches.output == 0 || tail.upper.empty()) return std::nullopt;
  const int length = static_cast<int>(tail.upper.size());
  // The input name runs from "/I" to just before the character before
  // "/O"; the output name from "/O" to the end. Each loses its switch and
  // the character after it.
  const int inputCount = switches.output - switches.input - 1;
  const int outputCount = length - switches.output + 1;
  auto inputShown = dropSwitch(cut(tail.upper, switches.input, inputCount));
  auto outputShown = dropSwitch(cut(tail.upper, length - outputCount + 1, outputCount));
  if (!inputShown || !outputShown) return std::nullopt;
  FileNames names;
  names.inputShown = cp437FromUtf8(*inputShown);
  names.outputShown = cp437FromUtf8(*outputShown);
  names.inputOpened = *dropSwitch(cut(tail.asTyped, switches.input, inputCount));
  names.outputOpened = *dropSwitch(cut(tail.asTyped, length - outputCount + 1, outputCount));
  return names;
}

}  // namespace talwik
