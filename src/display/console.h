// The console: output statements on the virtual screen, the typed answers
// of the prompts, and the display that shows the screen to the user.
#ifndef TALWIK_DISPLAY_CONSOLE_H_
#define TALWIK_DISPLAY_CONSOLE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "display/screen.h"
#include "format/text_sink.h"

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
  // Whether a frame is to be drawn now: a live terminal draws at most a few
  // dozen a second, and without a terminal nothing is drawn until the end.
  // The console asks once each time it would show the screen and calls
  // update() only when the answer is yes.
  virtual bool frameDue() { return true; }
  // Draws the screen as it now stands (nothing when it has not changed
  // since the last frame).
  virtual void update(const Screen& screen) = 0;
  // The run is over: draw the final state.
  virtual void finish(const Screen& screen) = 0;
};

// A display that shows nothing (tests, and the scan without a terminal).
class NullDisplay final : public Display {
 public:
  bool frameDue() override { return false; }
  void update(const Screen&) override {}
  void finish(const Screen&) override {}
};

// A paint that its owner holds back from the screen until the screen is
// next shown or used (see Console::holdBack).
class HeldBackPaint {
 public:
  // Paints what is held back, through the console.
  virtual void paintHeldBack() = 0;

 protected:
  ~HeldBackPaint() = default;
};

// The console sink: output statements on the screen with the fit rule, the
// 80-column tab and zone rules, plus the screen's own operations and the
// ask of a prompt.
//
// Items write to the screen at once but reach the display only at a line
// end, an ask or present(), and then only when the display has a frame
// due. A writer that leaves text on a row without a line end calls
// present() when the screen may be shown.
//
// A writer may also hold a paint back (holdBack). What is held back is
// painted before anything else the console is asked to do, whether it
// writes, moves the cursor, sets or reads the cursor or colours, shows the
// screen or hands it out, so none of them can tell that it was held back.
class Console final : public TextSink {
 public:
  // All three must outlive the console.
  Console(Screen& screen, KeyboardInput& keyboard, Display& display);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextSink& text(std::string_view text) override;
  TextSink& number(float value) override;
  TextSink& number(float value, const NumberPicture& picture) override;
  TextSink& tab(double column) override;
  TextSink& zone() override;
  TextSink& lineEnd() override;
  int column() override;

  void clearScreen() { settled().clear(); }
  // Throws RunError(5) when out of range (see Screen).
  void moveCursor(int row, int column) { settled().moveCursor(row, column); }
  void setColour(int foreground, int background) { settled().setColour(foreground, background); }

  // Writes `prompt`, "? ", reads a typed line, writes a line end and returns
  // the answer: leading blanks and tabs dropped; a quoted answer up to its
  // closing quote; otherwise up to the first comma, trailing blanks dropped.
  // A line with more after the answer (a comma outside quotes, text after
  // the closing quote) gets a line end, "Redo from start", a line end and
  // the whole ask again. Throws RunError(62) when the input has ended.
  std::string ask(std::string_view prompt);

  // Hands the screen to the display when it has a frame due.
  void present();
  void finish() { display_.finish(settled()); }

  // Holds `paint` back until the console is next used (see above); it
  // takes the place of anything `paint` held back before. REQUIRES:
  // nothing else is held back; `paint` stays alive while it is held, or is
  // dropped first.
  void holdBack(HeldBackPaint& paint) {
    assert(heldBack_ == nullptr || heldBack_ == &paint);
    heldBack_ = &paint;
  }
  // Forgets `paint` without painting it, when it is what is held back.
  void dropHeldBack(const HeldBackPaint& paint) {
    if (heldBack_ == &paint) heldBack_ = nullptr;
  }
  // Paints what is held back, if anything.
  void settle() { settled(); }

  Screen& screen() { return settled(); }
  // The screen as it stands, without painting what is held back: for the
  // owner of a held-back paint, which must tell whether a later paint of
  // its own would cover it.
  const Screen& screenUnderHeldBack() const { return screen_; }

 private:
  // The screen with what is held back painted on it: every operation of
  // the console reaches the screen through here.
  Screen& settled() {
    if (heldBack_ != nullptr) paintHeldBack();
    return screen_;
  }
  void paintHeldBack();

  Screen& screen_;
  KeyboardInput& keyboard_;
  Display& display_;
  HeldBackPaint* heldBack_ = nullptr;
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

#endif  // TALWIK_DISPLAY_CONSOLE_H_
