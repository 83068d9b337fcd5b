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
#include "base/run_error.h"
#include "format/text_primitives.h"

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
    {kBaudPhrase, "baud.", -5, 4},  // the connect rate, see takeConnectRate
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

// Adds a field problem of the record to its description.
void note(RecordMeaning& meaning, std::string_view what) {
  meaning.unusual = true;
  if (!meaning.problems.empty()) meaning.problems += "; ";
  meaning.problems += what;
}

// The number a field holds. A number beyond the float range ("9E99") counts
// as 0 and the record is noted. This is the one place outside the run
// driver's trap that catches a run error: textToNumber keeps its overflow
// for every other use, but one odd field in a log of millions of records
// must not cost the sysop the whole report. fieldNumber reads the usual
// fields itself and leaves the rest to fieldNumberByTheRule.
[[gnu::noinline]] float fieldNumberByTheRule(RecordMeaning& meaning, std::string_view field,
                                             std::string_view what) {
  try {
    return textToNumber(field);
  } catch (const RunError& error) {
    if (error.number() != kOverflow) throw;
    std::string problem(what);
    problem += " beyond the number range";
    note(meaning, problem);
    return 0;
  }
}

inline float fieldNumber(RecordMeaning& meaning, std::string_view field, std::string_view what) {
  // Nearly every field is a count: blanks, then digits to its end. That is
  // read here; anything else is read by the full rule. Fast path: 36% fewer
  // instructions and 1.45 times faster on a whole run than the full rule
  // alone (callgrind, 30 MB log; wall time, 300 MB log).
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && field.size() - i <= 7) {
    int value = 0;
    std::size_t j = i;
    for (; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j)
      value = value * 10 + (field[j] - '0');
    if (j == field.size()) return static_cast<float>(value);
  }
  return fieldNumberByTheRule(meaning, field, what);
}

std::string phraseAtNote(std::string_view before, std::string_view phrase, std::int64_t position) {
  std::string text(before);
  text += " \"";
  text += phrase;
  text += "\" at position ";
  text += std::to_string(position);
  return text;
}

std::string phraseMissingNote(std::string_view before, std::string_view phrase) {
  std::string text(before);
  text += " without \"";
  text += phrase;
  text += '"';
  return text;
}

// A time text of (up to) 5 characters: the hour is the number of its first
// 2 characters, the minute that of its last 2.
void takeTime(RecordMeaning& meaning, std::string_view time, float& hour, float& minute,
              std::string_view what) {
  constexpr std::size_t kPart = 2;
  const std::size_t part = std::min(time.size(), kPart);
  hour = fieldNumber(meaning, time.substr(0, part), what);
  minute = fieldNumber(meaning, time.substr(time.size() - part), what);
}

// The date of a caller line: " on " and eight characters after the logon
// time, read as MM/DD/YY or MM-DD-YY; kNoDate for anything else. A caller
// line without it is no fault of the record.
std::int32_t callerLineDate(std::string_view record, std::int64_t calledAt) {
  constexpr std::string_view kOn = " on ";
  const PhraseFormat& called = format(kCalledPhrase);
  if (calledAt < 1) return kNoDate;
  const std::int64_t on = calledAt + called.fieldOffset + called.fieldWidth;  // from 1
  if (on + static_cast<std::int64_t>(kOn.size()) + 8 - 1 > static_cast<std::int64_t>(record.size()))
    return kNoDate;
  const std::string_view rest = record.substr(static_cast<std::size_t>(on - 1));
  if (!rest.starts_with(kOn)) return kNoDate;
  return readCallerDate(rest.substr(kOn.size(), 8));
}

void takeCallerLine(std::string_view record, std::int64_t calledAt, RecordMeaning& meaning) {
  bool clipped = false;
  meaning.callerName = firstCharacters(record, calledAt - kCallerNameGap, &clipped);
  takeTime(meaning, phraseField(record, kCalledPhrase, calledAt, &clipped), meaning.logonHour,
           meaning.logonMinute, "logon time");
  meaning.callDate = callerLineDate(record, calledAt);
  if (clipped) {
    const std::string_view called = format(kCalledPhrase).text;
    note(meaning, calledAt == 0 ? phraseMissingNote("caller line", called)
                                : phraseAtNote("caller line with", called, calledAt));
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The log start text of the first record (". <<<").
void takeLogStartText(std::string_view record, RecordMeaning& meaning) {
  const std::string_view marker = format(kStartMarkerPhrase).text;
  const std::int64_t markerAt = positionOf(record, marker);
  bool clipped = false;
  meaning.takesStartText = true;
  meaning.startText = phraseField(record, kStartMarkerPhrase, markerAt, &clipped);
  if (clipped) {
    note(meaning, markerAt == 0 ? phraseMissingNote("start record", marker)
                                : phraseAtNote("start record with", marker, markerAt));
  }
}

// While the start is unknown: the start text of a "using Node" record.
void applyStartFallback(std::string_view record, RecognizerState& next, RecordMeaning& meaning) {
  const std::string_view phrase = format(kUsingNodePhrase).text;
  const std::int64_t nodeAt = positionOf(record, phrase);
  if (nodeAt == 0) return;
  bool clipped = false;
  meaning.takesStartText = true;
  meaning.startText = phraseField(record, kUsingNodePhrase, nodeAt, &clipped);
  next.startKnown = true;
  if (clipped) {
    std::string text = phraseAtNote("record with", phrase, nodeAt);
    text += ", too early for the start text";
    note(meaning, text);
  }
}

constexpr std::string_view kStartPhrase = "This callers log was started";

}  // namespace

namespace recognizer_detail {

// Every record is searched for all the marker phrases in one pass. Built
// before main, so that no record asks whether it is built yet.
const PhraseSearch kMarkerPhraseSearch = [] {
  std::array<std::string_view, kMarkerPhraseCount> texts;
  for (int p = 0; p < kMarkerPhraseCount; ++p) texts[p] = kPhraseFormats[p].text;
  return PhraseSearch(texts);
}();

bool takeStart(std::string_view record, const RecognizerState& state, RecognizerState& next,
               RecordMeaning& meaning) {
  meaning.unusual = true;
  if (state.firstRecord) {
    if (positionOf(record, kStartPhrase) > 0) {
      meaning.kind = RecordMeaning::Kind::kStart;
      meaning.steps = 0;
      takeLogStartText(record, meaning);
      next.startKnown = true;
      meaning.readNextAtOnce = true;
      return true;
    }
    meaning.startMissing = true;
  } else {
    applyStartFallback(record, next, meaning);
  }
  return false;
}

float takeCallNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning) {
  return fieldNumber(meaning, phraseField(record, kCallerNumberPhrase, position, nullptr),
                     "call number");
}

void takeCallerLineOf(std::string_view record, std::int64_t calledAt, RecordMeaning& meaning) {
  takeCallerLine(record, calledAt, meaning);
}

// One small function a field rather than one for all the fields of a
// record: a record holds one or two, and each call then saves only the
// registers its own field needs (1.5% fewer instructions on a whole run).
float takeBulletinNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning) {
  return fieldNumber(meaning, phraseField(record, kBulletinPhrase, position, nullptr),
                     "bulletin number");
}

std::string_view takeDoorLetter(std::string_view record, std::int64_t position) {
  return phraseField(record, kExecutedDoorPhrase, position, nullptr);
}

void takeDownloadName(std::string_view record, RecordMeaning& meaning) {
  if (record.size() < kShortestDownloadRecord) {
    note(meaning, "download record of " + std::to_string(record.size()) +
                      " characters, too short for a file name");
  }
  meaning.downloadName = downloadNameOf(record);
}

float takeConferenceNumber(std::string_view record, std::int64_t position, RecordMeaning& meaning) {
  return fieldNumber(meaning, phraseField(record, kConferencePhrase, position, nullptr),
                     "conference number");
}

// The connect rate before "baud.": the field ends two characters before the
// phrase and starts five before it, but moves left over the digits of a
// rate of five or more digits, and never starts before the first character.
float takeConnectRate(std::string_view record, std::int64_t position, RecordMeaning& meaning) {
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
  return fieldNumber(meaning, field, "connect rate");
}

void takeLogoffTime(std::string_view record, std::int64_t position, RecordMeaning& meaning) {
  takeTime(meaning, phraseField(record, kLoggedOffPhrase, position, nullptr), meaning.logoffHour,
           meaning.logoffMinute, "logoff time");
}

void takeLogEndText(std::string_view record, std::int64_t markerAt, RecordMeaning& meaning) {
  bool clipped = false;
  meaning.endText = phraseField(record, kEndMarkerPhrase, markerAt, &clipped);
  if (clipped) {
    const std::string_view marker = format(kEndMarkerPhrase).text;
    note(meaning, markerAt == 0 ? phraseMissingNote("end record", marker)
                                : phraseAtNote("end record with", marker, markerAt));
  }
}

}  // namespace recognizer_detail

}  // namespace talwik
