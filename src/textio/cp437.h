// Code page 437, the character set of the text screen the program draws.
#ifndef TALWIK_TEXTIO_CP437_H_
#define TALWIK_TEXTIO_CP437_H_

#include <cstdint>
#include <string>

namespace talwik {

// The Unicode code point of the glyph of byte `ch` (0 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t ch);
// Appends the glyph of `ch` encoded as UTF-8.
void appendCp437AsUtf8(std::string& out, std::uint8_t ch);

}  // namespace talwik

#endif  // TALWIK_TEXTIO_CP437_H_
