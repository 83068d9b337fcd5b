// Fuzzes the plain rendering and the five picture renderings on arbitrary
// float bit patterns. Checks: no output is empty; a picture's output
// without "%" is exactly as wide as the picture and reads back as the value
// rounded at the picture's last place; the plain rendering has its sign
// position and trailing blank and reads back as the value to 7 significant
// digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/number_picture.h"

namespace {

using namespace talwik;

[[noreturn]] void finding(const char* what, float value, const std::string& written,
                          const char* picture) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::fprintf(stderr, "picture_fuzzer: %s\nvalue %.9g (bits 0x%08x), picture \"%s\", written \"%s\"\n",
               what, value, bits, picture, written.c_str());
  std::abort();
}

// The number a rendering stands for, with the group commas taken out;
// false when the text is not a number.
bool readBack(const std::string& written, double* number) {
  std::string digits;
  for (char c : written)
    if (c != ',' && c != ' ') digits += c;
  if (digits.empty()) return false;
  char* end = nullptr;
  *number = std::strtod(digits.c_str(), &end);
  return end == digits.c_str() + digits.size();
}

void checkPicture(const NumberPicture& picture, float value) {
  const std::string written = renderPicture(picture, value);
  const std::string name(picture.text);
  if (written.empty()) finding("empty picture output", value, written, name.c_str());
  if (written.find('%') != std::string::npos || !std::isfinite(value)) return;
  if (written.size() != picture.text.size())
    finding("picture output not as wide as its picture", value, written, name.c_str());
  double number;
  if (!readBack(written, &number)) finding("picture output is not a number", value, written, name.c_str());
  const double place = std::pow(10.0, -(picture.hasPoint() ? picture.fraction : 0));
  if (std::fabs(number - value) > place / 2 * (1 + 1e-6))
    finding("picture output is not the value rounded", value, written, name.c_str());
  if (std::signbit(value) != std::signbit(number) && value != 0)
    finding("picture output lost the sign", value, written, name.c_str());
}

void checkPlain(float value) {
  const std::string written = renderPlain(value);
  if (written.size() < 3) finding("plain output too short", value, written, "");
  if (!std::isfinite(value)) return;
  if (written.front() != (std::signbit(value) && value != 0 ? '-' : ' ') || written.back() != ' ')
    finding("plain output without its sign position or trailing blank", value, written, "");
  double number;
  if (!readBack(written, &number)) finding("plain output is not a number", value, written, "");
  if (value == 0) {
    if (number != 0) finding("plain output of 0", value, written, "");
    return;
  }
  // Seven significant digits: within half a unit of the seventh.
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(static_cast<double>(value)))) - 6);
  if (std::fabs(number - value) > unit / 2 * (1 + 1e-6))
    finding("plain output is not the value to 7 digits", value, written, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(float)) return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  checkPlain(value);
  for (const NumberPicture* picture : {&PIC_3, &PIC_2, &PIC_COUNT, &PIC_HOURS, &PIC_CALLNO})
    checkPicture(*picture, value);
  return 0;
}
