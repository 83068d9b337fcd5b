#include "analysis/line_recognizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "analysis/download_table.h"
#include "textio/run_error.h"
#include "textio/text_primitives.h"

namespace talwik {

namespace {

// A phrase of the callers log and the field cut at a fixed distance from
// it: the field starts `fieldOffset` characters after the position of the
// phrase's first character (before it when negative) and is `fieldWidth`
// characters wide. Phrases without a field have width 0.
struct PhraseFormat {
  MarkerPhrase phrase;
  std::string_view text;
  int fieldOffset;
  int fieldWidth;
};

// The callers-log format: every phrase looked for in a record, in the
// order of MarkerPhrase.
constexpr PhraseFormat kPhraseFormats[] = {
    {kCallerNumberPhrase, "CALLER #", 8, 6},   // the call number, right after the "#"
    {kBulletinPhrase, "Bulletin No.", 13, 2},  // the bulletin number
    {kExtensionPhrase, "EXTENSION", 0, 0},
    {kExecutedDoorPhrase, "Executed Door", 14, 1},  // the door letter
    {kUploadedPhrase, "Uploaded", 0, 0},
    {kBatchTransferPhrase, "Batch transfer", 0, 0},
    {kExternalFilePhrase, "External file", 0, 0},
    {kDownloadedPhrase, "Downloaded", 0, 0},
    {kRequestedChatPhrase, "Requested CHAT", 0, 0},
    {kDeletedPhrase, "deleted", 0, 0},
    {kNetMailPhrase, "Net-Mail", 0, 0},
    {kMsgEnteredPhrase, "msg entered", 0, 0},
    {kPublicPhrase, "Public", 0, 0},
    {kNonPublicPhrase, "Non-Public", 0, 0},
    {kConferencePhrase, "Conference #", 12, 2},  // the conference number
    {kCommentLeftPhrase, "Comment left", 0, 0},
    {kBaudRateDenialPhrase, "BECAUSE OF BAUD RATE", 0, 0},
    {kDoorPasswordPhrase, "Password failure returning", 0, 0},
    {kIncorrectPasswordPhrase, "Incorrect password", 0, 0},
    {kDeniedAccessPhrase, "denied access", 0, 0},
    {kImproperReturnPhrase, "Improper return", 0, 0},
    {kSecondPasswordPhrase, "Second password failure", 0, 0},
    {kBbsListingPhrase, "added to BBS listing", 0, 0},
    {kDroppedToDosPhrase, "DROPPED TO DOS", 0, 0},
    {kChangedPasswordPhrase, "Changed password", 0, 0},
    {kAnsiColorPhrase, "ANSI Color", 0, 0},
    {kNewUserPhrase, "NEW USER ADDED", 0, 0},
    {kQuestionnairePhrase, "Main questionnaire", 0, 0},
    {kBaudPhrase, "baud.", -5, 4},  // the connect rate, see readConnectRate
    {kLocalLogOnPhrase, "LOCAL LOG ON", 0, 0},
    {kLoggedOffPhrase, "logged off at", 14, 5},  // the logoff time
    {kLogEndedPhrase, "This callers log was ended", 0, 0},
    {kEndMarkerPhrase, "!<<<<<<<<<<<<", -17, 17},  // the log end text before it
    {kCalledPhrase, "called", 10, 5},              // the logon time of the caller line
    {kStartMarkerPhrase, ". <<<", -20, 20},        // the log start text before it
    {kUsingNodePhrase, "using Node", -21, 20},     // the start text, skipping one character
};

// The caller's name is everything before "called" except the one
// character just before it.
constexpr int kCallerNameGap = 2;

constexpr bool formatsInPhraseOrder() {
  if (std::size(kPhraseFormats) != kPhraseCount) return false;
  for (int i = 0; i < kPhraseCount; ++i) {
    if (kPhraseFormats[i].phrase != i) return false;
  }
  return true;
}
static_assert(formatsInPhraseOrder(), "kPhraseFormats must list every MarkerPhrase in order");

const PhraseFormat& format(MarkerPhrase phrase) { return kPhraseFormats[phrase]; }

// The `width` characters from position `from` by the window rule: only the
// part of the window inside the record, `*clipped` set when the window
// reached before position 1. A record may be longer than an int can count,
// so a window that starts inside it is cut from a view that begins there.
std::string_view fieldFrom(std::string_view record, std::int64_t from, int width, bool* clipped) {
  if (from >= 1 && width >= 0) {
    // Inside the record or beyond it: the usual case, cut here.
    if (from > static_cast<std::int64_t>(record.size())) return {};
    return record.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(width));
  }
  return windowMid(record, static_cast<int>(from), width, clipped);
}

// The field that `phrase`, found at `position`, carries.
std::string_view phraseField(std::string_view record, MarkerPhrase phrase, std::int64_t position,
                             bool* clipped) {
  const PhraseFormat& f = format(phrase);
  return fieldFrom(record, position + f.fieldOffset, f.fieldWidth, clipped);
}

// Position (from 1) of the first occurrence of `phrase`, 0 when absent: the
// search of findText, counted in 64 bits for records of any length.
std::int64_t positionOf(std::string_view record, std::string_view phrase) {
  const std::size_t at = record.find(phrase);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

// The first `count` characters by the window rule.
std::string_view firstCharacters(std::string_view record, std::int64_t count, bool* clipped) {
  if (count > INT_MAX) return record.substr(0, static_cast<std::size_t>(count));
  return windowLeft(record, static_cast<int>(count), clipped);
}

// The number a field holds. A number beyond the float range ("9E99") counts
// as 0 and the record is noted. This is the one place outside the run
// driver's trap that catches a run error: textToNumber keeps its overflow
// for every other use, but one odd field in a log of millions of records
// must not cost the sysop the whole report. fieldNumber reads the usual
// fields itself and leaves the rest to fieldNumberByTheRule.
[[gnu::noinline]] float fieldNumberByTheRule(TallyStore& store, std::string_view field,
                                             std::string_view what) {
  try {
    return textToNumber(field);
  } catch (const RunError& error) {
    if (error.number() != kOverflow) throw;
    std::string note(what);
    note += " beyond the number range";
    store.noteFieldProblem(std::move(note));
    return 0;
  }
}

inline float fieldNumber(TallyStore& store, std::string_view field, std::string_view what) {
  // Nearly every field is a count: blanks, then digits to its end. That is
  // read here; anything else is read by the full rule. Fast path: 7% fewer
  // instructions on a whole run than the full rule alone (callgrind, 30 MB
  // log). Most fields are two
  // characters wide (hours, minutes, bulletin and conference numbers): a
  // digit, or a blank, then a digit, taken with one test.
  if (field.size() == 2) {
    const unsigned tens = static_cast<unsigned char>(field[0]) - unsigned{'0'};
    const unsigned units = static_cast<unsigned char>(field[1]) - unsigned{'0'};
    const bool blank = field[0] == ' ';
    if (units <= 9 && (tens <= 9 || blank))
      return static_cast<float>(blank ? units : tens * 10 + units);
  }
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && field.size() - i <= 7) {
    int value = 0;
    std::size_t j = i;
    for (; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j)
      value = value * 10 + (field[j] - '0');
    if (j == field.size()) return static_cast<float>(value);
  }
  return fieldNumberByTheRule(store, field, what);
}

std::string phraseAtNote(std::string_view before, std::string_view phrase, std::int64_t position) {
  std::string note(before);
  note += " \"";
  note += phrase;
  note += "\" at position ";
  note += std::to_string(position);
  return note;
}

std::string phraseMissingNote(std::string_view before, std::string_view phrase) {
  std::string note(before);
  note += " without \"";
  note += phrase;
  note += '"';
  return note;
}

// A time text of (up to) 5 characters: the hour is the number of its first
// 2 characters, the minute that of its last 2.
void takeTime(TallyStore& store, std::string_view time, float& hour, float& minute,
              std::string_view what) {
  constexpr std::size_t kPart = 2;
  const std::size_t part = std::min(time.size(), kPart);
  hour = fieldNumber(store, time.substr(0, part), what);
  minute = fieldNumber(store, time.substr(time.size() - part), what);
}

void takeCallerLineAt(TallyStore& store, std::int64_t calledAt) {
  store.expectCallerLine = 0;
  const std::string_view record = store.logLine;
  bool clipped = false;
  CallInProgress& call = store.callInProgress;
  call.takeCallerName(firstCharacters(record, calledAt - kCallerNameGap, &clipped));
  takeTime(store, phraseField(record, kCalledPhrase, calledAt, &clipped), call.logonHour,
           call.logonMinute, "logon time");
  if (clipped) {
    const std::string_view called = format(kCalledPhrase).text;
    store.noteFieldProblem(calledAt == 0 ? phraseMissingNote("caller line", called)
                                         : phraseAtNote("caller line with", called, calledAt));
  }
}

void takeLogoffTimeAt(TallyStore& store, std::int64_t position) {
  CallInProgress& call = store.callInProgress;
  takeTime(store, phraseField(store.logLine, kLoggedOffPhrase, position, nullptr), call.logoffHour,
           call.logoffMinute, "logoff time");
}

void takeLogEndTextAt(TallyStore& store, std::int64_t markerAt) {
  bool clipped = false;
  store.logEndText.assign(phraseField(store.logLine, kEndMarkerPhrase, markerAt, &clipped));
  if (clipped) {
    const std::string_view marker = format(kEndMarkerPhrase).text;
    store.noteFieldProblem(markerAt == 0 ? phraseMissingNote("end record", marker)
                                         : phraseAtNote("end record with", marker, markerAt));
  }
}

void takeCallNumber(TallyStore& store, std::int64_t position) {
  store.expectCallerLine = 1;
  const float number = fieldNumber(
      store, phraseField(store.logLine, kCallerNumberPhrase, position, nullptr), "call number");
  store.currentCallNumber = number;
  if (number > store.highestCallNumber) store.highestCallNumber = number;
  if (number < store.lowestCallNumber) store.lowestCallNumber = number;
}

// The table slot a field number names: the whole-number conversion, with
// the usual whole numbers taken as they are.
int slotNumber(float number) {
  if (number >= 0 && number <= 127) {
    const int whole = static_cast<int>(number);
    if (static_cast<float>(whole) == number) return whole;
  }
  return toWhole(number);
}

void countBulletin(TallyStore& store, std::int64_t position) {
  addTo(store.callInProgress.bulletins, 1);
  float number = fieldNumber(store, phraseField(store.logLine, kBulletinPhrase, position, nullptr),
                             "bulletin number");
  if (number > 50) number = kOverFiftySlot;
  // Two characters give at most 99 and at least -9; a negative number has
  // no slot.
  const int slot = slotNumber(number);
  if (slot >= 0) addTo(store.bulletinTable.reads[slot], 1);
}

void countDoor(TallyStore& store, std::int64_t position) {
  addTo(store.callInProgress.doors, 1);
  const std::string_view letter =
      phraseField(store.logLine, kExecutedDoorPhrase, position, nullptr);
  if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
    addTo(store.doorTable.uses[letter[0] - 'A' + 1], 1);
}

void countMessage(TallyStore& store, const PhrasePositions& at) {
  addTo(store.callInProgress.messages, 1);
  // "Non-Public" holds "Public": such a record first sets 1, then 2. A
  // record with neither keeps the visibility of the last one that had one.
  if (at.has(kPublicPhrase)) store.messageVisibility = 1;
  if (at.has(kNonPublicPhrase)) store.messageVisibility = 2;
  if (!at.has(kConferencePhrase)) return;
  const float number = fieldNumber(
      store, phraseField(store.logLine, kConferencePhrase, at[kConferencePhrase], nullptr),
      "conference number");
  // Two characters give -9 to 99; a negative number has no slot.
  const int slot = slotNumber(number);
  if (slot < 0 || slot >= kConferenceSlots) return;
  ConferenceTable& table = store.conferenceTable;
  addTo(store.messageVisibility == 1 ? table.publicMessages[slot] : table.privateMessages[slot], 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The connect rate before "baud.": the field ends two characters before the
// phrase and starts five before it, but moves left over the digits of a
// rate of five or more digits, and never starts before the first character.
float readConnectRate(TallyStore& store, std::int64_t position) {
  const std::string_view record = store.logLine;
  const PhraseFormat& f = format(kBaudPhrase);
  std::int64_t first = position + f.fieldOffset;
  const std::int64_t last = first + f.fieldWidth - 1;
  if (first >= 1 && isDigit(record[first - 1])) {
    while (first > 1 && isDigit(record[first - 2])) --first;
  }
  if (first < 1) first = 1;
  std::string_view field;
  if (last >= first)
    field = record.substr(static_cast<std::size_t>(first - 1),
                          static_cast<std::size_t>(last - first + 1));
  return fieldNumber(store, field, "connect rate");
}

void countConnectRate(TallyStore& store, std::int64_t position) {
  const float rate = readConnectRate(store, position);
  if (rate == 300) addTo(store.events[kBaud300], 1);
  if (rate == 1200) addTo(store.events[kBaud1200], 1);
  if (rate == 2400) addTo(store.events[kBaud2400], 1);
  if (rate == 9600) addTo(store.events[kBaud9600], 1);
  if (rate > 9600) addTo(store.events[kBaudOver9600], 1);
}

// Steps between the "CALLER #" test and the connect rate, in their order.
enum class Effect { Count, Bulletin, Door, Upload, Download, Message };

// The counter of a step that does not only count.
constexpr EventCounter kNoCounter = kEventCounterCount;

struct MarkerStep {
  MarkerPhrase phrase;
  Effect effect;
  EventCounter counter;  // for Effect::Count
};

constexpr MarkerStep kMarkerSteps[] = {
    {kBulletinPhrase, Effect::Bulletin, kNoCounter},
    {kExtensionPhrase, Effect::Count, kMenuExtensions},
    {kExecutedDoorPhrase, Effect::Door, kNoCounter},
    {kUploadedPhrase, Effect::Upload, kNoCounter},
    {kBatchTransferPhrase, Effect::Count, kBatchTransfers},
    {kExternalFilePhrase, Effect::Count, kExternalTransfers},
    {kDownloadedPhrase, Effect::Download, kNoCounter},
    {kRequestedChatPhrase, Effect::Count, kChatRequests},
    {kDeletedPhrase, Effect::Count, kMessagesDeleted},
    {kNetMailPhrase, Effect::Count, kNetMailMessages},
    {kMsgEnteredPhrase, Effect::Message, kNoCounter},
    {kCommentLeftPhrase, Effect::Count, kSysopComments},
    {kBaudRateDenialPhrase, Effect::Count, kBaudRateDenials},
    {kDoorPasswordPhrase, Effect::Count, kDoorPasswordFailures},
    {kIncorrectPasswordPhrase, Effect::Count, kIncorrectPasswords},
    {kDeniedAccessPhrase, Effect::Count, kAccessDenials},
    {kImproperReturnPhrase, Effect::Count, kImproperDoorReturns},
    {kSecondPasswordPhrase, Effect::Count, kSecondPasswordFailures},
    {kBbsListingPhrase, Effect::Count, kBbsListingAdds},
    {kDroppedToDosPhrase, Effect::Count, kDosDrops},
    {kChangedPasswordPhrase, Effect::Count, kPasswordChanges},
    {kAnsiColorPhrase, Effect::Count, kAnsiSelections},
    {kNewUserPhrase, Effect::Count, kNewUsers},
    {kQuestionnairePhrase, Effect::Count, kQuestionnaires},
};

constexpr bool stepsInPhraseOrder() {
  for (std::size_t i = 1; i < std::size(kMarkerSteps); ++i)
    if (kMarkerSteps[i - 1].phrase >= kMarkerSteps[i].phrase) return false;
  return true;
}
static_assert(stepsInPhraseOrder(), "kMarkerSteps must follow the order of MarkerPhrase");

constexpr bool countersOfCountingSteps() {
  for (const MarkerStep& step : kMarkerSteps)
    if ((step.effect == Effect::Count) != (step.counter != kNoCounter)) return false;
  return true;
}
static_assert(countersOfCountingSteps(), "exactly the counting steps name a counter");

// The phrases whose step only counts, with their counters, and the phrases
// of the other steps.
struct StepIndex {
  std::array<EventCounter, kMarkerPhraseCount> counterOf{};
  std::uint64_t counted = 0;
  std::uint64_t others = 0;
};

constexpr StepIndex makeStepIndex() {
  StepIndex index;
  for (const MarkerStep& step : kMarkerSteps) {
    if (step.effect == Effect::Count) {
      index.counterOf[step.phrase] = step.counter;
      index.counted |= std::uint64_t{1} << step.phrase;
    } else {
      index.others |= std::uint64_t{1} << step.phrase;
    }
  }
  return index;
}

constexpr StepIndex kStepIndex = makeStepIndex();

// The phrase of the one step with a given effect other than counting.
constexpr MarkerPhrase phraseWith(Effect effect) {
  for (const MarkerStep& step : kMarkerSteps)
    if (step.effect == effect) return step.phrase;
  return kMarkerPhraseCount;
}

// Each effect other than counting belongs to one step, and those steps
// come in the order of the effects.
constexpr bool otherEffectsInOrder() {
  int last = -1;
  for (const MarkerStep& step : kMarkerSteps) {
    if (step.effect == Effect::Count) continue;
    if (static_cast<int>(step.effect) <= last) return false;
    last = static_cast<int>(step.effect);
  }
  return last == static_cast<int>(Effect::Message);
}
static_assert(otherEffectsInOrder(), "runMarkerSteps takes the other effects in this order");

// The steps whose phrases the record holds. A counting step adds to its
// own counter, which no other step reads, so the counting steps are taken
// first, through their table; the few other steps follow in their order.
// Neither asks for a branch on the kind of step, which varies from record
// to record.
void runMarkerSteps(TallyStore& store, const PhrasePositions& at) {
  for (std::uint64_t due = at.found() & kStepIndex.counted; due != 0; due &= due - 1)
    addTo(store.events[kStepIndex.counterOf[std::countr_zero(due)]], 1);
  if ((at.found() & kStepIndex.others) == 0) return;
  constexpr MarkerPhrase kBulletin = phraseWith(Effect::Bulletin);
  constexpr MarkerPhrase kDoor = phraseWith(Effect::Door);
  constexpr MarkerPhrase kUpload = phraseWith(Effect::Upload);
  constexpr MarkerPhrase kDownload = phraseWith(Effect::Download);
  constexpr MarkerPhrase kMessage = phraseWith(Effect::Message);
  if (at.has(kBulletin)) countBulletin(store, at[kBulletin]);
  if (at.has(kDoor)) countDoor(store, at[kDoor]);
  if (at.has(kUpload)) addTo(store.callInProgress.uploads, 1);
  if (at.has(kDownload)) {
    addTo(store.callInProgress.downloads, 1);
    recordDownload(store);
  }
  if (at.has(kMessage)) countMessage(store, at);
}

}  // namespace

std::string_view markerPhraseText(MarkerPhrase phrase) { return format(phrase).text; }

// Every record is searched for all the marker phrases, and a log holds
// millions of records of some 35 bytes: one search looks for all of them
// in one pass.
const PhraseSearch& markerPhraseSearch() {
  static const PhraseSearch search = [] {
    std::array<std::string_view, kMarkerPhraseCount> texts;
    for (int p = 0; p < kMarkerPhraseCount; ++p) texts[p] = kPhraseFormats[p].text;
    return PhraseSearch(texts);
  }();
  return search;
}

void findMarkerPhrases(std::string_view record, PhrasePositions& positions) {
  markerPhraseSearch().find(record, positions);
}

void findMarkerPhrases(std::string_view record, PhrasePositions& positions,
                       PhraseSearch::Kernel kernel) {
  markerPhraseSearch().find(record, positions, kernel);
}

RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel) {
  PhrasePositions at;
  findMarkerPhrases(store.logLine, at);
  return recognizeRecord(store, panel, at);
}

RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel, const PhrasePositions& at) {
  // Most records that hold no phrase at all are lines the program does not
  // count; only an awaited caller line is taken whatever it holds.
  if (at.found() == 0 && store.expectCallerLine != 1) return RecordOutcome::TestEndOfFile;

  if (store.expectCallerLine == 1) {
    // The awaited caller line is taken as such whatever it holds, and only
    // the connect rate, local logon, logoff and end tests apply to it.
    takeCallerLineAt(store, at[kCalledPhrase]);
  } else {
    if (at.has(kCallerNumberPhrase)) {
      takeCallNumber(store, at[kCallerNumberPhrase]);
      return RecordOutcome::ReadNextAtOnce;
    }
    runMarkerSteps(store, at);
  }

  // The last four steps, which most records need none of.
  constexpr std::uint64_t kLastSteps =
      std::uint64_t{1} << kBaudPhrase | std::uint64_t{1} << kLocalLogOnPhrase |
      std::uint64_t{1} << kLoggedOffPhrase | std::uint64_t{1} << kLogEndedPhrase;
  if ((at.found() & kLastSteps) == 0) return RecordOutcome::TestEndOfFile;
  if (at.has(kBaudPhrase)) countConnectRate(store, at[kBaudPhrase]);
  if (at.has(kLocalLogOnPhrase)) addTo(store.events[kLocalLogons], 1);
  if (at.has(kLoggedOffPhrase)) {
    takeLogoffTimeAt(store, at[kLoggedOffPhrase]);
    panel.closeOut(store);
    addTo(store.callsProcessed, 1);
  }
  if (at.has(kLogEndedPhrase)) takeLogEndTextAt(store, at[kEndMarkerPhrase]);
  return RecordOutcome::TestEndOfFile;
}

void takeLogStartText(TallyStore& store) {
  const std::string_view marker = format(kStartMarkerPhrase).text;
  const std::int64_t markerAt = positionOf(store.logLine, marker);
  bool clipped = false;
  store.logStartText.assign(phraseField(store.logLine, kStartMarkerPhrase, markerAt, &clipped));
  if (clipped) {
    store.noteFieldProblem(markerAt == 0 ? phraseMissingNote("start record", marker)
                                         : phraseAtNote("start record with", marker, markerAt));
  }
}

void applyStartFallback(TallyStore& store) {
  const std::string_view phrase = format(kUsingNodePhrase).text;
  const std::int64_t nodeAt = positionOf(store.logLine, phrase);
  if (nodeAt == 0) return;
  bool clipped = false;
  store.logStartText.assign(phraseField(store.logLine, kUsingNodePhrase, nodeAt, &clipped));
  store.startKnown = 1;
  if (clipped) {
    std::string note = phraseAtNote("record with", phrase, nodeAt);
    note += ", too early for the start text";
    store.noteFieldProblem(std::move(note));
  }
}

}  // namespace talwik
