/*
 * Turns the program's arguments into options and two file names. parseArguments takes the options
 * out and keeps the other words in order; makeCommandTail joins such words into one string in two
 * spellings of equal length. findSwitches searches the upper-case spelling, and cutFileNames
 * applies the positions to both, so positions belong to the tail they were found in.
 * whatTheTailLacks words the reason after a failed cut, and takesStandardOutput runs the same tail
 * steps itself to learn the report name.
 */
#include "run/command_line.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>

#include "analysis/chunked_scan.h"
#include "format/cp437.h"

namespace talwik {

namespace {

// Position (from 1) of the first two-character `pattern` that stands as a
// word of its own in `text` (blanks or the ends of the text on both sides),
// 0 when there is none. Unix paths are full of slashes: "/mnt/logs" and
// "/home/olga" hold no switch.
int switchPosition(const std::string& text, const char* pattern) {
  // A rejected match moves the search on by one character, so the "/M" inside "/MNT/LOGS" does not
  // hide a real "/M" later in the tail.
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
  // A start past the end gives empty text, because substr throws once its start lies beyond the
  // size.
  if (static_cast<std::size_t>(position) > text.size()) return std::string();
  return text.substr(position - 1, count);
}

// The text less its first 3 characters, or nullopt when it is shorter.
std::optional<std::string> dropSwitch(const std::optional<std::string>& text) {
  // "/O" alone has 2 characters and gives nullopt, while "/O " has 3 and gives an empty name,
  // which counts as present.
  if (!text || text->size() < 3) return std::nullopt;
  return text->substr(3);
}

// A word that is an option or a switch rather than a file name: the user
// forgot the FILE of the option before it.
bool looksLikeOptionOrSwitch(std::string_view word) {
  // A lone "-" passes as a name, because it stands for a standard stream.
  if (word.size() > 1 && word[0] == '-') return true;
  if (word.size() != 2 || word[0] != '/') return false;
  // Clearing bit 0x20 folds ASCII letters to upper case: 'i' is 0x69 and becomes 0x49, 'I'.
  const char letter = static_cast<char>(word[1] & ~0x20);
  return letter == 'I' || letter == 'O' || letter == 'M';
}

// A whole number from 1 to `most` in decimal digits, else none.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t most) {
  // Fifteen digits come to at most 999999999999999, so the sum below cannot overflow 64 bits.
  // Leading zeros count towards the fifteen.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < 1 || number > most) return std::nullopt;
  return number;
}

}  // namespace

std::string_view helpText() {
  return R"(Usage: talwik [OPTION]... /I LOG /O REPORT
   or: talwik [OPTION]... /M
Reads one Spitfire 3.1 BBS callers log, tallies every call, gives each user a
performance index from 0 to 7 and writes a plain-text activity report.

Switches (in either case, each a word of its own):
  /I LOG       the callers log to read; - reads it from standard input
  /O REPORT    the report file to write; - writes it to standard output
  /M           ask for the two names at prompts instead
The names are cut at fixed places: one blank after each switch and one
before /O. A log compressed with gzip is read as it is, named or on
standard input.

Options (anywhere on the command line; -- ends them):
  --json FILE  also write the figures as a JSON document; - for standard output
  --html FILE  also write them as a self-contained HTML page; - likewise
  --csv FILE   also write the roster as CSV, one row per user; - likewise
  --bulletin FILE
               also write a bulletin for the board's callers to read: screens
               of top callers, downloads and calls by hour, in ANSI colour
               and code page 437; - likewise
  --bulletin-plain FILE
               the same bulletin in plain 7-bit ASCII; - likewise
  --title TEXT the board's name, for the heading of the HTML page and the
               bulletins
  --top N      rows of the top tables of the HTML page and the bulletins
               (default 10)
  --html-roster N
               users the HTML page's roster lists (default 2000); the JSON
               document, the CSV file and the report list every user
  --exclude NAME
               leave the calls of NAME out of the users and the totals
               (blanks at its ends and letter case aside); may be repeated
  --exclude-from FILE
               leave out the names of FILE, one a line (blank lines and lines
               beginning with # aside); - for standard input
  -q, --quiet  draw nothing and print no screen; errors and warnings still go
               to standard error
  --no-warnings
               say no warning and no note on a record on standard error;
               errors are still said
  --threads N  scan the log on N threads (1: on one); by default on as many
               as the processors help (one on a single processor), and on
               one for a log under 4 MiB
  --chunk-bytes N
               cut the log for the threads into chunks of about N bytes
               (default 1048576); the report is the same for every N
  -h, --help   show this help and exit
  --version    show the version and exit
At most one output may go to standard output; then no screen is printed.

On a terminal talwik shows a live 80x25 colour panel; without one (a pipe, a
file, cron) it prints the final screen as text on standard output.

Exit status:
  0  the report was written (also for --help, --version and /?)
  1  a run error ended the run; one line on standard error names it
  2  the command line was not usable

Environment:
  NO_COLOR     when set and not empty, the panel is drawn without colours
  TERM         the terminal type; unset, dumb or unknown: no live panel

See talwik(1).
)";
}

// Walks the arguments once from left to right and stops at the first error, so *parsed may then
// hold the options read before it. `error` is written on failure alone.
bool parseArguments(const std::vector<std::string>& arguments, ParsedArguments* parsed,
                    std::string* error) {
  *parsed = ParsedArguments();
  // Kept aside until the loop ends, so the order of --help and --version does not matter and a bad
  // option after them still fails the call.
  bool help = false, version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      parsed->tailWords.insert(parsed->tailWords.end(), arguments.begin() + i + 1, arguments.end());
      break;
    }
    if (argument == "-h") {
      help = true;
      continue;
    }
    if (argument == "-q") {
      parsed->options.quiet = true;
      continue;
    }
    // Short options are matched whole, so "-", "-x.txt" and "-qh" become tail words here without
    // an error.
    if (!argument.starts_with("--")) {
      parsed->tailWords.push_back(argument);
      continue;
    }
    // The first "=" splits name from value: "--json=a=b" gives "a=b". Without one, substr gets
    // npos and takes the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--exclude" || name == "--exclude-from") {
      // Both may be given again and again; each adds to the names left out.
      const bool list = name == "--exclude-from";
      std::string value;
      // After "=" a name may begin with a dash. A separate word that looks like an option or
      // switch is not consumed, so the value stays empty and is refused below.
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size() && !looksLikeOptionOrSwitch(arguments[i + 1])) {
        value = arguments[++i];
      }
      if (value.find_first_not_of(" \t") == std::string::npos) {
        *error =
            "option " + name + (list ? " needs a FILE, or - for standard input" : " needs a NAME");
        return false;
      }
      (list ? parsed->options.exclusionLists : parsed->options.excludedNames)
          .push_back(std::move(value));
      continue;
    }
    // The branches below choose where the value goes, file for text or length for a number.
    // Exactly one is set when the shared checks after them are reached.
    std::optional<std::string>* file = nullptr;
    std::optional<long>* length = nullptr;
    std::string_view needs = "a FILE, or - for standard output";
    if (name == "--threads" || name == "--chunk-bytes") {
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // Here the next word is taken whatever it looks like; "-q" is then refused by wholeNumber
        // because it is not made of digits.
        value = arguments[++i];
      }
      const bool threads = name == "--threads";
      const std::optional<std::uint64_t> number =
          wholeNumber(value, threads ? ScanSettings::kMaxThreads : std::uint64_t{1} << 40);
      // Zero is refused as well, since 0 in these two fields of RunOptions stands for the default.
      if (!number) {
        *error = "option " + name + " needs a whole number from 1" +
                 (threads ? std::string(" to 256") : std::string());
        return false;
      }
      if (threads) {
        parsed->options.threads = static_cast<int>(*number);
      } else {
        parsed->options.chunkBytes = static_cast<std::size_t>(*number);
      }
      continue;
    }
    if (name == "--json") {
      file = &parsed->options.jsonFile;
    } else if (name == "--html") {
      file = &parsed->options.htmlFile;
    } else if (name == "--csv") {
      file = &parsed->options.csvFile;
    } else if (name == "--bulletin") {
      file = &parsed->options.bulletinFile;
    } else if (name == "--bulletin-plain") {
      file = &parsed->options.plainBulletinFile;
    } else if (name == "--title") {
      file = &parsed->options.title;
      needs = "a TEXT";
    } else if (name == "--top" || name == "--html-roster") {
      length = name == "--top" ? &parsed->options.top : &parsed->options.htmlRoster;
      needs = "a number N from 0 to 100000000";
    } else if (name == "--help" || name == "--version" || name == "--quiet" ||
               name == "--no-warnings") {
      if (equals != std::string::npos) {
        *error = "option " + name + " takes no value";
        return false;
      }
      if (name == "--help") help = true;
      if (name == "--version") version = true;
      if (name == "--quiet") parsed->options.quiet = true;
      if (name == "--no-warnings") parsed->options.noWarnings = true;
      continue;
    } else {
      *error = "unknown option " + name;
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !looksLikeOptionOrSwitch(arguments[i + 1])) {
      // Stepping i past the value keeps it from being read again as a tail word.
      value = arguments[++i];
    }
    // A title after "=" is taken as it is: a board may be named "-=Dragon=-".
    const bool titleAfterEquals = name == "--title" && equals != std::string::npos;
    if (value.empty() ||
        (equals != std::string::npos && !titleAfterEquals && looksLikeOptionOrSwitch(value))) {
      *error = "option " + name + " needs " + std::string(needs);
      return false;
    }
    // Because this asks has_value, "--top 0" counts as given. It runs before the number is read,
    // so "--top 2 --top=x" is reported as a repeat.
    if ((file != nullptr && file->has_value()) || (length != nullptr && length->has_value())) {
      *error = "option " + name + " is given more than once";
      return false;
    }
    if (length != nullptr) {
      long number = 0;
      const auto [end, problem] =
          std::from_chars(value.data(), value.data() + value.size(), number);
      // from_chars stops at the first character that does not fit: "1e3" reads as 1 with end left
      // on the "e", so the comparison of end is what refuses it. A number too large for long is
      // reported through problem.
      if (problem != std::errc() || end != value.data() + value.size() || number < 0 ||
          number > kLargestListLength) {
        *error = "option " + name + " needs " + std::string(needs) + ", not \"" + value + "\"";
        return false;
      }
      *length = number;
      continue;
    }
    *file = std::move(value);
  }
  // Help wins over everything else asked, as it does in most tools.
  if (help) {
    parsed->request = Request::kHelp;
  } else if (version) {
    parsed->request = Request::kVersion;
  }
  // Success says nothing about the tail: with no arguments the result is true and tailWords is
  // empty.
  return true;
}

bool takesStandardOutput(const ParsedArguments& parsed) {
  const RunOptions& options = parsed.options;
  for (const std::optional<std::string>* file :
       {&options.jsonFile, &options.htmlFile, &options.csvFile, &options.bulletinFile,
        &options.plainBulletinFile}) {
    if (*file == kStandardStreamName) return true;
  }
  const CommandTail tail = makeCommandTail(parsed.tailWords);
  const SwitchPositions switches = findSwitches(tail.upper);
  // Tested before the cut, because a tail with /M may also hold "/O -", and that name must not
  // decide the answer.
  if (switches.manual > 0) return false;
  const std::optional<FileNames> names = cutFileNames(tail, switches);
  return names && names->outputOpened == kStandardStreamName;
}

CommandTail makeCommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An empty last argument still leaves its blank: "/O" and "" join to "/O ", just long enough
    // for dropSwitch to give an empty name.
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  // The tail ends before a carriage return (or NUL, which arguments cannot
  // hold); leading blanks go.
  joined = joined.substr(0, joined.find_first_of(std::string_view("\r\0", 2)));
  std::size_t start = joined.find_first_not_of(' ');
  CommandTail tail;
  // A tail of blanks alone is handled apart, because substr(npos) would throw.
  tail.asTyped = start == std::string::npos ? std::string() : joined.substr(start);
  // Letters are replaced byte for byte. A change of length here would put the positions from
  // findSwitches out of step with asTyped.
  tail.upper = tail.asTyped;
  for (char& c : tail.upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return tail;
}

SwitchPositions findSwitches(const std::string& upperTail) {
  // The braces fill input, output and manual by position, so the order of the calls matters. The
  // patterns are upper case, so a tail as typed would miss "/i".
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
  // In the same tail of length 9 this is 9 - 6 + 1 = 4, and the start passed to cut comes back to
  // 6, giving "/O B".
  const int outputCount = length - switches.output + 1;
  auto inputShown = dropSwitch(cut(tail.upper, switches.input, inputCount));
  auto outputShown = dropSwitch(cut(tail.upper, length - outputCount + 1, outputCount));
  if (!inputShown || !outputShown) return std::nullopt;
  FileNames names;
  // The shown names are converted to code page 437; the opened ones below keep the bytes that were
  // typed.
  names.inputShown = cp437FromUtf8(*inputShown);
  names.outputShown = cp437FromUtf8(*outputShown);
  // Dereferenced without a test: both spellings have the same length and the counts are the same,
  // so these cuts succeed whenever the two above did.
  names.inputOpened = *dropSwitch(cut(tail.asTyped, switches.input, inputCount));
  names.outputOpened = *dropSwitch(cut(tail.asTyped, length - outputCount + 1, outputCount));
  return names;
}

// Meant for a tail that cutFileNames has refused. The tests run from the broadest lack to the
// narrowest, and each relies on those before it having failed. switches.manual is not looked at,
// so /M has to be dealt with before the call.
std::string_view whatTheTailLacks(const CommandTail& tail, const SwitchPositions& switches) {
  if (tail.upper.empty())
    return "its switches: /I and the callers log, /O and the report file, or /M";
  if (switches.input == 0 && switches.output == 0)
    return "the switches /I and /O (or /M), each a word of its own";
  if (switches.input == 0) return "/I and the callers log's name";
  if (switches.output == 0) return "/O and the report file's name";
  if (switches.output < switches.input) return "/I before /O";
  // This is the count of cutFileNames again: "/I /O B" gives 4 - 1 - 1 = 2, too short for a switch
  // and its blank.
  if (switches.output - switches.input - 1 < 3) return "the callers log's name between /I and /O";
  // Reached by elimination: what is left is a tail ending right after "/O", without even a blank.
  return "the report file's name after /O";
}

}  // namespace talwik
