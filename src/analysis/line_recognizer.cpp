#include "analysis/line_recognizer.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "analysis/call_closeout.h"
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
    if (kPhraseFormats[i].phrase != i || kPhraseFormats[i].text.size() < 4) return false;
  }
  return true;
}
static_assert(formatsInPhraseOrder(), "kPhraseFormats must list every MarkerPhrase in order");

const PhraseFormat& format(MarkerPhrase phrase) { return kPhraseFormats[phrase]; }

// For each byte value, the phrases that begin with it: the ids of those
// phrases are phrases[begin[b]] up to phrases[begin[b + 1]].
// head[p] holds the first four bytes of phrase p, as firstFour reads them,
// to reject most candidates with one comparison.
struct FirstByteIndex {
  std::array<std::uint8_t, 257> begin{};
  std::array<std::uint8_t, kMarkerPhraseCount> phrases{};
  std::array<std::uint32_t, kMarkerPhraseCount> head{};
};

template <typename Byte>
constexpr std::uint32_t firstFour(const Byte* bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

constexpr FirstByteIndex makeFirstByteIndex() {
  FirstByteIndex index;
  std::array<int, 256> counts{};
  const std::span<const PhraseFormat> scanned(kPhraseFormats, kMarkerPhraseCount);
  for (const PhraseFormat& f : scanned) ++counts[static_cast<unsigned char>(f.text[0])];
  int total = 0;
  for (int b = 0; b < 256; ++b) {
    index.begin[b] = static_cast<std::uint8_t>(total);
    total += counts[b];
  }
  index.begin[256] = static_cast<std::uint8_t>(total);
  std::array<int, 256> next{};
  for (int b = 0; b < 256; ++b) next[b] = index.begin[b];
  for (const PhraseFormat& f : scanned) {
    index.phrases[next[static_cast<unsigned char>(f.text[0])]++] =
        static_cast<std::uint8_t>(f.phrase);
    index.head[f.phrase] = firstFour(f.text.data());
  }
  return index;
}

constexpr FirstByteIndex kFirstByteIndex = makeFirstByteIndex();

// One bit per pair of bytes that begins some phrase, so that the scan
// passes over most positions of a record with one look-up in a table small
// enough to stay in the first-level cache.
struct PairFilter {
  std::array<std::uint64_t, 65536 / 64> bits{};

  static constexpr unsigned key(unsigned char first, unsigned char second) {
    return first << 8 | second;
  }
  constexpr bool mayStartPhrase(unsigned char first, unsigned char second) const {
    const unsigned k = key(first, second);
    return (bits[k / 64] >> (k % 64) & 1) != 0;
  }
};

constexpr PairFilter makePairFilter() {
  PairFilter filter;
  for (const PhraseFormat& f : std::span<const PhraseFormat>(kPhraseFormats, kMarkerPhraseCount)) {
    const unsigned k = PairFilter::key(static_cast<unsigned char>(f.text[0]),
                                       static_cast<unsigned char>(f.text[1]));
    filter.bits[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  return filter;
}

constexpr PairFilter kPairFilter = makePairFilter();

constexpr std::size_t shortestPhrase() {
  std::size_t shortest = kPhraseFormats[0].text.size();
  for (const PhraseFormat& f : std::span<const PhraseFormat>(kPhraseFormats, kMarkerPhraseCount))
    shortest = std::min(shortest, f.text.size());
  return shortest;
}

constexpr std::size_t kShortestPhrase = shortestPhrase();

// The `width` characters from position `from` by the window rule: only the
// part of the window inside the record, `*clipped` set when the window
// reached before position 1. A record may be longer than an int can count,
// so a window that starts inside it is cut from a view that begins there.
std::string_view fieldFrom(std::string_view record, std::int64_t from, int width, bool* clipped) {
  if (from > 1) {
    if (from > static_cast<std::int64_t>(record.size())) return {};
    record.remove_prefix(static_cast<std::size_t>(from - 1));
    from = 1;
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
// must not cost the sysop the whole report.
float fieldNumber(TallyStore& store, std::string_view field, std::string_view what) {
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
  hour = fieldNumber(store, windowLeft(time, 2), what);
  minute = fieldNumber(store, windowRight(time, 2), what);
}

void takeCallerLineAt(TallyStore& store, std::int64_t calledAt) {
  store.expectCallerLine = 0;
  const std::string_view record = store.logLine;
  bool clipped = false;
  CallInProgress& call = store.callInProgress;
  call.callerName.assign(firstCharacters(record, calledAt - kCallerNameGap, &clipped));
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

void countBulletin(TallyStore& store, std::int64_t position) {
  addTo(store.callInProgress.bulletins, 1);
  float number = fieldNumber(store, phraseField(store.logLine, kBulletinPhrase, position, nullptr),
                             "bulletin number");
  if (number > 50) number = kOverFiftySlot;
  // Two characters give at most 99 and at least -9; a negative number has
  // no slot.
  const int slot = toWhole(number);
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
  if (at[kPublicPhrase] > 0) store.messageVisibility = 1;
  if (at[kNonPublicPhrase] > 0) store.messageVisibility = 2;
  if (at[kConferencePhrase] == 0) return;
  const float number = fieldNumber(
      store, phraseField(store.logLine, kConferencePhrase, at[kConferencePhrase], nullptr),
      "conference number");
  // Two characters give -9 to 99; a negative number has no slot.
  const int slot = toWhole(number);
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
  if (rate == 300) addTo(store.baud300, 1);
  if (rate == 1200) addTo(store.baud1200, 1);
  if (rate == 2400) addTo(store.baud2400, 1);
  if (rate == 9600) addTo(store.baud9600, 1);
  if (rate > 9600) addTo(store.baudOver9600, 1);
}

// Steps between the "CALLER #" test and the connect rate, in their order.
enum class Effect { Count, Bulletin, Door, Upload, Download, Message };

struct MarkerStep {
  MarkerPhrase phrase;
  Effect effect;
  float TallyStore::*counter;  // for Effect::Count
};

constexpr MarkerStep kMarkerSteps[] = {
    {kBulletinPhrase, Effect::Bulletin, nullptr},
    {kExtensionPhrase, Effect::Count, &TallyStore::menuExtensions},
    {kExecutedDoorPhrase, Effect::Door, nullptr},
    {kUploadedPhrase, Effect::Upload, nullptr},
    {kBatchTransferPhrase, Effect::Count, &TallyStore::batchTransfers},
    {kExternalFilePhrase, Effect::Count, &TallyStore::externalTransfers},
    {kDownloadedPhrase, Effect::Download, nullptr},
    {kRequestedChatPhrase, Effect::Count, &TallyStore::chatRequests},
    {kDeletedPhrase, Effect::Count, &TallyStore::messagesDeleted},
    {kNetMailPhrase, Effect::Count, &TallyStore::netMailMessages},
    {kMsgEnteredPhrase, Effect::Message, nullptr},
    {kCommentLeftPhrase, Effect::Count, &TallyStore::sysopComments},
    {kBaudRateDenialPhrase, Effect::Count, &TallyStore::baudRateDenials},
    {kDoorPasswordPhrase, Effect::Count, &TallyStore::doorPasswordFailures},
    {kIncorrectPasswordPhrase, Effect::Count, &TallyStore::incorrectPasswords},
    {kDeniedAccessPhrase, Effect::Count, &TallyStore::accessDenials},
    {kImproperReturnPhrase, Effect::Count, &TallyStore::improperDoorReturns},
    {kSecondPasswordPhrase, Effect::Count, &TallyStore::secondPasswordFailures},
    {kBbsListingPhrase, Effect::Count, &TallyStore::bbsListingAdds},
    {kDroppedToDosPhrase, Effect::Count, &TallyStore::dosDrops},
    {kChangedPasswordPhrase, Effect::Count, &TallyStore::passwordChanges},
    {kAnsiColorPhrase, Effect::Count, &TallyStore::ansiSelections},
    {kNewUserPhrase, Effect::Count, &TallyStore::newUsers},
    {kQuestionnairePhrase, Effect::Count, &TallyStore::questionnaires},
};

void runMarkerSteps(TallyStore& store, const PhrasePositions& at) {
  for (const MarkerStep& step : kMarkerSteps) {
    const std::int64_t position = at[step.phrase];
    if (position == 0) continue;
    switch (step.effect) {
      case Effect::Count:
        addTo(store.*step.counter, 1);
        break;
      case Effect::Bulletin:
        countBulletin(store, position);
        break;
      case Effect::Door:
        countDoor(store, position);
        break;
      case Effect::Upload:
        addTo(store.callInProgress.uploads, 1);
        break;
      case Effect::Download:
        addTo(store.callInProgress.downloads, 1);
        recordDownload(store);
        break;
      case Effect::Message:
        countMessage(store, at);
        break;
    }
  }
}

}  // namespace

std::string_view markerPhraseText(MarkerPhrase phrase) { return format(phrase).text; }

void findMarkerPhrases(std::string_view record, PhrasePositions& positions) {
  positions.found_ = 0;
  const std::size_t size = record.size();
  if (size < kShortestPhrase) return;
  const auto* data = reinterpret_cast<const unsigned char*>(record.data());
  const std::size_t lastStart = size - kShortestPhrase;
  for (std::size_t i = 0; i <= lastStart; ++i) {
    if (!kPairFilter.mayStartPhrase(data[i], data[i + 1])) continue;
    const int end = kFirstByteIndex.begin[data[i] + 1];
    for (int j = kFirstByteIndex.begin[data[i]]; j < end; ++j) {
      const int phrase = kFirstByteIndex.phrases[j];
      const std::uint64_t bit = std::uint64_t{1} << phrase;
      if ((positions.found_ & bit) != 0) continue;  // only the first occurrence counts
      const std::string_view text = kPhraseFormats[phrase].text;
      if (size - i < text.size() || firstFour(data + i) != kFirstByteIndex.head[phrase] ||
          std::memcmp(data + i + 4, text.data() + 4, text.size() - 4) != 0)
        continue;
      positions.found_ |= bit;
      positions.at_[phrase] = static_cast<std::int64_t>(i) + 1;
    }
  }
}

RecordOutcome recognizeRecord(TallyStore& store, Console& console) {
  PhrasePositions at;
  findMarkerPhrases(store.logLine, at);

  if (store.expectCallerLine == 1) {
    // The awaited caller line is taken as such whatever it holds, and only
    // the connect rate, local logon, logoff and end tests apply to it.
    takeCallerLineAt(store, at[kCalledPhrase]);
  } else {
    if (at[kCallerNumberPhrase] > 0) {
      takeCallNumber(store, at[kCallerNumberPhrase]);
      return RecordOutcome::ReadNextAtOnce;
    }
    runMarkerSteps(store, at);
  }

  if (at[kBaudPhrase] > 0) countConnectRate(store, at[kBaudPhrase]);
  if (at[kLocalLogOnPhrase] > 0) addTo(store.localLogons, 1);
  if (at[kLoggedOffPhrase] > 0) {
    takeLogoffTimeAt(store, at[kLoggedOffPhrase]);
    closeOutCall(store, console);
    addTo(store.callsProcessed, 1);
  }
  if (at[kLogEndedPhrase] > 0) takeLogEndTextAt(store, at[kEndMarkerPhrase]);
  return RecordOutcome::TestEndOfFile;
}

void takeCallerLine(TallyStore& store) {
  takeCallerLineAt(store, positionOf(store.logLine, format(kCalledPhrase).text));
}

void takeLogoffTime(TallyStore& store, int position) { takeLogoffTimeAt(store, position); }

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

void takeLogEndText(TallyStore& store) {
  takeLogEndTextAt(store, positionOf(store.logLine, format(kEndMarkerPhrase).text));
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
