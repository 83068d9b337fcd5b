/*
 * Rewrites bytes so that a terminal displays them instead of obeying them. One forward scan copies
 * printable ASCII and whole UTF-8 sequences and turns other bytes into hex escapes. The stream
 * class feeds that scan: writes collect in pending_, and text moves on to the target when a line
 * end arrives, so a sequence split between two writes is judged whole. The destructor hands over
 * an unfinished last line.
 */
#include "display/terminal_text.h"

#include <cstddef>

namespace talwik {

namespace {

// Taking the byte unsigned keeps byte >> 4 within 0 to 15, the index range of kHex; 0x1B gives
// "\x1B".
void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts `text` at `at`
// (2 to 4), or 0 when there is none: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by 80 to 9F would encode a value below U+0800, an overlong form; ED followed by
    // A0 or more would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads of later bytes, which would otherwise run past the end of a cut
  // sequence.
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!isContinuation(byte(i))) return 0;
  return length;
}

}  // namespace

void appendTerminalSafe(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 32 && byte < 127) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? sequenceLength(text, at) : 0;
    // U+0080 to U+009F are C2 80 to C2 9F.
    const bool c1Control =
        length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    // Only one byte is consumed, and the scan resumes at the next. For C2 9B, the 9B is then met
    // as a lone continuation byte and escaped in its turn; for E2 78, the "x" survives.
    if (length == 0 || c1Control) {
      appendEscaped(out, byte);
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
}

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendTerminalSafe(out, text);
  return out;
}

TerminalSafeLines::TerminalSafeLines(std::ostream& target)
    : std::ostream(nullptr), buffer_(target) {
  // The base class is built before buffer_, so it starts with a null buffer; setting the real one
  // here also clears the error state that null caused.
  rdbuf(&buffer_);
}

TerminalSafeLines::~TerminalSafeLines() { buffer_.passOnRest(); }

void TerminalSafeLines::LineBuffer::passOnCompleteLines() {
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  std::string safe;
  std::size_t start = 0;
  for (std::size_t lineEnd = pending_.find('\n'); start <= end;
       lineEnd = pending_.find('\n', start)) {
    // The line end stays out of the escaped range, since it would come out as \x0A. With
    // "ab\ncd\nef", end is 5, two lines are passed on and "ef" stays in pending_.
    appendTerminalSafe(safe, std::string_view(pending_).substr(start, lineEnd - start));
    safe += '\n';
    start = lineEnd + 1;
  }
  pending_.erase(0, end + 1);
  target_ << safe;
}

void TerminalSafeLines::LineBuffer::passOnRest() {
  // Complete lines go first, so the text escaped below holds no line end.
  passOnCompleteLines();
  if (!pending_.empty()) target_ << terminalSafe(pending_);
  pending_.clear();
  target_.flush();
}

TerminalSafeLines::LineBuffer::int_type TerminalSafeLines::LineBuffer::overflow(int_type c) {
  // There is no character to store; not_eof reports success, where returning eof would signal
  // failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (traits_type::to_char_type(c) == '\n') passOnCompleteLines();
  return c;
}

std::streamsize TerminalSafeLines::LineBuffer::xsputn(const char* s, std::streamsize n) {
  const std::string_view added(s, static_cast<std::size_t>(n));
  pending_.append(added);
  // Searching the added part is enough, because pending_ holds no line end between calls.
  if (added.find('\n') != std::string_view::npos) passOnCompleteLines();
  return n;
}

int TerminalSafeLines::LineBuffer::sync() {
  passOnCompleteLines();
  target_.flush();
  // A result of -1 makes flush() on the stream set its badbit, so a failed target shows up there.
  return target_ ? 0 : -1;
}

}  // namespace talwik
