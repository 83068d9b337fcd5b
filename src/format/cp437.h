// Code page 437, the character set of the text screen the program draws.
#ifndef TALWIK_FORMAT_CP437_H_
#define TALWIK_FORMAT_CP437_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talwik {

// The Unicode code point of the glyph of byte `ch` (0 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t ch);
// Appends the glyph of `ch` encoded as UTF-8.
void appendCp437AsUtf8(std::string& out, std::uint8_t ch);

// The byte whose glyph is `code`; ASCII (0..127) is itself. Returns '?'
// for a character that code page 437 cannot show.
std::uint8_t cp437FromUnicode(char32_t code);

// The length of the well-formed UTF-8 character at `at` of `text`, with
// its code point in `code`; 0 when the bytes there are not one (an overlong
// form, a surrogate, a cut sequence, a value above U+10FFFF).
// REQUIRES: at < text.size().
std::size_t utf8CharacterAt(std::string_view text, std::size_t at, char32_t& code);

// Whether every byte of `text` is part of a well-formed UTF-8 character.
bool isWellFormedUtf8(std::string_view text);

// A UTF-8 text as the screen shows it: each character as the byte of its
// code page 437 glyph, or '?' where there is none, and '?' for each byte
// that is not part of a well-formed UTF-8 character (an overlong form, a
// surrogate, a cut sequence).
std::string cp437FromUtf8(std::string_view utf8);

}  // namespace talwik

#endif  // TALWIK_FORMAT_CP437_H_
