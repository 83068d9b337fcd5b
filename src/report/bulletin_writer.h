// The bulletins for the board's own callers: screens of top callers,
// uploaders and downloaders, top downloads and calls by hour of day, as a
// caller's terminal shows them. The ANSI bulletin is code page 437 with
// the 16 classic colours on black; the plain one is 7-bit ASCII without
// escape sequences, for callers without ANSI. Both have the same lines.
//
// Every line ends in CR LF and is at most kBulletinWidth columns wide;
// the bulletin is cut into screens of kScreenLines lines (the last may be
// shorter), and every screen opens with the board's name and the period
// covered, so each stands alone when a board pauses after a screenful.
// The only escape sequences of the ANSI bulletin are colour settings
// (ESC [ ... m). Nothing from the log or the command line reaches a
// bulletin as a control byte: each control byte or escape sequence in a
// name shows as '?', and names are cut to their column.
#ifndef TALWIK_REPORT_BULLETIN_WRITER_H_
#define TALWIK_REPORT_BULLETIN_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "report/output_values.h"

namespace talwik {

inline constexpr int kBulletinWidth = 79;
inline constexpr int kScreenLines = 23;

enum class BulletinStyle { kAnsi, kPlain };

// What a bulletin shows besides the tallies.
struct BulletinFacts {
  // The board's name: UTF-8 or code page 437, as typed.
  std::string boardName;
  // The end of the period covered, code page 437: the log's end text or
  // the time and date of the run, as the report file shows it.
  std::string periodEnd;
  // How many entries each top list shows.
  std::size_t topRows = 10;
  // The program that made it ("talwik 3.1.0") and when ("09:01:57 on
  // 12-25-2026"), for its last line.
  std::string madeBy;
  std::string madeAt;
};

// Writes the bulletin of `store` to `out`. Needs the indices assigned. A
// failed write throws the sink's RunError.
void writeBulletin(const TallyStore& store, const BulletinFacts& facts, BulletinStyle style,
                   ByteSink& out);

// What a run's bulletins show: the board's name is --title, or the
// report's title without it; the period ends where the report's does;
// --top sets the lists' length; the last line names this program and the
// time the outputs were made.
BulletinFacts bulletinFactsOf(const TallyStore& store, const ScanFacts& facts);

// The two bulletins of a run, as its other outputs are written.
void writeAnsiBulletin(const TallyStore& store, const ScanFacts& facts, ByteSink& out);
void writePlainBulletin(const TallyStore& store, const ScanFacts& facts, ByteSink& out);

// `text` (code page 437) with each control byte (0 to 31 and 127) and each
// escape sequence (ESC and what belongs to it: a control sequence up to its
// final byte, a command string up to its terminator, or the one character
// after ESC) replaced by one '?'.
std::string bulletinSafeText(std::string_view text);

}  // namespace talwik

#endif  // TALWIK_REPORT_BULLETIN_WRITER_H_
