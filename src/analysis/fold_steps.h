// The steps of the fold for one record: which phrase takes which step, in
// which order, with which field of the record's meaning, and the table
// slot a field number names. Written once, for every fold: the store's own
// (TallyFold, which applies each step to the store at once) and a chunk's
// (chunked_scan.cpp, which adds a chunk's steps up for the store to take
// in log order). A step a new phrase takes is a new member function of
// both, so neither can leave it out.
#ifndef TALWIK_ANALYSIS_FOLD_STEPS_H_
#define TALWIK_ANALYSIS_FOLD_STEPS_H_

#include <bit>
#include <cstdint>
#include <string_view>

#include "analysis/event_counters.h"
#include "analysis/line_recognizer.h"
#include "analysis/tally_store.h"
#include "format/text_primitives.h"
#include "loginput/log_record.h"

namespace talwik {

// The BulletinTable slot of bulletin `number`, -1 for none. Two characters
// give at most 99 and at least -9; above 50 is one slot, and a negative
// number has no slot.
inline int bulletinSlot(float number) {
  if (number > 50) number = kOverFiftySlot;
  const int slot = toWhole(number);
  return slot >= 0 ? slot : -1;
}

// The DoorTable slot of a door letter, -1 for none: "A" to "Z" only.
inline int doorSlot(std::string_view letter) {
  if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z') return letter[0] - 'A' + 1;
  return -1;
}

// The ConferenceTable slot of conference `number`, -1 for none (two
// characters give -9 to 99).
inline int conferenceSlot(float number) {
  const int slot = toWhole(number);
  return slot >= 0 && slot < kConferenceSlots ? slot : -1;
}

// The counter a connect rate counts in, -1 for none.
inline int connectRateCounter(float rate) {
  if (rate == 300) return kBaud300;
  if (rate == 1200) return kBaud1200;
  if (rate == 2400) return kBaud2400;
  if (rate == 9600) return kBaud9600;
  if (rate > 9600) return kBaudOver9600;
  return -1;
}

// The message visibility a "msg entered" record leaves, from `before`:
// "Non-Public" holds "Public", so such a record first sets 1, then 2; a
// record with neither keeps the visibility of the last one that had one.
inline float visibilityAfter(const PhrasePositions& at, float before) {
  if (at.has(kNonPublicPhrase)) return 2;
  if (at.has(kPublicPhrase)) return 1;
  return before;
}

// Applies the steps of `meaning` (what `record` means) to `to`, the step
// of the caller line first, then steps 2 to 30 for the phrases the record
// holds, in the order of the steps, which MarkerPhrase follows. A phrase
// that only gives a field to another step has no step of its own.
template <typename Steps>
[[gnu::always_inline]] inline void applyFoldSteps(Steps& to, const LogRecord& record,
                                                  const RecordMeaning& meaning) {
  if (meaning.kind == RecordMeaning::Kind::kCallerLine) to.takeCallerLine(meaning);
  for (std::uint64_t due = meaning.steps; due != 0; due &= due - 1) {
    switch (static_cast<MarkerPhrase>(std::countr_zero(due))) {
      case kCallerNumberPhrase:
        // A call begins, and nothing else of the record counts.
        to.takeCallNumber(meaning.callNumber);
        break;
      case kBulletinPhrase:
        to.countBulletin(meaning.bulletinNumber);
        break;
      case kExtensionPhrase:
        to.count(kMenuExtensions);
        break;
      case kExecutedDoorPhrase:
        to.countDoor(meaning.doorLetter);
        break;
      case kUploadedPhrase:
        to.countUpload();
        break;
      case kBatchTransferPhrase:
        to.count(kBatchTransfers);
        break;
      case kExternalFilePhrase:
        to.count(kExternalTransfers);
        break;
      case kDownloadedPhrase:
        to.countDownload(meaning.downloadName);
        break;
      case kRequestedChatPhrase:
        to.count(kChatRequests);
        break;
      case kDeletedPhrase:
        to.count(kMessagesDeleted);
        break;
      case kNetMailPhrase:
        to.count(kNetMailMessages);
        break;
      case kMsgEnteredPhrase:
        to.countMessage(meaning.phrases, meaning.conferenceNumber);
        break;
      case kCommentLeftPhrase:
        to.count(kSysopComments);
        break;
      case kBaudRateDenialPhrase:
        to.count(kBaudRateDenials);
        break;
      case kDoorPasswordPhrase:
        to.count(kDoorPasswordFailures);
        break;
      case kIncorrectPasswordPhrase:
        to.count(kIncorrectPasswords);
        break;
      case kDeniedAccessPhrase:
        to.count(kAccessDenials);
        break;
      case kImproperReturnPhrase:
        to.count(kImproperDoorReturns);
        break;
      case kSecondPasswordPhrase:
        to.count(kSecondPasswordFailures);
        break;
      case kBbsListingPhrase:
        to.count(kBbsListingAdds);
        break;
      case kDroppedToDosPhrase:
        to.count(kDosDrops);
        break;
      case kChangedPasswordPhrase:
        to.count(kPasswordChanges);
        break;
      case kAnsiColorPhrase:
        to.count(kAnsiSelections);
        break;
      case kNewUserPhrase:
        to.count(kNewUsers);
        break;
      case kQuestionnairePhrase:
        to.count(kQuestionnaires);
        break;
      case kBaudPhrase:
        if (const int counter = connectRateCounter(meaning.connectRate); counter >= 0)
          to.count(static_cast<EventCounter>(counter));
        break;
      case kLocalLogOnPhrase:
        to.count(kLocalLogons);
        break;
      case kLoggedOffPhrase:
        to.closeOutCall(record, meaning.logoffHour, meaning.logoffMinute);
        break;
      case kLogEndedPhrase:
        to.takeEndText(meaning.endText);
        break;
      default:
        break;
    }
  }
}

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_FOLD_STEPS_H_
