#include "analysis/tally_fold.h"

#include <bit>
#include <cstdint>
#include <string>

#include "analysis/call_closeout.h"
#include "analysis/download_table.h"
#include "base/run_error.h"
#include "format/text_primitives.h"

namespace talwik {

namespace {

using Kind = RecordMeaning::Kind;

// Counted in the records that a double quote runs over several lines, for
// the warning that their calls were not counted.
constexpr std::string_view kCountedInSpanningRecords = "logged off at";

// The table slot a field number names: the whole-number conversion.
int slotNumber(float number) { return toWhole(number); }

}  // namespace

void TallyFold::apply(const LogRecord& record, const RecordMeaning& meaning) {
  store_.logLine = record.text.text();
  store_.recordNumber = record.recordNumber;
  applyRecord(record, meaning);
}

void TallyFold::applyUnusual(const LogRecord& record, const RecordMeaning& meaning) {
  TallyStore& store = store_;
  store.recordNumber = record.recordNumber;
  if (meaning.firstRecord) {
    observer_.firstRecord(record.text.text());
    if (meaning.startMissing) observer_.startMissing();
  }
  if (!meaning.problems.empty()) store.noteFieldProblem(meaning.problems, record.lineNumber);
  if (meaning.takesStartText) {
    store.logStartText.assign(meaning.startText);
    store.startKnown = 1;
  }
}

inline void TallyFold::applyRecord(const LogRecord& record, const RecordMeaning& meaning) {
  TallyStore& store = store_;
  if (meaning.unusual) [[unlikely]]
    applyUnusual(record, meaning);

  if (meaning.kind == Kind::kCallerLine) {
    // Step 1: the awaited caller line, then only the last four steps.
    store.expectCallerLine = 0;
    CallInProgress& call = store.callInProgress;
    call.takeCallerName(meaning.callerName);
    call.logonHour = meaning.logonHour;
    call.logonMinute = meaning.logonMinute;
    call.date = meaning.callDate;
  }

  // Steps 2 to 30 for the phrases the record holds, one after the other in
  // the order of the steps, which MarkerPhrase follows. A phrase that only
  // gives a field to another step has no step of its own.
  for (std::uint64_t due = meaning.steps; due != 0; due &= due - 1) {
    switch (static_cast<MarkerPhrase>(std::countr_zero(due))) {
      case kCallerNumberPhrase:
        // A call begins, and nothing else of the record counts.
        takeCallNumber(meaning.callNumber);
        break;
      case kBulletinPhrase:
        countBulletin(meaning.bulletinNumber);
        break;
      case kExtensionPhrase:
        count(kMenuExtensions);
        break;
      case kExecutedDoorPhrase:
        countDoor(meaning.doorLetter);
        break;
      case kUploadedPhrase:
        addTo(store.callInProgress.uploads, 1);
        break;
      case kBatchTransferPhrase:
        count(kBatchTransfers);
        break;
      case kExternalFilePhrase:
        count(kExternalTransfers);
        break;
      case kDownloadedPhrase:
        countDownload(meaning.downloadName);
        break;
      case kRequestedChatPhrase:
        count(kChatRequests);
        break;
      case kDeletedPhrase:
        count(kMessagesDeleted);
        break;
      case kNetMailPhrase:
        count(kNetMailMessages);
        break;
      case kMsgEnteredPhrase:
        countMessage(meaning);
        break;
      case kCommentLeftPhrase:
        count(kSysopComments);
        break;
      case kBaudRateDenialPhrase:
        count(kBaudRateDenials);
        break;
      case kDoorPasswordPhrase:
        count(kDoorPasswordFailures);
        break;
      case kIncorrectPasswordPhrase:
        count(kIncorrectPasswords);
        break;
      case kDeniedAccessPhrase:
        count(kAccessDenials);
        break;
      case kImproperReturnPhrase:
        count(kImproperDoorReturns);
        break;
      case kSecondPasswordPhrase:
        count(kSecondPasswordFailures);
        break;
      case kBbsListingPhrase:
        count(kBbsListingAdds);
        break;
      case kDroppedToDosPhrase:
        count(kDosDrops);
        break;
      case kChangedPasswordPhrase:
        count(kPasswordChanges);
        break;
      case kAnsiColorPhrase:
        count(kAnsiSelections);
        break;
      case kNewUserPhrase:
        count(kNewUsers);
        break;
      case kQuestionnairePhrase:
        count(kQuestionnaires);
        break;
      case kBaudPhrase:
        countConnectRate(meaning.connectRate);
        break;
      case kLocalLogOnPhrase:
        count(kLocalLogons);
        break;
      case kLoggedOffPhrase:
        closeOutCall(record, meaning);
        break;
      case kLogEndedPhrase:
        store.logEndText.assign(meaning.endText);
        break;
      default:
        break;
    }
  }
  if ((record.recordNumber & (kRecordsPerProgress - 1)) == 0) [[unlikely]] {
    store.recordNumber = record.recordNumber;
    observer_.recordsFolded(store);
  }
}

void TallyFold::applyScanned(const LogRecord& record, const RecordMeaning& meaning) {
  applyRecord(record, meaning);
}

LogReader::Statistics TallyFold::foldLog(ByteSource& log, ScanPlace& place) {
  LogReader reader(log, kCountedInSpanningRecords);
  LogRecord record;
  RecordMeaning meaning;
  meaning.next = RecognizerState{};
  // The end of the log is tested only where the read loop tests for it:
  // not before the first record, nor after the start record or a
  // "CALLER #" record. A read that finds no record (only blanks before
  // the end) ends the scan wherever it happens.
  meaning.readNextAtOnce = true;
  try {
    for (;;) {
      if (!meaning.readNextAtOnce && reader.atEnd()) break;
      if (!reader.readRecord(record)) {
        if (meaning.next.firstRecord) noRecords();
        break;
      }
      // Each record is read with the state the one before it left.
      recognizeRecord(record.text, meaning.next, meaning);
      applyRecord(record, meaning);
    }
  } catch (const RunError&) {
    // A read that fails leaves the record read before it.
    place = {record.recordNumber, record.lineNumber, reader.lineOfFailedRead()};
    store_.recordNumber = record.recordNumber;
    throw;
  }
  place = {record.recordNumber, record.lineNumber};
  store_.recordNumber = record.recordNumber;
  return reader.finish();
}

void TallyFold::takeCallNumber(float number) {
  TallyStore& store = store_;
  store.expectCallerLine = 1;
  store.currentCallNumber = number;
  if (number > store.highestCallNumber) store.highestCallNumber = number;
  if (number < store.lowestCallNumber) store.lowestCallNumber = number;
}

void TallyFold::countBulletin(float number) {
  addTo(store_.callInProgress.bulletins, 1);
  if (number > 50) number = kOverFiftySlot;
  // Two characters give at most 99 and at least -9; a negative number has
  // no slot.
  const int slot = slotNumber(number);
  if (slot >= 0) addTo(store_.bulletinTable.reads[slot], 1);
}

void TallyFold::countDoor(std::string_view letter) {
  addTo(store_.callInProgress.doors, 1);
  if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
    addTo(store_.doorTable.uses[letter[0] - 'A' + 1], 1);
}

void TallyFold::countDownload(std::string_view name) {
  addTo(store_.callInProgress.downloads, 1);
  store_.downloadName.assign(name);
  countDownloadName(store_.downloadTable, name);
}

void TallyFold::countMessage(const RecordMeaning& meaning) {
  TallyStore& store = store_;
  const PhrasePositions& at = meaning.phrases;
  addTo(store.callInProgress.messages, 1);
  // "Non-Public" holds "Public": such a record first sets 1, then 2. A
  // record with neither keeps the visibility of the last one that had one.
  if (at.has(kPublicPhrase)) store.messageVisibility = 1;
  if (at.has(kNonPublicPhrase)) store.messageVisibility = 2;
  if (!at.has(kConferencePhrase)) return;
  // Two characters give -9 to 99; a negative number has no slot.
  const int slot = slotNumber(meaning.conferenceNumber);
  if (slot < 0 || slot >= kConferenceSlots) return;
  ConferenceTable& table = store.conferenceTable;
  addTo(store.messageVisibility == 1 ? table.publicMessages[slot] : table.privateMessages[slot], 1);
}

void TallyFold::countConnectRate(float rate) {
  if (rate == 300) count(kBaud300);
  if (rate == 1200) count(kBaud1200);
  if (rate == 2400) count(kBaud2400);
  if (rate == 9600) count(kBaud9600);
  if (rate > 9600) count(kBaudOver9600);
}

void TallyFold::closeOutCall(const LogRecord& record, const RecordMeaning& meaning) {
  TallyStore& store = store_;
  CallInProgress& call = store.callInProgress;
  call.logoffHour = meaning.logoffHour;
  call.logoffMinute = meaning.logoffMinute;
  if (!store.excludedNames.empty() && leftOut(call)) return;
  // The call's length first: it may fail, and then no observer hears of
  // the close-out.
  const float minutes = callMinutes(call);
  store.recordNumber = record.recordNumber;
  observer_.callClosing(store);
  foldCall(store, minutes);
  observer_.callClosed(store);
  addTo(store.callsProcessed, 1);
}

// A call of a name left out is counted under that name and folded
// nowhere else: not into the users, the run totals or the calls by hour,
// and callsProcessed does not count it. Its per-call counters are cleared
// for the next call. No observer hears of it, so the panel shows the
// totals that are folded.
bool TallyFold::leftOut(CallInProgress& call) {
  const int entry = store_.excludedNames.match(call.callerName);
  if (entry < 0) return false;
  store_.excludedNames.countCall(entry);
  call.messages = 0;
  call.uploads = 0;
  call.downloads = 0;
  call.bulletins = 0;
  call.doors = 0;
  return true;
}

}  // namespace talwik
