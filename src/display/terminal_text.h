// Text made safe for a terminal. Names typed on the command line and texts
// cut from the callers log can hold any bytes; written to standard error
// as they are, an escape sequence in a file name retitles or clears the
// user's terminal. These keep printable text and show every other byte as
// \xNN.
#ifndef TALWIK_DISPLAY_TERMINAL_TEXT_H_
#define TALWIK_DISPLAY_TERMINAL_TEXT_H_

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace talwik {

// `text` with each byte below 32, the byte 127 and every byte that is not
// part of a valid UTF-8 sequence shown as "\x" and two upper-case hex
// digits. A valid sequence of a C1 control character (U+0080 to U+009F),
// which some terminals obey like the escape byte, is shown byte by byte
// the same way. Printable ASCII and valid UTF-8 text stay as they are.
std::string terminalSafe(std::string_view text);

// Appends terminalSafe(text) to `out`.
void appendTerminalSafe(std::string& out, std::string_view text);

// A stream of lines for a terminal: each line written to it reaches
// `target` as terminalSafe(line) followed by its line end, so a message
// can quote any name or record without care. A line is passed on when its
// line end is written; a flush passes on the complete lines and flushes
// `target`; what is left without a line end is passed on, escaped, when the
// stream is destroyed.
class TerminalSafeLines final : public std::ostream {
 public:
  // `target` must outlive this stream.
  explicit TerminalSafeLines(std::ostream& target);
  ~TerminalSafeLines() override;
  TerminalSafeLines(const TerminalSafeLines&) = delete;
  TerminalSafeLines& operator=(const TerminalSafeLines&) = delete;

 private:
  class LineBuffer final : public std::streambuf {
   public:
    explicit LineBuffer(std::ostream& target) : target_(target) {}
    // Passes on whatever is held, escaped, line end or not.
    void passOnRest();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    void passOnCompleteLines();

    std::ostream& target_;
    std::string pending_;
  };

  LineBuffer buffer_;
};

}  // namespace talwik

#endif  // TALWIK_DISPLAY_TERMINAL_TEXT_H_
