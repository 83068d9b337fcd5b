// The built binary on a real terminal emulator: each test starts a tmux
// server of its own (its socket in the test's folder) with one detached
// pane, 80x25 unless it says otherwise, running a plain shell in a fresh
// folder, types the command line there, and reads the pane back with
// capture-pane, colours and all.

// GCC 12 at -O1 (the sanitizer build) warns of maybe-uninitialized members
// of std::function inside libstdc++'s own <regex> automaton; not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

extern char** environ;

namespace talwik::e2e {
namespace {

// ---------------------------------------------------------------------------
// Running tmux.

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult runCommand(const std::vector<std::string>& arguments) {
  CommandResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return result;
  }
  char buffer[8192];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool tmuxInstalled() { return runCommand({"tmux", "-V"}).status == 0; }

#define SKIP_WITHOUT_TMUX()                                                              \
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the live-terminal tests " \
                                        "run talwik inside tmux"

// One cell of the pane as capture-pane -e shows it.
struct PaneCell {
  std::string ch = " ";  // UTF-8
  int foreground = -1;   // -1 the terminal's default, else 0..255
  int background = -1;
  bool bold = false;
  bool blink = false;
};

// The colour a text-mode colour number (0 black, 1 blue, ..., 14 yellow, 15
// white) has among the terminal's colours (0 black, 1 red, ..., 4 blue).
int terminalColourOf(int textColour) {
  const int base = textColour & 7;
  return (((base & 1) << 2) | (base & 2) | ((base & 4) >> 2)) | (textColour & 8);
}

class Pane {
 public:
  // Parses capture-pane -p -e output: the attributes carry on from cell
  // to cell and from one line to the next.
  explicit Pane(const std::string& capture) {
    PaneCell pen;
    std::vector<PaneCell> row;
    for (std::size_t i = 0; i < capture.size();) {
      const unsigned char c = capture[i];
      if (c == '\n') {
        rows_.push_back(row);
        row.clear();
        ++i;
      } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
        const std::size_t end = capture.find_first_of("mABCDHJK", i + 2);
        if (end == std::string::npos) break;
        if (capture[end] == 'm') applySgr(capture.substr(i + 2, end - i - 2), pen);
        i = end + 1;
      } else {
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        PaneCell cell = pen;
        cell.ch = capture.substr(i, length);
        row.push_back(cell);
        i += length;
      }
    }
    if (!row.empty()) rows_.push_back(row);
  }

  int rows() const { return static_cast<int>(rows_.size()); }

  // Row `row` (from 1) as text, trailing blanks removed.
  std::string text(int row) const {
    if (row < 1 || row > rows()) return "";
    std::string out;
    for (const PaneCell& cell : rows_[row - 1]) out += cell.ch;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // The cell at row and column (from 1); a blank beyond what was captured.
  PaneCell cell(int row, int column) const {
    if (row < 1 || row > rows() || column < 1 ||
        column > static_cast<int>(rows_[row - 1].size()))
      return PaneCell{};
    return rows_[row - 1][column - 1];
  }

  // The text of `length` cells from row, column.
  std::string textAt(int row, int column, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) out += cell(row, column + i).ch;
    return out;
  }

  std::string dump() const {
    std::string out;
    for (int row = 1; row <= rows(); ++row) out += std::to_string(row) + "|" + text(row) + "\n";
    return out;
  }

 private:
  static void applySgr(const std::string& parameters, PaneCell& pen) {
    std::vector<int> values;
    std::stringstream stream(parameters);
    for (std::string item; std::getline(stream, item, ';');)
      values.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    if (values.empty()) values.push_back(0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int v = values[i];
      if (v == 0) {
        pen = PaneCell{};
      } else if (v == 1) {
        pen.bold = true;
      } else if (v == 22) {
        pen.bold = false;
      } else if (v == 5) {
        pen.blink = true;
      } else if (v == 25) {
        pen.blink = false;
      } else if (v >= 30 && v <= 37) {
        pen.foreground = v - 30;
      } else if (v >= 90 && v <= 97) {
        pen.foreground = v - 90 + 8;
      } else if (v == 39) {
        pen.foreground = -1;
      } else if (v >= 40 && v <= 47) {
        pen.background = v - 40;
      } else if (v >= 100 && v <= 107) {
        pen.background = v - 100 + 8;
      } else if (v == 49) {
        pen.background = -1;
      } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
        (v == 38 ? pen.foreground : pen.background) = values[i + 2];
        i += 2;
      }
    }
  }

  std::vector<std::vector<PaneCell>> rows_;
};

// The text-mode colour a cell shows, as its foreground reads on a 16-colour
// terminal (bold on a base colour counts as bright); -1 for the default.
int textColourOf(const PaneCell& cell) {
  if (cell.foreground < 0) return -1;
  int colour = cell.foreground;
  if (colour < 8 && cell.bold) colour += 8;
  return colour < 16 ? terminalColourOf(colour) : colour;
}

std::string describeColours(const Pane& pane, int row, int column, int length) {
  std::ostringstream out;
  for (int i = 0; i < length; ++i) {
    const PaneCell cell = pane.cell(row, column + i);
    out << "[" << cell.ch << " fg " << cell.foreground << " bg " << cell.background
        << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "") << "]";
  }
  return out.str();
}

// Whether `length` cells from row, column show text colour `colour` on
// black, blinking or not.
bool cellsInColour(const Pane& pane, int row, int column, int length, int colour,
                   bool blink = false) {
  for (int i = 0; i < length; ++i) {
    const PaneCell cell = pane.cell(row, column + i);
    if (textColourOf(cell) != colour || cell.background != 0 || cell.blink != blink) return false;
  }
  return true;
}

// The panel as the last call of examples/callers.log left it: labels in
// yellow (rows 3 to 5) and light red (rows 8 and 10), values in bright
// white, all on black.
void expectPanelInItsColours(const Pane& pane) {
  const struct {
    int row;
    int column;
    const char* label;
    int labelColour;
    int valueLength;
  } items[] = {
      {3, 4, "Processing Call Number: ", 14, 5}, {3, 40, "System Call Number: ", 14, 7},
      {4, 2, " Unduplicated User Count: ", 14, 5}, {5, 20, "Caller: ", 14, 11},
      {8, 3, "Total Logon Hours: ", 12, 6},       {8, 33, "New Messages: ", 12, 3},
      {8, 58, "Uploads: ", 12, 3},                {10, 10, "Door Usage: ", 12, 3},
      {10, 31, "Bulletins Read: ", 12, 3},        {10, 56, "Downloads: ", 12, 3},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.label);
    const int length = static_cast<int>(std::string(item.label).size());
    EXPECT_EQ(pane.textAt(item.row, item.column, length), item.label);
    EXPECT_TRUE(cellsInColour(pane, item.row, item.column, length, item.labelColour))
        << describeColours(pane, item.row, item.column, length);
    EXPECT_TRUE(cellsInColour(pane, item.row, item.column + length, item.valueLength, 15))
        << describeColours(pane, item.row, item.column + length, item.valueLength);
  }
}

class TmuxPane {
 public:
  // A plain shell with the prompt "$ " in `folder`, in a pane of its own.
  TmuxPane(const std::string& folder, int columns = 80, int rows = 25,
           const std::vector<std::string>& environment = {})
      : socket_(folder + "/.tmux") {
    std::vector<std::string> command = {"new-session", "-d", "-s", "t", "-x",
                                        std::to_string(columns), "-y", std::to_string(rows),
                                        "-c", folder, "env", "-i", "TERM=xterm-256color", "PS1=$ ",
                                        "HOME=" + folder, "PATH=/usr/bin:/bin"};
    command.insert(command.end(), environment.begin(), environment.end());
    for (const char* word : {"bash", "--norc", "--noprofile"}) command.push_back(word);
    started_ = tmux(command).status == 0 &&
               waitFor([](const Pane& pane) { return pane.text(1) == "$"; }).text(1) == "$";
  }

  ~TmuxPane() { tmux({"kill-server"}); }

  bool started() const { return started_; }

  void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
  // Gives the window a new size, as a user dragging the terminal's corner.
  void resize(int columns, int rows) {
    tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  void press(const std::string& key) { tmux({"send-keys", "-t", "t", key}); }
  void run(const std::string& commandLine) {
    type(commandLine);
    press("Enter");
  }

  // The visible pane; `joined` joins wrapped lines, and `history` lines
  // that scrolled off the top come first.
  Pane capture(bool joined = false, int history = 0) {
    std::vector<std::string> command = {"capture-pane", "-p", "-e", "-t", "t"};
    if (joined) command.push_back("-J");
    if (history > 0) {
      command.push_back("-S");
      command.push_back(std::to_string(-history));
    }
    return Pane(tmux(command).output);
  }

  // Rows `first` to `last` (from 1) of the visible pane.
  std::string captureRows(int first, int last) {
    return tmux({"capture-pane", "-p", "-e", "-t", "t", "-S", std::to_string(first - 1), "-E",
                 std::to_string(last - 1)})
        .output;
  }

  std::string format(const std::string& spec) {
    std::string out = tmux({"display-message", "-p", "-t", "t", spec}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Polls the pane until `ready` holds; on a timeout the test fails with
  // the pane's text. Returns the last capture.
  Pane waitFor(const std::function<bool(const Pane&)>& ready, bool joined = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      Pane pane = capture(joined);
      if (ready(pane)) return pane;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the pane never got there; it shows:\n" << pane.dump();
        return pane;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }

 private:
  CommandResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
    return runCommand(arguments);
  }

  std::string socket_;  // in the test's folder, so it goes with it
  bool started_ = false;
};

std::string talwikCommand(const std::string& arguments) {
  return std::string(TALWIK_BINARY) + " " + arguments;
}

// The run is over and the shell's prompt is on `row`.
std::function<bool(const Pane&)> promptOn(int row) {
  return [row](const Pane& pane) { return pane.text(row) == "$"; };
}

// Types `echo $?` at the prompt and returns the status it shows.
std::string lastStatus(TmuxPane& tmux) {
  tmux.run("echo \"status=$?\"");
  const Pane pane = tmux.waitFor([](const Pane& p) {
    for (int row = 1; row <= p.rows(); ++row)
      if (p.text(row).rfind("status=", 0) == 0) return true;
    return false;
  });
  for (int row = 1; row <= pane.rows(); ++row)
    if (pane.text(row).rfind("status=", 0) == 0) return pane.text(row).substr(7);
  return "";
}

// Waits until `note` stands on the line above the shell's prompt after a
// run on a terminal of 20 rows, and returns the pane with the lines that
// went by above it (`pane`) and the row of that pane just above screen row
// 1: the 20 rows of the screen stand right above the note. 0 when the note
// never came.
int rowAboveScreenBeforeNote(TmuxPane& tmux, const std::string& note, Pane& pane) {
  tmux.waitFor(
      [&](const Pane& p) {
        for (int row = 1; row < p.rows(); ++row)
          if (p.text(row) == note && p.text(row + 1) == "$") return true;
        return false;
      },
      /*joined=*/true);
  pane = tmux.capture(/*joined=*/true, /*history=*/10);
  int noteRow = 0;
  for (int row = 1; row <= pane.rows(); ++row)
    if (pane.text(row) == note) noteRow = row;
  return noteRow > 20 ? noteRow - 21 : 0;
}

// ---------------------------------------------------------------------------

TEST(LiveTerminalTest, ACompletedRunLeavesItsScreenWithThePromptBelow) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  const std::string log = readSourceFile("examples/callers.log");
  dir.write("callers.log", log);
  TmuxPane tmux(dir.path());
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/I callers.log /O report.txt"));
  const Pane pane = tmux.waitFor([](const Pane& p) {
    return p.text(23) == "Your BBS System Report is Completed!" && p.text(24) == "$";
  });
  SCOPED_TRACE(pane.dump());

  // The start screen.
  EXPECT_EQ(pane.textAt(22, 40, 20), "ZVK BBS Tallwick 3.1");
  EXPECT_TRUE(cellsInColour(pane, 22, 40, 20, 2)) << describeColours(pane, 22, 40, 20);
  EXPECT_EQ(pane.text(13), "Reading CALLERS.LOG, Please Wait");
  EXPECT_TRUE(cellsInColour(pane, 13, 1, 32, 4)) << describeColours(pane, 13, 1, 32);
  EXPECT_TRUE(cellsInColour(pane, 1, 8, 10, 12)) << describeColours(pane, 1, 8, 10);

  expectPanelInItsColours(pane);
  // Twelve calls (1021 to 1032) by six users; the upper rows show the state
  // before the last call, whose previous caller was CAROL WHITE. 345
  // minutes are 5.75 hours.
  EXPECT_EQ(pane.textAt(3, 28, 5), "   11");
  EXPECT_EQ(pane.textAt(3, 60, 7), "  1,032");
  EXPECT_EQ(pane.textAt(4, 28, 5), "    6");
  EXPECT_EQ(pane.textAt(5, 28, 11), "CAROL WHITE");
  EXPECT_EQ(pane.textAt(8, 22, 6), "  5.75");

  // The end-of-scan lines in red, the completion line in yellow.
  EXPECT_EQ(pane.text(14), "Tallwick found that 6  users called    12 times!");
  for (int row : {14, 15, 16}) {
    const int length = static_cast<int>(pane.text(row).size());
    EXPECT_TRUE(cellsInColour(pane, row, 1, length, 4)) << describeColours(pane, row, 1, length);
  }
  EXPECT_TRUE(cellsInColour(pane, 23, 1, 36, 14)) << describeColours(pane, 23, 1, 36);

  // Every character as the run without a terminal shows it.
  TempDir plainDir;
  plainDir.write("callers.log", log);
  const RunResult plain = runTalwik(plainDir.path(), {"/I", "callers.log", "/O", "report.txt"});
  EXPECT_EQ(plainDir.read("callers.log"), log);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(pane.text(row), screenRow(plain.screen, row)) << "row " << row;
  EXPECT_EQ(dir.read("report.txt"), plainDir.read("report.txt"));

  // Still on the normal screen; the shell carries on below the screen.
  EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
  EXPECT_EQ(lastStatus(tmux), "0");
  EXPECT_EQ(dir.read("callers.log"), log);
}

TEST(LiveTerminalTest, AMissingStartRecordGetsTheBlinkingWarning) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  std::string log = readSourceFile("examples/callers.log");
  log.erase(0, log.find('\n') + 1);  // without "This callers log was started"
  dir.write("nostart.log", log);
  TmuxPane tmux(dir.path());
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/I nostart.log /O report.txt"));
  const Pane pane = tmux.waitFor(promptOn(24));
  SCOPED_TRACE(pane.dump());
  const std::string warning = "WARNING: The Start Time and Date are MISSING from NOSTART.LOG !!";
  const int length = static_cast<int>(warning.size());
  EXPECT_EQ(pane.textAt(1, 5, length), warning);
  EXPECT_TRUE(cellsInColour(pane, 1, 5, length, 4, /*blink=*/true))
      << describeColours(pane, 1, 5, length);
  // The panel after it does not blink.
  EXPECT_TRUE(cellsInColour(pane, 3, 4, 24, 14)) << describeColours(pane, 3, 4, 24);
  EXPECT_EQ(dir.read("nostart.log"), log);
}

TEST(LiveTerminalTest, PromptsAreTypedEditedAndRefusedAtTheKeyboard) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  const std::string log = readSourceFile("examples/callers.log");
  dir.write("callers.log", log);
  TmuxPane tmux(dir.path());
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/M"));
  const std::string firstPrompt = " Enter Name of Log File to Read ?";
  tmux.waitFor([&](const Pane& p) { return p.text(3) == firstPrompt; });

  // Typed, edited with backspace, echoed in light green.
  tmux.type("callers.lox");
  tmux.press("BSpace");
  tmux.type("g");
  Pane pane = tmux.waitFor([&](const Pane& p) { return p.text(3) == firstPrompt + " callers.log"; });
  EXPECT_TRUE(cellsInColour(pane, 3, 35, 11, 10)) << describeColours(pane, 3, 35, 11);
  tmux.press("Enter");

  // An empty answer: the entry error between empty lines, the prompt again.
  const std::string secondPrompt = " Enter Output File Name ?";
  tmux.waitFor([&](const Pane& p) { return p.text(5) == secondPrompt; });
  tmux.press("Enter");
  pane = tmux.waitFor([&](const Pane& p) { return p.text(10) == secondPrompt; });
  EXPECT_EQ(pane.text(6), "");
  EXPECT_EQ(pane.text(7), std::string(19, ' ') + " Entry Error. Please Retry.");
  EXPECT_EQ(pane.text(8), "");
  EXPECT_EQ(pane.text(9), "");

  // An answer with a comma is refused without the entry error.
  tmux.type("a,b");
  tmux.press("Enter");
  pane = tmux.waitFor([&](const Pane& p) { return p.text(13) == secondPrompt; });
  EXPECT_EQ(pane.text(10), secondPrompt + " a,b");
  EXPECT_EQ(pane.text(11), "");
  EXPECT_EQ(pane.text(12), "Redo from start");

  tmux.type("report.txt");
  tmux.press("Enter");
  pane = tmux.waitFor([](const Pane& p) {
    return p.text(23) == "Your BBS System Report is Completed!" && p.text(24) == "$";
  });
  EXPECT_EQ(pane.text(13), "Reading callers.log, Please Wait");
  EXPECT_TRUE(dir.exists("report.txt"));
  EXPECT_EQ(lastStatus(tmux), "0");
  EXPECT_EQ(dir.read("callers.log"), log);
}

// The process the pane's shell runs in the foreground, or 0.
pid_t foregroundChild(TmuxPane& tmux) {
  const std::string shell = tmux.format("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

// Ctrl-C, or a signal from outside that curses knows nothing of.
TEST(LiveTerminalTest, EndingSignalAtAPromptRestoresTheTerminalAndEndsTheRunByIt) {
  SKIP_WITHOUT_TMUX();
  for (const int signalNumber : {SIGINT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    TmuxPane tmux(dir.path());
    ASSERT_TRUE(tmux.started());
    tmux.run(talwikCommand("/M"));
    tmux.waitFor([](const Pane& p) { return p.text(3) == " Enter Name of Log File to Read ?"; });
    tmux.type("half");
    // The signal only once the typed line is shown: keys still unread when
    // it arrives would go on to the shell.
    tmux.waitFor(
        [](const Pane& p) { return p.text(3) == " Enter Name of Log File to Read ? half"; });
    if (signalNumber == SIGINT) {
      tmux.press("C-c");
    } else {
      const pid_t talwik = foregroundChild(tmux);
      ASSERT_GT(talwik, 0);
      ASSERT_EQ(kill(talwik, signalNumber), 0);
    }
    tmux.waitFor([](const Pane& p) {
      for (int row = 4; row <= p.rows(); ++row)
        if (p.text(row) == "$") return true;
      return false;
    });
    // The status, and the modes as the shell hands them to the next command.
    tmux.run(
        "echo \"status=$? $(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo "
        "-e -echo | tr '\\n' ' ')\"");
    const Pane pane = tmux.waitFor([](const Pane& p) {
      for (int row = 1; row <= p.rows(); ++row)
        if (p.text(row).rfind("status=", 0) == 0) return true;
      return false;
    });
    bool found = false;
    for (int row = 1; row <= pane.rows(); ++row) {
      if (pane.text(row).rfind("status=", 0) != 0) continue;
      found = true;
      EXPECT_EQ(pane.text(row), "status=" + std::to_string(128 + signalNumber) + " icanon echo");
    }
    EXPECT_TRUE(found) << pane.dump();
    // What was drawn stays above.
    EXPECT_EQ(pane.text(3), " Enter Name of Log File to Read ? half");
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
  }
}

TEST(LiveTerminalTest, ASmallTerminalShowsTheTopLeftAndSaysSo) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  const std::string log = readSourceFile("examples/callers.log");
  dir.write("callers.log", log);
  TmuxPane tmux(dir.path(), 60, 20);
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/I callers.log /O report.txt"));
  const std::string note =
      "talwik: the terminal was 60x20, so only part of the 80x25 screen was shown";
  // The pane scrolled to make room for the note below the screen; with the
  // lines that went by, rows 1 to 20 of the screen are there, each cut at
  // column 60, and the note right below them.
  Pane pane("");
  const int top = rowAboveScreenBeforeNote(tmux, note, pane);
  SCOPED_TRACE(pane.dump());
  ASSERT_GT(top, 0);
  TempDir plainDir;
  plainDir.write("callers.log", log);
  const RunResult plain = runTalwik(plainDir.path(), {"/I", "callers.log", "/O", "report.txt"});
  EXPECT_EQ(plainDir.read("callers.log"), log);
  for (int row = 1; row <= 20; ++row) {
    std::string expected = screenRow(plain.screen, row).substr(0, 60);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(pane.text(top + row), expected) << "screen row " << row;
  }
  EXPECT_EQ(pane.text(top + 21), note);
  EXPECT_TRUE(cellsInColour(pane, top + 13, 1, 32, 4)) << describeColours(pane, top + 13, 1, 32);
  EXPECT_TRUE(dir.exists("report.txt"));
  EXPECT_EQ(dir.read("callers.log"), log);
}

TEST(LiveTerminalTest, NoColorDrawsWithoutColours) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  const std::string log = readSourceFile("examples/callers.log");
  dir.write("callers.log", log);
  TmuxPane tmux(dir.path(), 80, 25, {"NO_COLOR=1"});
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/I callers.log /O report.txt"));
  const Pane pane = tmux.waitFor(promptOn(24));
  SCOPED_TRACE(pane.dump());
  EXPECT_EQ(pane.textAt(22, 40, 20), "ZVK BBS Tallwick 3.1");
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const PaneCell cell = pane.cell(row, column);
      ASSERT_EQ(cell.foreground, -1) << row << "," << column;
      ASSERT_EQ(cell.background, -1) << row << "," << column;
    }
  }
  // Bright colours are bold: the yellow labels, not the green product line.
  EXPECT_TRUE(pane.cell(3, 4).bold);
  EXPECT_FALSE(pane.cell(22, 40).bold);
  EXPECT_EQ(dir.read("callers.log"), log);
}

TEST(LiveTerminalTest, LogBytesShowAsGlyphsAndNeverAsControlCodes) {
  SKIP_WITHOUT_TMUX();
  // The first record holds box-drawing and accented characters of code
  // page 437, and an ESC sequence, a BEL and a CSI byte that a terminal
  // would obey if they reached it.
  std::string log = readSourceFile("examples/callers.log");
  const std::string extra = "\xC9\xCD\xBB caf\x82 \x1B[31m\x07\x9B";
  std::size_t lineEnd = log.find('\n');
  if (lineEnd > 0 && log[lineEnd - 1] == '\r') --lineEnd;
  log.insert(lineEnd, extra);
  const struct {
    const char* locale;
    const char* shown;
  } cases[] = {
      {"LC_ALL=C.UTF-8", "\u2554\u2550\u2557 caf\u00e9 \u2190[31m\u2022\u00a2"},
      {"LC_ALL=C", "+=+ cafe <[31m*c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    dir.write("callers.log", log);
    TmuxPane tmux(dir.path(), 80, 25, {c.locale});
    ASSERT_TRUE(tmux.started());
    tmux.run(talwikCommand("/I callers.log /O report.txt"));
    const Pane pane = tmux.waitFor(promptOn(24));
    const std::string row = pane.text(1);
    EXPECT_NE(row.find(c.shown), std::string::npos) << row;
    // All of the record stays light red: the ESC sequence changed nothing.
    const int length = static_cast<int>(lineEnd + extra.size());
    EXPECT_TRUE(cellsInColour(pane, 1, 8, length, 12)) << describeColours(pane, 1, 8, length);
    EXPECT_EQ(dir.read("callers.log"), log);
  }
}

// A terminal description of 16 colours, compiled into `folder`/terminfo:
// the terminfo database that Debian installs by default has none.
bool compileSixteenColourTerminal(const TempDir& folder) {
  folder.write("talwik-16color.src",
               "talwik-16color|xterm with 16 colours,\n"
               "\tcolors#16, pairs#256, use=xterm-256color,\n");
  return runCommand({"tic", "-x", "-o", folder.file("terminfo"), folder.file("talwik-16color.src")})
             .status == 0;
}

TEST(LiveTerminalTest, EveryCellStandsOnBlackWhateverTheTerminalsColours) {
  SKIP_WITHOUT_TMUX();
  const std::string log = readSourceFile("examples/callers.log");
  TempDir terminfo;
  ASSERT_TRUE(compileSixteenColourTerminal(terminfo));
  const struct {
    const char* what;
    std::vector<std::string> environment;
    // How a bright white value is sent: white in bold on 8 colours, the
    // bright white colour itself on more.
    int valueForeground;
    bool valueBold;
  } cases[] = {
      {"8 colours, as many pairs as looks", {"TERM=xterm"}, 7, true},
      {"16 colours",
       {"TERM=talwik-16color", "TERMINFO=" + terminfo.file("terminfo")},
       15,
       false},
      {"256 colours", {"TERM=xterm-256color"}, 15, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", log);
    TmuxPane tmux(dir.path(), 80, 25, c.environment);
    ASSERT_TRUE(tmux.started());
    tmux.run(talwikCommand("/I callers.log /O report.txt"));
    const Pane pane = tmux.waitFor(promptOn(24));
    SCOPED_TRACE(pane.dump());
    ASSERT_EQ(pane.text(23), "Your BBS System Report is Completed!");
    // Every cell of rows 1 to 23 on black, the blanks between the texts
    // too: none on the terminal's own background, which may be white.
    // (capture-pane leaves out the blanks that end a row.)
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= static_cast<int>(pane.text(row).size()); ++column) {
        const PaneCell cell = pane.cell(row, column);
        ASSERT_EQ(cell.background, 0) << "row " << row << " column " << column << ": "
                                      << describeColours(pane, row, column, 1);
      }
    }
    expectPanelInItsColours(pane);
    const PaneCell value = pane.cell(3, 32);  // the last digit of "   11"
    EXPECT_EQ(value.ch, "1");
    EXPECT_EQ(value.foreground, c.valueForeground);
    EXPECT_EQ(value.bold, c.valueBold);
    EXPECT_TRUE(cellsInColour(pane, 22, 40, 20, 2)) << describeColours(pane, 22, 40, 20);
    EXPECT_TRUE(cellsInColour(pane, 23, 1, 36, 14)) << describeColours(pane, 23, 1, 36);
  }
}

TEST(LiveTerminalTest, ResizedDuringTheRunOnlyTheFinalSizeDecidesTheNote) {
  SKIP_WITHOUT_TMUX();
  const std::string log = readSourceFile("examples/callers.log");
  const std::string note =
      "talwik: the terminal was 60x20, so only part of the 80x25 screen was shown";
  const std::string firstPrompt = " Enter Name of Log File to Read ?";
  const struct {
    int columns;
    int rows;
    int laterColumns;
    int laterRows;
    bool noted;
  } cases[] = {
      {60, 20, 80, 25, false},
      {80, 25, 60, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " then " << c.laterColumns
                                    << "x" << c.laterRows);
    TempDir dir;
    dir.write("callers.log", log);
    TmuxPane tmux(dir.path(), c.columns, c.rows);
    ASSERT_TRUE(tmux.started());
    tmux.run(talwikCommand("/M"));
    tmux.waitFor([&](const Pane& p) { return p.text(3) == firstPrompt; });
    tmux.resize(c.laterColumns, c.laterRows);
    // Drawn again at the new size: the terminal cleared of what it pulled in
    // or kept from before, the prompt where it was.
    const std::string size = std::to_string(c.laterColumns) + "x" + std::to_string(c.laterRows);
    tmux.waitFor([&](const Pane& p) {
      return tmux.format("#{window_width}x#{window_height}") == size && p.text(1).empty() &&
             p.text(3) == firstPrompt;
    });
    tmux.type("callers.log");
    tmux.press("Enter");
    tmux.waitFor([](const Pane& p) { return p.text(5) == " Enter Output File Name ?"; });
    tmux.type("report.txt");
    tmux.press("Enter");
    if (c.noted) {
      Pane pane("");
      const int top = rowAboveScreenBeforeNote(tmux, note, pane);
      ASSERT_GT(top, 0) << pane.dump();
      EXPECT_EQ(pane.text(top + 13), "Reading callers.log, Please Wait") << pane.dump();
    } else {
      const Pane pane = tmux.waitFor(promptOn(24), /*joined=*/true);
      SCOPED_TRACE(pane.dump());
      // The whole final screen, as the run without a terminal shows it, and
      // no note.
      TempDir plainDir;
      plainDir.write("callers.log", log);
      const RunResult plain =
          runTalwik(plainDir.path(), {"/M"}, "callers.log\nreport.txt\n");
      for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(pane.text(row), screenRow(plain.screen, row)) << "row " << row;
      for (int row = 1; row <= pane.rows(); ++row)
        EXPECT_EQ(pane.text(row).find("talwik:"), std::string::npos) << pane.text(row);
    }
    EXPECT_TRUE(dir.exists("report.txt"));
  }
}

TEST(LiveTerminalTest, Utf8NamesShowAsTheirGlyphsAndOpenAsTyped) {
  SKIP_WITHOUT_TMUX();
  const std::string log = readSourceFile("examples/callers.log");
  // "é" has a glyph in code page 437, "€" has none.
  const std::string logName = "caf\u00e9.log";
  const std::string reportName = "r\u20ac.txt";
  TempDir dir;
  dir.write(logName, log);
  TmuxPane tmux(dir.path(), 80, 25, {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(tmux.started());

  // From the command line: raised to upper case as far as ASCII goes.
  tmux.run(talwikCommand("/I " + logName + " /O " + reportName));
  Pane pane = tmux.waitFor(promptOn(24));
  EXPECT_EQ(pane.text(13), "Reading CAF\u00e9.LOG, Please Wait") << pane.dump();
  EXPECT_EQ(pane.text(16), "Writing R?.TXT") << pane.dump();
  EXPECT_TRUE(dir.exists(reportName));
  EXPECT_EQ(lastStatus(tmux), "0");
  std::remove(dir.file(reportName).c_str());

  // Typed at the prompts: echoed one glyph a character, kept as typed.
  tmux.run("clear; " + talwikCommand("/M"));
  tmux.waitFor([](const Pane& p) { return p.text(3) == " Enter Name of Log File to Read ?"; });
  tmux.type(logName);
  tmux.waitFor([&](const Pane& p) {
    return p.text(3) == " Enter Name of Log File to Read ? " + logName;
  });
  tmux.press("Enter");
  tmux.waitFor([](const Pane& p) { return p.text(5) == " Enter Output File Name ?"; });
  tmux.type(reportName);
  tmux.waitFor([](const Pane& p) { return p.text(5) == " Enter Output File Name ? r?.txt"; });
  tmux.press("Enter");
  pane = tmux.waitFor(promptOn(24));
  EXPECT_EQ(pane.text(13), "Reading " + logName + ", Please Wait") << pane.dump();
  EXPECT_EQ(pane.text(16), "Writing r?.txt") << pane.dump();
  EXPECT_TRUE(dir.exists(reportName));
  EXPECT_EQ(dir.read(logName), log);
}

// The answers are typed at the terminal while the screen goes to a file:
// each prompt shows on standard error, so the user does not type blind.
TEST(LiveTerminalTest, PromptsShowOnStandardErrorWhenTheScreenGoesToAFile) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  TmuxPane tmux(dir.path());
  ASSERT_TRUE(tmux.started());
  tmux.run(talwikCommand("/M > screen.txt"));
  tmux.waitFor([](const Pane& p) { return p.text(2) == " Enter Name of Log File to Read ?"; });
  // A refused answer: the reason shows before the prompt comes again.
  tmux.run("a,b");
  tmux.waitFor([](const Pane& p) { return p.text(4) == " Enter Name of Log File to Read ?"; });
  tmux.run("callers.log");
  tmux.waitFor([](const Pane& p) { return p.text(5) == " Enter Output File Name ?"; });
  tmux.run("");
  const Pane pane = tmux.waitFor(
      [](const Pane& p) { return p.text(7) == " Enter Output File Name ?"; });
  EXPECT_EQ(pane.text(3), "Redo from start");
  EXPECT_EQ(pane.text(6), "                    Entry Error. Please Retry.");
  tmux.run("report.txt");
  tmux.waitFor(promptOn(8));
  EXPECT_EQ(lastStatus(tmux), "0");
  EXPECT_TRUE(dir.exists("report.txt"));
  EXPECT_NE(dir.read("screen.txt").find("Your BBS System Report is Completed!"), std::string::npos);
}

// --help and --quiet draw nothing: what the terminal showed before stays.
TEST(LiveTerminalTest, HelpAndQuietLeaveTheTerminalAsItWas) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  TmuxPane tmux(dir.path());
  ASSERT_TRUE(tmux.started());
  tmux.run("t=" + std::string(TALWIK_BINARY) + "; clear");
  tmux.waitFor(promptOn(1));
  tmux.run("echo before; $t -q /I callers.log /O report.txt; echo \"quiet=$?\"");
  Pane pane = tmux.waitFor(promptOn(4));
  EXPECT_EQ(pane.text(2), "before");
  EXPECT_EQ(pane.text(3), "quiet=0");
  EXPECT_TRUE(dir.exists("report.txt"));
  tmux.run("clear; echo before; $t --help | head -n 1");
  pane = tmux.waitFor(promptOn(3));
  EXPECT_EQ(pane.text(1), "before");
  EXPECT_EQ(pane.text(2), "Usage: talwik [OPTION]... /I LOG /O REPORT");
}

// ---------------------------------------------------------------------------
// The bulletins as a caller's terminal shows them: each screen of a
// bulletin on its own, its code page 437 converted to UTF-8 by iconv, in a
// pane 79 columns wide, so that a line any wider would wrap and show.

constexpr int kBulletinScreenRows = 23;

// The screens of a bulletin: its lines, CR LF and all, in runs of 23.
std::vector<std::string> bulletinScreens(const std::string& bytes) {
  std::vector<std::string> screens;
  int lines = 0;
  std::size_t start = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    if (++lines % kBulletinScreenRows == 0) {
      screens.push_back(bytes.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  if (start < bytes.size()) screens.push_back(bytes.substr(start));
  return screens;
}

int lineCount(const std::string& screen) {
  return static_cast<int>(std::count(screen.begin(), screen.end(), '\n'));
}

// Shows `screen` (written to `file` in `dir`) in a cleared pane and
// returns the pane with the screen's rows first.
Pane showBulletinScreen(TmuxPane& tmux, const TempDir& dir, const std::string& file,
                        const std::string& screen) {
  dir.write(file, screen);
  tmux.run("clear");
  tmux.waitFor([](const Pane& p) { return p.text(1) == "$" && p.text(2).empty(); });
  tmux.run("iconv -f CP437 -t UTF-8 " + file);
  // The command line takes the first row; a full screen then scrolls it
  // away and leaves the prompt on row 24.
  const int lines = lineCount(screen);
  const int promptRow = std::min(lines + 2, kBulletinScreenRows + 1);
  tmux.waitFor(promptOn(promptRow));
  const Pane pane = tmux.capture();
  return lines + 2 > kBulletinScreenRows + 1 ? pane : Pane(tmux.captureRows(2, lines + 1));
}

// The rows of each screen of `bulletin` as the pane shows them, 23 rows to
// a screen (the last as many as it has), one line each. In a `coloured`
// bulletin every cell that shows a character is on black in one of the 16
// colours; in a plain one, in the terminal's own colours.
std::string renderBulletin(TmuxPane& tmux, const TempDir& dir, const std::string& bulletin,
                           bool coloured, std::vector<Pane>* panes = nullptr) {
  std::string shown;
  const std::vector<std::string> screens = bulletinScreens(bulletin);
  for (std::size_t k = 0; k < screens.size(); ++k) {
    SCOPED_TRACE("screen " + std::to_string(k + 1));
    const Pane pane = showBulletinScreen(tmux, dir, "screen.ans", screens[k]);
    const int rows = lineCount(screens[k]);
    for (int row = 1; row <= rows; ++row) {
      shown += pane.text(row) + "\n";
      for (int column = 1; column <= 79; ++column) {
        const PaneCell cell = pane.cell(row, column);
        if (cell.ch == " ") continue;
        const int colour = textColourOf(cell);
        if (coloured) {
          EXPECT_TRUE(cell.background == 0 && colour >= 0 && colour < 16 && !cell.blink)
              << "row " << row << ": " << describeColours(pane, row, column, 1);
        } else {
          EXPECT_TRUE(cell.background == -1 && colour == -1 && !cell.bold && !cell.blink)
              << "row " << row << ": " << describeColours(pane, row, column, 1);
        }
      }
    }
    if (panes != nullptr) panes->push_back(pane);
  }
  return shown;
}

// The program's last line with its time and date as "HH:MM:SS on
// MM-DD-YYYY", so a screen compares with its expected text any day.
std::string withoutTheClock(std::string text) {
  static const std::regex kClock("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}");
  return std::regex_replace(text, kClock, "HH:MM:SS on MM-DD-YYYY");
}

// Both bulletins of examples/callers.log look on the terminal as their
// expected screens, in their colours: the board's name in yellow, the
// period in light cyan, the rule in light blue, names in bright white,
// counts in yellow, bars in light green.
TEST(BulletinOnATerminalTest, EachScreenShowsAsExpected) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  dir.write("callers.log", readSourceFile("examples/callers.log"));
  const RunResult run = runTalwik(dir.path(), {"--bulletin", "b.ans", "--bulletin-plain", "b.txt",
                                               "/I", "callers.log", "/O", "report.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  TmuxPane tmux(dir.path(), 79, 24);
  ASSERT_TRUE(tmux.started());
  std::vector<Pane> panes;
  const std::string ansi = renderBulletin(tmux, dir, dir.read("b.ans"), true, &panes);
  EXPECT_EQ(withoutTheClock(ansi), readSourceFile("tests/golden/bulletin_callers_ansi.txt"));
  const std::string plain = renderBulletin(tmux, dir, dir.read("b.txt"), false);
  EXPECT_EQ(withoutTheClock(plain), readSourceFile("tests/golden/bulletin_callers_plain.txt"));

  ASSERT_EQ(panes.size(), 4u);
  for (const Pane& pane : panes) {
    const int nameColumn = 1 + static_cast<int>(pane.text(1).find_first_not_of(' '));
    EXPECT_TRUE(cellsInColour(pane, 1, nameColumn, 8, 14)) << describeColours(pane, 1, nameColumn, 8);
    EXPECT_TRUE(cellsInColour(pane, 2, 15, 4, 11)) << describeColours(pane, 2, 15, 4);
    EXPECT_TRUE(cellsInColour(pane, 3, 1, 79, 9)) << describeColours(pane, 3, 1, 79);
  }
  // JOHN DOE, first by calls with 3.
  EXPECT_TRUE(cellsInColour(panes[0], 6, 5, 8, 15)) << describeColours(panes[0], 6, 5, 8);
  EXPECT_TRUE(cellsInColour(panes[0], 6, 38, 1, 14)) << describeColours(panes[0], 6, 38, 1);
  // The bar of 07:00, two cells wide from column 30, from row 6 to 17.
  for (int row = 6; row <= 17; ++row)
    EXPECT_TRUE(cellsInColour(panes[3], row, 30, 2, 10)) << describeColours(panes[3], row, 30, 2);
}

// Names with escape sequences and control bytes, and names far too long,
// show as '?' and cut on the terminal: nothing of them clears the screen,
// moves the cursor, sets a colour or the window's title.
TEST(BulletinOnATerminalTest, HostileNamesShowAsQuestionMarksAndCut) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  const std::string names[] = {
      "\x1b[2J\x1b[H\x1b]2;PWNED\x07\x1b[5;41mEVIL\x1b[0m",
      "BELL\x07\x01\x02\x7f\x08\x08TAB\tX",
      std::string(200, 'W'),
  };
  int call = 1021;
  for (const std::string& name : names) {
    log += "CALLER #  " + std::to_string(call++) + "\r\n";
    log += name + " called at 10:00 on 12/01/94\r\n";
    log += "Downloaded C:\\FILES\\\x1b[31mRED.ZIP via ZMODEM.\r\n";
    log += name + " logged off at 10:30\r\n";
  }
  log += "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";
  dir.write("callers.log", log);
  const RunResult run = runTalwik(dir.path(), {"--bulletin", "b.ans", "--bulletin-plain", "b.txt",
                                               "/I", "callers.log", "/O", "report.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // In the files: colour settings the only escape sequences, CR LF the
  // only other control bytes, no line wider than 79 columns.
  static const std::regex kColourSetting("\x1b\\[[0-9;]*m");
  for (const char* file : {"b.ans", "b.txt"}) {
    const std::string bytes = dir.read(file);
    const std::string text = std::regex_replace(bytes, kColourSetting, "");
    if (std::string_view(file) == "b.txt") {
      EXPECT_EQ(text, bytes);
    }
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c == '\r') {
        EXPECT_EQ(text[at + 1], '\n') << file << " at " << at;
        EXPECT_LE(at - lineStart, 79u) << file << ": " << text.substr(lineStart, at - lineStart);
        lineStart = at + 2;
      } else if (c == '\n') {
        EXPECT_EQ(text[at - 1], '\r') << file << " at " << at;
      } else {
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << file << ": byte " << int{c} << " at " << at;
      }
    }
  }

  TmuxPane tmux(dir.path(), 79, 24);
  ASSERT_TRUE(tmux.started());
  const std::string title = tmux.format("#{pane_title}");
  for (const char* file : {"b.ans", "b.txt"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> screens = bulletinScreens(dir.read(file));
    ASSERT_EQ(screens.size(), 4u);
    const Pane callers = showBulletinScreen(tmux, dir, "screen.ans", screens[0]);
    SCOPED_TRACE(callers.dump());
    EXPECT_EQ(callers.text(1), "                 Tallwick Report For Spitfire 3.1 BBS Systems");
    EXPECT_EQ(callers.text(6).substr(0, 38), " 1. ????EVIL?                        1");
    EXPECT_EQ(callers.text(7).substr(0, 38), " 2. BELL??????TAB?X                  1");
    EXPECT_EQ(callers.text(8).substr(0, 38), " 3. " + std::string(28, 'W') + "     1");
    for (int row = 6; row <= 8; ++row) {
      EXPECT_TRUE(cellsInColour(callers, row, 5, 28, 15) ||
                  std::string_view(file) == "b.txt")
          << describeColours(callers, row, 5, 28);
    }
    const Pane files = showBulletinScreen(tmux, dir, "screen.ans", screens[2]);
    EXPECT_EQ(files.text(6).substr(0, 26), " 1. ?RED.ZIP             3") << files.dump();
    EXPECT_EQ(tmux.format("#{pane_title}"), title);
  }
}

}  // namespace
}  // namespace talwik::e2e
