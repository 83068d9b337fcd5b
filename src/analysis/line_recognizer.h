// Recognises callers-log records by their marker phrases and cuts their
// fields at fixed distances from where a phrase stands.
#ifndef TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
#define TALWIK_ANALYSIS_LINE_RECOGNIZER_H_

#include <string_view>

#include "analysis/phrase_search.h"
#include "analysis/progress_panel.h"
#include "analysis/tally_store.h"
#include "textio/console.h"

namespace talwik {

enum class RecordOutcome {
  ReadNextAtOnce,  // a "CALLER #" record: read the next one without an end test
  TestEndOfFile,
};

// Runs every marker test on store.logLine in order and updates the store;
// a download record calls recordDownload; a "logged off at" record takes
// the logoff time, runs the close-out with its progress panel
// (ProgressPanel::closeOut) and then counts the call.
//
// A field cut that would reach before the record's first character, or
// need a negative count, gives the part of its window that lies inside the
// record; a field number beyond the float range counts as 0. Either is
// noted with store.noteFieldProblem, and the scan goes on.
RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel);
// The same for a record whose marker phrases are known already (`at`, as
// findMarkerPhrases gives them for store.logLine).
RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel, const PhrasePositions& at);

// The log start text of the first record (". <<<").
void takeLogStartText(TallyStore& store);
// While the start is unknown: the start text of a "using Node" record.
void applyStartFallback(TallyStore& store);

// The phrases recognizeRecord looks for in every record.
enum MarkerPhrase : int {
  kCallerNumberPhrase,       // "CALLER #"
  kBulletinPhrase,           // "Bulletin No."
  kExtensionPhrase,          // "EXTENSION"
  kExecutedDoorPhrase,       // "Executed Door"
  kUploadedPhrase,           // "Uploaded"
  kBatchTransferPhrase,      // "Batch transfer"
  kExternalFilePhrase,       // "External file"
  kDownloadedPhrase,         // "Downloaded"
  kRequestedChatPhrase,      // "Requested CHAT"
  kDeletedPhrase,            // "deleted"
  kNetMailPhrase,            // "Net-Mail"
  kMsgEnteredPhrase,         // "msg entered"
  kPublicPhrase,             // "Public"
  kNonPublicPhrase,          // "Non-Public"
  kConferencePhrase,         // "Conference #"
  kCommentLeftPhrase,        // "Comment left"
  kBaudRateDenialPhrase,     // "BECAUSE OF BAUD RATE"
  kDoorPasswordPhrase,       // "Password failure returning"
  kIncorrectPasswordPhrase,  // "Incorrect password"
  kDeniedAccessPhrase,       // "denied access"
  kImproperReturnPhrase,     // "Improper return"
  kSecondPasswordPhrase,     // "Second password failure"
  kBbsListingPhrase,         // "added to BBS listing"
  kDroppedToDosPhrase,       // "DROPPED TO DOS"
  kChangedPasswordPhrase,    // "Changed password"
  kAnsiColorPhrase,          // "ANSI Color"
  kNewUserPhrase,            // "NEW USER ADDED"
  kQuestionnairePhrase,      // "Main questionnaire"
  kBaudPhrase,               // "baud."
  kLocalLogOnPhrase,         // "LOCAL LOG ON"
  kLoggedOffPhrase,          // "logged off at"
  kLogEndedPhrase,           // "This callers log was ended"
  kEndMarkerPhrase,          // "!<<<<<<<<<<<<"
  kCalledPhrase,             // "called"
  kMarkerPhraseCount,
  // Looked for only while the log's start text is taken, not in every
  // record.
  kStartMarkerPhrase = kMarkerPhraseCount,  // ". <<<"
  kUsingNodePhrase,                         // "using Node"
  kPhraseCount
};

// The text of a phrase.
std::string_view markerPhraseText(MarkerPhrase phrase);

static_assert(kMarkerPhraseCount <= PhrasePositions::kMaxPhrases);

// The positions of every marker phrase in a record (index: MarkerPhrase),
// exactly what findText gives, by the best search the processor has or by
// `kernel`. REQUIRES: PhraseSearch::available(kernel).
void findMarkerPhrases(std::string_view record, PhrasePositions& positions);
void findMarkerPhrases(std::string_view record, PhrasePositions& positions,
                       PhraseSearch::Kernel kernel);
// The search they use, built once; a caller that searches every record
// keeps it at hand.
const PhraseSearch& markerPhraseSearch();

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
