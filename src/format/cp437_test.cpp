/*
 * Checks the code page 437 conversions in both directions: byte to code point, byte to UTF-8, code
 * point back to byte, and whole UTF-8 strings to screen bytes. Hand-written tables pin chosen
 * glyphs, while loops over the byte range check properties such as distinctness and round trips.
 * The loops compare the functions with each other, so the tables are what ties them to the real
 * character set.
 */
#include "format/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace talwik {
namespace {

// The samples include the low bytes, where ASCII has control codes but the screen shows symbols,
// and both ends of the range. The byte is held as int so that a failure prints a number, not a
// character.
TEST(Cp437Test, GlyphsOfTheWholeRange) {
  struct Case {
    int byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x07, U'•'}, {0x08, U'◘'},      {0x09, U'○'},
      {0x0A, U'◙'}, {0x0D, U'♪'}, {0x10, U'►'}, {0x14, U'¶'}, {0x15, U'§'},      {0x1A, U'→'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},      {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x9E, U'₧'}, {0x9F, U'ƒ'}, {0xA9, U'⌐'}, {0xB0, U'░'},      {0xB3, U'│'},
      {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE0, U'α'},      {0xE1, U'ß'},
      {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.byte)), c.glyph) << "byte " << c.byte;
  }
}

TEST(Cp437Test, PrintableAsciiIsItselfAndEveryOtherGlyphIsDistinct) {
  for (int b = 0x20; b < 0x7F; ++b) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
  }
  // Only byte 0 shares its glyph (the blank) with another byte.
  std::set<char32_t> glyphs;
  // Starts at 1 because byte 0 shows the same blank as 0x20; 255 bytes must then give 255 set
  // entries, and one duplicate would make it 254.
  for (int b = 1; b < 256; ++b) glyphs.insert(cp437ToUnicode(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(glyphs.size(), 255u);
  for (int b = 1; b < 256; ++b) {
    if (b == ' ') continue;
    EXPECT_NE(cp437ToUnicode(static_cast<std::uint8_t>(b)), U' ') << "byte " << b;
    // No glyph may be an ASCII control code, so even bytes 1 to 31 must map to 0x20 or above.
    EXPECT_GE(cp437ToUnicode(static_cast<std::uint8_t>(b)), 0x20u) << "byte " << b;
  }
}

TEST(Cp437Test, Utf8OfOneTwoAndThreeByteGlyphs) {
  struct Case {
    int byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},
      {0x41, "A"},
      {0x80, "\xC3\x87"},  // Ç
      {0xFF, "\xC2\xA0"},
      {0x9F, "\xC6\x92"},
      {0xE0, "\xCE\xB1"},  // ƒ α
      {0x01, "\xE2\x98\xBA"},
      {0x7F, "\xE2\x8C\x82"},
      {0xDB, "\xE2\x96\x88"},  // ☺ ⌂ █
  };
  for (const Case& c : cases) {
    // The leading "x" shows that the function appends and leaves existing content alone.
    std::string out = "x";
    appendCp437AsUtf8(out, static_cast<std::uint8_t>(c.byte));
    EXPECT_EQ(out, std::string("x") + c.utf8) << "byte " << c.byte;
  }
}

// Decodes by hand, without the library's own decoder, so an error shared by encoder and decoder
// cannot hide.
TEST(Cp437Test, Utf8DecodesBackToTheGlyphForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    std::string out;
    appendCp437AsUtf8(out, static_cast<std::uint8_t>(b));
    // Where char is signed, a byte above 0x7F would be negative and slip through the < 0x80 check
    // below.
    const auto* p = reinterpret_cast<const unsigned char*>(out.data());
    char32_t decoded = 0;
    if (out.size() == 1) {
      decoded = p[0];
      EXPECT_LT(p[0], 0x80);
    } else if (out.size() == 2) {
      ASSERT_EQ(p[0] & 0xE0, 0xC0) << b;
      ASSERT_EQ(p[1] & 0xC0, 0x80) << b;
      // Five bits come from the lead and six from the continuation: C3 87 gives (3 << 6) | 7 =
      // 0xC7, Ç.
      decoded = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      EXPECT_GE(decoded, 0x80u) << "overlong for byte " << b;
    } else {
      // An assertion rather than an expectation, because p[2] is read next; it also stops on empty
      // output or more than three bytes.
      ASSERT_EQ(out.size(), 3u) << b;
      ASSERT_EQ(p[0] & 0xF0, 0xE0) << b;
      ASSERT_EQ(p[1] & 0xC0, 0x80) << b;
      ASSERT_EQ(p[2] & 0xC0, 0x80) << b;
      // Four, six and six bits: E2 98 BA gives 0x2000 + 0x600 + 0x3A = 0x263A, ☺. A result below
      // 0x800 would have fitted in two bytes, hence the next check.
      decoded = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      EXPECT_GE(decoded, 0x800u) << "overlong for byte " << b;
    }
    EXPECT_EQ(decoded, cp437ToUnicode(static_cast<std::uint8_t>(b))) << "byte " << b;
  }
}

TEST(Cp437Test, EveryGlyphFindsItsByteAgain) {
  for (int b = 0; b < 256; ++b) {
    // Byte 0 and the blank share a glyph; the blank is the one found.
    const int expected = b == 0 ? ' ' : b;
    // Depends on glyphs being distinct: if two bytes other than 0 and the blank shared one, the
    // reverse lookup could return only one of them.
    EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(static_cast<std::uint8_t>(b))), expected)
        << "byte " << b;
  }
  // ASCII control codes stay themselves; what has no glyph is a question mark.
  EXPECT_EQ(cp437FromUnicode(U'\x1B'), 0x1B);
  // U+0080 is here because code points match byte values only up to 127; it must not come back as
  // byte 0x80.
  for (char32_t none : {U'\u0080', U'\u00C3', U'\u20AC', U'\u4E2D', U'\U0001F600', U'\uFFFD'})
    EXPECT_EQ(cp437FromUnicode(none), '?') << static_cast<unsigned>(none);
}

// A valid character gives one screen byte whatever its UTF-8 length, so the four-byte emoji is a
// single "?". Malformed input gives one "?" per byte: in E2 95 78 the cut sequence yields two and
// the "x" is kept.
TEST(Cp437Test, Utf8NamesAsTheScreenShowsThem) {
  const struct {
    const char* utf8;
    const char* shown;
  } cases[] = {
      {"callers.log", "callers.log"},
      {"CAF\xC3\xA9.LOG", "CAF\x82.LOG"},                        // é
      {"\xC3\xBC\xC3\x9F\xC3\x87\xC3\x89", "\x81\xE1\x80\x90"},  // üßÇÉ
      {"\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},                  // ╔═
      {"\xE2\x98\xBA", "\x01"},                                  // ☺
      {"\xC2\xA0", "\xFF"},                                      // no-break space
      {"\xE2\x82\xAC.log", "?.log"},                             // € has no glyph
      {"\xF0\x9F\x98\x80", "?"},                                 // four bytes, no glyph
      // Not UTF-8: a Latin-1 é, a cut sequence, an overlong slash, a
      // surrogate, a stray continuation byte, a lead byte at the end.
      {"caf\xE9.log", "caf?.log"},
      {"\xE2\x95x", "??x"},
      {"\xC0\xAF", "??"},
      {"\xED\xA0\x80", "???"},
      {"a\x80"
       "b",
       "a?b"},
      {"x\xC3", "x?"},
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    // PrintToString writes unprintable bytes as escapes, which keeps failure messages readable for
    // the malformed inputs.
    EXPECT_EQ(cp437FromUtf8(c.utf8), c.shown) << testing::PrintToString(std::string(c.utf8));
  }
  // The explicit length carries the NUL inside the string; the table's C strings would end at it.
  // Byte 0 must pass through as itself, without ending the text.
  EXPECT_EQ(cp437FromUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace talwik
