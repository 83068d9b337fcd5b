// The report file, from its title to the separator after its last section.
#ifndef TALWIK_REPORT_REPORT_WRITER_H_
#define TALWIK_REPORT_REPORT_WRITER_H_

#include <string_view>

#include "analysis/tally_store.h"
#include "base/clock.h"
#include "display/console.h"
#include "format/text_sink.h"

namespace talwik {

// The title of the report file, centred on its first line; the HTML page
// is headed by it too.
inline constexpr std::string_view kReportTitle = "Tallwick Report For Spitfire 3.1 BBS Systems";

// Writes the whole report to `report` (title, summary, roster, call-number
// range and the six activity sections, with the separators), showing a
// line on `console` before each section. `clock` gives the time and date
// of the summary when the log has no end marker.
void writeReport(const TallyStore& store, TextSink& report, Console& console, Clock& clock);

// The three heading lines of the roster.
void writeRosterHeading(TextSink& report);
// A line holding one blank, the dotted line, a line holding one blank.
void writeSectionSeparator(TextSink& report);

}  // namespace talwik

#endif  // TALWIK_REPORT_REPORT_WRITER_H_
