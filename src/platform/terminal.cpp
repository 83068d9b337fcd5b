#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

#include "display/line_editor.h"
#include "display/screen.h"
#include "display/terminal_frame.h"
#include "format/cp437.h"
#include "platform/signals.h"

// curses last: its headers define many short macros (and <term.h> one per
// terminal capability, such as `lines` and `columns`), so nothing may be
// declared after them with those names.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace talwik {

namespace {

// At most this many frames a second while the log is read: often enough to
// watch the panel move, rare enough that drawing costs next to nothing.
constexpr std::int64_t kFrameNanoseconds = 1'000'000'000 / 30;

constexpr int kControlD = 4;
constexpr int kControlU = 21;
constexpr int kDelete = 127;

// ---------------------------------------------------------------------------
// What a signal handler needs, prepared beforehand: a handler may not call
// curses (nothing in it is async-signal-safe), so it writes a reset
// sequence built in advance and puts back the saved terminal modes with
// tcsetattr, both async-signal-safe. The sequence is kept in two buffers:
// one is rebuilt while the other, whole, is the one a handler would use.

constexpr std::size_t kResetCapacity = 256;

struct SignalRestore {
  termios inputModes{};
  termios outputModes{};
  bool haveInputModes = false;
  bool haveOutputModes = false;
  std::array<std::array<char, kResetCapacity>, 2> reset{};
  std::array<std::size_t, 2> resetLength{};
  volatile std::sig_atomic_t current = 0;
  volatile std::sig_atomic_t active = 0;  // 1 while curses owns the terminal
};

SignalRestore gRestore;

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void restoreTerminalForSignal() {
  if (!gRestore.active) return;
  gRestore.active = 0;
  const int which = gRestore.current;
  writeAll(STDOUT_FILENO, gRestore.reset[which].data(), gRestore.resetLength[which]);
  if (gRestore.haveOutputModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &gRestore.outputModes);
  if (gRestore.haveInputModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &gRestore.inputModes);
}

// A signal that ends the process (Ctrl-C, SIGTERM, SIGHUP, a timer or
// CPU-time signal, a crash, any other) must not leave the terminal in
// curses' modes: while curses owns it, the one signal path of
// platform/signals restores it before the process ends by the signal.
void restoreTerminalOnSignal(void*) { restoreTerminalForSignal(); }
std::optional<SignalCleanUp> gSignalCleanUp;

// ---------------------------------------------------------------------------
// Terminal capabilities as bytes, for output written past curses (after it
// has left, or from a signal handler).

bool present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

std::string* gCapture = nullptr;

extern "C" int captureByte(int ch) {
  gCapture->push_back(static_cast<char>(ch));
  return ch;
}

void appendCapability(std::string& out, const char* capability) {
  if (!present(capability)) return;
  gCapture = &out;
  tputs(capability, 1, captureByte);
  gCapture = nullptr;
}

// Moves the cursor to column 1 of row `row` (1-based), or, when that lies
// below a terminal of `height` rows, to its last row and one line further,
// so the terminal scrolls and the shell continues below what was drawn.
void appendMoveBelow(std::string& out, int row, int height) {
  const bool scroll = row > height;
  const int target = scroll ? height : row;
  if (present(cursor_address)) appendCapability(out, tiparm(cursor_address, target - 1, 0));
  if (scroll) out += '\n';
}

// Whether TERM names a terminal on which the screen can be drawn: one in
// the terminfo database that can address the cursor, not a printing or a
// generic one (such as "dumb" or "unknown").
bool terminalCanDraw() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  const bool canDraw = present(tigetstr("cup")) && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  return canDraw;
}

std::int64_t monotonicNanoseconds() {
  timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
  // A few nanoseconds, without a system call; its few milliseconds of
  // resolution are plenty for spacing frames.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class CursesTerminal;
CursesTerminal* gOpenTerminal = nullptr;
void leaveAtExit();

// ---------------------------------------------------------------------------

class CursesTerminal final : public LiveTerminal, public Display, public KeyboardInput {
 public:
  // Takes over the terminal; nullptr when curses cannot start on it.
  static std::unique_ptr<CursesTerminal> open();

  ~CursesTerminal() override { close(); }

  Display& display() override { return *this; }
  KeyboardInput& keyboard() override { return *this; }
  std::string close() override {
    leave();
    // Only the last frame counts: a terminal made larger again before the
    // end showed the final screen whole.
    return lastFrameFits_ ? std::string() : smallTerminalNote(shownWidth_, shownHeight_);
  }

  // Display
  bool frameDue() override;
  void update(const Screen& screen) override;
  void finish(const Screen& screen) override;

  // KeyboardInput
  std::optional<std::string> readLine(Screen& screen) override;

  void leave();

 private:
  CursesTerminal() = default;

  void stayOnNormalScreen();
  void setUpColours();
  void setUpGlyphs();
  void drawFrame(const Screen& screen);
  void putRow(const Screen& screen, int row, int first, int last);
  void rebuildReset(int height);
  bool typeCharacter(LineEditor& editor, wint_t key);

  SCREEN* curses_ = nullptr;
  bool active_ = false;
  ColourScheme scheme_{0, 0};
  // How each foreground and background looks: attributes and pair.
  std::array<std::array<attr_t, 32>, 32> attributes_{};
  std::array<std::array<short, 32>, 32> pairs_{};
  std::array<wchar_t, 256> glyphs_{};
  ShownCells shown_;
  std::uint64_t drawnGeneration_ = 0;
  bool drawnOnce_ = false;
  std::int64_t lastFrame_ = 0;
  int exitRow_ = 1;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  bool lastFrameFits_ = true;
  int resetRow_ = 0;
  int resetHeight_ = 0;
  cc_t endOfInput_ = kControlD;
  cc_t eraseKey_ = kDelete;
  cc_t killKey_ = kControlU;
};

std::unique_ptr<CursesTerminal> CursesTerminal::open() {
  gRestore.haveInputModes = tcgetattr(STDIN_FILENO, &gRestore.inputModes) == 0;
  gRestore.haveOutputModes = tcgetattr(STDOUT_FILENO, &gRestore.outputModes) == 0;
  gRestore.resetLength = {0, 0};
  gRestore.current = 0;

  // The glyphs are wide characters in the user's character set; only the
  // character type category is taken, so numbers and messages elsewhere
  // keep the C locale's rules.
  std::setlocale(LC_CTYPE, "");

  // Installed before curses starts, so that curses leaves these signals to
  // us (it takes only those still at their default action).
  gRestore.active = 1;
  gSignalCleanUp.emplace(restoreTerminalOnSignal, nullptr);

  std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
  terminal->curses_ = newterm(nullptr, stdout, stdin);
  if (terminal->curses_ == nullptr) {
    gRestore.active = 0;
    gSignalCleanUp.reset();
    return nullptr;
  }
  terminal->active_ = true;
  gOpenTerminal = terminal.get();
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(leaveAtExit) == 0;

  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // Draw every frame whole even while keys are waiting, or the final frame
  // could be cut short by keys typed during the run.
  typeahead(-1);

  if (gRestore.haveInputModes) {
    terminal->endOfInput_ = gRestore.inputModes.c_cc[VEOF];
    terminal->eraseKey_ = gRestore.inputModes.c_cc[VERASE];
    terminal->killKey_ = gRestore.inputModes.c_cc[VKILL];
  }
  terminal->setUpColours();
  terminal->stayOnNormalScreen();
  terminal->setUpGlyphs();
  terminal->rebuildReset(LINES);
  return terminal;
}

// A text-mode program drew on the one screen there was, and its last frame
// stayed there after it ended; so this one stays off the terminal's
// alternate screen, which would vanish at the end. newterm has already
// queued the switch to it: let curses send that (with its first clearing
// of the screen), switch straight back and clear the normal screen, so it
// is as curses believes. Then both strings are emptied where curses keeps
// them (the copies that <term.h> names are not the ones curses uses), so
// that neither leaving curses nor resuming after a stop switches again.
void CursesTerminal::stayOnNormalScreen() {
  char* enter = tigetstr("smcup");
  char* leave = tigetstr("rmcup");
  if (present(enter) && *enter != '\0' && present(leave)) {
    wrefresh(stdscr);
    std::string back;
    appendCapability(back, leave);
    appendCapability(back, clear_screen);
    writeAll(STDOUT_FILENO, back.data(), back.size());
  }
  if (present(enter)) *enter = '\0';
  if (present(leave)) *leave = '\0';
}

void CursesTerminal::setUpColours() {
  const char* noColour = std::getenv("NO_COLOR");
  const bool wanted = noColour == nullptr || *noColour == '\0';
  if (wanted && has_colors() && start_color() == OK) {
    scheme_ = ColourScheme(COLORS, COLOR_PAIRS);
    // Pair 0 keeps the terminal's own colours: no cell of the screen is
    // drawn in it, but curses clears with it, so what lies beyond the 80x25
    // screen and the terminal's last row after the run keep the user's
    // colours.
    use_default_colors();
  }
  for (int pair = 1; pair <= scheme_.lastPair(); ++pair) {
    init_pair(static_cast<short>(pair), static_cast<short>(scheme_.pairForeground(pair)),
              static_cast<short>(scheme_.pairBackground(pair)));
  }
  for (int foreground = 0; foreground < 32; ++foreground) {
    for (int background = 0; background < 32; ++background) {
      const CellStyle style = scheme_.style(foreground, background);
      attr_t attributes = A_NORMAL;
      if (style.bold) attributes |= A_BOLD;
      if (style.blink) attributes |= A_BLINK;
      if (style.reverse) attributes |= A_REVERSE;
      attributes_[foreground][background] = attributes;
      pairs_[foreground][background] = static_cast<short>(style.pair);
    }
  }
}

void CursesTerminal::setUpGlyphs() {
  for (int byte = 0; byte < 256; ++byte) {
    const auto ch = static_cast<std::uint8_t>(byte);
    const char32_t glyph = cp437ToUnicode(ch);
    // Only a character the terminal's character set can show in one cell;
    // never a control code, whatever byte the callers log held.
    if (glyph >= 0x20 && glyph < 0x7F) {
      glyphs_[byte] = static_cast<wchar_t>(glyph);
    } else if (glyph >= 0xA0 && wcwidth(static_cast<wchar_t>(glyph)) == 1) {
      glyphs_[byte] = static_cast<wchar_t>(glyph);
    } else {
      glyphs_[byte] = static_cast<wchar_t>(asciiStandIn(ch));
    }
  }
}

bool CursesTerminal::frameDue() {
  return active_ && (!drawnOnce_ || monotonicNanoseconds() - lastFrame_ >= kFrameNanoseconds);
}

void CursesTerminal::update(const Screen& screen) {
  if (!active_ || (drawnOnce_ && screen.generation() == drawnGeneration_)) return;
  drawFrame(screen);
  // Timed from the end of the frame, so a terminal that is slow to take the
  // output still leaves the run most of the time.
  lastFrame_ = monotonicNanoseconds();
}

void CursesTerminal::finish(const Screen& screen) {
  if (!active_) return;
  drawFrame(screen);
  leave();
}

void CursesTerminal::drawFrame(const Screen& screen) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int height = 0;
    int width = 0;
    getmaxyx(stdscr, height, width);
    if (width != shownWidth_ || height != shownHeight_) {
      // A new size (curses takes a resize while it updates): what was
      // drawn before is no guide any more, neither to us nor to curses, as
      // a terminal may rewrap its lines to the new width or pull lines of
      // its history in above them. So the terminal is cleared and the
      // screen drawn whole.
      shown_.forget();
      if (shownWidth_ != 0) clearok(stdscr, TRUE);
      shownWidth_ = width;
      shownHeight_ = height;
    }

    shown_.drawChanges(screen, height, width,
                       [&](int row, int first, int last) { putRow(screen, row, first, last); });
    int cursorRow = screen.row();
    int cursorColumn = screen.column() > Screen::kColumns ? Screen::kColumns : screen.column();
    if (cursorRow > height) cursorRow = height;
    if (cursorColumn > width) cursorColumn = width;
    wmove(stdscr, cursorRow - 1, cursorColumn - 1);
    wrefresh(stdscr);

    int newHeight = 0;
    int newWidth = 0;
    getmaxyx(stdscr, newHeight, newWidth);
    if (newHeight == height && newWidth == width) break;
  }
  drawnGeneration_ = screen.generation();
  drawnOnce_ = true;
  lastFrameFits_ = (shownWidth_ >= Screen::kColumns && shownHeight_ >= Screen::kRows) ||
                   screenFits(screen, shownHeight_, shownWidth_);
  exitRow_ = rowBelowScreen(screen);
  rebuildReset(shownHeight_);
}

void CursesTerminal::putRow(const Screen& screen, int row, int first, int last) {
  cchar_t cells[Screen::kColumns];
  int count = 0;
  for (int column = first; column <= last; ++column) {
    const Cell& cell = screen.cell(row, column);
    const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
    const int foreground = cell.foreground & 31;
    const int background = cell.background & 31;
    setcchar(&cells[count++], text, attributes_[foreground][background],
             pairs_[foreground][background], nullptr);
  }
  mvwadd_wchnstr(stdscr, row - 1, first - 1, cells, count);
}

void CursesTerminal::rebuildReset(int height) {
  if (height == resetHeight_ && exitRow_ == resetRow_ && gRestore.resetLength[gRestore.current] > 0)
    return;
  std::string reset;
  appendCapability(reset, exit_attribute_mode);
  appendCapability(reset, orig_pair);
  appendCapability(reset, cursor_normal);
  appendCapability(reset, keypad_local);
  appendMoveBelow(reset, exitRow_, height);
  const int next = 1 - gRestore.current;
  const std::size_t length = reset.size() < kResetCapacity ? reset.size() : kResetCapacity;
  std::memcpy(gRestore.reset[next].data(), reset.data(), length);
  gRestore.resetLength[next] = length;
  std::atomic_signal_fence(std::memory_order_release);
  gRestore.current = next;
  resetRow_ = exitRow_;
  resetHeight_ = height;
}

void CursesTerminal::leave() {
  if (!active_) return;
  active_ = false;
  if (gOpenTerminal == this) gOpenTerminal = nullptr;
  endwin();
  gRestore.active = 0;
  gSignalCleanUp.reset();
  // curses leaves the cursor on the terminal's last row; put it below the
  // final screen instead, where the shell and any message go on.
  std::string move;
  appendMoveBelow(move, exitRow_, shownHeight_ > 0 ? shownHeight_ : LINES);
  writeAll(STDOUT_FILENO, move.data(), move.size());
  delscreen(curses_);
  curses_ = nullptr;
}

std::optional<std::string> CursesTerminal::readLine(Screen& screen) {
  if (!active_) return std::nullopt;
  LineEditor editor(screen, kMaxLine);
  drawFrame(screen);
  int interrupted = 0;
  for (;;) {
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) {
      // A signal curses did not turn into a key; anything else is the end
      // of the input (the terminal has gone).
      if (errno == EINTR && ++interrupted < 100) continue;
      return std::nullopt;
    }
    interrupted = 0;
    bool accepted = true;
    if (kind == KEY_CODE_YES) {
      switch (key) {
        case KEY_ENTER:
          return editor.line();
        case KEY_BACKSPACE:
          accepted = editor.eraseLast();
          break;
        case KEY_RESIZE:
          break;
        default:
          accepted = false;
          break;
      }
    } else if (key == L'\n' || key == L'\r') {
      return editor.line();
    } else if (key == kDelete || key == L'\b' || key == eraseKey_) {
      accepted = editor.eraseLast();
    } else if (key == killKey_ || key == kControlU) {
      editor.eraseAll();
    } else if (key == endOfInput_ || key == kControlD) {
      if (editor.empty()) return std::nullopt;
      accepted = false;
    } else {
      accepted = typeCharacter(editor, key);
    }
    if (!accepted) beep();
    drawFrame(screen);
  }
}

bool CursesTerminal::typeCharacter(LineEditor& editor, wint_t key) {
  // A control character has no business in a file name; a tab is kept, as
  // the answer rules know it.
  if ((key < 0x20 && key != L'\t') || (key >= 0x7F && key < 0xA0)) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(key), &state);
  // The line keeps the character as typed, in the user's character set;
  // the screen shows its code page 437 glyph, one cell, as it will show the
  // name later.
  std::uint8_t shown = '?';
  if (length == static_cast<std::size_t>(-1)) {
    // An 8-bit character set without a conversion: the byte as typed.
    if (key > 0xFF) return false;
    bytes[0] = static_cast<char>(key);
    length = 1;
    if (key < 0x80) shown = static_cast<std::uint8_t>(key);
  } else {
#ifdef __STDC_ISO_10646__
    shown = cp437FromUnicode(static_cast<char32_t>(key));
#else
    if (key < 0x80) shown = static_cast<std::uint8_t>(key);
#endif
  }
  return editor.type(std::string_view(bytes, length), shown);
}

void leaveAtExit() {
  if (gOpenTerminal != nullptr) gOpenTerminal->leave();
}

}  // namespace

std::unique_ptr<LiveTerminal> openLiveTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  // A job in the background must not take the terminal (it would be
  // stopped at the first change of the terminal's modes).
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return nullptr;
  if (!terminalCanDraw()) return nullptr;
  return CursesTerminal::open();
}

}  // namespace talwik
