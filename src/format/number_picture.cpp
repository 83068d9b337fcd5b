#include "format/number_picture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace talwik {

namespace {

using uint128 = unsigned __int128;

constexpr uint64_t kPowersOfTen[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

int digitCount(uint64_t value) {
  int count = 1;
  while (count < 20 && value >= kPowersOfTen[count]) ++count;
  return count;
}

// A decimal value: `digits` times 10 to the power `exponent`, `digits`
// without trailing zeros; digits == 0 is zero.
struct Decimal {
  uint64_t digits = 0;
  int exponent = 0;
};

void dropTrailingZeros(Decimal& d) {
  if (d.digits == 0) {
    d.exponent = 0;
    return;
  }
  while (d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exponent;
  }
}

// Appends the decimal digits of the fraction rest / 2^k (rest < 2^k) to `d`
// until the fraction is used up or `count` reaches 17 significant digits. Ten
// times r / 2^k is five times r / 2^(k-1): r stays below 2^k and below
// mantissa * 5^steps, which bounds it to 114 bits for every float.
void appendFractionDigits(uint128 rest, int k, Decimal& d, int& count) {
  constexpr int kWordBits = 128;
  while (rest != 0 && count < 17) {
    rest *= 5;
    --k;
    uint64_t digit = 0;
    if (k < kWordBits) {
      digit = static_cast<uint64_t>(rest >> k);
      rest &= (uint128{1} << k) - 1;
    }
    d.digits = d.digits * 10 + digit;
    --d.exponent;
    if (d.digits != 0) ++count;
  }
}

// The decimal digit string of a finite float magnitude (sign bit clear):
// its exact decimal value rounded half up to 16 significant digits.
Decimal decimalDigitString(uint32_t magnitude) {
  uint32_t biased = magnitude >> 23;
  uint64_t mantissa = magnitude & 0x7FFFFFu;
  int power = -149;  // value = mantissa * 2^power
  if (biased != 0) {
    mantissa |= 0x800000u;
    power = static_cast<int>(biased) - 150;
  }
  if (mantissa == 0) return {};
  int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  power += zeros;

  // The leading 17 significant digits, exactly (truncated).
  Decimal d;
  int count = 0;
  if (power >= 0) {
    // A whole number below 2^128.
    uint128 whole = static_cast<uint128>(mantissa) << power;
    if (whole >> 64 == 0) {
      d.digits = static_cast<uint64_t>(whole);
      count = digitCount(d.digits);
      if (count > 17) {
        d.digits /= kPowersOfTen[count - 17];
        d.exponent = count - 17;
        count = 17;
      }
    } else {
      // Beyond 2^64: count the digits, then divide the surplus away in steps
      // that fit 64 bits. Truncating in steps truncates the whole.
      constexpr uint64_t kTen19 = kPowersOfTen[19];
      count = 0;
      for (uint128 rest = whole; rest != 0;) {
        if (rest >= kTen19) {
          rest /= kTen19;
          count += 19;
        } else {
          count += digitCount(static_cast<uint64_t>(rest));
          break;
        }
      }
      int surplus = count - 17;
      d.exponent = surplus;
      for (; surplus >= 19; surplus -= 19) whole /= kTen19;
      whole /= kPowersOfTen[surplus];
      d.digits = static_cast<uint64_t>(whole);
      count = 17;
    }
  } else {
    // mantissa / 2^k with k = -power: the whole part, then the fraction
    // digits.
    int k = -power;
    uint64_t whole = k >= 64 ? 0 : mantissa >> k;
    uint64_t rest = k >= 64 ? mantissa : mantissa & ((uint64_t{1} << k) - 1);
    d.digits = whole;
    count = whole == 0 ? 0 : digitCount(whole);
    appendFractionDigits(rest, k, d, count);
  }
  if (count == 17) {
    uint64_t dropped = d.digits % 10;
    d.digits /= 10;
    ++d.exponent;
    if (dropped >= 5) ++d.digits;
  }
  dropTrailingZeros(d);
  return d;
}

// Rounds half up at the place 10^place, looking only at the first dropped
// digit.
void roundAtPlace(Decimal& d, int place) {
  if (d.digits == 0 || d.exponent >= place) return;
  int drop = place - d.exponent;
  int count = digitCount(d.digits);
  if (drop > count) {
    d = Decimal();
    return;
  }
  uint64_t kept = drop == count ? 0 : d.digits / kPowersOfTen[drop];
  uint64_t firstDropped = (d.digits / kPowersOfTen[drop - 1]) % 10;
  if (firstDropped >= 5) ++kept;
  d.digits = kept;
  d.exponent = place;
  dropTrailingZeros(d);
}

void roundToSignificant(Decimal& d, int significant) {
  if (d.digits == 0) return;
  roundAtPlace(d, d.exponent + digitCount(d.digits) - significant);
}

// The digits of a Decimal read from the left; index 0 is the leading digit,
// indexes past the last digit (or before the first) read as 0.
class DigitReader {
 public:
  explicit DigitReader(const Decimal& d) {
    for (uint64_t rest = d.digits; rest != 0; rest /= 10) {
      digits_[count_++] = static_cast<char>('0' + rest % 10);
    }
    std::reverse(digits_, digits_ + count_);
  }

  int count() const { return count_; }
  char at(int64_t index) const { return index >= 0 && index < count_ ? digits_[index] : '0'; }

 private:
  char digits_[20];
  int count_ = 0;
};

// "E", the sign and at least two digits.
char* writeExponent(char* at, int exponent) {
  *at++ = 'E';
  *at++ = exponent < 0 ? '-' : '+';
  unsigned magnitude = exponent < 0 ? -static_cast<unsigned>(exponent) : exponent;
  char reversed[12];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 2) reversed[n++] = '0';
  while (n > 0) *at++ = reversed[--n];
  return at;
}

// Infinity and NaN are never stored by the program; they still render.
bool isNonFinite(uint32_t magnitude) { return magnitude >= 0x7F800000u; }
const char* nonFiniteText(uint32_t magnitude, bool negative) {
  if (magnitude > 0x7F800000u) return "NAN";
  return negative ? "-INF" : "INF";
}

}  // namespace

void appendPlain(std::string& out, float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t magnitude = bits & 0x7FFFFFFFu;
  bool negative = (bits >> 31) != 0 && magnitude != 0;
  char buffer[32];
  char* at = buffer;
  if (isNonFinite(magnitude)) {
    const char* text = nonFiniteText(magnitude, negative);
    if (text[0] != '-') *at++ = ' ';
    while (*text != '\0') *at++ = *text++;
    *at++ = ' ';
    out.append(buffer, at);
    return;
  }

  *at++ = negative ? '-' : ' ';
  Decimal d = decimalDigitString(magnitude);
  if (d.digits == 0) {
    *at++ = '0';
  } else {
    roundToSignificant(d, 7);
    DigitReader digits(d);
    const int k = digits.count();
    const int e = d.exponent;
    if (e < -7 || e > 7 || k + e > 7) {
      *at++ = digits.at(0);
      if (k > 1) {
        *at++ = '.';
        for (int i = 1; i < k; ++i) *at++ = digits.at(i);
      }
      at = writeExponent(at, k + e - 1);
    } else if (k + e <= 0) {
      *at++ = '.';
      at = std::fill_n(at, -(k + e), '0');
      for (int i = 0; i < k; ++i) *at++ = digits.at(i);
    } else if (e >= 0) {
      for (int i = 0; i < k; ++i) *at++ = digits.at(i);
      at = std::fill_n(at, e, '0');
    } else {
      for (int i = 0; i < k + e; ++i) *at++ = digits.at(i);
      *at++ = '.';
      for (int i = k + e; i < k; ++i) *at++ = digits.at(i);
    }
  }
  *at++ = ' ';
  out.append(buffer, at);
}

std::string renderPlain(float value) {
  std::string out;
  appendPlain(out, value);
  return out;
}

void appendPicture(std::string& out, const NumberPicture& picture, float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t magnitude = bits & 0x7FFFFFFFu;
  bool negative = (bits >> 31) != 0 && magnitude != 0;
  if (isNonFinite(magnitude)) {
    out += '%';
    out += nonFiniteText(magnitude, negative);
    return;
  }

  const int before = std::max(picture.before, 0);
  const bool point = picture.hasPoint();
  const int fraction = point ? picture.fraction : 0;

  Decimal d = decimalDigitString(magnitude);
  roundAtPlace(d, -fraction);
  DigitReader digits(d);
  // Digits before the point; index of the digit at place 10^q is
  // integerDigits - 1 - q.
  const int64_t pointIndex = digits.count() + static_cast<int64_t>(d.exponent);
  const int integerDigits = d.digits == 0 ? 0 : static_cast<int>(std::max<int64_t>(pointIndex, 0));
  int needed = integerDigits + (negative ? 1 : 0);
  if (picture.grouping && integerDigits > 0) needed += (integerDigits - 1) / 3;

  if (needed <= before + 4) {
    int fill = 0;
    if (needed > before) {
      out += '%';
    } else {
      fill = before - needed;
    }
    bool zeroBeforePoint = integerDigits == 0 && fill >= 1;
    if (zeroBeforePoint) --fill;
    out.append(static_cast<size_t>(fill), ' ');
    if (negative) out += '-';
    for (int i = 0; i < integerDigits; ++i) {
      if (picture.grouping && i > 0 && (integerDigits - i) % 3 == 0) out += ',';
      out += digits.at(pointIndex - integerDigits + i);
    }
    if (zeroBeforePoint) out += '0';
    if (point) {
      out += '.';
      for (int i = 0; i < fraction; ++i) out += digits.at(pointIndex + i);
    }
    return;
  }

  // Too wide by five or more: exponent form, M digits before the point.
  const int leading = std::max(before - 1, 1);
  roundToSignificant(d, leading + fraction);
  DigitReader rounded(d);
  const int exponent = rounded.count() + d.exponent - leading;
  out += '%';
  int fill = before - leading - (negative ? 1 : 0);
  if (fill > 0) out.append(static_cast<size_t>(fill), ' ');
  if (negative) out += '-';
  for (int i = 0; i < leading; ++i) out += rounded.at(i);
  if (point) {
    out += '.';
    for (int i = 0; i < fraction; ++i) out += rounded.at(leading + i);
  }
  char buffer[16];
  out.append(buffer, writeExponent(buffer, exponent));
}

std::string renderPicture(const NumberPicture& picture, float value) {
  std::string out;
  appendPicture(out, picture, value);
  return out;
}

}  // namespace talwik
