#include "report/output_values.h"

#include <charconv>
#include <cmath>

#include "format/cp437.h"

namespace talwik {

namespace {

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t code;
    const std::size_t length = utf8CharacterAt(text, at, code);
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
