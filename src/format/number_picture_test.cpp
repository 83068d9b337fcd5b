/*
 * Checks the plain and the picture rendering of numbers, first against written-out tables and then
 * against a second, slower way of getting the same text. That reference works on a vector of
 * decimal digits and takes from the header only the fields derived from a picture, so the two
 * renderings can be compared over thousands of floats of both signs. A last sweep over arbitrary
 * bit patterns checks just the shape of the output.
 */
#include "format/number_picture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace talwik {
namespace {

// The tables write each blank as '_' so that the rows show them; this turns
// them back into blanks.
std::string blanks(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

struct PlainCase {
  float value;
  const char* written;  // '_' stands for one blank
};

// The rows sit on both sides of the change between fixed and exponent form. 9999999 fills seven
// digits and stays fixed, 10000000 needs an eighth and becomes 1E+07. Below one, 0.0000001 needs
// seven decimals and stays fixed, while 0.00000012 would need eight.
TEST(NumberPictureTest, PlainRendering) {
  const PlainCase cases[] = {
      {0.0f, "_0_"},
      {5.0f, "_5_"},
      {-3.0f, "-3_"},
      {12.5f, "_12.5_"},
      {0.25f, "_.25_"},
      {-0.5f, "-.5_"},
      {1.0f / 3.0f, "_.3333333_"},
      {2.0f / 3.0f, "_.6666667_"},
      {1234567.5f, "_1234568_"},
      {9999999.0f, "_9999999_"},
      {10000000.0f, "_1E+07_"},
      {123456789.0f, "_1.234568E+08_"},
      {0.0000001f, "_.0000001_"},
      {0.00000012f, "_1.2E-07_"},
      {0.01234567f, "_1.234567E-02_"},
      // Beyond the table.
      {-0.0f, "_0_"},
      {100.0f, "_100_"},
      {1000000.0f, "_1000000_"},
      {12345670.0f, "_1.234567E+07_"},
      {0.1f, "_.1_"},
      {-1234.5f, "-1234.5_"},
      {1.2345675f, "_1.234568_"},  // 1.234567523...: the 8th digit rounds up
      {2.675f, "_2.675_"},         // 2.67499995...
      {0.99999994f, "_.9999999_"},
      {99999992.0f, "_9.999999E+07_"},
      {0.00000001f, "_1E-08_"},  // 9.99999993...E-09 carries into 1E-08
      {65535.0f, "_65535_"},
      {FLT_MAX, "_3.402823E+38_"},
      {-FLT_MAX, "-3.402823E+38_"},
      {FLT_MIN, "_1.175494E-38_"},
      {std::numeric_limits<float>::denorm_min(), "_1.401298E-45_"},
      {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45_"},
      {std::numeric_limits<float>::infinity(), "_INF_"},
      {-std::numeric_limits<float>::infinity(), "-INF_"},
      {std::numeric_limits<float>::quiet_NaN(), "_NAN_"},
  };
  for (const PlainCase& c : cases) {
    EXPECT_EQ(blanks(c.written), renderPlain(c.value)) << "value " << c.value;
  }
}

struct PictureCase {
  const NumberPicture* picture;
  float value;
  const char* written;  // '_' stands for one blank
};

// Rows near a half depend on the stored float, not on the literal: 999.995f is stored just below
// its literal and gives 999.99, while 999.996f rounds up. A number that needs up to four positions
// too many is written in full after the "%", beyond that in exponent form.
TEST(NumberPictureTest, PictureRendering) {
  const PictureCase cases[] = {
      {&PIC_3, 7.0f, "__7"},
      {&PIC_3, 0.0f, "__0"},
      {&PIC_3, 999.0f, "999"},
      {&PIC_3, 1000.0f, "%1000"},
      {&PIC_3, 1234567.0f, "%1234567"},
      {&PIC_3, 12345678.0f, "%_12E+06"},
      {&PIC_3, -5.0f, "_-5"},
      {&PIC_3, -123.0f, "%-123"},
      {&PIC_3, 2.5f, "__3"},
      {&PIC_3, 0.5f, "__1"},
      {&PIC_3, 0.4f, "__0"},
      {&PIC_3, -0.25f, "_-0"},
      {&PIC_2, 5.0f, "_5"},
      {&PIC_2, 100.0f, "%100"},
      {&PIC_2, 1234567.0f, "%_1E+06"},
      {&PIC_2, -123456.0f, "%-1E+05"},
      {&PIC_COUNT, 999.0f, "__999"},
      {&PIC_COUNT, 1000.0f, "1,000"},
      {&PIC_COUNT, 12345.0f, "%12,345"},
      {&PIC_COUNT, 1234567.0f, "%1,234,567"},
      {&PIC_COUNT, 12345678.0f, "%_1235E+04"},
      {&PIC_HOURS, 0.0f, "__0.00"},
      {&PIC_HOURS, 0.25f, "__0.25"},
      {&PIC_HOURS, -0.25f, "_-0.25"},
      {&PIC_HOURS, 1.5f, "__1.50"},
      {&PIC_HOURS, 12.345f, "_12.35"},
      {&PIC_HOURS, 2.675f, "__2.67"},
      {&PIC_HOURS, 999.995f, "999.99"},
      {&PIC_HOURS, 1000.0f, "%1000.00"},
      {&PIC_HOURS, 12345678.0f, "%_12.35E+06"},
      {&PIC_CALLNO, 0.0f, "______0"},
      {&PIC_CALLNO, -1.0f, "_____-1"},
      {&PIC_CALLNO, 123456.0f, "123,456"},
      {&PIC_CALLNO, 9999999.0f, "%9,999,999"},
      // Halves round away from zero, the sign held apart.
      {&PIC_3, -2.5f, "_-3"},
      {&PIC_3, 3.5f, "__4"},
      {&PIC_3, -0.5f, "_-1"},
      {&PIC_3, -0.4f, "_-0"},
      {&PIC_HOURS, 0.125f, "__0.13"},
      {&PIC_HOURS, -0.125f, "_-0.13"},
      {&PIC_HOURS, 0.004f, "__0.00"},
      {&PIC_HOURS, -0.004f, "_-0.00"},
      {&PIC_HOURS, -12.5f, "-12.50"},
      {&PIC_HOURS, -100.0f, "%-100.00"},
      {&PIC_HOURS, 999.996f, "%1000.00"},  // rounding carries into a fourth digit
      {&PIC_3, 999.5f, "%1000"},
      {&PIC_3, -0.0f, "__0"},
      // Grouping, fill and the "%" forms around their edges.
      {&PIC_COUNT, -999.0f, "_-999"},
      {&PIC_COUNT, -1000.0f, "%-1,000"},
      {&PIC_COUNT, 9999.0f, "9,999"},
      {&PIC_CALLNO, -123456.0f, "%-123,456"},
      {&PIC_CALLNO, 1000.0f, "__1,000"},
      {&PIC_CALLNO, 12345678.0f, "%12,345,678"},
      {&PIC_CALLNO, 123456792.0f, "%123,456,792"},
      {&PIC_CALLNO, 1234567936.0f, "%_123457E+04"},
      {&PIC_3, 9999999.0f, "%9999999"},
      {&PIC_3, -999999.0f, "%-999999"},
      {&PIC_3, -9999999.0f, "%-10E+06"},
      {&PIC_3, 99999999.0f, "%_10E+07"},  // the second rounding carries
      {&PIC_2, -12345.0f, "%-12345"},
      {&PIC_HOURS, -12345678.0f, "%-12.35E+06"},
      // Extremes: the exponent needs two digits at most.
      {&PIC_3, FLT_MAX, "%_34E+37"},
      {&PIC_HOURS, FLT_MAX, "%_34.03E+37"},
      {&PIC_CALLNO, -FLT_MAX, "%-340282E+33"},
      {&PIC_HOURS, std::numeric_limits<float>::denorm_min(), "__0.00"},
      {&PIC_HOURS, -std::numeric_limits<float>::denorm_min(), "_-0.00"},
      {&PIC_3, std::numeric_limits<float>::infinity(), "%INF"},
      {&PIC_3, -std::numeric_limits<float>::infinity(), "%-INF"},
      {&PIC_HOURS, -std::numeric_limits<float>::quiet_NaN(), "%NAN"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(blanks(c.written), renderPicture(*c.picture, c.value))
        << "picture \"" << c.picture->text << "\" value " << c.value;
  }
}

TEST(NumberPictureTest, FittingValuesAreExactlyAsWideAsThePicture) {
  const NumberPicture* pictures[] = {&PIC_3, &PIC_2, &PIC_COUNT, &PIC_HOURS, &PIC_CALLNO};
  for (const NumberPicture* picture : pictures) {
    for (float value : {0.0f, 1.0f, -1.0f, 9.0f, 0.75f, -0.75f, 42.0f}) {
      std::string written = renderPicture(*picture, value);
      if (written[0] == '%') continue;
      EXPECT_EQ(picture->text.size(), written.size())
          << "picture \"" << picture->text << "\" value " << value << " gave \"" << written << "\"";
    }
  }
}

TEST(NumberPictureTest, OtherPictureShapes) {
  // No positions before the point, and a wide fraction: the digits come from
  // the 16-digit string and are zero beyond it.
  constexpr NumberPicture kFractionOnly = makePicture(".##");
  // With no position before the point, 0.25 loses its leading zero and still fits. The minus of
  // -0.25 has no position to stand in, so that value overflows, and 0.999 overflows because
  // rounding to two places carries it to 1.00.
  EXPECT_EQ(".25", renderPicture(kFractionOnly, 0.25f));
  EXPECT_EQ("%-.25", renderPicture(kFractionOnly, -0.25f));
  EXPECT_EQ("%1.00", renderPicture(kFractionOnly, 0.999f));
  constexpr NumberPicture kWideFraction = makePicture("#.##########");
  EXPECT_EQ("0.1000000015", renderPicture(kWideFraction, 0.1f));
  constexpr NumberPicture kVeryWideFraction = makePicture("#.####################");
  // 0.1f is 0.100000001490116119384765625; its 16-digit string ends ...1161.
  EXPECT_EQ("0.10000000149011610000", renderPicture(kVeryWideFraction, 0.1f));
  // 0.3f is 0.300000011920928955078125: the 17th digit rounds the string up.
  EXPECT_EQ("0.30000001192092900000", renderPicture(kVeryWideFraction, 0.3f));
  constexpr NumberPicture kOne = makePicture("#");
  EXPECT_EQ("%-5", renderPicture(kOne, -5.0f));
  EXPECT_EQ("%-1E+05", renderPicture(kOne, -123456.0f));
}

// An independent rendering through a picture, digit by digit on the exact
// decimal expansion (which printf gives for a float widened to double), to
// check the fast paths of appendPicture against the rules themselves.
class ReferencePicture {
 public:
  // The value must be finite, because each printed character except the point is taken for a
  // digit. Zero of either sign gets no minus, while a nonzero value that rounds to zero keeps it:
  // -0.25 through "###" gives " -0".
  static std::string render(const NumberPicture& picture, float value) {
    const bool negative = std::signbit(value) && value != 0.0f;
    char text[400];
    // The last bit of the smallest subnormal is 2^-149, so no float has more than 149 decimals and
    // 200 print it exactly. The largest float has 39 digits before the point, so the text fits the
    // buffer.
    std::snprintf(text, sizeof text, "%.200f", std::fabs(static_cast<double>(value)));
    // digits_[i] is the digit at place 10^(point_ - 1 - i).
    ReferencePicture d;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '.') {
        d.point_ = static_cast<int>(d.digits_.size());
      } else {
        d.digits_.push_back(*c - '0');
      }
    }
    // This has to come before the rounding to the picture. Without it 0.3f through a twenty-place
    // fraction would show digits of its exact expansion where zeros are expected.
    d.roundToSignificant(16);
    const int fraction = picture.hasPoint() ? picture.fraction : 0;
    d.roundAtPlace(-fraction);
    const int before = picture.before;
    int integerDigits = d.integerDigits();
    int needed = integerDigits + (negative ? 1 : 0);
    // Commas take positions as well. 12345 has five digits and (5 - 1) / 3 = 1 comma, so it needs
    // six positions against the five of "#,###".
    if (picture.grouping && integerDigits > 0) needed += (integerDigits - 1) / 3;
    std::string out;
    // An overflow of up to four positions is still written in full. Through "#,###" the number
    // 1234567 needs 7 + 2 = 9 positions, exactly 5 + 4, while 12345678 needs ten and goes on to
    // the exponent form.
    if (needed <= before + 4) {
      int fill = 0;
      if (needed > before) {
        out += '%';
      } else {
        fill = before - needed;
      }
      // A value without integer digits gets a 0 before the point only if a position is left over,
      // and that position comes out of the fill to keep the width. Through "###.##" the minus of
      // -0.25 leaves two positions: one blank and the 0.
      const bool zero = integerDigits == 0 && fill >= 1;
      if (zero) --fill;
      out.append(fill, ' ');
      if (negative) out += '-';
      for (int q = integerDigits - 1; q >= 0; --q) {
        out += d.digitAt(q);
        if (picture.grouping && q > 0 && q % 3 == 0) out += ',';
      }
      if (zero) out += '0';
      if (picture.hasPoint()) {
        out += '.';
        for (int q = -1; q >= -fraction; --q) out += d.digitAt(q);
      }
      return out;
    }
    // One position is set aside for the sign, but at least one digit is written. "###.##" gives
    // two leading digits and two decimals, so 12345678 is rounded to the four digits 1235 and
    // written 12.35E+06.
    const int leading = std::max(before - 1, 1);
    d.roundToSignificant(leading + fraction);
    // Read after the rounding, since a carry moves it: 9999999 rounded to two digits becomes
    // 10000000, with its leading digit at place 7 instead of 6. A nonzero digit exists, as this
    // path needs more than four positions.
    const int top = d.topPlace();  // place of the leading digit
    out += '%';
    out.append(std::max(before - leading - (negative ? 1 : 0), 0), ' ');
    if (negative) out += '-';
    for (int i = 0; i < leading; ++i) out += d.digitAt(top - i);
    if (picture.hasPoint()) {
      out += '.';
      for (int i = 0; i < fraction; ++i) out += d.digitAt(top - leading - i);
    }
    // The leading digit stands at place leading - 1 in the written number but at place top in the
    // value; the exponent makes up the difference. For 12345678 through "###" that is 7 + 1 - 2 =
    // 6.
    const int exponent = top + 1 - leading;
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + e;
  }

 private:
  char digitAt(int place) const {
    const int i = point_ - 1 - place;
    return i >= 0 && i < static_cast<int>(digits_.size()) ? static_cast<char>('0' + digits_[i])
                                                          : '0';
  }
  // Skips the 0 that printf writes before the point of a value below one; -1 means that all digits
  // are zero.
  int firstNonZero() const {
    for (int i = 0; i < static_cast<int>(digits_.size()); ++i)
      if (digits_[i] != 0) return i;
    return -1;
  }
  int topPlace() const { return point_ - 1 - firstNonZero(); }
  int integerDigits() const {
    const int first = firstNonZero();
    return first < 0 || first >= point_ ? 0 : point_ - first;
  }
  // Half up at 10^place, looking at the first dropped digit only.
  void roundAtPlace(int place) {
    // For 12.345 rounded at place -2, point_ is 2 and four digits are kept; digits_[4], the 5,
    // decides, and the 4 before it becomes 5.
    const int keep = point_ - place;  // digits kept from the left
    if (keep < 0) {
      digits_.assign(digits_.size(), 0);
      return;
    }
    if (keep >= static_cast<int>(digits_.size())) return;
    const bool up = digits_[keep] >= 5;
    for (std::size_t i = keep; i < digits_.size(); ++i) digits_[i] = 0;
    // The carry runs left through the nines. When it leaves the first digit, a 1 is put in front
    // and point_ moves along, so that the other digits keep their places: 999.996 becomes 1000.00.
    for (int i = keep - 1; up && i >= 0; --i) {
      if (++digits_[i] < 10) break;
      digits_[i] = 0;
      if (i == 0) {
        digits_.insert(digits_.begin(), 1);
        ++point_;
      }
    }
    // With no digit kept the carry loop does not run, so the carry becomes the new leading digit
    // here.
    if (up && keep == 0) {
      digits_.insert(digits_.begin(), 1);
      ++point_;
    }
  }
  void roundToSignificant(int significant) {
    const int first = firstNonZero();
    if (first < 0) return;
    roundAtPlace(point_ - first - significant);
  }

  std::vector<int> digits_;
  // Number of digits before the decimal point, and so the index of the first decimal.
  int point_ = 0;
};

TEST(NumberPictureTest, AgreesWithTheRulesDigitByDigit) {
  const NumberPicture shapes[] = {PIC_3,
                                  PIC_2,
                                  PIC_COUNT,
                                  PIC_HOURS,
                                  PIC_CALLNO,
                                  makePicture(".##"),
                                  makePicture("#.######"),
                                  makePicture("##,###.###")};
  std::vector<float> values = {0.005f,      0.015f,      0.995f,        2.675f,    999.995f,
                               999.996f,    1.0f / 3,    1.0f / 60,     7.0f / 60, 65535.5f,
                               16777215.0f, 16777216.0f, 0.0009765625f, 1e-7f,     9999999.5f};
  // Sums of call durations in hours, the values the panel shows most.
  double hours = 0;
  for (int i = 0; i < 3000; ++i) {
    hours = static_cast<float>(hours + (i * 37 % 97) / 60.0);
    values.push_back(static_cast<float>(hours));
  }
  // Every exponent, and patterns near the ends of the mantissa.
  std::uint32_t bits = 12345;
  for (int i = 0; i < 6000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    // The mask clears the sign bit and the lowest exponent bit. The exponent field is then at most
    // 254, which keeps infinity and NaN away from the reference.
    values.push_back(std::bit_cast<float>(bits & 0x7F7FFFFFu));
  }
  for (std::uint32_t exponent = 90; exponent < 170; ++exponent) {
    for (std::uint32_t low : {0u, 1u, 0x3FFFFFu, 0x400000u, 0x7FFFFEu, 0x7FFFFFu})
      values.push_back(std::bit_cast<float>(exponent << 23 | low));
  }
  for (float value : values) {
    for (const NumberPicture& picture : shapes) {
      for (float signedValue : {value, -value}) {
        ASSERT_EQ(ReferencePicture::render(picture, signedValue),
                  renderPicture(picture, signedValue))
            << "picture \"" << picture.text << "\" value bits " << std::hex
            << std::bit_cast<std::uint32_t>(signedValue);
      }
    }
  }
}

TEST(NumberPictureTest, AppendKeepsWhatIsThere) {
  std::string out = "x";
  appendPlain(out, 5.0f);
  appendPicture(out, PIC_COUNT, 1000.0f);
  appendPicture(out, PIC_HOURS, 1.5f);
  EXPECT_EQ("x 5 1,000  1.50", out);
}

// Every float bit pattern must render without a crash: sweep a spread of
// patterns over all exponents, including NaN payloads and subnormals, and
// check the shape of what comes out.
TEST(NumberPictureTest, ArbitraryBitPatternsRender) {
  const NumberPicture* pictures[] = {&PIC_3, &PIC_2, &PIC_COUNT, &PIC_HOURS, &PIC_CALLNO};
  uint32_t bits = 0;
  for (int i = 0; i < 30000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence stays well defined and each run sees
    // the same patterns.
    bits = bits * 1664525u + 1013904223u;
    float value = std::bit_cast<float>(bits);
    std::string plain = renderPlain(value);
    // The shortest form is a sign position, one digit and the closing blank. The longest is
    // "-3.402823E+38 ": the sign, eight characters of mantissa, four of exponent and the blank
    // make 14.
    ASSERT_GE(plain.size(), 3u);
    ASSERT_LE(plain.size(), 14u) << plain;
    ASSERT_EQ(' ', plain.back());
    for (const NumberPicture* picture : pictures) {
      std::string written = renderPicture(*picture, value);
      ASSERT_FALSE(written.empty());
      if (written[0] != '%') {
        ASSERT_EQ(picture->text.size(), written.size()) << written;
      }
    }
  }
}

}  // namespace
}  // namespace talwik
