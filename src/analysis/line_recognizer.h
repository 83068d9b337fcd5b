// Recognizes callers-log records by their marker phrases and cuts their
// fields at fixed distances from where a phrase stands. Touches nothing
// but what it is given: what a record means goes back to the caller, who
// folds it into the store (tally_fold.h).
#ifndef TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
#define TALWIK_ANALYSIS_LINE_RECOGNIZER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/call_date.h"
#include "analysis/phrase_search.h"
#include "loginput/log_record.h"

namespace talwik {

// The marker phrases looked for in every record, and the two looked for
// only while the log's start text is taken.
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

static_assert(kMarkerPhraseCount <= PhrasePositions::kMaxPhrases);

// What the recognizer carries from one record to the next. One byte, read
// and written whole.
struct RecognizerState {
  // The next record is the log's first: it is tested for the start phrase.
  bool firstRecord : 1 = true;
  // The next record is the caller line of a "CALLER #" record.
  bool awaitingCallerLine : 1 = false;
  // The log's start text is known; until then every record after the
  // first is tested for the start fallback.
  bool startKnown : 1 = false;
};

// What one record means. The views point into the record and are valid as
// long as it is; a field means something only where its comment says so.
struct RecordMeaning {
  enum class Kind {
    kMarkers,     // any other record: every marker step applies
    kStart,       // the first record, holding the start phrase: nothing else counts
    kCallerLine,  // the awaited caller line: the caller, then the last four steps
    kCallNumber,  // a "CALLER #" record: the call number, nothing else counts
  };
  Kind kind = Kind::kMarkers;
  // The marker phrases found (index MarkerPhrase).
  PhrasePositions phrases;
  // The steps that apply to the record, after the caller line's: bit p for
  // the step of phrase p, which is one of the phrases found (the call
  // number for a "CALLER #" record, nothing more; every phrase found that
  // has a step for other records, the caller line's only from "baud."
  // on).
  std::uint64_t steps = 0;

  // Whether the record is any of the unusual ones below: the log's first
  // record, a record that gives the start text, a record with problems.
  bool unusual : 1 = false;
  // The log's first record, and whether it lacks the start phrase.
  bool firstRecord : 1 = false;
  bool startMissing : 1 = false;
  // The log start text: from the start record (kStart), or by the fallback
  // from a "using Node" record while the start was unknown.
  bool takesStartText : 1 = false;
  // Whether the next record is read without testing for the end of the log
  // first (after the start record and a "CALLER #" record).
  bool readNextAtOnce : 1 = false;
  std::string_view startText;

  float callNumber = 0;         // kCallNumber
  std::string_view callerName;  // kCallerLine
  float logonHour = 0;          // kCallerLine
  float logonMinute = 0;
  // kCallerLine: the date after the logon time ("called at 08:12 on
  // 12/01/94"), kNoDate when the line holds none that reads as one.
  std::int32_t callDate = kNoDate;
  float logoffHour = 0;  // "logged off at"
  float logoffMinute = 0;
  float bulletinNumber = 0;       // "Bulletin No."
  std::string_view doorLetter;    // "Executed Door": 0 or 1 character
  float conferenceNumber = 0;     // "msg entered" with "Conference #"
  float connectRate = 0;          // "baud."
  std::string_view downloadName;  // "Downloaded"
  std::string_view endText;       // "This callers log was ended"

  // The record's field problems, "; " between two; empty when none.
  std::string problems;

  // The state for the next record.
  RecognizerState next;
};

// What `record` means, read with `state` (the state the previous record
// left, which may be meaning.next itself). Fills every field of `meaning`
// that the record gives, and its kind, flags, problems and next state; a
// caller that reuses one meaning for every record does not allocate per
// record.
//
// A field cut that would reach before the record's first character, or
// need a negative count, gives the part of its window that lies inside the
// record; a field number beyond the float range counts as 0. Either is
// described in meaning.problems.
inline void recognizeRecord(PaddedRecordView record, const RecognizerState& state,
                            RecordMeaning& meaning);

// Inside the recognizer: what recognizeRecord, inline so that the scan reads
// a record without a call, leaves to line_recognizer.cpp.
namespace recognizer_detail {

constexpr std::uint64_t bit(MarkerPhrase phrase) { return std::uint64_t{1} << phrase; }

// The phrases of steps 3 to 26 and of steps 27 to 30: MarkerPhrase follows
// the order of the steps. "Public", "Non-Public" and "Conference #" only
// give the message step its fields.
inline constexpr std::uint64_t kMarkerSteps =
    ((bit(kQuestionnairePhrase) << 1) - bit(kBulletinPhrase)) &
    ~(bit(kPublicPhrase) | bit(kNonPublicPhrase) | bit(kConferencePhrase));
inline constexpr std::uint64_t kLastSteps = (bit(kLogEndedPhrase) << 1) - bit(kBaudPhrase);
static_assert(kCallerNumberPhrase < kBulletinPhrase &&
              bit(kQuestionnairePhrase) << 1 == bit(kBaudPhrase));

extern const PhraseSearch kMarkerPhraseSearch;

// The first record, and every record while the start is unknown. Returns
// whether the record is the start record, which is tested for nothing
// else.
[[gnu::noinline]] bool takeStart(std::string_view record, const RecognizerState& state,
                                 RecognizerState& next, RecordMeaning& meaning);
// The call number of a "CALLER #" record whose phrase is at `position`.
float takeCallNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning);
// The caller's name and logon time; "called" at `calledAt`, 0 when absent.
void takeCallerLineOf(std::string_view record, std::int64_t calledAt, RecordMeaning& meaning);
// The field of each step that carries one, its phrase found at `position`.
float takeBulletinNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning);
std::string_view takeDoorLetter(std::string_view record, std::int64_t position);
void takeDownloadName(std::string_view record, RecordMeaning& meaning);
float takeConferenceNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning);
float takeConnectRate(std::string_view record, std::int64_t position, RecordMeaning& meaning);
void takeLogoffTime(std::string_view record, std::int64_t position, RecordMeaning& meaning);
// The end text before "!<<<<<<<<<<<<" at `markerAt`, 0 when absent.
void takeLogEndText(std::string_view record, std::int64_t markerAt, RecordMeaning& meaning);

}  // namespace recognizer_detail

// Always inline, as the reader's readRecord (docs/fast-paths.md).
[[gnu::always_inline]] inline void recognizeRecord(PaddedRecordView padded,
                                                   const RecognizerState& given,
                                                   RecordMeaning& meaning) {
  using namespace recognizer_detail;
  // `given` may be meaning.next itself.
  const RecognizerState state = given;
  const std::string_view record = padded.text();
  // Problems make a record unusual.
  if (meaning.unusual) [[unlikely]]
    meaning.problems.clear();
  meaning.unusual = false;
  meaning.firstRecord = state.firstRecord;
  meaning.startMissing = false;
  meaning.takesStartText = false;
  meaning.readNextAtOnce = false;
  // The next state is stored once, whole: the next record reads it whole.
  RecognizerState next = state;
  next.firstRecord = false;
  PhrasePositions& at = meaning.phrases;
  kMarkerPhraseSearch.find(padded, at);

  // The first record gives the start text when it holds the start phrase;
  // until the start is known, a later record may give it.
  if (state.firstRecord | !state.startKnown) [[unlikely]] {
    if (takeStart(record, state, next, meaning)) {
      meaning.next = next;
      return;
    }
  }

  if (state.awaitingCallerLine) {
    // The awaited caller line is taken as such whatever it holds, and only
    // the connect rate, local logon, logoff and end tests apply to it.
    meaning.kind = RecordMeaning::Kind::kCallerLine;
    meaning.steps = at.found() & kLastSteps;
    next.awaitingCallerLine = false;
    takeCallerLineOf(record, at[kCalledPhrase], meaning);
  } else if (at.has(kCallerNumberPhrase)) {
    meaning.kind = RecordMeaning::Kind::kCallNumber;
    meaning.steps = bit(kCallerNumberPhrase);
    meaning.callNumber = takeCallNumber(record, at.positionOfFound(kCallerNumberPhrase), meaning);
    next.awaitingCallerLine = true;
    meaning.next = next;
    meaning.readNextAtOnce = true;
    return;
  } else {
    meaning.kind = RecordMeaning::Kind::kMarkers;
    meaning.steps = at.found() & (kMarkerSteps | kLastSteps);
  }
  meaning.next = next;

  // The fields of the steps that apply, in the order of the steps.
  const std::uint64_t steps = meaning.steps;
  if (steps & bit(kBulletinPhrase))
    meaning.bulletinNumber =
        takeBulletinNumber(record, at.positionOfFound(kBulletinPhrase), meaning);
  if (steps & bit(kExecutedDoorPhrase))
    meaning.doorLetter = takeDoorLetter(record, at.positionOfFound(kExecutedDoorPhrase));
  if (steps & bit(kDownloadedPhrase)) takeDownloadName(record, meaning);
  if ((steps & bit(kMsgEnteredPhrase)) && at.has(kConferencePhrase))
    meaning.conferenceNumber =
        takeConferenceNumber(record, at.positionOfFound(kConferencePhrase), meaning);
  if (steps & bit(kBaudPhrase))
    meaning.connectRate = takeConnectRate(record, at.positionOfFound(kBaudPhrase), meaning);
  if (steps & bit(kLoggedOffPhrase))
    takeLogoffTime(record, at.positionOfFound(kLoggedOffPhrase), meaning);
  if (steps & bit(kLogEndedPhrase)) takeLogEndText(record, at[kEndMarkerPhrase], meaning);
}

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
