#include "display/terminal_frame.h"

#include <algorithm>
#include <cassert>
#include <string_view>

namespace talwik {

namespace {

// Colours a text screen needs: 16 foregrounds on 8 backgrounds.
constexpr int kTextForegrounds = 16;
constexpr int kTextBackgrounds = 8;
constexpr int kLightGrey = 7;

// Stand-ins for the pictures of bytes 1..31 (byte 0 is a blank).
constexpr std::string_view kLowStandIns = " oo*****#o#oo***><|!PS-|^v><L-^v";
// Stand-ins for bytes 127..255, 16 to a line from 0x80 on.
constexpr std::string_view kHighStandIns =
    "^"                  // 0x7F house
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--?\?!<>"  // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0 (0xCD is a double horizontal line)
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFOOd8fen"   // 0xE0
    "=+><||/~o..vn2# ";  // 0xF0 (0xFF is a no-break space)

static_assert(kLowStandIns.size() == 32);
static_assert(kHighStandIns.size() == 129);

}  // namespace

int cursesColourOf(int textColour) {
  assert(textColour >= 0 && textColour <= 15);
  const int base = textColour & 7;
  const int swapped = ((base & 1) << 2) | (base & 2) | ((base & 4) >> 2);
  return swapped | (textColour & 8);
}

ColourScheme::ColourScheme(int colours, int pairs) {
  // Pair 0 is fixed, so a full set needs one pair more than its size; with
  // exactly its size, one look makes do with reverse video.
  for (int foregrounds : {kTextForegrounds, 8}) {
    const int needed = foregrounds * kTextBackgrounds;
    if (colours < foregrounds || pairs < needed) continue;
    foregrounds_ = foregrounds;
    reversed_ = pairs == needed;
    return;
  }
}

int ColourScheme::lastPair() const {
  if (!coloured()) return 0;
  const int pairs = foregrounds_ * kTextBackgrounds;
  return reversed_ ? pairs - 1 : pairs;
}

// Pairs are numbered from 1 by background, then foreground (slot =
// background * foregrounds + foreground); when black on light grey has no
// pair, the slots after it move down by one.
int ColourScheme::pairOf(int shown, int background) const {
  const int slot = background * foregrounds_ + shown;
  const int reversedSlot = kLightGrey * foregrounds_;
  assert(!(reversed_ && slot == reversedSlot));
  return reversed_ && slot > reversedSlot ? slot : slot + 1;
}

int ColourScheme::slotOfPair(int pair) const {
  assert(pair >= 1 && pair <= lastPair());
  const int reversedSlot = kLightGrey * foregrounds_;
  return reversed_ && pair > reversedSlot ? pair : pair - 1;
}

int ColourScheme::pairForeground(int pair) const {
  return cursesColourOf(slotOfPair(pair) % foregrounds_);
}

int ColourScheme::pairBackground(int pair) const {
  return cursesColourOf(slotOfPair(pair) / foregrounds_);
}

CellStyle ColourScheme::style(int foreground, int background) const {
  CellStyle style;
  style.blink = foreground >= kTextForegrounds;
  const int colour = foreground % kTextForegrounds;
  const bool bright = colour >= 8;
  if (!coloured()) {
    style.bold = bright;
    return style;
  }
  int shown = colour;
  if (foregrounds_ < kTextForegrounds) {
    shown = colour & 7;
    style.bold = bright;
  }
  const int back = background % kTextBackgrounds;
  if (reversed_ && shown == 0 && back == kLightGrey) {
    style.pair = pairOf(kLightGrey, 0);
    style.reverse = true;
  } else {
    style.pair = pairOf(shown, back);
  }
  return style;
}

char asciiStandIn(std::uint8_t ch) {
  if (ch < 32) return kLowStandIns[ch];
  if (ch < 127) return static_cast<char>(ch);
  return kHighStandIns[ch - 127];
}

void ShownCells::forget() {
  for (auto& row : cells_) row.fill(kUnknown);
}

int rowBelowScreen(const Screen& screen) {
  int lastUsed = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const std::uint8_t ch = screen.cell(row, column).ch;
      if (ch != ' ' && ch != 0) {
        lastUsed = row;
        break;
      }
    }
  }
  const int belowCursor = screen.column() > 1 ? screen.row() + 1 : screen.row();
  return std::max(lastUsed + 1, belowCursor);
}

bool screenFits(const Screen& screen, int rows, int columns) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = row > rows ? 1 : columns + 1; column <= Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      if ((cell.ch != ' ' && cell.ch != 0) || cell.background % 8 != 0) return false;
    }
  }
  return true;
}

std::string smallTerminalNote(int columns, int rows) {
  return "the terminal was " + std::to_string(columns) + "x" + std::to_string(rows) +
         ", so only part of the 80x25 screen was shown";
}

}  // namespace talwik
