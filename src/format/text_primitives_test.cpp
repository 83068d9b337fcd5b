/*
 * Checks rounding to whole numbers, text search, window cuts and text-to-number, mostly through
 * tables of input and expected result. A small helper turns a thrown run error into its number, so
 * that a failing conversion is compared like any other result. Text-to-number gets two extra
 * tests: texts of a million characters, and random texts at or beside the midpoint of two
 * neighbouring floats, where a wrong rounding shows first.
 */
#include "format/text_primitives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "base/run_error.h"

namespace talwik {
namespace {

// The number of the run error `action` throws, or 0 when it throws none.
template <typename Action>
int runErrorOf(Action action) {
  // Only RunError is caught; any other exception leaves this function and fails the test.
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

// toWhole takes the floor and adds one if the rest is above a half, or is a half and the floor is
// odd. -32768.5 has the odd floor -32769, so it rises to -32768 and is still in range.
TEST(TextPrimitivesTest, ToWholeRoundsHalvesToEven) {
  const struct {
    double value;
    int whole;
  } cases[] = {
      {14.5, 14},       {15.5, 16},        {0.5, 0},           {-0.5, 0},          {-2.5, -2},
      {1.5, 2},         {2.4999, 2},       {2.5000001, 3},     {-1.5, -2},         {-3.7, -4},
      {32767.0, 32767}, {32767.49, 32767}, {-32768.0, -32768}, {-32768.5, -32768}, {0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.whole, toWhole(c.value)) << c.value;
}

// The limits are not symmetric: 32767.5 would go to its even neighbour 32768, which is out of
// range, while at the lower end only values below -32768.5 fail.
TEST(TextPrimitivesTest, ToWholeOverflows) {
  const double cases[] = {32767.5,
                          32768.0,
                          -32768.50001,
                          -40000.0,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (double value : cases) {
    EXPECT_EQ(kOverflow, runErrorOf([&] { toWhole(value); })) << value;
  }
}

TEST(TextPrimitivesTest, FindText) {
  const struct {
    std::string_view text, pattern;
    int position;
  } cases[] = {
      {"CALLER #123", "CALLER #", 1},
      {"xx logged off at 12:00", "logged off at", 4},
      {"abcabc", "c", 3},
      {"abc", "ABC", 0},  // case matters
      {"abc", "abcd", 0},
      {"", "", 0},
      {"", "a", 0},
      {"abc", "", 1},
      {"aab", "ab", 2},
      {std::string_view("a\0b", 3), std::string_view("\0b", 2), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.position, findText(c.text, c.pattern)) << c.text << " / " << c.pattern;
  }
}

// The window is computed in 64 bits and then cut to the text: position -5 and count 10 give -5 to
// 4, of which 1 to 4 remains. The row with both numbers at 2147483647 would overflow an int.
TEST(TextPrimitivesTest, WindowCutsNeverFail) {
  enum Cut { kMid, kLeft };
  const struct {
    Cut cut;
    int position;  // kMid only
    int count;
    std::string_view result;
    bool clipped;
  } cases[] = {
      {kMid, 2, 3, "bcd", false},
      {kMid, 5, 10, "ef", false},
      {kMid, 7, 1, "", false},
      {kMid, 3, 0, "", false},
      {kMid, 0, 3, "ab", true},  // the window [0, 2] still overlaps
      {kMid, -5, 3, "", true},
      {kMid, -5, 10, "abcd", true},
      {kMid, 2, -1, "", true},
      {kMid, 2147483647, 2147483647, "", false},
      {kMid, -2147483647 - 1, 2147483647, "", true},
      {kLeft, 0, 2, "ab", false},
      {kLeft, 0, 50, "abcdef", false},
      {kLeft, 0, 0, "", false},
      {kLeft, 0, -1, "", true},
  };
  const std::string_view text = "abcdef";
  for (const auto& c : cases) {
    // Reset for each row, as the functions never lower the flag.
    bool clipped = false;
    std::string_view result = c.cut == kMid ? windowMid(text, c.position, c.count, &clipped)
                                            : windowLeft(text, c.count, &clipped);
    EXPECT_EQ(c.result, result) << "cut " << c.cut << " position " << c.position << " count "
                                << c.count;
    EXPECT_EQ(c.clipped, clipped) << "cut " << c.cut << " position " << c.position << " count "
                                  << c.count;
  }
  // The flag is only ever raised, and may be left out.
  bool clipped = true;
  EXPECT_EQ("abc", windowMid(text, 1, 3, &clipped));
  EXPECT_TRUE(clipped);
  EXPECT_EQ("", windowMid(text, 0, -1));
}

// A character that cannot continue the number ends it without an error. In "--5" the second minus
// stops the scan before any digit, giving 0; in "1Ex" the exponent has no digits and counts as 0,
// giving 1. The rows 7.1e-46 and 7e-46 lie just above and just below half the smallest subnormal.
TEST(TextPrimitivesTest, TextToNumber) {
  const struct {
    std::string_view text;
    float value;
  } cases[] = {
      {" 7", 7.0f},
      {"  ", 0.0f},
      {"", 0.0f},
      {"1 2", 12.0f},
      {"42", 42.0f},
      {"-5", -5.0f},
      {"+5", 5.0f},
      {"- 5", -5.0f},
      {"--5", 0.0f},
      {"12abc", 12.0f},
      {"12,3", 12.0f},
      {"abc", 0.0f},
      {"\t\n 42", 42.0f},
      {"\r5", 0.0f},  // a carriage return is skipped only inside the number
      {"4\r\n2", 42.0f},
      {"1.5", 1.5f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"-.25", -0.25f},
      {"1.2.3", 1.2f},
      {"0.1", 0.1f},
      {"00012.50", 12.5f},
      {"1E3", 1000.0f},
      {"1e3", 1000.0f},
      {"1D3", 1000.0f},
      {"2.5d-1", 0.25f},
      {"1 E + 2", 100.0f},
      {"1E", 1.0f},
      {"1E+", 1.0f},
      {"1Ex", 1.0f},
      {"E5", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"0E999999", 0.0f},
      {"&H1F", 31.0f},
      {"&h1f", 31.0f},
      {"&H 1 F", 31.0f},
      {"&O17", 15.0f},
      {"&o17", 15.0f},
      {"&17", 15.0f},
      {"&178", 15.0f},
      {"&8", 0.0f},
      {"&H", 0.0f},
      {"&HG", 0.0f},
      {"&X1", 0.0f},
      {"&HFFFF", 65535.0f},
      {"&HFFFFFF00000000000000000000000000", FLT_MAX},
      {"999999999", 999999999.0f},
      {"1234567890", 1234567890.0f},
      {"123456789", 123456792.0f},
      {"16777217", 16777216.0f},  // the tie goes to even
      {"16777219", 16777220.0f},
      {"3.4028235e38", FLT_MAX},
      {"-3.4028235e38", -FLT_MAX},
      {"1.17549435E-38", FLT_MIN},
      {"1e-45", std::numeric_limits<float>::denorm_min()},
      {"7.1e-46", std::numeric_limits<float>::denorm_min()},
      {"7e-46", 0.0f},
      {"1e-50", 0.0f},
      {"-1e-50", 0.0f},
      {"1E-99999999999999999999999", 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, textToNumber(c.text)) << '"' << c.text << '"';
  }
  // The comparison above takes -0 and +0 as equal, so the sign of a zero result needs its own
  // check.
  EXPECT_FALSE(std::signbit(textToNumber("-0")));
  EXPECT_FALSE(std::signbit(textToNumber("-0.0e5")));
  EXPECT_FALSE(std::signbit(textToNumber("-1e-60")));
}

// The limits act at different points. 1e39 is refused by its magnitude of 40 before any
// conversion, -3.5e38 only when from_chars reports it out of range, and the hex number of 32 F
// digits fits 128 bits but becomes infinite as a float.
TEST(TextPrimitivesTest, TextToNumberOverflows) {
  const std::string_view cases[] = {
      "3.4028236e38",
      "-3.5e38",
      "1e39",
      "1E999999999999999999999999",
      "&HFFFFFF80000000000000000000000000",  // halfway to 2^128 rounds up
      "&HFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "&H100000000000000000000000000000000",
      "&O7777777777777777777777777777777777777777777",
  };
  for (std::string_view text : cases) {
    EXPECT_EQ(kOverflow, runErrorOf([&] { textToNumber(text); })) << '"' << text << '"';
  }
}

TEST(TextPrimitivesTest, TextToNumberTakesHugeTexts) {
  const size_t kMillion = 1000000;
  EXPECT_EQ(1.0f, textToNumber(std::string(kMillion, '0') + "1"));
  EXPECT_EQ(0.0f, textToNumber("0." + std::string(kMillion, '0') + "1"));
  EXPECT_EQ(1.0f, textToNumber("0." + std::string(kMillion, '9')));
  EXPECT_EQ(5.0f, textToNumber(std::string(kMillion, ' ') + "5"));
  EXPECT_EQ(12.0f, textToNumber("1" + std::string(kMillion, ' ') + "2"));
  EXPECT_EQ(255.0f, textToNumber("&H" + std::string(kMillion, '0') + "FF"));
  // The point stands after 1000001 digits; with the exponent -999970 the magnitude is 31, that of
  // 1e30. The two have to be added before either is judged too large or too small.
  EXPECT_EQ(1e30f, textToNumber("1" + std::string(kMillion, '0') + "E-999970"));
  EXPECT_EQ(kOverflow, runErrorOf([&] { textToNumber("1" + std::string(kMillion, '0')); }));
  EXPECT_EQ(kOverflow, runErrorOf([&] { textToNumber("1E" + std::string(kMillion, '9')); }));
}

// The decimal conversion against the C library's correctly rounded strtof,
// on texts that are hard to round: float midpoints written out exactly, and
// the same a hair above (beyond the digits that are kept) and below.
TEST(TextPrimitivesTest, TextToNumberRoundsCorrectly) {
  std::mt19937 random(20240601);
  // The upper bound is the pattern just below the largest float, so the next float up is still
  // finite.
  std::uniform_int_distribution<uint32_t> anyBits(0, 0x7F7FFFFE);
  for (int i = 0; i < 3000; ++i) {
    float low = std::bit_cast<float>(anyBits(random));
    float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    long double midpoint = (static_cast<long double>(low) + high) / 2;  // exact
    char exact[200];
    std::snprintf(exact, sizeof exact, "%.130Le", midpoint);
    std::string mantissa(exact, std::string_view(exact).find('e'));
    std::string exponent(std::string_view(exact).substr(mantissa.size()));
    // Trim the trailing zeros so that "below" lowers the last real digit.
    size_t last = mantissa.find_last_not_of('0');
    std::string tight = mantissa.substr(0, last + 1);
    if (tight.back() == '.') continue;  // a one-digit midpoint: too rare to bother
    std::string below = tight;
    below.back() = static_cast<char>(below.back() - 1);
    below += std::string(200, '9');
    // The first text is an exact tie and goes to the even neighbour. In the second the final 1
    // stands beyond the 150 kept digits, so the sticky digit alone decides for the upper
    // neighbour. The third stays under the midpoint and must give the lower one.
    const std::string texts[] = {
        tight + exponent,
        tight + std::string(300, '0') + "1" + exponent,
        below + exponent,
        std::to_string(i) + "." + std::to_string(anyBits(random)) + "E-" + std::to_string(i % 50),
    };
    for (const std::string& text : texts) {
      float expected = std::strtof(text.c_str(), nullptr);
      EXPECT_EQ(expected, textToNumber(text)) << text;
    }
  }
}

}  // namespace
}  // namespace talwik
