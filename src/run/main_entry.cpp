#include "run/main_entry.h"

#include <iostream>
#include <memory>

#include "display/console.h"
#include "display/screen.h"
#include "display/terminal_text.h"
#include "platform/posix_file_system.h"
#include "platform/process_limits.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run_driver.h"

namespace talwik {

namespace {

// Without a terminal nothing is drawn while the log is read; the final
// screen is printed as text on standard output when the run ends.
class FinalScreenPrinter final : public Display {
 public:
  bool frameDue() override { return false; }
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

// Answers typed at a terminal while the screen is not drawn there (it goes
// to a file, or nowhere with --quiet): each prompt is also written to
// standard error, so the user does not type blind, and before it what the
// screen said since the last answer ("Redo from start", the entry error)
// when the rows still stand where they were.
class PromptEcho final : public KeyboardInput {
 public:
  PromptEcho(KeyboardInput& keyboard, std::ostream& out) : keyboard_(keyboard), out_(out) {}
  std::optional<std::string> readLine(Screen& screen) override {
    const int row = screen.row();
    if (answerRow_ > 0 && answerRow_ < row && screen.rowText(answerRow_) == answerText_) {
      for (int between = answerRow_ + 1; between < row; ++between) {
        const std::string text = screen.rowText(between);
        if (!text.empty()) out_ << terminalSafe(text) << '\n';
      }
    }
    // The prompt is what stands on the cursor's row before the cursor.
    std::string prompt;
    for (int column = 1; column < screen.column(); ++column)
      prompt += static_cast<char>(screen.cell(row, column).ch);
    out_ << terminalSafe(prompt);
    out_.flush();
    std::optional<std::string> line = keyboard_.readLine(screen);
    answerRow_ = screen.row();
    answerText_ = screen.rowText(answerRow_);
    return line;
  }

 private:
  KeyboardInput& keyboard_;
  std::ostream& out_;
  int answerRow_ = 0;  // the row of the last answer, 0 before the first
  std::string answerText_;
};

// Writes the help or the version to standard output; a write that fails
// (a closed pipe, a full disk) is said on standard error.
int printToStandardOutput(std::string_view text, std::ostream& errors) {
  std::cout << text;
  std::cout.flush();
  if (std::cout) return kExitCompleted;
  errors << "talwik: cannot write to standard output\n";
  return kExitTrapped;
}

}  // namespace

int runFromMain(const std::vector<std::string>& arguments, ScanEngine* engine) {
  // Before any file is opened: none may take the number of a closed
  // standard stream.
  openClosedStandardDescriptors();
  std::ios::sync_with_stdio(false);
  setOutputSignalActions();
  leaveRoomBelowTheCpuLimit();
  // Everything said on standard error passes through here, so that no name
  // or record quoted in a message can drive the terminal.
  TerminalSafeLines errors(std::cerr);

  ParsedArguments parsed;
  std::string problem;
  if (!parseArguments(arguments, &parsed, &problem)) {
    errors << "talwik: " << problem << " (see talwik --help)\n";
    return kExitUsage;
  }
  switch (parsed.request) {
    case Request::kHelp:
      return printToStandardOutput(helpText(), errors);
    case Request::kVersion:
      return printToStandardOutput(std::string(kProductLine) + "\n", errors);
    case Request::kRun:
      break;
  }

  // With --quiet, or when an output goes to standard output, nothing is
  // drawn and no screen is printed.
  const bool drawNothing = parsed.options.quiet || takesStandardOutput(parsed);
  std::unique_ptr<LiveTerminal> terminal = drawNothing ? nullptr : openLiveTerminal();
  FinalScreenPrinter printer;
  NullDisplay nothing;
  LineInput lines(std::cin);
  PromptEcho echo(lines, std::cerr);
  SwitchableDisplay display(terminal      ? terminal->display()
                            : drawNothing ? static_cast<Display&>(nothing)
                                          : printer);
  KeyboardInput& keyboard = terminal                    ? terminal->keyboard()
                            : standardInputIsTerminal() ? static_cast<KeyboardInput&>(echo)
                                                        : lines;

  Screen screen;
  Console console(screen, keyboard, display);
  PosixFileSystem files;
  SystemClock clock;
  // Under a limit of the address space the threads' stacks and memory
  // pools would leave a long record less room than one thread leaves it.
  const bool limited = addressSpaceLimited();
  const int threads = parsed.options.threads == 0 && limited ? 1 : parsed.options.threads;
  const std::unique_ptr<ScanEngine> ownEngine =
      makeProgramScanEngine(ScanSettings{threads, parsed.options.chunkBytes});
  RunEnvironment environment{files, console, clock, errors,
                             engine != nullptr ? *engine : *ownEngine};
  environment.options = parsed.options;
  if (limited) environment.inflating = Inflating::kOnTheReadersThread;
  // main() returns right after this, and the process's end frees the
  // tables far faster than their destructors would.
  environment.tablesLeftForExit = true;
  std::string note;
  // The report turns out to go to standard output (a "-" answered at the
  // prompt, a name that is the file standard output is): the terminal is
  // given back as it was (the prompts are answered by then) and no screen
  // follows.
  environment.standardOutputTaken = [&] {
    display.switchOff();
    if (terminal) note = terminal->close();
  };
  int status = runTalwik(parsed.tailWords, environment);

  if (terminal) {
    const std::string last = terminal->close();
    if (!last.empty()) note = last;
    // A note on how the screen was shown, no error: --no-warnings drops it
    // as the run drops its warnings.
    if (!note.empty() && !parsed.options.noWarnings) errors << "talwik: " << note << '\n';
  }
  if (!printer.failure().empty()) {
    errors << "talwik: the screen could not be written to standard output: " << printer.failure()
           << '\n';
    if (status == kExitCompleted) status = kExitTrapped;
  }
  errors.flush();
  return status;
}

}  // namespace talwik
