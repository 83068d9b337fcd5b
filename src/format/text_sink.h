// Output targets. Every line of the console and of the report file is
// built from text items, numbers (plain or through a picture), tabs, the
// zone step and line ends. A picture is given with each number it applies
// to, so a text can never be written while a picture is in force.
#ifndef TALWIK_FORMAT_TEXT_SINK_H_
#define TALWIK_FORMAT_TEXT_SINK_H_

#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "format/number_picture.h"

namespace talwik {

class TextSink {
 public:
  virtual ~TextSink() = default;

  // A text item. On the console a text longer than the rest of the row
  // first ends the line (unless the cursor is in column 1).
  virtual TextSink& text(std::string_view text) = 0;
  // A number item in the plain rendering (" 5 ", "-3 ").
  virtual TextSink& number(float value) = 0;
  // A number item through `picture`.
  virtual TextSink& number(float value, const NumberPicture& picture) = 0;
  // Tab to column n (made whole by toWhole, so it can throw RunError(6)):
  // blanks up to the column, or a line end and blanks when the column lies
  // left of the current one. Columns wrap at the sink's width (80 or 255).
  virtual TextSink& tab(double column) = 0;
  // Blanks up to the next 14-column print zone.
  virtual TextSink& zone() = 0;
  // Ends the line: CR LF in the report file, the next row on the console.
  virtual TextSink& lineEnd() = 0;

  // The current column, from 1.
  virtual int column() = 0;
};

// The report file: bytes go out unchanged through a buffer to a ByteSink;
// lines end with CR LF. The column counts the bytes of code 32 or more since
// the last carriage return in 8 bits; it never breaks a line.
class ReportSink final : public TextSink {
 public:
  // `out` must outlive the sink.
  explicit ReportSink(ByteSink& out);
  ~ReportSink() override;
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  TextSink& text(std::string_view text) override;
  TextSink& number(float value) override;
  TextSink& number(float value, const NumberPicture& picture) override;
  TextSink& tab(double column) override;
  TextSink& zone() override;
  TextSink& lineEnd() override;
  int column() override;

  // Writes the buffered bytes to the ByteSink (which may throw a RunError
  // for a failed write).
  void flush();

 private:
  void append(std::string_view bytes);
  void appendBlanks(int count);

  ByteSink& out_;
  std::string buffer_;
  std::string item_;         // the rendering of the number being written
  unsigned char count_ = 0;  // bytes of code 32+ since the last CR, mod 256
};

}  // namespace talwik

#endif  // TALWIK_FORMAT_TEXT_SINK_H_
