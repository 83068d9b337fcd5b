// The console: output statements on the virtual screen, the typed answers
// of the prompts, and the display that shows the screen to the user.
#ifndef TALWIK_TEXTIO_CONSOLE_H_
#define TALWIK_TEXTIO_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textio/screen.h"
#include "textio/text_sink.h"

namespace talwik {

// Where typed lines come from: the keyboard of a live terminal, or lines of
// standard input when there is none.
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  // Reads one line of at most kMaxLine characters, showing each character
  // on `screen` at the cursor in the current colours as it is typed (a line
  // from standard input is shown as a terminal would have echoed it). Does
  // not write the line end. Returns nullopt at the end of input.
  virtual std::optional<std::string> readLine(Screen& screen) = 0;

  static constexpr std::size_t kMaxLine = 255;
};

// Shows the virtual screen to the user.
class Display {
 public:
  virtual ~Display() = default;
  // Whether update() would draw a frame now (a live terminal throttles its
  // drawing; without a terminal nothing is drawn until the end). What the
  // console holds back for the screen is put on it only when this says
  // yes, right before update().
  virtual bool frameDue() { return true; }
  // The screen may have changed; a display may draw it now or later
  // (live drawing is throttled). The console calls it at a line end, when
  // it asks for a typed line and when it is told to present the screen, not
  // for every item it writes.
  virtual void update(const Screen& screen) = 0;
  // The run is over: draw the final state.
  virtual void finish(const Screen& screen) = 0;
};

// A display that shows nothing (tests, and the scan without a terminal).
class NullDisplay final : public Display {
 public:
  void update(const Screen&) override {}
  void finish(const Screen&) override {}
};

// The console sink: output statements on the screen with the fit rule, the
// 80-column tab and zone rules, plus the screen's own operations and the
// ask of a prompt.
//
// Items write to the screen at once but reach the display only at the next
// line end, ask or present(): the progress panel is repainted at every call
// of a log, and handing each of its items to a live terminal would cost more
// than painting them. A writer that leaves text on a row without a line end
// calls present() when the screen should be shown.
class Console final : public TextSink {
 public:
  // All three must outlive the console.
  Console(Screen& screen, KeyboardInput& keyboard, Display& display);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextSink& text(std::string_view text) override;
  // A text item made up beforehand as cells, as text() would write it in
  // the colours of the cells: the fit rule, then the cells. REQUIRES: the
  // cells are in the current colours (the fit rule's line end scrolls in
  // a row of them).
  Console& cells(std::span<const Cell> cells) {
    // The fit rule as text() applies it; every row is shorter than the 256
    // characters that never fit.
    if (cells.size() > static_cast<std::size_t>(Screen::kColumns + 1 - screen_.column()))
      return cellsTooLongForTheRow(cells);
    screen_.putCells(cells);
    return *this;
  }
  TextSink& number(float value) override;
  TextSink& number(float value, const NumberPicture& picture) override;
  TextSink& tab(double column) override;
  TextSink& zone() override;
  TextSink& lineEnd() override;
  int column() const override { return screen_.column(); }

  void clearScreen() { screen_.clear(); }
  // Throws RunError(5) when out of range (see Screen).
  void moveCursor(int row, int column) { screen_.moveCursor(row, column); }
  void setColour(int foreground, int background) { screen_.setColour(foreground, background); }

  // Writes `prompt`, "? ", reads a typed line, writes a line end and returns
  // the answer: leading blanks and tabs dropped; a quoted answer up to its
  // closing quote; otherwise up to the first comma, trailing blanks dropped.
  // A line with more after the answer (a comma outside quotes, text after
  // the closing quote) gets a line end, "Redo from start", a line end and
  // the whole ask again. Throws RunError(62) when the input has ended.
  std::string ask(std::string_view prompt);

  // Hands the screen to the display (throttled when live).
  void present() { display_.update(screen_); }
  void finish() { display_.finish(screen_); }

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

 private:
  Console& cellsTooLongForTheRow(std::span<const Cell> cells);

  Screen& screen_;
  KeyboardInput& keyboard_;
  Display& display_;
  std::string item_;  // a number's rendering, kept for its capacity
};

// Parses one typed line by the answer rules of Console::ask. Returns nullopt
// when the line must be refused ("Redo from start").
std::optional<std::string> parseAnswer(std::string_view line);

// Typed lines read from a stream of lines (standard input without a
// terminal, or a string in tests). A line longer than kMaxLine keeps its
// first kMaxLine characters; a line feed ends a line and one carriage
// return before it is dropped.
class LineInput final : public KeyboardInput {
 public:
  // `in` must outlive this object.
  explicit LineInput(std::istream& in) : in_(in) {}
  std::optional<std::string> readLine(Screen& screen) override;

 private:
  std::istream& in_;
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_CONSOLE_H_
