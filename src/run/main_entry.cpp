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
// screen is printed as text on standard output when the run ends.
class FinalScreenPrinter final : public Display {
 public:
  void update(const Screen&) override {}
  void finish(const Screen& screen) override {
    if (printed_) return;
    printed_ = true;
    failure_ = writeToStandardOutput(screen.dump());
  }
  // Why the screen could not be printed, or "".
  const std::string& failure() const { return failure_; }

 private:
  bool printed_ = false;
  std::string failure_;
};

// The display the run began with, until the report takes standard output
// over: then nothing more is shown.
class SwitchableDisplay final : public Display {
 public:
  explicit SwitchableDisplay(Display& display) : display_(&display) {}
  void switchOff() { display_ = nullptr; }
  bool frameDue() override { return display_ != nullptr && display_->frameDue(); }
  void update(const Screen& screen) override {
    if (display_ != nullptr) display_->update(screen);
  }
  void finish(const Screen& screen) override {
    if (display_ != nullptr) display_->finish(screen);
  }

 private:
  Display* display_;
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
  FinalScreenPrinter printer;
  LineInput lines(std::cin);
  SwitchableDisplay display(terminal ? terminal->display() : printer);
  KeyboardInput& keyboard = terminal ? terminal->keyboard() : lines;

  Screen screen;
  Console console(screen, keyboard, display);
  PosixFileSystem files;
  SystemClock clock;
  RunEnvironment environment{files, console, clock, std::cerr};
  std::string note;
  // The report goes to standard output: the terminal is given back as it
  // was (the prompts, if any, are answered by then) and no screen follows.
  environment.standardOutputTaken = [&] {
    display.switchOff();
    if (terminal) note = terminal->close();
  };
  int status = runTalwik(arguments, environment);

  if (terminal) {
    const std::string last = terminal->close();
    if (!last.empty()) note = last;
    if (!note.empty()) std::cerr << "talwik: " << note << '\n';
  }
  if (!printer.failure().empty()) {
    std::cerr << "talwik: the screen could not be written to standard output: " << printer.failure()
              << '\n';
    if (status == kExitCompleted) status = kExitTrapped;
  }
  return status;
}

}  // namespace talwik
