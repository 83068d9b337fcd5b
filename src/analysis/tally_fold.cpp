#include "analysis/tally_fold.h"

#include <string>

#include "analysis/call_closeout.h"
#include "analysis/download_table.h"
#include "textio/text_primitives.h"

namespace talwik {

namespace {

using Kind = RecordMeaning::Kind;

// The table slot a field number names: the whole-number conversion, with
// the usual whole numbers taken as they are.
int slotNumber(float number) {
  if (number >= 0 && number <= 127) {
    const int whole = static_cast<int>(number);
    if (static_cast<float>(whole) == number) return whole;
  }
  return toWhole(number);
}

}  // namespace

void TallyFold::apply(const LogRecord& record, const RecordMeaning& meaning) {
  TallyStore& store = store_;
  const PhrasePositions& at = meaning.phrases;
  store.logLine = record.text.text();
  store.recordNumber = record.recordNumber;
  if (meaning.firstRecord) {
    observer_.firstRecord(store.logLine);
    if (meaning.startMissing) observer_.startMissing();
  }
  if (!meaning.problems.empty()) store.noteFieldProblem(meaning.problems, record.lineNumber);
  if (meaning.takesStartText) {
    store.logStartText.assign(meaning.startText);
    store.startKnown = 1;
  }

  if (meaning.kind == Kind::kCallerLine) {
    // Step 1: the awaited caller line, then only the last four steps.
    store.expectCallerLine = 0;
    CallInProgress& call = store.callInProgress;
    call.takeCallerName(meaning.callerName);
    call.logonHour = meaning.logonHour;
    call.logonMinute = meaning.logonMinute;
  } else if (meaning.kind == Kind::kCallNumber) {
    // Step 2: a call begins, and nothing else of the record counts.
    takeCallNumber(meaning.callNumber);
  } else if (meaning.kind == Kind::kMarkers && at.found() != 0) {
    if (at.has(kBulletinPhrase)) countBulletin(meaning.bulletinNumber);
    if (at.has(kExtensionPhrase)) count(kMenuExtensions);
    if (at.has(kExecutedDoorPhrase)) countDoor(meaning.doorLetter);
    if (at.has(kUploadedPhrase)) addTo(store.callInProgress.uploads, 1);
    if (at.has(kBatchTransferPhrase)) count(kBatchTransfers);
    if (at.has(kExternalFilePhrase)) count(kExternalTransfers);
    if (at.has(kDownloadedPhrase)) countDownload(meaning.downloadName);
    if (at.has(kRequestedChatPhrase)) count(kChatRequests);
    if (at.has(kDeletedPhrase)) count(kMessagesDeleted);
    if (at.has(kNetMailPhrase)) count(kNetMailMessages);
    if (at.has(kMsgEnteredPhrase)) countMessage(meaning);
    if (at.has(kCommentLeftPhrase)) count(kSysopComments);
    if (at.has(kBaudRateDenialPhrase)) count(kBaudRateDenials);
    if (at.has(kDoorPasswordPhrase)) count(kDoorPasswordFailures);
    if (at.has(kIncorrectPasswordPhrase)) count(kIncorrectPasswords);
    if (at.has(kDeniedAccessPhrase)) count(kAccessDenials);
    if (at.has(kImproperReturnPhrase)) count(kImproperDoorReturns);
    if (at.has(kSecondPasswordPhrase)) count(kSecondPasswordFailures);
    if (at.has(kBbsListingPhrase)) count(kBbsListingAdds);
    if (at.has(kDroppedToDosPhrase)) count(kDosDrops);
    if (at.has(kChangedPasswordPhrase)) count(kPasswordChanges);
    if (at.has(kAnsiColorPhrase)) count(kAnsiSelections);
    if (at.has(kNewUserPhrase)) count(kNewUsers);
    if (at.has(kQuestionnairePhrase)) count(kQuestionnaires);
  }

  if (meaning.kind == Kind::kCallerLine || meaning.kind == Kind::kMarkers) {
    if (at.has(kBaudPhrase)) countConnectRate(meaning.connectRate);
    if (at.has(kLocalLogOnPhrase)) count(kLocalLogons);
    if (at.has(kLoggedOffPhrase)) closeOutCall(meaning);
    if (at.has(kLogEndedPhrase)) store.logEndText.assign(meaning.endText);
  }
  observer_.recordFolded(store);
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

void TallyFold::closeOutCall(const RecordMeaning& meaning) {
  TallyStore& store = store_;
  CallInProgress& call = store.callInProgress;
  call.logoffHour = meaning.logoffHour;
  call.logoffMinute = meaning.logoffMinute;
  // The call's length first: it may fail, and then no observer hears of
  // the close-out.
  const float minutes = callMinutes(call);
  observer_.callClosing(store);
  foldCall(store, minutes);
  observer_.callClosed(store);
  addTo(store.callsProcessed, 1);
}

}  // namespace talwik
