#include "display/line_editor.h"

namespace talwik {

LineEditor::LineEditor(Screen& screen, std::size_t maxBytes)
    : screen_(screen), maxBytes_(maxBytes) {}

bool LineEditor::type(std::string_view bytes, std::uint8_t shown) {
  if (bytes.empty() || line_.size() + bytes.size() > maxBytes_) return false;
  screen_.putChar(shown);
  line_.append(bytes);
  characterBytes_.push_back(static_cast<std::uint8_t>(bytes.size()));
  return true;
}

bool LineEditor::eraseLast() {
  if (characterBytes_.empty()) return false;
  line_.resize(line_.size() - characterBytes_.back());
  characterBytes_.pop_back();
  eraseCell();
  return true;
}

void LineEditor::eraseAll() {
  while (eraseLast()) {
  }
}

void LineEditor::eraseCell() {
  // The echo wraps lazily: after the last column of a row the cursor
  // stands in column 81 until the next character. So a cursor in column 1
  // means the character being erased ended the row above.
  if (screen_.column() == 1 && screen_.row() > 1) {
    screen_.moveCursor(screen_.row() - 1, Screen::kColumns);
    screen_.putChar(' ');
  }
  screen_.eraseBack();
}

}  // namespace talwik
