// Fuzzes the command tail, the switch search (a switch counts only as a
// word of its own) and the cutting of the two file names on arbitrary
// arguments (the input split at NUL bytes, as argv would hold them), and
// the cutting and counting of download names on arbitrary records. The
// results are checked against the rules that define them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/download_table.h"
#include "analysis/tally_store.h"
#include "run/command_line.h"
#include "format/cp437.h"
#include "base/run_error.h"

namespace {

using namespace talwik;

[[noreturn]] void finding(const char* what, std::string_view input) {
  std::fprintf(stderr, "command_tail_fuzzer: %s\ninput (%zu bytes): ", what, input.size());
  for (unsigned char c : input) std::fprintf(stderr, "\\x%02x", c);
  std::fputc('\n', stderr);
  std::abort();
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upperAscii(c);
  return upper;
}

// Position (from 1) of the first `pattern` that stands as a word of its
// own (a blank or an end of the text on each side), 0 when there is none.
int switchPosition(const std::string& text, std::string_view pattern) {
  const std::string blanked = " " + text + " ";
  const std::size_t at = blanked.find(" " + std::string(pattern) + " ");
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void checkCommandTail(std::string_view input) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      arguments.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }

  // The options come out, and what stays is the other arguments in their
  // order: before the first "--" none of them is a "--word", after it
  // every argument stays as it is.
  ParsedArguments parsed;
  std::string error;
  if (parseArguments(arguments, &parsed, &error)) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    const auto after = static_cast<std::size_t>(arguments.end() - end) - (end != arguments.end());
    const std::vector<std::string>& words = parsed.tailWords;
    if (words.size() < after ||
        !std::equal(words.end() - after, words.end(), arguments.end() - after))
      finding("the arguments after -- are not the end of the tail", input);
    auto next = arguments.begin();
    for (auto word = words.begin(); word != words.end() - after; ++word) {
      if (word->starts_with("--")) finding("an option was left in the tail", input);
      next = std::find(next, end, *word);
      if (next == end) finding("a tail word is no argument, or out of order", input);
      ++next;
    }
  } else if (error.empty()) {
    finding("a refused command line without a reason", input);
  }

  const CommandTail tail = makeCommandTail(arguments);
  if (tail.upper != upperAscii(tail.asTyped)) finding("the two spellings of the tail differ", input);
  if (!tail.upper.empty() && tail.upper.front() == ' ') finding("the tail keeps a leading blank", input);
  if (tail.upper.find_first_of(std::string_view("\r\0", 2)) != std::string::npos)
    finding("the tail holds a carriage return or NUL", input);

  const SwitchPositions switches = findSwitches(tail.upper);
  if (switches.input != switchPosition(tail.upper, "/I") ||
      switches.output != switchPosition(tail.upper, "/O") ||
      switches.manual != switchPosition(tail.upper, "/M"))
    finding("a switch position is not that of the first switch standing as a word", input);

  const std::optional<FileNames> names = cutFileNames(tail, switches);
  const long length = static_cast<long>(tail.upper.size());
  const long in = switches.input, out = switches.output;
  const bool cuttable = in > 0 && out > 0 && length > 0 && out - in - 1 >= 3 && length - out + 1 >= 3;
  if (names.has_value() != cuttable) finding("names cut where they cannot be, or not where they can", input);
  if (!names) return;
  // "/I", one character, the name, the character before "/O"; and "/O",
  // one character, the name to the end. The screen shows a name in capitals
  // as code page 437 glyphs of its UTF-8.
  const std::string inputName = tail.asTyped.substr(in + 2, out - in - 4);
  const std::string outputName = tail.asTyped.substr(out + 2);
  if (names->inputOpened != inputName ||
      names->inputShown != cp437FromUtf8(upperAscii(inputName)) ||
      names->outputOpened != outputName ||
      names->outputShown != cp437FromUtf8(upperAscii(outputName)))
    finding("the names are not cut at their positions", input);
}

// The part of `record` from position 11 to n - 12, after its last
// backslash and then after its last blank (the window clipped to the
// record).
std::string expectedDownloadName(std::string_view record) {
  const long n = static_cast<long>(record.size());
  std::string_view name;
  if (n - 12 >= 11) name = record.substr(10, n - 12 - 10);
  if (const std::size_t slash = name.rfind('\\'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  if (const std::size_t blank = name.rfind(' '); blank != std::string_view::npos)
    name.remove_prefix(blank + 1);
  return std::string(name);
}

void checkDownloadName(std::string_view input) {
  TallyStore store;
  store.downloadName = downloadNameOf(input);
  countDownloadName(store.downloadTable, store.downloadName);
  if (store.downloadName != expectedDownloadName(input)) finding("the download name is cut wrongly", input);
  const auto& table = store.downloadTable;
  const int slot = store.downloadName.empty() ? 1 : 2;
  if (table.lastSlot != slot || table.fileName.at(slot) != store.downloadName || table.count.at(slot) != 1)
    finding("the download is not counted in its slot", input);
  // The same record again is counted in the same slot.
  countDownloadName(store.downloadTable, downloadNameOf(input));
  if (table.lastSlot != slot || table.count.at(slot) != 2)
    finding("a repeated download is not counted in its slot", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkCommandTail(input);
  checkDownloadName(input);
  return 0;
}
