// The HTML page: one self-contained file (no script, no external file)
// with the period and summary figures, charts drawn as inline SVG, the
// roster grouped by index and the six sections as tables. Written in
// pieces as it is made; every text of the log is escaped.
#ifndef TALWIK_REPORT_HTML_REPORT_H_
#define TALWIK_REPORT_HTML_REPORT_H_

#include <string>
#include <string_view>

#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "report/output_values.h"

namespace talwik {

// Writes the page to `out`. Needs the indices assigned. A failed write
// throws the sink's RunError.
void writeHtmlReport(const TallyStore& store, const ScanFacts& facts, ByteSink& out);

// Appends `utf8` with the five characters that mean something in HTML
// (& < > " ') written as character references.
void appendHtmlEscaped(std::string& out, std::string_view utf8);

}  // namespace talwik

#endif  // TALWIK_REPORT_HTML_REPORT_H_
