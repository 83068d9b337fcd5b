// Fuzzes text to number and the whole-number conversion. Besides crashes
// and sanitizer reports it checks the results against independent rules:
// a plain decimal text gives the nearest float (as strtof reads it), a
// value beyond the float range is run error 6, and the whole-number
// conversion rounds halves to even and refuses what lies outside
// -32768..32767 with run error 6. No other run error may come out.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "format/text_primitives.h"

namespace {

using namespace talwik;

[[noreturn]] void finding(const char* what, std::string_view text, double got, double want) {
  std::fprintf(stderr, "number_text_fuzzer: %s\ninput (%zu bytes): ", what, text.size());
  for (unsigned char c : text) std::fprintf(stderr, "\\x%02x", c);
  std::fprintf(stderr, "\ngot %.17g, expected %.17g\n", got, want);
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text in C's spelling when it is exactly a plain decimal number
// (optional sign, digits with at most one point, optional E or D exponent
// with digits) with nothing before or after it; nullopt otherwise.
std::optional<std::string> plainDecimal(std::string_view text) {
  std::string c(text);
  std::size_t i = 0;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) ++i;
  bool digits = false;
  while (i < c.size() && isDigit(c[i])) ++i, digits = true;
  if (i < c.size() && c[i] == '.') {
    ++i;
    while (i < c.size() && isDigit(c[i])) ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < c.size() && (c[i] == 'E' || c[i] == 'e' || c[i] == 'D' || c[i] == 'd')) {
    c[i++] = 'e';
    if (i < c.size() && (c[i] == '+' || c[i] == '-')) ++i;
    bool exponentDigits = false;
    while (i < c.size() && isDigit(c[i])) ++i, exponentDigits = true;
    if (!exponentDigits) return std::nullopt;
  }
  if (i != c.size()) return std::nullopt;
  return c;
}

// The whole-number conversion by its rule: round half to even, then the
// 16-bit range. nullopt stands for run error 6.
std::optional<int> expectedWhole(double value) {
  if (std::isnan(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);  // the default mode: halves to even
  if (rounded < -32768 || rounded > 32767) return std::nullopt;
  return static_cast<int>(rounded);
}

void checkWhole(double value, std::string_view input) {
  const std::optional<int> want = expectedWhole(value);
  try {
    const int got = toWhole(value);
    if (!want) finding("toWhole accepted a value outside its range", input, got, value);
    if (got != *want) finding("toWhole rounded wrongly", input, got, *want);
  } catch (const RunError& error) {
    if (error.number() != kOverflow) finding("toWhole threw another run error", input, error.number(), 6);
    if (want) finding("toWhole refused a value in range", input, value, *want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::optional<float> value;
  try {
    value = textToNumber(text);
  } catch (const RunError& error) {
    if (error.number() != kOverflow)
      finding("textToNumber threw another run error", text, error.number(), kOverflow);
  }
  if (value && !std::isfinite(*value)) finding("textToNumber gave a non-finite value", text, *value, 0);

  if (const std::optional<std::string> decimal = plainDecimal(text)) {
    errno = 0;
    const float want = std::strtof(decimal->c_str(), nullptr);
    const bool overflows = errno == ERANGE && std::isinf(want);
    // At the very edge of the range a value may be taken as overflowing
    // although it rounds down to the largest float.
    const bool atEdge = std::fabs(want) == FLT_MAX;
    if (value) {
      if (overflows) finding("textToNumber accepted a value beyond the float range", text, *value, want);
      // Underflow to zero or a subnormal is not compared bit for bit.
      if (errno != ERANGE && *value != want) finding("textToNumber is not the nearest float", text, *value, want);
    } else if (!overflows && !atEdge) {
      finding("textToNumber overflowed on a value in range", text, 0, want);
    }
  }

  if (value) checkWhole(*value, text);
  // The conversion also meets values that no text gives: every double.
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    checkWhole(raw, text);
  }
  return 0;
}
