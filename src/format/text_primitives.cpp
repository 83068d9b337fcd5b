#include "format/text_primitives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/run_error.h"

namespace talwik {

int toWhole(double value) {
  // The comparisons are false for NaN, so NaN fails here too.
  if (!(value >= -32768.5 && value < 32767.5)) throw RunError(kOverflow);
  // Within this range floor and the difference are exact.
  double whole = std::floor(value);
  double rest = value - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int>(whole);
}

int findText(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.size() > text.size()) return 0;
  size_t at = text.find(pattern);
  if (at == std::string_view::npos) return 0;
  return static_cast<int>(at + 1);
}

namespace {

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isInsideBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the characters of a number, passing over the blanks that may stand
// inside it.
class NumberScanner {
 public:
  NumberScanner(std::string_view text, size_t at) : text_(text), at_(at) {}

  // The next character that counts, or '\0' at the end (a NUL byte cannot
  // continue a number either).
  char peek() {
    while (at_ < text_.size() && isInsideBlank(text_[at_])) ++at_;
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void take() { ++at_; }

 private:
  std::string_view text_;
  size_t at_;
};

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "&H..." and "&O..." / "&...": a whole number in base 16 or 8. The scanner
// stands just after the ampersand.
float readBasedNumber(NumberScanner& scan) {
  int bitsPerDigit = 3;
  char marker = scan.peek();
  if (marker == 'H' || marker == 'h') {
    bitsPerDigit = 4;
    scan.take();
  } else if (marker == 'O' || marker == 'o') {
    scan.take();
  }
  const int base = 1 << bitsPerDigit;
  // FLT_MAX is below 2^128, so 128 bits hold every value that can be stored;
  // the int-to-float conversion then rounds to nearest, ties to even.
  unsigned __int128 value = 0;
  for (;;) {
    int digit = digitValue(scan.peek());
    if (digit >= base) break;
    scan.take();
    if ((value >> (128 - bitsPerDigit)) != 0) throw RunError(kOverflow);
    value = (value << bitsPerDigit) | static_cast<unsigned>(digit);
  }
  float result = static_cast<float>(value);
  if (std::isinf(result)) throw RunError(kOverflow);
  return result;
}

// Significant digits kept for the decimal-to-float rounding. The exact
// decimal value of any float or of any midpoint between two neighbouring
// floats has fewer than 120 significant digits, so digits beyond the kept ones
// matter only as far as one of them is not zero (a sticky digit).
constexpr int kKeptDigits = 150;

float readDecimalNumber(NumberScanner& scan) {
  bool negative = false;
  char c = scan.peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    scan.take();
  }

  char digits[kKeptDigits + 1];
  int kept = 0;
  bool sticky = false;
  bool nonzeroSeen = false;
  // The value is 0.d1 d2 d3 ... times 10 to the power `pointPosition`.
  int64_t pointPosition = 0;
  bool afterPoint = false;
  for (;;) {
    c = scan.peek();
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      scan.take();
      continue;
    }
    if (!isDigit(c)) break;
    scan.take();
    if (!nonzeroSeen) {
      if (c == '0') {
        if (afterPoint) --pointPosition;
        continue;
      }
      nonzeroSeen = true;
    }
    if (!afterPoint) ++pointPosition;
    if (kept < kKeptDigits) {
      digits[kept++] = c;
    } else if (c != '0') {
      sticky = true;
    }
  }

  int64_t exponent = 0;
  c = scan.peek();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    scan.take();
    bool exponentNegative = false;
    c = scan.peek();
    if (c == '+' || c == '-') {
      exponentNegative = c == '-';
      scan.take();
    }
    // Saturate: any exponent this large already decides overflow or zero.
    constexpr int64_t kExponentLimit = int64_t{1} << 50;
    while (isDigit(c = scan.peek())) {
      scan.take();
      if (exponent < kExponentLimit) exponent = exponent * 10 + (c - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }

  if (!nonzeroSeen) return 0.0f;
  int64_t magnitude = pointPosition + exponent;  // value in [10^(m-1), 10^m)
  if (magnitude > 39) throw RunError(kOverflow);
  if (magnitude < -46) return 0.0f;  // below half the smallest subnormal

  if (sticky) digits[kept++] = '1';
  // Rewrite as integer digits and an exponent: no point, so no locale, and
  // from_chars rounds correctly to nearest.
  char buffer[kKeptDigits + 1 + 24];
  char* end = std::copy(digits, digits + kept, buffer);
  *end++ = 'e';
  end = std::to_chars(end, buffer + sizeof buffer, magnitude - kept).ptr;
  float result = 0.0f;
  std::from_chars_result parsed = std::from_chars(buffer, end, result);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) throw RunError(kOverflow);
    return 0.0f;
  }
  if (std::isinf(result)) throw RunError(kOverflow);
  if (result == 0.0f) return 0.0f;
  return negative ? -result : result;
}

}  // namespace

float textToNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && isLeadingBlank(text[at])) ++at;
  // A carriage return is passed over only once the number has begun.
  if (at < text.size() && text[at] == '\r') return 0.0f;
  NumberScanner scan(text, at);
  if (scan.peek() == '&') {
    scan.take();
    return readBasedNumber(scan);
  }
  return readDecimalNumber(scan);
}

}  // namespace talwik
