#include "display/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace talwik {
namespace {

TEST(TerminalSafe, ShowsControlAndInvalidBytesAsHex) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain name.log", "plain name.log"},
      // The escape sequences that retitle and clear a terminal.
      {"\x1b]2;PWNED\a\x1b[2J", "\\x1B]2;PWNED\\x07\\x1B[2J"},
      {std::string("a\0b\tc\r\n\x7f", 8), "a\\x00b\\x09c\\x0D\\x0A\\x7F"},
      // Valid UTF-8 of two, three and four bytes stays.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Code page 437 bytes from a log are no UTF-8.
      {"M\x81LLER \xb0\xdb", "M\\x81LLER \\xB0\\xDB"},
      // A lone continuation byte, a cut sequence at the end, a sequence
      // broken by an ASCII byte.
      {"\x80", "\\x80"},
      {"ab\xe2\x82", "ab\\xE2\\x82"},
      {"\xe2x\x82", "\\xE2x\\x82"},
      // Overlong forms, a surrogate, beyond U+10FFFF, bytes never valid.
      {"\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "\\xC0\\xAF \\xE0\\x80\\xAF \\xF0\\x80\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xfe\xff", "\\xFE\\xFF"},
      // The last valid code points of each length stay.
      {"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      // C1 controls (U+009B is a one-byte CSI) are shown byte by byte;
      // U+00A0 after them is text.
      {"\xc2\x9b"
       "2J\xc2\x80\xc2\xa0",
       "\\xC2\\x9B2J\\xC2\\x80\xc2\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalSafe(c.text), c.shown) << c.shown;
}

TEST(TerminalSafeLines, EscapesEachLineAndKeepsTheLineEnds) {
  std::ostringstream target;
  {
    TerminalSafeLines lines(target);
    lines << "talwik: \"\x1b[2J\"" << '\n';
    // A line arrives in pieces; a UTF-8 sequence split between two writes
    // is still one character.
    lines << "caf\xc3";
    EXPECT_EQ(target.str(), "talwik: \"\\x1B[2J\"\n");
    lines << "\xa9 ok\nsecond\n";
    lines.flush();
    EXPECT_EQ(target.str(), "talwik: \"\\x1B[2J\"\ncaf\xc3\xa9 ok\nsecond\n");
    // What has no line end yet waits.
    lines << "rest\a";
    lines.flush();
    EXPECT_EQ(target.str(), "talwik: \"\\x1B[2J\"\ncaf\xc3\xa9 ok\nsecond\n");
  }
  EXPECT_EQ(target.str(), "talwik: \"\\x1B[2J\"\ncaf\xc3\xa9 ok\nsecond\nrest\\x07");
}

}  // namespace
}  // namespace talwik
