// The report file, from its title to the separator after its last section.
#ifndef TALWIK_REPORT_REPORT_WRITER_H_
#define TALWIK_REPORT_REPORT_WRITER_H_

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tally_store.h"
#include "base/clock.h"
#include "display/console.h"
#include "format/number_picture.h"
#include "format/text_sink.h"

namespace talwik {

// The title of the report file, centred on its first line; the HTML page
// is headed by it too.
inline constexpr std::string_view kReportTitle = "Tallwick Report For Spitfire 3.1 BBS Systems";

// How the report's roster is written. Every setting writes the same bytes.
struct ReportSettings {
  // Every row item by item through the sink, one after another: the
  // general path, which the reference engine writes by.
  bool plain = false;
  // Threads that format the roster of a board of many users: 1 formats it
  // on the calling thread; 0 chooses (the processors this process may use,
  // up to kMaxThreads).
  int threads = 0;
  // The fewest users whose roster is formatted on several threads.
  int severalThreadsFrom = kSeveralThreadsFrom;
  // The table slots each piece of such a roster covers, in one pass for
  // one index.
  int slotsPerPiece = kSlotsPerPiece;

  static constexpr int kMaxThreads = 8;
  static constexpr int kSeveralThreadsFrom = 50000;
  static constexpr int kSlotsPerPiece = 8192;
};

// Writes the whole report to `report` (title, summary, roster, call-number
// range and the six activity sections, with the separators), showing a
// line on `console` before each section. `clock` gives the time and date
// of the summary when the log has no end marker.
void writeReport(const TallyStore& store, TextSink& report, Console& console, Clock& clock,
                 const ReportSettings& settings = {});

// The roster row of `slot`: the name, the eight numbers at their columns,
// a line end. writeRosterRowItemByItem writes it item by item through the
// sink; writeRosterRow writes the same bytes, an ordinary row (a name that
// ends before the first number, numbers from 0 up that fit their pictures)
// in one piece and any other row item by item.
void writeRosterRow(const UserTable& table, int slot, TextSink& report);
void writeRosterRowItemByItem(const UserTable& table, int slot, TextSink& report);
// Whether the outputs besides the report (the JSON, the HTML, the CSV,
// the bulletins) are written beside it, on threads of their own: for a
// board of `severalThreadsFrom` users or more, unless `settings` asks for
// the plain path or for one thread.
bool writesOutputsBesideTheReport(const TallyStore& store, const ReportSettings& settings);

// REQUIRES: writesOutputsBesideTheReport(). Runs `outputs` on threads of
// their own, one less than the report's threads (at least one, at most one
// an output), while `report` runs on the calling thread, and returns
// when all of them have ended, with what each output threw at its place
// in `failures` (null for one that ended normally); then throws what
// `report` threw, if it did. Each must write its own file and only read
// what the others read.
void writeBesideTheReport(const ReportSettings& settings, const std::function<void()>& report,
                          const std::vector<std::function<void()>>& outputs,
                          std::vector<std::exception_ptr>& failures);

// The roster's rows, highest index first, users with equal indices in the
// order they were added to the table. Unless `settings` asks for the plain
// path, the ordinary rows go in runs of many, the same bytes as each row
// written by writeRosterRow, and a roster of many users is formatted in
// pieces on several threads and written piece by piece in its order.
// A RunError of a write stops it, with the pieces before it written.
void writeRoster(const TallyStore& store, TextSink& report, const ReportSettings& settings = {});

// The rendering of the roster's fast path: appends `value` through
// `picture` to `out` and returns true when the picture is one it handles
// (fitsOrdinaryPicture: no grouping, 2 or 3 places before the point, no
// point or 2 places after it) and the value is from 0 up and fits it;
// otherwise appends nothing and returns false. What it appends is
// appendPicture's rendering.
constexpr bool fitsOrdinaryPicture(const NumberPicture& picture) {
  return !picture.grouping && (picture.before == 2 || picture.before == 3) &&
         (picture.fraction == -1 || picture.fraction == 2);
}
bool renderOrdinaryNumber(const NumberPicture& picture, float value, std::string& out);

// The three heading lines of the roster.
void writeRosterHeading(TextSink& report);
// A line holding one blank, the dotted line, a line holding one blank.
void writeSectionSeparator(TextSink& report);

}  // namespace talwik

#endif  // TALWIK_REPORT_REPORT_WRITER_H_
