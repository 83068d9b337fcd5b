// The line typed at a prompt on a live terminal, echoed on the virtual
// screen as it is typed and edited.
#ifndef TALWIK_DISPLAY_LINE_EDITOR_H_
#define TALWIK_DISPLAY_LINE_EDITOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen.h"

namespace talwik {

class LineEditor {
 public:
  // Echoes at the cursor of `screen`, in its current colours. `screen` must
  // outlive the editor. `maxBytes` is the longest line.
  LineEditor(Screen& screen, std::size_t maxBytes);

  // Appends one typed character, given as its bytes (a character of a
  // multibyte locale is kept whole, so the line holds what was typed), and
  // shows it at the cursor as the one cell `shown`, a code page 437 byte.
  // Returns false and changes nothing when the line would grow past
  // maxBytes or `bytes` is empty.
  bool type(std::string_view bytes, std::uint8_t shown);
  // A character of one byte, shown as itself.
  bool type(char c) { return type(std::string_view(&c, 1), static_cast<std::uint8_t>(c)); }
  // Removes the last typed character from the line and the screen, also
  // when the echo had wrapped to a new row. Returns false when the line is
  // empty.
  bool eraseLast();
  // Removes the whole line.
  void eraseAll();

  const std::string& line() const { return line_; }
  bool empty() const { return line_.empty(); }

 private:
  void eraseCell();

  Screen& screen_;
  std::size_t maxBytes_;
  std::string line_;
  std::vector<std::uint8_t> characterBytes_;  // bytes of each character
};

}  // namespace talwik

#endif  // TALWIK_DISPLAY_LINE_EDITOR_H_
