// The JSON document: every figure of the report as a value, and the calls
// by hour of day, streamed out in pieces as it is made (no document tree),
// so memory stays what the tallies need. docs/talwik.schema.json describes
// it.
#ifndef TALWIK_REPORT_JSON_REPORT_H_
#define TALWIK_REPORT_JSON_REPORT_H_

#include <string_view>

#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "report/output_values.h"

namespace talwik {

// The version of the document's layout, its "schema" member.
inline constexpr std::string_view kJsonSchemaVersion = "talwik-report/2";

// Writes the document to `out`, ending with a line feed. Needs the indices
// assigned. A failed write throws the sink's RunError.
void writeJsonReport(const TallyStore& store, const ScanFacts& facts, ByteSink& out);
// The same bytes, each user written member by member through the JSON
// writer (the general path of every user, which the fast one must match).
void writeJsonReportItemByItem(const TallyStore& store, const ScanFacts& facts, ByteSink& out);

}  // namespace talwik

#endif  // TALWIK_REPORT_JSON_REPORT_H_
