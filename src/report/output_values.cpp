#include "report/output_values.h"

#include <charconv>
#include <cmath>

#include "textio/cp437.h"

namespace talwik {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF included).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string logTextAsUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) appendCp437AsUtf8(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string nameAsUtf8(std::string_view name) {
  if (isUtf8(name)) return std::string(name);
  return logTextAsUtf8(name);
}

std::string_view shortestFloat(float value, char (&buffer)[kShortestFloatSize]) {
  if (!std::isfinite(value)) return "null";
  const auto result = std::to_chars(buffer, buffer + kShortestFloatSize, value);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

}  // namespace talwik
