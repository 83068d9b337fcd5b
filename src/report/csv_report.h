// The roster as CSV (RFC 4180): a header row, then one row per user in
// roster order with every figure of the user and the performance index,
// then one row per name left out (--exclude) with the calls left out and
// "excluded" for its index.
// Lines end in CR LF; names are UTF-8. Streamed out as it is made.
#ifndef TALWIK_REPORT_CSV_REPORT_H_
#define TALWIK_REPORT_CSV_REPORT_H_

#include <string>
#include <string_view>

#include "analysis/tally_store.h"
#include "report/output_values.h"
#include "base/byte_stream.h"

namespace talwik {

// The header row, without its line end.
inline constexpr std::string_view kCsvHeader =
    "name,calls,hours,messages,uploads,downloads,bulletins,doors,index";

// Writes the file to `out`. Needs the indices assigned. A failed write
// throws the sink's RunError.
void writeCsvReport(const TallyStore& store, const ScanFacts& facts, ByteSink& out);

// Appends `field` as one CSV field: as it is, or in double quotes (each
// quote doubled) when it holds a quote, a comma, a line break, or a blank
// at either end.
void appendCsvField(std::string& out, std::string_view field);

}  // namespace talwik

#endif  // TALWIK_REPORT_CSV_REPORT_H_
