#include "analysis/tally_fold.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/call_closeout.h"
#include "analysis/download_table.h"
#include "analysis/fold_steps.h"
#include "base/run_error.h"
#include "format/text_primitives.h"

namespace talwik {

namespace {

// Counted in the records that a double quote runs over several lines, for
// the warning that their calls were not counted.
constexpr std::string_view kCountedInSpanningRecords = "logged off at";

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
  if (meaning.unusual) [[unlikely]]
    applyUnusual(record, meaning);
  applyFoldSteps(*this, record, meaning);
  if ((record.recordNumber & (kRecordsPerProgress - 1)) == 0) [[unlikely]]
    tellRecordsFolded(record.recordNumber);
}

void TallyFold::tellRecordsFolded(std::int64_t recordNumber) {
  store_.recordNumber = recordNumber;
  observer_.recordsFolded(recordNumber);
}

void TallyFold::takeCallerLine(const RecordMeaning& meaning) {
  TallyStore& store = store_;
  store.expectCallerLine = 0;
  CallInProgress& call = store.callInProgress;
  call.takeCallerName(meaning.callerName);
  // The caller's place in the user index, fetched now, a few records before
  // the logoff looks it up: a million callers of one call each took 0.86 of
  // the time on one thread (11 pairs); the 300 MB log 1.00.
  store.userTable.slotOf.prefetch({call.callerName, call.callerHash});
  call.logonHour = meaning.logonHour;
  call.logonMinute = meaning.logonMinute;
  call.date = meaning.callDate;
}

void TallyFold::applyScanned(const LogRecord& record, const RecordMeaning& meaning) {
  applyRecord(record, meaning);
}

namespace {

// The name in the user slot lastCallerSlot names. The table has no fixed
// size, so the slot is used as the whole number the close-out stored there
// rather than through the 16-bit whole-number conversion; anything outside
// the table names slot 0, whose name is empty.
std::string_view lastCallerName(const TallyStore& store) {
  const UserTable& users = store.userTable;
  const float slot = store.lastCallerSlot;
  if (!(slot >= 0 && slot < static_cast<float>(users.size()))) return users.name[0];
  return users.name[static_cast<std::size_t>(slot)];
}

}  // namespace

CallShown callShownOf(const TallyStore& store) {
  return {store.callsProcessed, store.currentCallNumber, store.userCount, lastCallerName(store)};
}

TotalsShown totalsShownOf(const TallyStore& store) {
  return {store.totalHours,     store.totalMessages,  store.totalUploads, store.totalDoors,
          store.totalBulletins, store.totalDownloads, store.userCount};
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
  if (const int slot = bulletinSlot(number); slot >= 0) addTo(store_.bulletinTable.reads[slot], 1);
}

void TallyFold::countDoor(std::string_view letter) {
  addTo(store_.callInProgress.doors, 1);
  if (const int slot = doorSlot(letter); slot >= 0) addTo(store_.doorTable.uses[slot], 1);
}

void TallyFold::countDownload(std::string_view name) {
  addTo(store_.callInProgress.downloads, 1);
  store_.downloadName.assign(name);
  countDownloadName(store_.downloadTable, name);
}

void TallyFold::countMessage(const PhrasePositions& at, float conferenceNumber) {
  TallyStore& store = store_;
  addTo(store.callInProgress.messages, 1);
  store.messageVisibility = visibilityAfter(at, store.messageVisibility);
  if (!at.has(kConferencePhrase)) return;
  const int slot = conferenceSlot(conferenceNumber);
  if (slot < 0) return;
  ConferenceTable& table = store.conferenceTable;
  addTo(store.messageVisibility == 1 ? table.publicMessages[slot] : table.privateMessages[slot], 1);
}

void TallyFold::closeOutCall(const LogRecord& record, float logoffHour, float logoffMinute) {
  CallInProgress& call = store_.callInProgress;
  call.logoffHour = logoffHour;
  call.logoffMinute = logoffMinute;
  closeOutTakenCall(record.recordNumber);
}

void TallyFold::closeOutTakenCall(std::int64_t recordNumber, const NameIndex::Hashed& caller) {
  TallyStore& store = store_;
  CallInProgress& call = store.callInProgress;
  if (!store.excludedNames.empty() && leftOut(call, caller.name)) return;
  // The call's length first: it may fail, and then no observer hears of
  // the close-out.
  const float minutes = callMinutes(call);
  store.recordNumber = recordNumber;
  observer_.callClosing(callShownOf(store));
  foldCall(store, minutes, caller);
  observer_.callClosed(totalsShownOf(store));
  addTo(store.callsProcessed, 1);
}

// A call of a name left out is counted under that name and folded
// nowhere else: not into the users, the run totals or the calls by hour,
// and callsProcessed does not count it. Its per-call counters are cleared
// for the next call. No observer hears of it, so the panel shows the
// totals that are folded.
bool TallyFold::leftOut(CallInProgress& call, std::string_view caller) {
  const int entry = store_.excludedNames.match(caller);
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
