// Recognises callers-log records by their marker phrases and cuts their
// fields at fixed distances from where a phrase stands.
#ifndef TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
#define TALWIK_ANALYSIS_LINE_RECOGNIZER_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/progress_panel.h"
#include "analysis/tally_store.h"
#include "textio/console.h"

namespace talwik {

enum class RecordOutcome {
  ReadNextAtOnce,  // a "CALLER #" record: read the next one without an end test
  TestEndOfFile,
};

// Runs every marker test on store.logLine in order and updates the store;
// a download record calls recordDownload, a "logged off at" record
// takeLogoffTime, the close-out with its progress panel
// (ProgressPanel::closeOut) and then counts the call.
//
// A field cut that would reach before the record's first character, or
// need a negative count, gives the part of its window that lies inside the
// record; a field number beyond the float range counts as 0. Either is
// noted with store.noteFieldProblem, and the scan goes on.
RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel);
// The same for a record whose marker phrases are known already (`at`, as
// findMarkerPhrases gives them for store.logLine).
class PhrasePositions;
RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel, const PhrasePositions& at);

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

// For each marker phrase, the position (from 1) of its first occurrence in
// a record, 0 when it is absent: exactly what findText gives.
class PhrasePositions {
 public:
  // REQUIRES: 0 <= phrase < kMarkerPhraseCount.
  std::int64_t operator[](int phrase) const {
    assert(phrase >= 0 && phrase < kMarkerPhraseCount);
    // Without a branch: which phrases a record holds differs from record
    // to record, so a branch here would be mispredicted all the time.
    return at_[phrase] & -static_cast<std::int64_t>(found_ >> phrase & 1);
  }
  // Bit p is set when phrase p was found.
  std::uint64_t found() const { return found_; }
  // Whether phrase p was found: operator[] > 0, in one test.
  bool has(int phrase) const { return (found_ >> phrase & 1) != 0; }

  // For the search: no phrase found yet; phrase found at `position`.
  void clear() { found_ = 0; }
  void set(int phrase, std::int64_t position) {
    assert(phrase >= 0 && phrase < kMarkerPhraseCount && position > 0);
    found_ |= std::uint64_t{1} << phrase;
    at_[phrase] = position;
  }
  // The same without a branch, for the first occurrence only and only when
  // `really`: `phrase` may then also be kMarkerPhraseCount, which is none.
  void setFirstIf(bool really, int phrase, std::int64_t position) {
    assert(phrase >= 0 && phrase <= kMarkerPhraseCount && position > 0);
    const std::uint64_t take = std::uint64_t{really} & ~(found_ >> phrase);
    const std::uint64_t keep = take - 1;  // all ones, or 0 to take the position
    at_[phrase] = static_cast<std::int64_t>((static_cast<std::uint64_t>(position) & ~keep) |
                                            (static_cast<std::uint64_t>(at_[phrase]) & keep));
    found_ |= std::uint64_t{really} << phrase;
  }

 private:
  // at_[p] is only meaningful while bit p of found_ is set, so a record is
  // started by clearing one word rather than the array; it starts as 0, so
  // it can always be read.
  std::uint64_t found_ = 0;
  // One more than the phrases: setFirstIf's place for none.
  std::array<std::int64_t, kMarkerPhraseCount + 1> at_{};
};
static_assert(kMarkerPhraseCount <= 64);

// Finds every marker phrase in one pass over the record's bytes, without
// allocating.
void findMarkerPhrases(std::string_view record, PhrasePositions& positions);

// The two ways findMarkerPhrases can look: sixteen positions at a time with
// the byte shuffles of SSSE3, which it uses where the processor has them,
// or a third of the positions one by one, which works everywhere. Both
// give the same positions; tests run both.
enum class PhraseScan { kShuffles, kPortable };
// Whether kShuffles can run on this processor.
bool phraseShufflesAvailable();
// REQUIRES: scan is kPortable or phraseShufflesAvailable().
void findMarkerPhrases(std::string_view record, PhrasePositions& positions, PhraseScan scan);

// The marker phrases of the records of a block of the log, as the log is
// read in blocks of some 64 KiB: the places where a phrase may start are
// picked out for the whole block in one pass, so that each record of it
// only has those of its own places compared. Needs AVX2.
class BlockPhraseSearch {
 public:
  // Whether the processor can run it.
  static bool available();

  // Picks out the places of `block`. REQUIRES: available(), and
  // kBlockSlack bytes can be read after the block's end.
  void scan(std::string_view block);
  static constexpr std::size_t kBlockSlack = 64;

  // The phrases of the record of `size` bytes at `offset` in the block
  // scanned last, exactly as findMarkerPhrases gives them. REQUIRES: the
  // record lies in the block and ends before a byte that no phrase holds
  // (such as the comma or carriage return that ends a record).
  void find(std::size_t offset, std::size_t size, PhrasePositions& positions) const;

 private:
  const unsigned char* block_ = nullptr;
  // Bit i of word w: a phrase may start at place 32 w + i.
  std::vector<std::uint32_t> places_;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_LINE_RECOGNIZER_H_
