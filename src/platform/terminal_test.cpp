// The live terminal on a pseudo-terminal: each test forks a child whose
// standard input, output and error are a fresh pseudo-terminal (its
// controlling terminal), runs the terminal code there, and looks at the
// bytes the child sent to it, what it reported on a pipe, how it ended and
// the terminal's modes afterwards. (The end-to-end tests in tests/ watch
// the real program in tmux.)
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/screen.h"
#include "display/terminal_frame.h"
#include "format/cp437.h"

namespace talwik {
namespace {

constexpr char kReady[] = "<ready>";

struct PtyRun {
  int status = 0;      // as waitpid gives it
  std::string output;  // the bytes the child sent to the terminal
  std::string report;  // what the child wrote on its report pipe
  termios before{};    // the terminal's modes before and after the child
  termios after{};
  bool timedOut = false;
};

void report(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0) _exit(99);
}

// Runs `child` in a forked process on a new pseudo-terminal of `columns` x
// `rows`. `environment` holds "NAME=value" to set or "NAME" to unset. Once
// the child has reported kReady, `keys` are typed, or `signalAfterReady` (if
// not 0) is sent to it. The child's return value is its exit status.
PtyRun runInPty(int columns, int rows, const std::vector<std::string>& environment,
                const std::function<int(int)>& child, const std::string& keys = "",
                int signalAfterReady = 0) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string slaveName = ptsname(master);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master, TIOCSWINSZ, &size);
  // Held open by the test so the modes can be read after the child ends.
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  tcgetattr(slave, &run.before);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int terminal = open(slaveName.c_str(), O_RDWR);
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    for (int fd : {terminal, master, slave, pipeFds[0]}) close(fd);
    for (const std::string& setting : environment) {
      const std::size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    prctl(PR_SET_DUMPABLE, 0);  // no core files from the crash tests
    _exit(child(pipeFds[1]));
  }
  close(pipeFds[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool readySeen = false;
  bool exited = false;
  char buffer[4096];
  while (!exited) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
    poll(fds, 2, 20);
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) run.report.append(buffer, static_cast<std::size_t>(n));
    }
    if (!readySeen && run.report.find(kReady) != std::string::npos) {
      readySeen = true;
      if (!keys.empty() && write(master, keys.data(), keys.size()) < 0) ADD_FAILURE();
      if (signalAfterReady != 0) kill(pid, signalAfterReady);
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) exited = true;
  }
  // What is still on its way.
  fcntl(master, F_SETFL, O_NONBLOCK);
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.report.append(buffer, n);
  tcgetattr(slave, &run.after);
  for (int fd : {master, slave, pipeFds[0]}) close(fd);
  return run;
}

void put(Screen& screen, int row, int column, int foreground, std::string_view text) {
  screen.moveCursor(row, column);
  screen.setColour(foreground, 0);
  for (char c : text) screen.putChar(static_cast<std::uint8_t>(c));
}

// A screen like the end of a run: the product line on row 22 and the
// completion line on row 23, the cursor on row 24.
Screen finalScreen() {
  Screen screen;
  screen.setColour(10, 0);
  screen.clear();
  put(screen, 22, 40, 2, "ZVK BBS Tallwick 3.1");
  put(screen, 13, 1, 4, "Reading X, Please Wait");
  put(screen, 23, 1, 14, "Your BBS System Report is Completed!");
  screen.lineEnd();
  return screen;
}

const std::vector<std::string> kXterm = {"TERM=xterm-256color", "LC_ALL=C", "NO_COLOR"};

bool modesRestored(const PtyRun& run) {
  return (run.after.c_lflag & (ICANON | ECHO | ISIG)) ==
             (run.before.c_lflag & (ICANON | ECHO | ISIG)) &&
         (run.after.c_iflag & ICRNL) == (run.before.c_iflag & ICRNL) &&
         (run.after.c_oflag & ONLCR) == (run.before.c_oflag & ONLCR);
}

TEST(TerminalTest, OpensOnlyOnATerminalThatCursesCanDrive) {
  enum Redirect { kNone, kInput, kOutput, kBackground };
  const struct {
    const char* what;
    std::vector<std::string> environment;
    Redirect redirect;
    const char* expected;
  } cases[] = {
      {"xterm-256color", {"TERM=xterm-256color"}, kNone, "live"},
      {"plain xterm", {"TERM=xterm"}, kNone, "live"},
      {"TERM=dumb", {"TERM=dumb"}, kNone, "none"},
      {"unknown terminal", {"TERM=no-such-terminal-here"}, kNone, "none"},
      {"empty TERM", {"TERM="}, kNone, "none"},
      {"no TERM", {"TERM"}, kNone, "none"},
      {"standard input not a terminal", {"TERM=xterm-256color"}, kInput, "none"},
      {"standard output not a terminal", {"TERM=xterm-256color"}, kOutput, "none"},
      {"a background job", {"TERM=xterm-256color"}, kBackground, "none"},
  };
  for (const auto& c : cases) {
    const PtyRun run = runInPty(80, 25, c.environment, [&](int out) {
      if (c.redirect == kBackground) {
        // A process group of its own in the same session is not the
        // terminal's foreground group.
        const pid_t job = fork();
        if (job == 0) {
          setpgid(0, 0);
          report(out, openLiveTerminal() ? "live" : "none");
          _exit(0);
        }
        int status = 0;
        waitpid(job, &status, 0);
        return 0;
      }
      if (c.redirect != kNone) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, c.redirect == kInput ? 0 : 1);
      }
      std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
      report(out, terminal ? "live" : "none");
      if (terminal) terminal->close();
      return 0;
    });
    EXPECT_EQ(run.report, c.expected) << c.what;
    EXPECT_TRUE(modesRestored(run)) << c.what;
  }
}

TEST(TerminalTest, FinishLeavesTheFinalScreenOnTheNormalScreenAndTheCursorBelowIt) {
  const PtyRun run = runInPty(80, 25, kXterm, [](int out) {
    std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
    if (!terminal) return 1;
    Screen screen = finalScreen();
    terminal->display().update(screen);
    terminal->display().finish(screen);
    report(out, "<after>");
    if (::write(1, "AFTER", 5) != 5) return 2;
    report(out, terminal->close() + "|" + terminal->close());
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(run.report, "<after>|");
  const std::size_t drawn = run.output.find("Your BBS System Report is Completed!");
  ASSERT_NE(drawn, std::string::npos);
  // curses asks for the alternate screen as it starts; it is left again
  // before anything is drawn, and never entered or left after that.
  const std::size_t enter = run.output.rfind("\x1b[?1049h", drawn);
  ASSERT_NE(enter, std::string::npos);
  const std::size_t leave = run.output.find("\x1b[?1049l", enter);
  EXPECT_LT(leave, drawn);
  EXPECT_EQ(run.output.find("\x1b[?1049", drawn), std::string::npos);
  // The cursor goes to row 24, below the completion line, for what follows.
  EXPECT_NE(run.output.find("\x1b[24;1HAFTER"), std::string::npos);
  EXPECT_TRUE(modesRestored(run));
}

TEST(TerminalTest, FramesAreThrottledAndFinishDrawsTheLastState) {
  const PtyRun run = runInPty(80, 25, kXterm, [](int) {
    std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
    if (!terminal) return 1;
    Screen screen;
    // A counter changing 20000 times in a few milliseconds, offered to the
    // display as the console does: drawn every time, it would send well
    // over 100000 bytes.
    int frames = 0;
    for (int i = 0; i < 20000; ++i) {
      screen.moveCursor(3, 28);
      for (char c : std::to_string(100000 + i)) screen.putChar(static_cast<std::uint8_t>(c));
      if (terminal->display().frameDue()) {
        terminal->display().update(screen);
        ++frames;
      }
    }
    if (frames == 0 || frames > 1000) return 2;
    put(screen, 4, 1, 15, "LAST");
    terminal->display().finish(screen);
    terminal->close();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_LT(run.output.size(), 20000u);
  EXPECT_NE(run.output.find("LAST"), std::string::npos);
}

TEST(TerminalTest, ASmallTerminalIsNotedOnlyWhenTheFinalScreenWasCut) {
  const std::string note = "the terminal was 60x20, so only part of the 80x25 screen was shown";
  const struct {
    int columns;
    int rows;
    // A size the terminal takes after a first frame, before the final one
    // (0 for none).
    int laterColumns;
    int laterRows;
    std::string note;
  } cases[] = {
      {80, 25, 0, 0, ""},     {132, 43, 0, 0, ""},
      {80, 24, 0, 0, ""},  // only the blank row 25 is missing
      {60, 20, 0, 0, note},   {60, 20, 80, 25, ""},
      {80, 25, 60, 20, note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.columns << "x" << c.rows << " then " << c.laterColumns << "x" << c.laterRows);
    const PtyRun run = runInPty(c.columns, c.rows, kXterm, [&](int out) {
      std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
      if (!terminal) return 1;
      Screen screen = finalScreen();
      if (c.laterColumns > 0) {
        terminal->display().update(screen);
        // The kernel tells the terminal's foreground process, this one.
        winsize size{};
        size.ws_col = static_cast<unsigned short>(c.laterColumns);
        size.ws_row = static_cast<unsigned short>(c.laterRows);
        ioctl(1, TIOCSWINSZ, &size);
      }
      terminal->display().finish(screen);
      report(out, terminal->close());
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.report, c.note);
    if (c.rows < 25 && c.laterColumns == 0) {
      // Nothing drawn past the terminal's last row and column: the text of
      // row 13 is there, the product line of row 22 is not.
      EXPECT_NE(run.output.find("Reading X, Please Wait"), std::string::npos);
      EXPECT_EQ(run.output.find("Tallwick") != std::string::npos, c.rows >= 22);
    }
    if (!c.note.empty()) {
      // The shell goes on below: last row, then one line further.
      EXPECT_NE(run.output.find("\x1b[20;1H\r\n"), std::string::npos)
          << testing::PrintToString(run.output.substr(run.output.size() - 60));
    }
    if (c.laterColumns == 80) {
      // Grown before the end: the final frame holds the product line.
      EXPECT_NE(run.output.find("ZVK BBS Tallwick 3.1"), std::string::npos);
    }
  }
}

TEST(TerminalTest, ASignalRestoresTheTerminalAndStillEndsTheProcess) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
    const PtyRun run = runInPty(
        80, 25, kXterm,
        [](int out) {
          std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
          if (!terminal) return 1;
          Screen screen = finalScreen();
          screen.moveCursor(5, 1);
          terminal->display().update(screen);
          report(out, kReady);
          // Waiting for a key, as at a prompt, when the signal comes.
          terminal->keyboard().readLine(screen);
          return 2;
        },
        "", signalNumber);
    SCOPED_TRACE(strsignal(signalNumber));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), signalNumber);
    EXPECT_TRUE(modesRestored(run));
    // The reset comes after the drawing: normal attributes, visible cursor,
    // and the cursor on row 24, below the screen.
    const std::size_t drawn = run.output.find("Completed!");
    ASSERT_NE(drawn, std::string::npos);
    const std::size_t reset = run.output.find("\x1b[?25h", drawn);
    EXPECT_NE(reset, std::string::npos);
    EXPECT_NE(run.output.find("\x1b[24;1H", reset), std::string::npos);
  }
}

TEST(TerminalTest, ColoursGlyphsAndNoControlCodesFromTheScreen) {
  // Bytes a callers log might hold, among them ESC, CSI (0x9B), BEL, CR,
  // LF and BS; picked so that no two neighbours look alike.
  const std::string logBytes = "\x01\x07\x08\x0D\x0A\x1B\x7F\x9B\xC9\x82";
  std::string standIns;
  std::string glyphs;
  for (char c : logBytes) {
    standIns += asciiStandIn(static_cast<std::uint8_t>(c));
    appendCp437AsUtf8(glyphs, static_cast<std::uint8_t>(c));
  }
  const struct {
    const char* what;
    std::vector<std::string> environment;
    bool coloured;
    const std::string& row;
  } cases[] = {
      {"C locale", {"TERM=xterm-256color", "LC_ALL=C", "NO_COLOR"}, true, standIns},
      {"UTF-8 locale", {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "NO_COLOR"}, true, glyphs},
      {"NO_COLOR", {"TERM=xterm-256color", "LC_ALL=C", "NO_COLOR=1"}, false, standIns},
      {"empty NO_COLOR", {"TERM=xterm-256color", "LC_ALL=C", "NO_COLOR="}, true, standIns},
  };
  for (const auto& c : cases) {
    const PtyRun run = runInPty(80, 25, c.environment, [&](int) {
      std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
      if (!terminal) return 1;
      Screen screen;
      put(screen, 1, 1, 2, "GREEN");
      put(screen, 2, 1, 1, "BLUE");
      put(screen, 3, 1, 4, "RED");
      put(screen, 4, 1, 14, "YELLOW");
      put(screen, 5, 1, 20, "BLINK");
      put(screen, 6, 1, 7, logBytes);
      terminal->display().finish(screen);
      terminal->close();
      return 0;
    });
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_NE(run.output.find(c.row), std::string::npos);
    EXPECT_EQ(run.output.find('\x9B'), std::string::npos);
    if (c.row == standIns) {
      for (char byte : run.output) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
    }
    // Green, blue, red and bright yellow foregrounds on black.
    for (const char* colour : {"\x1b[32m", "\x1b[34m", "\x1b[31m", "\x1b[93m", "\x1b[40m"}) {
      EXPECT_EQ(run.output.find(colour) != std::string::npos, c.coloured) << colour + 1;
    }
    // Blinking with and without colours.
    const std::size_t blink = run.output.find("BLINK");
    ASSERT_NE(blink, std::string::npos);
    const std::size_t before = run.output.rfind("YELLOW", blink);
    EXPECT_NE(run.output.substr(before, blink - before).find("5m"), std::string::npos);
  }
}

TEST(TerminalTest, TypedLinesAreEchoedAndEdited) {
  const std::string utf8 = "LC_ALL=C.UTF-8";
  const struct {
    const char* what;
    std::string keys;
    std::string line;  // as read, or "(end)"
    bool beeps;
    std::string locale = "LC_ALL=C";
    const char* shown = nullptr;  // the echo on the screen, when not the line
  } cases[] = {
      {"backspace",
       "lox\x7f"
       "g\r",
       "log", false},
      {"backspace on an empty line",
       "\x7f"
       "a\r",
       "a", true},
      {"kill the line",
       "abc\x15"
       "d\r",
       "d", false},
      {"end of input", "\x04", "(end)", false},
      {"end of input in a line", "x\x04y\r", "xy", true},
      {"control character", "\x01z\r", "z", true},
      {"tab", "a\tb\r", "a\tb", false},
      {"too long", std::string(256, 'x') + "\r", std::string(255, 'x'), true},
      // UTF-8 typed: the line as typed, each character one cell of its
      // code page 437 glyph, or "?" where it has none.
      {"UTF-8", "caf\xC3\xA9 \xC3\xBC\xE2\x82\xAC\r", "caf\xC3\xA9 \xC3\xBC\xE2\x82\xAC", false,
       utf8, "caf\x82 \x81?"},
      {"UTF-8 erased whole",
       "\xC3\xA9\xE2\x95\x94\x7f"
       "a\r",
       "\xC3\xA9"
       "a",
       false, utf8,
       "\x82"
       "a"},
  };
  for (const auto& c : cases) {
    const PtyRun run = runInPty(
        80, 25, {"TERM=xterm-256color", c.locale, "NO_COLOR"},
        [](int out) {
          std::unique_ptr<LiveTerminal> terminal = openLiveTerminal();
          if (!terminal) return 1;
          Screen screen;
          put(screen, 3, 1, 10, " Enter Output File Name ? ");
          report(out, kReady);
          const std::optional<std::string> line = terminal->keyboard().readLine(screen);
          report(out, (line ? *line : "(end)") + "|" + screen.rowText(3));
          terminal->close();
          return 0;
        },
        c.keys);
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // Row 3 as the screen holds it: the prompt and what of the line fits.
    std::string row = " Enter Output File Name ?";
    if (c.line != "(end)")
      row += " " + (c.shown ? std::string(c.shown) : c.line.substr(0, 80 - 26));
    EXPECT_EQ(run.report, kReady + c.line + "|" + row);
    EXPECT_EQ(run.output.find('\a') != std::string::npos, c.beeps);
  }
}

}  // namespace
}  // namespace talwik
