// The command tail and the two file names cut from it.
#ifndef TALWIK_RUN_COMMAND_LINE_H_
#define TALWIK_RUN_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace talwik {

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

}  // namespace talwik

#endif  // TALWIK_RUN_COMMAND_LINE_H_
