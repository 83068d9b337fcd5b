// The text and number primitives every part of the program builds on.
// Texts are byte strings; positions count from 1. Every primitive that is
// handed an impossible position or count throws RunError(5); the
// whole-number conversion and text-to-number throw RunError(6) on overflow.
#ifndef TALWIK_FORMAT_TEXT_PRIMITIVES_H_
#define TALWIK_FORMAT_TEXT_PRIMITIVES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talwik {

// Rounds to the nearest whole number, halves to the even neighbour
// (14.5 -> 14, 15.5 -> 16, -2.5 -> -2). Throws RunError(6) when the result
// lies outside -32768..32767 (32767.5 already does) or for NaN.
int toWhole(double value);

// Position (from 1) of the first occurrence of `pattern` in `text`, bytes
// compared exactly; 0 when absent, when `text` is empty or when `pattern` is
// longer than `text`; 1 when `pattern` is empty and `text` is not.
int findText(std::string_view text, std::string_view pattern);

// Field cuts of the log recognizer. These never fail: the cut names a
// window of positions, and the result is the part of that window that lies
// inside `text` (empty when none does or `count` is negative). `*clipped`,
// when given, is set to true when the window reached before position 1 or
// `count` was negative, that is, when a strict cut would have failed with
// RunError(5); it is left alone otherwise.
// Inline: the recognizer cuts a field or two from nearly every record.
std::string_view windowMid(std::string_view text, int position, int count, bool* clipped = nullptr);
std::string_view windowLeft(std::string_view text, int count, bool* clipped = nullptr);

namespace text_windows {

// The part of `text` inside the window of positions [first, last]; the
// bounds are 64-bit so that no int window can overflow.
inline std::string_view cutWindow(std::string_view text, std::int64_t first, std::int64_t last) {
  const auto length = static_cast<std::int64_t>(text.size());
  first = std::max<std::int64_t>(first, 1);
  last = std::min(last, length);
  if (first > last) return {};
  return text.substr(static_cast<std::size_t>(first - 1),
                     static_cast<std::size_t>(last - first + 1));
}

}  // namespace text_windows

inline std::string_view windowMid(std::string_view text, int position, int count, bool* clipped) {
  if ((position < 1 || count < 0) && clipped != nullptr) *clipped = true;
  if (count <= 0) return {};
  return text_windows::cutWindow(text, position, static_cast<std::int64_t>(position) + count - 1);
}

inline std::string_view windowLeft(std::string_view text, int count, bool* clipped) {
  if (count < 0) {
    if (clipped != nullptr) *clipped = true;
    return {};
  }
  return text_windows::cutWindow(text, 1, count);
}

// Text to number: skips blanks, tabs and line feeds before the number and
// ignores blanks, tabs, line feeds and carriage returns inside it (from its
// first character on, so "1 2" gives 12 and a carriage return before it
// gives 0); reads "&H" hex, "&O" or "&" octal (letters in either case), or a
// decimal number with an optional sign, point and "E"/"D" exponent (either
// case), stopping at the first character that cannot continue it. Text
// without digits gives 0. The value is rounded to the nearest float, ties to
// even; a zero result is always +0 and a result below the smallest float
// becomes 0 without error; beyond the float range throws RunError(6). Takes
// linear time and constant memory for texts of any length.
float textToNumber(std::string_view text);

}  // namespace talwik

#endif  // TALWIK_FORMAT_TEXT_PRIMITIVES_H_
