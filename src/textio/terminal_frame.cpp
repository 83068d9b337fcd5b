#include "textio/terminal_frame.h"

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
  // Pair 0 is fixed, so a full set needs one pair more than its size,
  // unless pair 0 can be made the one for light grey on black.
  for (int foregrounds : {kTextForegrounds, 8}) {
    const int needed = foregrounds * kTextBackgrounds;
    if (colours < foregrounds || pairs < needed) continue;
    foregrounds_ = foregrounds;
    pairZero_ = pairs == needed;
    return;
  }
}

int ColourScheme::lastPair() const {
  if (!coloured()) return 0;
  const int pairs = foregrounds_ * kTextBackgrounds;
  return pairZero_ ? pairs - 1 : pairs;
}

// Pair numbers: slot = background * foregrounds + foreground, shifted by 1
// past the fixed pair 0, or with light grey moved to slot 0 when pair 0
// must serve (the foreground taken exclusive-or 7).
int ColourScheme::pairForeground(int pair) const {
  assert(pair >= 1 && pair <= lastPair());
  const int slot = pairZero_ ? pair : pair - 1;
  int foreground = slot % foregrounds_;
  if (pairZero_) foreground ^= kLightGrey;
  return cursesColourOf(foreground);
}

int ColourScheme::pairBackground(int pair) const {
  assert(pair >= 1 && pair <= lastPair());
  const int slot = pairZero_ ? pair : pair - 1;
  return cursesColourOf(slot / foregrounds_);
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
  if (pairZero_) shown ^= kLightGrey;
  const int slot = (background % kTextBackgrounds) * foregrounds_ + shown;
  style.pair = pairZero_ ? slot : slot + 1;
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

std::string smallTerminalNote(int smallestColumns, int smallestRows) {
  if (smallestColumns >= Screen::kColumns && smallestRows >= Screen::kRows) return "";
  return "the screen needs a terminal of 80x25 but this one was " +
         std::to_string(smallestColumns) + "x" + std::to_string(smallestRows) +
         ", so only its top-left part was shown";
}

}  // namespace talwik
