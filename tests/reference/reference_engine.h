// The reference engine: the scan of a callers log written the plainest way,
// for the tests, the fuzzers and the benchmark to hold the program's own
// engine to. It is never part of the installed program, and it shares none
// of the program's fast paths:
//
//   - records read one byte at a time and copied (PlainRecordReader);
//   - each marker phrase found by a find of its own, when its step asks;
//   - every field number read by the number rule (textToNumber), every
//     table slot made whole by the whole-number conversion (toWhole);
//   - the download name found by a search for the last separator, and
//     looked up in the download table name by name;
//   - the caller looked up in the user table name by name at every
//     close-out;
//   - the progress panel painted in full at every close-out;
//   - the screen written byte by byte (PlainScreen);
//   - the date of a caller line checked against the standard library's
//     calendar (std::chrono::year_month_day), the calls by date and each
//     user's first and last date kept by plain comparisons;
//   - the names left out compared one by one at every close-out, each
//     trimmed and its letters raised afresh.
//
// The steps of a record follow each other in the order of the callers-log
// format, as plain tests. What the program leaves to the number picture
// and the text primitives it shares, as they keep no fast path; so is the
// conversion of a name given in UTF-8 to code page 437 (cp437FromUtf8, a
// search of the glyph table once per name), and the outputs are written
// by the program's own writers from either engine's store, the report's
// roster by its general path: every row item by item, on one thread.
#ifndef TALWIK_TESTS_REFERENCE_REFERENCE_ENGINE_H_
#define TALWIK_TESTS_REFERENCE_REFERENCE_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/scan_observer.h"
#include "analysis/tally_store.h"
#include "run/scan_engine.h"
#include "display/console.h"
#include "display/screen.h"

namespace talwik::reference {

// A screen that writes every byte of a text, scrolling as it goes.
class PlainScreen final : public Screen {
 public:
  void putText(std::string_view text) override {
    for (char c : text) putChar(static_cast<std::uint8_t>(c));
  }
};

class ReferenceEngine final : public ScanEngine {
 public:
  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override;
  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override;
  // The report by the general path: every roster row item by item through
  // the sink, one after another on the calling thread.
  ReportSettings reportSettings() const override {
    ReportSettings plain;
    plain.plain = true;
    return plain;
  }
};

// The one reference engine.
ReferenceEngine& referenceEngine();

// The stages, one by one, for the tests that set them against the
// program's.

// Position (from 1) of the first occurrence of `phrase` in `record`, 0 when
// it is absent.
std::int64_t findPhrase(std::string_view record, std::string_view phrase);

// The characters from position `from`, at most `count` of them, of the
// part of that window that lies inside `record`; `*clipped` set when the
// window reached before position 1 or `count` was negative.
std::string_view cutField(std::string_view record, std::int64_t from, std::int64_t count,
                          bool& clipped);

// The number a field holds by the number rule; 0, with a field problem
// "<what> beyond the number range" noted, when it lies beyond the float
// range (on line `lineNumber` of the log).
float fieldNumber(TallyStore& store, std::string_view field, std::string_view what,
                  std::int64_t lineNumber = 0);

// The download name of a record: the part after the last blank or
// backslash of characters 11 to n - 12; empty for a record shorter than 22
// characters.
std::string downloadName(std::string_view record);

// The date key (YYYYMMDD) of a caller line whose "called" stands at
// `calledAt` (from 1): " on " and MM/DD/YY or MM-DD-YY right after the
// logon time, a day of the calendar, its year 69 to 99 read as 1969 to
// 1999 and 00 to 68 as 2000 to 2068; kNoDate for anything else.
std::int32_t callDate(std::string_view record, std::int64_t calledAt);

// Whether a caller name falls under a name left out (as given, UTF-8 or
// code page 437): the two equal with the blanks and tabs at either end
// dropped and the letters a to z taken as A to Z.
bool sameCallerName(std::string_view excludedName, std::string_view callerName);

// The user table slot holding exactly `name`, or 0.
int userSlot(const UserTable& users, std::string_view name);

// Notes a field problem of record `recordNumber` on line `lineNumber`, as
// TallyStore::noteFieldProblem does: a further problem of the same record
// joins its entry after "; " and is not counted again.
void noteProblem(TallyStore& store, std::string what, std::int64_t lineNumber);

}  // namespace talwik::reference

#endif  // TALWIK_TESTS_REFERENCE_REFERENCE_ENGINE_H_
