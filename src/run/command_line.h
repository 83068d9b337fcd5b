// The command line: the options, and the command tail with the two file
// names cut from it.
#ifndef TALWIK_RUN_COMMAND_LINE_H_
#define TALWIK_RUN_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"

namespace talwik {

// What the options ask of a run besides the command tail.
struct RunOptions {
  bool quiet = false;                            // -q, --quiet: nothing drawn, no screen printed
  bool noWarnings = false;                       // --no-warnings: no warning, no record note
  std::optional<std::string> jsonFile;           // --json FILE
  std::optional<std::string> htmlFile;           // --html FILE
  std::optional<std::string> csvFile;            // --csv FILE
  std::optional<std::string> bulletinFile;       // --bulletin FILE: ANSI, for the board's callers
  std::optional<std::string> plainBulletinFile;  // --bulletin-plain FILE: the same in ASCII
  std::optional<std::string>
      title;                // --title TEXT: the board's name on the HTML page and the bulletins
  std::optional<long> top;  // --top N: rows of the top tables and lists
  std::optional<long> htmlRoster;           // --html-roster N: users the HTML roster lists
  std::vector<std::string> excludedNames;   // --exclude NAME, each time given
  std::vector<std::string> exclusionLists;  // --exclude-from FILE, each time given
  int threads = 0;                          // --threads N; 0: as many as help
  std::size_t chunkBytes = 0;               // --chunk-bytes N; 0: the usual size
};

// The largest N that --top and --html-roster take.
inline constexpr long kLargestListLength = 100'000'000;

// What the command line asks for.
enum class Request { kRun, kHelp, kVersion };

struct ParsedArguments {
  Request request = Request::kRun;
  RunOptions options;
  // The arguments that are no options, in their order: the words of the
  // command tail.
  std::vector<std::string> tailWords;
};

// Takes the options out of the arguments, wherever they stand: --help and
// -h, --version, -q and --quiet, --no-warnings, --json FILE, --html FILE,
// --csv FILE, --bulletin FILE and --bulletin-plain FILE, --title TEXT,
// --top N, --html-roster N, --threads N and --chunk-bytes N (each also as
// --option=VALUE), and --exclude NAME and --exclude-from FILE, which may be
// given again and again. "--" ends the options; every argument after it is a word of the tail, as
// is every other argument that does not begin with "--" ("-" for standard input, the switches, the
// names). Returns false with a one-line `error` for an unknown --word, an option without its value
// (none, an empty one, or one that is itself an option or a switch; a --title or a NAME given as
// --option=VALUE may begin with a dash), an N that is not a whole number from 0 to
// kLargestListLength (for --threads from 1 to 256, for
// --chunk-bytes from 1), an option given twice, or a value after an option
// that takes none.
bool parseArguments(const std::vector<std::string>& arguments, ParsedArguments* parsed,
                    std::string* error);

// The text of --help: what talwik does, the two command forms, the
// switches and options, the exit statuses and the environment.
std::string_view helpText();

// Whether an output is to go to standard output: a FILE of "-", or a tail
// that cuts to the report name "-" without /M. Then the screen has no place.
bool takesStandardOutput(const ParsedArguments& parsed);

// The command tail: the arguments joined by single blanks, leading blanks
// removed, cut before a carriage return or NUL. `upper` has every letter a
// to z raised; `asTyped` keeps the case, position for position.
struct CommandTail {
  std::string upper;
  std::string asTyped;
};

CommandTail makeCommandTail(const std::vector<std::string>& arguments);

// The switch positions (from 1, 0 when absent) in the upper-case tail. A
// switch counts only where it stands as a word of its own, with a blank or
// an end of the tail on each side, so a path such as /mnt/logs or
// /home/olga is no switch.
struct SwitchPositions {
  int input = 0;   // "/I"
  int output = 0;  // "/O"
  int manual = 0;  // "/M"
};

SwitchPositions findSwitches(const std::string& upperTail);

// The two names cut from a tail: the upper-case spelling that the screen
// shows, and the spelling as typed that is opened.
struct FileNames {
  std::string inputShown;
  std::string inputOpened;
  std::string outputShown;
  std::string outputOpened;
};

// Cuts the names: the text from "/I" to just before the character before
// "/O", less its first 3 characters; and the text from "/O" to the end,
// less its first 3. Returns nullopt when a switch is missing, the tail is
// empty, or a cut would need a negative count.
std::optional<FileNames> cutFileNames(const CommandTail& tail, const SwitchPositions& switches);

// What a tail from which cutFileNames cuts no names lacks, for the line on
// standard error beside the usage screen ("/O and the report file's name").
std::string_view whatTheTailLacks(const CommandTail& tail, const SwitchPositions& switches);

}  // namespace talwik

#endif  // TALWIK_RUN_COMMAND_LINE_H_
