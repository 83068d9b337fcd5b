// The live terminal: draws the virtual screen on the user's terminal
// through curses and reads typed lines from its keyboard. This file's .cpp
// is the only one that includes <curses.h>.
#ifndef TALWIK_PLATFORM_TERMINAL_H_
#define TALWIK_PLATFORM_TERMINAL_H_

#include <memory>

#include "display/console.h"

namespace talwik {

class LiveTerminal {
 public:
  virtual ~LiveTerminal() = default;
  virtual Display& display() = 0;
  virtual KeyboardInput& keyboard() = 0;
  // Leaves the final screen on the terminal with the cursor below it and
  // restores the terminal's modes. Safe to call twice. Returns a note for
  // the user (for instance that the terminal was smaller than 80x25), or
  // the empty text.
  virtual std::string close() = 0;
};

// Opens the live terminal when standard output and standard input are a
// terminal that curses can drive (not TERM=dumb or unknown); otherwise
// returns nullptr and the caller runs without a terminal. Installs signal
// handlers that restore the terminal before the process ends by the signal.
std::unique_ptr<LiveTerminal> openLiveTerminal();

}  // namespace talwik

#endif  // TALWIK_PLATFORM_TERMINAL_H_
