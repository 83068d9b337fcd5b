#include "textio/line_editor.h"

namespace talwik {

LineEditor::LineEditor(Screen& screen, std::size_t maxBytes)
    : screen_(screen), maxBytes_(maxBytes) {}

bool LineEditor::type(std::string_view bytes) {
  if (bytes.empty() || line_.size() + bytes.size() > maxBytes_) return false;
  for (char c : bytes) screen_.putChar(static_cast<std::uint8_t>(c));
  line_.append(bytes);
  characterBytes_.push_back(static_cast<std::uint8_t>(bytes.size()));
  return true;
}

bool LineEditor::eraseLast() {
  if (characterBytes_.empty()) return false;
  for (int i = characterBytes_.back(); i > 0; --i) eraseByte();
  characterBytes_.pop_back();
  return true;
}

void LineEditor::eraseAll() {
  while (eraseLast()) {
  }
}

void LineEditor::eraseByte() {
  line_.pop_back();
  // The echo wraps lazily: after the last column of a row the cursor
  // stands in column 81 until the next byte. So a cursor in column 1 with
  // bytes still before it means the previous byte ended the row above.
  if (screen_.column() == 1 && screen_.row() > 1) {
    screen_.moveCursor(screen_.row() - 1, Screen::kColumns);
    screen_.putChar(' ');
  }
  screen_.eraseBack();
}

}  // namespace talwik
