/*
 * Folds a callers log into a TallyStore by looking for fixed phrases in each record. Scan reads a
 * record, recognizes it and gathers what belongs to the current call in the store's
 * callInProgress; a "logged off at" record then either drops those counts for a left-out name or
 * moves them into the user, hour, date and total tallies. The observer is told before and after
 * each such close-out, and PlainPanel is the observer that paints the figures on a console.
 * Positions passed between the helpers are 1-based, with 0 for a phrase that is absent.
 */
#include "reference/reference_engine.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analysis/tally_fold.h"
#include "base/run_error.h"
#include "format/cp437.h"
#include "format/number_picture.h"
#include "format/text_primitives.h"
#include "reference/plain_record_reader.h"

namespace talwik::reference {

namespace {

// A stored result: worked out in double, kept as a float; beyond the float
// range it is run error 6.
float stored(double value) {
  const float number = static_cast<float>(value);
  // Catches infinity and NaN alike, before the value can reach the store.
  if (!std::isfinite(number)) throw RunError(kOverflow);
  return number;
}

// The sum is taken in double and rounded once, on storing. When stored() throws, the counter keeps
// its old value.
void add(float& counter, double delta) { counter = stored(static_cast<double>(counter) + delta); }

std::string phraseAt(std::string_view before, std::string_view phrase, std::int64_t position) {
  return std::string(before) + " \"" + std::string(phrase) + "\" at position " +
         std::to_string(position);
}

std::string phraseMissing(std::string_view before, std::string_view phrase) {
  return std::string(before) + " without \"" + std::string(phrase) + "\"";
}

// One scan: the reader, the store, the observer and the record in hand.
class Scan {
 public:
  // The phrase counted in records that span lines is the one that closes a call in recognize().
  // The store, observer and place are held by reference and must outlive the scan.
  Scan(ByteSource& log, TallyStore& store, ScanObserver& observer, ScanPlace& place)
      : reader_(log, "logged off at"), store_(store), observer_(observer), place_(place) {}

  LogReader::Statistics run();
  LogReader::Statistics readLog();

 private:
  bool readRecord();
  // Tells the observer of every TallyFold::kRecordsPerProgress records.
  void recordDone() {
    if (store_.recordNumber % TallyFold::kRecordsPerProgress == 0) observer_.recordsFolded(store_.recordNumber);
  }
  void note(std::string what) { noteProblem(store_, std::move(what), reader_.lineOfRecord()); }
  float& count(EventCounter counter) { return store_.events[static_cast<std::size_t>(counter)]; }
  // A number too large for its field comes back as 0 with a problem noted, so the scan goes on.
  float number(std::string_view field, std::string_view what) {
    return fieldNumber(store_, field, what, reader_.lineOfRecord());
  }
  bool has(std::string_view phrase) const { return findPhrase(record_, phrase) > 0; }
  std::int64_t at(std::string_view phrase) const { return findPhrase(record_, phrase); }
  // The view points into record_ and is good only until the next record is read. Whether the cut
  // was clipped is dropped here; callers that report it use cutField() directly.
  std::string_view field(std::int64_t from, std::int64_t count) {
    bool clipped = false;
    return cutField(record_, from, count, clipped);
  }

  // Returns true for a "CALLER #" record: the next record is read without
  // a test for the end of the log.
  bool recognize();
  void takeCallerLine();
  void takeTime(std::string_view time, float& hour, float& minute, std::string_view what);
  void takeLogStartText();
  void applyStartFallback();
  void takeLogEndText();
  void countDownload();
  void countMessage();
  void countConnectRate(std::int64_t p);
  bool leftOut();
  void closeOut();

  PlainRecordReader reader_;
  TallyStore& store_;
  ScanObserver& observer_;
  ScanPlace& place_;
  std::string record_;
  // The recognizer's own state: the next record is an awaited caller line;
  // the log's start text is known.
  bool awaitingCallerLine_ = false;
  bool startKnown_ = false;
};

bool Scan::readRecord() {
  // Read into a local, so that record_ and the numbers below still describe the last good record
  // when the read fails or finds the end.
  std::string record;
  if (!reader_.read(record)) return false;
  record_ = std::move(record);
  ++store_.recordNumber;
  // Set before the record is recognized, so that an error thrown while folding it can be placed.
  place_.recordNumber = store_.recordNumber;
  place_.lineNumber = reader_.lineOfRecord();
  return true;
}

LogReader::Statistics Scan::run() {
  try {
    return readLog();
  } catch (const RunError&) {
    // A read that failed is named by the line it began on.
    place_.failedReadLine = reader_.lineOfFailedRead();
    throw;
  }
}

LogReader::Statistics Scan::readLog() {
  if (!readRecord()) {
    observer_.startMissing();
    return reader_.finish();
  }
  // The first record is either the start record, which is not passed to recognize(), or an
  // ordinary one, which is folded like those after it.
  observer_.firstRecord(record_);
  bool readAtOnce = false;
  if (has("This callers log was started")) {
    startKnown_ = true;
    store_.startKnown = 1;
    takeLogStartText();
    readAtOnce = true;
  } else {
    observer_.startMissing();
    readAtOnce = recognize();
  }
  recordDone();
  for (;;) {
    // Blanks alone before the end pass this test, and the read below then finds no record; both
    // ways out lead to finish().
    if (!readAtOnce && reader_.atEnd()) break;
    if (!readRecord()) break;
    // Comes before recognize() and does not replace it: the record that supplies the start text is
    // still searched for events.
    if (!startKnown_) applyStartFallback();
    readAtOnce = recognize();
    recordDone();
  }
  return reader_.finish();
}

// The tests are independent, so one record can add to several counters. An awaited caller line
// takes the place of the event phrases, but the connect rate, local logon, logoff and log end are
// still looked for in it.
bool Scan::recognize() {
  if (awaitingCallerLine_) {
    takeCallerLine();
  } else {
    if (const std::int64_t p = at("CALLER #")) {
      awaitingCallerLine_ = true;
      store_.expectCallerLine = 1;
      // "CALLER #" has 8 characters, so p + 8 is the character after the "#": with p at 1 the
      // number is cut from characters 9 to 14.
      const float value = number(field(p + 8, 6), "call number");
      store_.currentCallNumber = value;
      if (value > store_.highestCallNumber) store_.highestCallNumber = value;
      if (value < store_.lowestCallNumber) store_.lowestCallNumber = value;
      // Leaves at once, so a logoff or any other phrase in this same record has no effect.
      return true;
    }
    CallInProgress& call = store_.callInProgress;
    if (const std::int64_t p = at("Bulletin No.")) {
      add(call.bulletins, 1);
      // The phrase has 12 characters; p + 13 also steps over the one that follows it.
      float value = number(field(p + 13, 2), "bulletin number");
      // Numbers above 50 share one slot; a slot below 0 is not tallied, though the call's own
      // count has already grown.
      if (value > 50) value = kOverFiftySlot;
      const int slot = toWhole(value);
      if (slot >= 0) add(store_.bulletinTable.reads[static_cast<std::size_t>(slot)], 1);
    }
    if (has("EXTENSION")) add(count(kMenuExtensions), 1);
    if (const std::int64_t p = at("Executed Door")) {
      add(call.doors, 1);
      const std::string_view letter = field(p + 14, 1);
      // Slots 1 to 26 stand for A to Z, 64 being one less than the code of "A". Any other
      // character, or none, counts for the call but for no door.
      for (int slot = 1; slot <= 26; ++slot)
        if (letter == std::string(1, static_cast<char>(64 + slot)))
          add(store_.doorTable.uses[static_cast<std::size_t>(slot)], 1);
    }
    if (has("Uploaded")) add(call.uploads, 1);
    if (has("Batch transfer")) add(count(kBatchTransfers), 1);
    if (has("External file")) add(count(kExternalTransfers), 1);
    if (has("Downloaded")) {
      add(call.downloads, 1);
      countDownload();
    }
    if (has("Requested CHAT")) add(count(kChatRequests), 1);
    if (has("deleted")) add(count(kMessagesDeleted), 1);
    if (has("Net-Mail")) add(count(kNetMailMessages), 1);
    if (has("msg entered")) countMessage();
    if (has("Comment left")) add(count(kSysopComments), 1);
    if (has("BECAUSE OF BAUD RATE")) add(count(kBaudRateDenials), 1);
    if (has("Password failure returning")) add(count(kDoorPasswordFailures), 1);
    if (has("Incorrect password")) add(count(kIncorrectPasswords), 1);
    if (has("denied access")) add(count(kAccessDenials), 1);
    if (has("Improper return")) add(count(kImproperDoorReturns), 1);
    if (has("Second password failure")) add(count(kSecondPasswordFailures), 1);
    if (has("added to BBS listing")) add(count(kBbsListingAdds), 1);
    if (has("DROPPED TO DOS")) add(count(kDosDrops), 1);
    if (has("Changed password")) add(count(kPasswordChanges), 1);
    if (has("ANSI Color")) add(count(kAnsiSelections), 1);
    if (has("NEW USER ADDED")) add(count(kNewUsers), 1);
    if (has("Main questionnaire")) add(count(kQuestionnaires), 1);
  }
  if (const std::int64_t p = at("baud.")) countConnectRate(p);
  if (has("LOCAL LOG ON")) add(count(kLocalLogons), 1);
  if (const std::int64_t p = at("logged off at")) {
    CallInProgress& call = store_.callInProgress;
    // Steps over the phrase's 13 characters and one more, then takes five for a time such as
    // "23:59". This has to come before closeOut(), which works out the length of the call from it.
    takeTime(field(p + 14, 5), call.logoffHour, call.logoffMinute, "logoff time");
    if (!leftOut()) {
      closeOut();
      // Added after closeOut(), so the observer is shown the number of calls finished before this
      // one. Left-out calls are not counted here.
      add(store_.callsProcessed, 1);
    }
  }
  if (has("This callers log was ended")) takeLogEndText();
  return false;
}

void Scan::takeCallerLine() {
  // Cleared first, so that exactly one record is treated as the caller line, whether or not it
  // holds "called".
  awaitingCallerLine_ = false;
  store_.expectCallerLine = 0;
  const std::int64_t p = at("called");
  bool clipped = false;
  // The name is everything before "called" but the one character just
  // before it.
  std::string_view name;
  // In "JOHN DOE called at 12:34" p is 10 and the name is the first 8 characters. With p at 2 the
  // name is empty without being clipped; at 1 or 0 it is empty and noted.
  if (p - 2 < 0) {
    clipped = true;
  } else {
    name = std::string_view(record_).substr(0, static_cast<std::size_t>(p - 2));
  }
  CallInProgress& call = store_.callInProgress;
  call.callerName.assign(name);
  // "called at " has 10 characters, so the time starts at p + 10. Without the phrase p is 0, and
  // the time is still cut from character 10 on.
  takeTime(cutField(record_, p + 10, 5, clipped), call.logonHour, call.logonMinute, "logon time");
  call.date = p == 0 ? kNoDate : callDate(record_, p);
  if (clipped)
    note(p == 0 ? phraseMissing("caller line", "called")
                : phraseAt("caller line with", "called", p));
}

// A time text: the hour is the number of its first two characters, the
// minute that of its last two (of what there is, when it is shorter).
void Scan::takeTime(std::string_view time, float& hour, float& minute, std::string_view what) {
  // Limits both cuts to what is there: subtracting 2 from a shorter size would wrap round and make
  // substr throw.
  const std::size_t part = time.size() < 2 ? time.size() : 2;
  hour = number(time.substr(0, part), what);
  minute = number(time.substr(time.size() - part), what);
}

void Scan::takeLogStartText() {
  const std::int64_t p = at(". <<<");
  bool clipped = false;
  // Takes the 20 characters that end just before the marker. With p at 11 only characters 1 to 10
  // exist; they are kept and the problem is noted.
  store_.logStartText = std::string(cutField(record_, p - 20, 20, clipped));
  if (clipped)
    note(p == 0 ? phraseMissing("start record", ". <<<")
                : phraseAt("start record with", ". <<<", p));
}

void Scan::applyStartFallback() {
  const std::int64_t p = at("using Node");
  if (p == 0) return;
  bool clipped = false;
  // Ends two characters before the phrase, leaving out the one between. Setting startKnown_ below
  // makes the first such record the only one used.
  store_.logStartText = std::string(cutField(record_, p - 21, 20, clipped));
  startKnown_ = true;
  store_.startKnown = 1;
  if (clipped) note(phraseAt("record with", "using Node", p) + ", too early for the start text");
}

void Scan::takeLogEndText() {
  const std::string_view marker = "!<<<<<<<<<<<<";
  const std::int64_t p = at(marker);
  bool clipped = false;
  // A later end record replaces the text of an earlier one.
  store_.logEndText = std::string(cutField(record_, p - 17, 17, clipped));
  if (clipped)
    note(p == 0 ? phraseMissing("end record", marker) : phraseAt("end record with", marker, p));
}

void Scan::countDownload() {
  // A short record is noted but still counted, under the empty name that downloadName() gives for
  // it.
  if (record_.size() < 22)
    note("download record of " + std::to_string(record_.size()) +
         " characters, too short for a file name");
  store_.downloadName = downloadName(record_);
  DownloadTable& table = store_.downloadTable;
  // Slot 0 is not searched; names are looked up from slot 1. fileName and count share their slot
  // numbers, so both must grow together.
  for (std::size_t slot = 1; slot < table.fileName.size(); ++slot) {
    if (table.fileName[slot] == store_.downloadName) {
      add(table.count[slot], 1);
      return;
    }
  }
  table.fileName.push_back(store_.downloadName);
  table.count.push_back(1);
  table.lastSlot = static_cast<float>(table.fileName.size() - 1);
}

void Scan::countMessage() {
  add(store_.callInProgress.messages, 1);
  // The order matters: "Non-Public" also contains "Public", so the second test has to correct the
  // first. A record with neither keeps the visibility of an earlier message.
  if (has("Public")) store_.messageVisibility = 1;
  if (has("Non-Public")) store_.messageVisibility = 2;
  const std::int64_t p = at("Conference #");
  if (p == 0) return;
  const int slot = toWhole(number(field(p + 12, 2), "conference number"));
  // A conference outside the table is left out here, while the message stays counted for the call.
  if (slot < 0 || slot >= kConferenceSlots) return;
  ConferenceTable& table = store_.conferenceTable;
  add(store_.messageVisibility == 1 ? table.publicMessages[static_cast<std::size_t>(slot)]
                                    : table.privateMessages[static_cast<std::size_t>(slot)],
      1);
}

// The connect rate: the four characters from five before "baud.", reaching
// further left over the digits of a longer rate, never before the first
// character.
void Scan::countConnectRate(std::int64_t p) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // In "at 14400 baud." p is 10, so the cut starts as characters 5 to 8, "4400". Character 5 is a
  // digit and so is 4, which moves first to 4 and gives "14400".
  std::int64_t first = p - 5;
  const std::int64_t last = p - 2;
  if (first >= 1 && isDigit(record_[static_cast<std::size_t>(first - 1)])) {
    while (first > 1 && isDigit(record_[static_cast<std::size_t>(first - 2)])) --first;
  }
  if (first < 1) first = 1;
  // When "baud." stands too near the start of the record, last falls below first and the rate is
  // empty.
  const std::string_view rate = last >= first ? field(first, last - first + 1) : std::string_view();
  const float value = number(rate, "connect rate");
  // Only these exact rates and those above 9600 have counters; 4800, for one, adds to none.
  if (value == 300) add(count(kBaud300), 1);
  if (value == 1200) add(count(kBaud1200), 1);
  if (value == 2400) add(count(kBaud2400), 1);
  if (value == 9600) add(count(kBaud9600), 1);
  if (value > 9600) add(count(kBaudOver9600), 1);
}

// A call whose caller is one of the names left out is counted under that
// name alone; its per-call counts go nowhere and are cleared.
bool Scan::leftOut() {
  CallInProgress& call = store_.callInProgress;
  const std::vector<ExcludedNames::Entry>& names = store_.excludedNames.entries();
  for (std::size_t entry = 0; entry < names.size(); ++entry) {
    // Compares without regard to case or outer blanks, unlike userSlot(), which wants the exact
    // name. The first entry that matches takes the call.
    if (!sameCallerName(names[entry].name, call.callerName)) continue;
    store_.excludedNames.countCall(static_cast<int>(entry));
    call.messages = 0;
    call.uploads = 0;
    call.downloads = 0;
    call.bulletins = 0;
    call.doors = 0;
    return true;
  }
  return false;
}

void Scan::closeOut() {
  CallInProgress& call = store_.callInProgress;
  const float logon = stored(static_cast<double>(call.logonHour) * 60 + call.logonMinute);
  const float logoff = stored(static_cast<double>(call.logoffHour) * 60 + call.logoffMinute);
  // A logoff earlier than the logon is taken as past midnight: from 23:50 (1430) to 0:10 (10) is
  // 1440 - 1430 + 10 = 20 minutes. Equal times give 0.
  const float minutes = logon <= logoff ? stored(static_cast<double>(logoff) - logon)
                                        : stored((1440 - static_cast<double>(logon)) + logoff);
  {
    // The caller before, by the slot the last close-out stored; none for a
    // slot outside the table.
    const UserTable& users = store_.userTable;
    const float slot = store_.lastCallerSlot;
    // The range is tested on the float, before the cast to an index. Slot 0, which userSlot() uses
    // for "not found", stands in when the test fails.
    const bool inTable = slot >= 0 && slot < static_cast<float>(users.name.size());
    // Told before any tally changes, so the user count and last caller shown do not yet include
    // this call.
    observer_.callClosing(CallShown{store_.callsProcessed, store_.currentCallNumber,
                                    store_.userCount,
                                    users.name[inTable ? static_cast<std::size_t>(slot) : 0]});
  }

  UserTable& users = store_.userTable;
  int slot = userSlot(users, call.callerName);
  if (slot == 0) {
    slot = users.addUser(call.callerName);
    add(store_.userCount, 1);
  }
  const auto s = static_cast<std::size_t>(slot);
  // Kept in double, so the user's, the day's and the overall hours are each rounded only as they
  // are stored.
  const double hours = minutes / 60.0;
  add(users.hours[s], hours);
  add(users.messages[s], call.messages);
  add(users.uploads[s], call.uploads);
  add(users.downloads[s], call.downloads);
  add(users.bulletins[s], call.bulletins);
  add(users.calls[s], 1);
  add(users.doors[s], call.doors);
  store_.lastCallerSlot = static_cast<float>(slot);

  add(store_.totalHours, hours);
  // The user's tallies above have already taken the per-call counts, so each can be cleared once
  // it is in its total. Left standing, it would be counted again for the next call.
  add(store_.totalMessages, call.messages);
  call.messages = 0;
  add(store_.totalUploads, call.uploads);
  call.uploads = 0;
  add(store_.totalDownloads, call.downloads);
  call.downloads = 0;
  add(store_.totalBulletins, call.bulletins);
  call.bulletins = 0;
  add(store_.totalDoors, call.doors);
  call.doors = 0;
  const float hour = call.logonHour;
  // Only a whole hour from 0 to 23 may be used as an index; 24 or 7.5 goes to the other hours.
  if (hour >= 0 && hour <= 23 && hour == std::floor(hour)) {
    add(store_.callsByHour[static_cast<std::size_t>(hour)], 1);
  } else {
    add(store_.callsAtOtherHours, 1);
  }
  if (call.date == kNoDate) {
    add(store_.callsByDate.undatedCalls, 1);
  } else {
    DateTallies::Day& day = store_.callsByDate.days[call.date];
    add(day.calls, 1);
    add(day.hours, hours);
    std::int32_t& first = users.firstDate[s];
    std::int32_t& last = users.lastDate[s];
    // Dates are year * 10000 + month * 100 + day, so a plain comparison follows the calendar:
    // 20240131 is below 20240201. kNoDate has to be tested apart, as it marks a user with no date
    // so far.
    if (first == kNoDate || call.date < first) first = call.date;
    if (last == kNoDate || call.date > last) last = call.date;
  }
  // Told last, when the totals and user count include this call.
  observer_.callClosed(TotalsShown{store_.totalHours, store_.totalMessages, store_.totalUploads,
                                   store_.totalDoors, store_.totalBulletins, store_.totalDownloads,
                                   store_.userCount});
}

// The panel, painted item by item at every close-out: the label at its
// place in the label colour, then the value in bright white on black.
class PlainPanel final : public ScanObserver {
 public:
  explicit PlainPanel(Console& console) : console_(console) {}

  void callClosing(const CallShown& shown) override {
    number(3, 4, "Processing Call Number: ", shown.callsProcessed, PIC_COUNT, 14);
    number(3, 40, "System Call Number: ", shown.currentCallNumber, PIC_CALLNO, 14);
    number(4, 2, " Unduplicated User Count: ", shown.userCount, PIC_COUNT, 14);
    label(5, 20, "Caller: ", 14);
    console_.text(shown.lastCallerName);
    // Blanks out what a longer name painted earlier may have left behind.
    console_.text(std::string(20, ' '));
  }

  void callClosed(const TotalsShown& shown) override {
    number(8, 3, "Total Logon Hours: ", shown.totalHours, PIC_HOURS, 12);
    number(8, 33, "New Messages: ", shown.totalMessages, PIC_3, 12);
    number(8, 58, "Uploads: ", shown.totalUploads, PIC_3, 12);
    number(10, 10, "Door Usage: ", shown.totalDoors, PIC_3, 12);
    number(10, 31, "Bulletins Read: ", shown.totalBulletins, PIC_3, 12);
    number(10, 56, "Downloads: ", shown.totalDownloads, PIC_3, 12);
    // The only present() of the panel: what callClosing() painted is presented together with these
    // totals.
    console_.present();
  }

 private:
  void label(int row, int column, std::string_view text, int colour) {
    console_.moveCursor(row, column);
    console_.setColour(colour, 0);
    console_.text(text);
    console_.setColour(15, 0);
  }
  void number(int row, int column, std::string_view text, float value, const NumberPicture& picture,
              int colour) {
    // The value is written straight after the label with no cursor move between, in the colour
    // label() leaves set.
    label(row, column, text, colour);
    console_.number(value, picture);
  }

  Console& console_;
};

}  // namespace

// The match is case-sensitive and the first one counts. Because 0 means absent, callers can use
// the result as a condition.
std::int64_t findPhrase(std::string_view record, std::string_view phrase) {
  const std::size_t at = record.find(phrase);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string_view cutField(std::string_view record, std::int64_t from, std::int64_t count,
                          bool& clipped) {
  // Only a start before the record or a negative count is clipping; running past the end is not.
  // The flag is raised but never lowered, so one flag can serve several cuts.
  if (from < 1 || count < 0) clipped = true;
  const std::int64_t first = from < 1 ? 1 : from;
  // Worked out from the unadjusted start, so characters lost on the left are not made up on the
  // right: from -2 with count 5 gives only characters 1 and 2.
  std::int64_t last = from + count - 1;
  const auto size = static_cast<std::int64_t>(record.size());
  if (last > size) last = size;
  if (count <= 0 || first > last) return {};
  return record.substr(static_cast<std::size_t>(first - 1),
                       static_cast<std::size_t>(last - first + 1));
}

float fieldNumber(TallyStore& store, std::string_view field, std::string_view what,
                  std::int64_t lineNumber) {
  try {
    return textToNumber(field);
  } catch (const RunError& error) {
    // Overflow is the one error turned into 0; any other goes on to end the scan.
    if (error.number() != kOverflow) throw;
    noteProblem(store, std::string(what) + " beyond the number range", lineNumber);
    return 0;
  }
}

std::string downloadName(std::string_view record) {
  if (record.size() < 22) return "";
  // Drops the first 10 and last 12 characters, so a record of exactly 22 gives an empty name. From
  // what is left, only the part after the last backslash or blank is kept: "C:\UP\A.ZIP" becomes
  // "A.ZIP".
  std::string name(record.substr(10, record.size() - 22));
  const std::size_t last = name.find_last_of("\\ ");
  if (last != std::string::npos) name.erase(0, last + 1);
  return name;
}

// Names must match exactly, so a different spelling or case gets a slot of its own in closeOut().
int userSlot(const UserTable& users, std::string_view name) {
  for (std::size_t slot = 1; slot < users.name.size(); ++slot)
    if (users.name[slot] == name) return static_cast<int>(slot);
  return 0;
}

void noteProblem(TallyStore& store, std::string what, std::int64_t lineNumber) {
  // A record counts as one problem however many of its fields fail; later texts are joined to its
  // entry.
  if (store.recordNumber == store.lastProblemRecord) {
    // Once the list is full, its last entry belongs to an earlier record, and this test keeps the
    // text from being added there.
    if (!store.fieldProblems.empty() &&
        store.fieldProblems.back().recordNumber == store.recordNumber)
      store.fieldProblems.back().what += "; " + what;
    return;
  }
  store.lastProblemRecord = store.recordNumber;
  ++store.fieldProblemCount;
  // The count goes on past the limit, so it can exceed the number of entries listed.
  if (store.fieldProblems.size() < TallyStore::kMaxListedProblems)
    store.fieldProblems.push_back({store.recordNumber, std::move(what), lineNumber});
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A name with the blanks and tabs at either end dropped and a to z made A
// to Z.
std::string nameAsCompared(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string compared;
  // Only a to z change; every other byte, accented letters included, must match as it is.
  for (char c : name) compared += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return compared;
}

}  // namespace

std::int32_t callDate(std::string_view record, std::int64_t calledAt) {
  // "called at HH:MM" is 15 characters; " on " and the date follow.
  bool clipped = false;
  const std::string_view rest = cutField(record, calledAt + 15, 12, clipped);
  // The 12 characters are " on " and eight of date, as in "called at 21:05 on 03-15-94". A shorter
  // rest is turned away here, which keeps the indexing below in range.
  if (rest.size() != 12 || rest.substr(0, 4) != " on ") return kNoDate;
  const std::string_view date = rest.substr(4);
  // Slash and dash are both accepted, but the two separators must be the same: "03/15-94" has no
  // date.
  if (!(date[2] == '/' || date[2] == '-') || date[5] != date[2]) return kNoDate;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
    if (!isDigit(date[i])) return kNoDate;
  const auto twoDigits = [&date](std::size_t at) {
    return (date[at] - '0') * 10 + (date[at + 1] - '0');
  };
  const int month = twoDigits(0);
  const int day = twoDigits(3);
  // Two-digit years from 69 on belong to the 1900s and the rest to the 2000s: 69 is 1969 and 68 is
  // 2068.
  const int year = twoDigits(6) + (twoDigits(6) >= 69 ? 1900 : 2000);
  const std::chrono::year_month_day civil{std::chrono::year(year),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
  // Turns away dates the calendar lacks, such as month 13 or 30 February. What passes becomes one
  // number, 19940315 for 03-15-94.
  if (!civil.ok()) return kNoDate;
  return year * 10000 + month * 100 + day;
}

bool sameCallerName(std::string_view excludedName, std::string_view callerName) {
  // A name given in UTF-8 is compared in the code page 437 bytes the log
  // holds.
  const std::string given =
      isWellFormedUtf8(excludedName) ? cp437FromUtf8(excludedName) : std::string(excludedName);
  return nameAsCompared(given) == nameAsCompared(callerName);
}

std::unique_ptr<ScanObserver> ReferenceEngine::makeProgressPanel(Console& console) {
  // The panel keeps a reference to the console, which must outlive it.
  return std::make_unique<PlainPanel>(console);
}

LogReader::Statistics ReferenceEngine::scan(ByteSource& log, TallyStore& store,
                                            ScanObserver& observer, ScanPlace& place) {
  // Each scan gets a new Scan, so it awaits no caller line and knows no start text at first,
  // whatever the store already holds.
  return Scan(log, store, observer, place).run();
}

ReferenceEngine& referenceEngine() {
  // Built on the first call and shared by all callers after that.
  static ReferenceEngine engine;
  return engine;
}

}  // namespace talwik::reference
