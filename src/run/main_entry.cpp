#include "run/main_entry.h"

#include <iostream>
#include <memory>

#include "run/run_driver.h"
#include "platform/posix_file_system.h"
#include "platform/signals.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"
#include "textio/console.h"
#include "textio/screen.h"

namespace talwik {

namespace {

// Without a terminal nothing is drawn while the log is read; the final
// screen is printed as text when the run ends.
class FinalScreenPrinter final : public Display {
 public:
  explicit FinalScreenPrinter(std::ostream& out) : out_(out) {}
  bool frameDue() override { return false; }
  void update(const Screen&) override {}
  void finish(const Screen& screen) override {
    if (printed_) return;
    printed_ = true;
    out_ << screen.dump();
    out_.flush();
  }

 private:
  std::ostream& out_;
  bool printed_ = false;
};

}  // namespace

int runFromMain(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << kProductLine << '\n';
    return kExitCompleted;
  }
  std::ios::sync_with_stdio(false);
  ignoreOutputSignals();

  std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
  FinalScreenPrinter printer(std::cout);
  LineInput lines(std::cin);
  Display& display = terminal ? terminal->display() : printer;
  KeyboardInput& keyboard = terminal ? terminal->keyboard() : lines;

  Screen screen;
  Console console(screen, keyboard, display);
  PosixFileSystem files;
  SystemClock clock;
  RunEnvironment environment{files, console, clock, std::cerr};
  const int status = runTalwik(arguments, environment);

  if (terminal) {
    std::string note = terminal->close();
    if (!note.empty()) std::cerr << "talwik: " << note << '\n';
  }
  return status;
}

}  // namespace talwik
