// Recognises callers-log records by their marker phrases and cuts their
// fields at fixed distances from where a phrase stands.
#ifndef TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
#define TALWIK_ANALYSIS_LINE_RECOGNIZER_H_

#include "analysis/tally_store.h"
#include "textio/console.h"

namespace talwik {

enum class RecordOutcome {
  ReadNextAtOnce,  // a "CALLER #" record: read the next one without an end test
  TestEndOfFile,
};

// Runs every marker test on store.logLine in order and updates the store;
// a download record calls recordDownload, a "logged off at" record
// takeLogoffTime, closeOutCall (which paints the panel on `console`) and
// then counts the call.
RecordOutcome recognizeRecord(TallyStore& store, Console& console);

// The record after a "CALLER #" record: the caller's name and logon time.
void takeCallerLine(TallyStore& store);
// The logoff time of a "logged off at" record whose phrase stands at
// `position`.
void takeLogoffTime(TallyStore& store, int position);
// The log start text of the first record (". <<<").
void takeLogStartText(TallyStore& store);
// The log end text of an end record ("!<<<<<<<<<<<<").
void takeLogEndText(TallyStore& store);
// While the start is unknown: the start text of a "using Node" record.
void applyStartFallback(TallyStore& store);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
