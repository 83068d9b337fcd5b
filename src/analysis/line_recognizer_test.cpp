/*
 * Feeds short log records through the recognizer and the fold and checks what they change in a
 * TallyStore. A text gets its slack in PaddedText, Scan numbers it, has recognizeRecord fill one
 * reused RecordMeaning, applies that to the store and carries the next state on. StoreDiff then
 * turns the difference between two stores into one line of text, which the table-driven cases
 * compare with an expected string. NotingObserver collects what the fold reports along the way.
 * The last tests leave out the fold and read the RecordMeaning directly.
 */
#include "analysis/line_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/scan_observer.h"
#include "analysis/tally_fold.h"
#include "loginput/log_record.h"

namespace talwik {
namespace {

// Every value of the store that differs from `before`, as "name=value"
// items in a fixed order, so a test states a record's effect as one text.
class StoreDiff {
 public:
  // Keeps references, not copies: both stores must outlive this object, and to compare two moments
  // of one store the caller has to copy it first, as the logoff test does.
  StoreDiff(const TallyStore& before, const TallyStore& after) : before_(before), after_(after) {}

  // Appends to out_ without clearing it, so call it once per object. The order of the blocks below
  // is the order in which expected texts must name their items; moving a block or a table row
  // breaks expectations that contain both items.
  std::string text() {
    struct Number {
      const char* name;
      float TallyStore::*field;
    };
    // A value missing here goes unnoticed by every expected text, so a new number in the store
    // needs a row. The flags are floats like the counts, which is why they show as "startKnown=1".
    static const Number kNumbers[] = {
        {"expectCallerLine", &TallyStore::expectCallerLine},
        {"startKnown", &TallyStore::startKnown},
        {"currentCallNumber", &TallyStore::currentCallNumber},
        {"highestCallNumber", &TallyStore::highestCallNumber},
        {"lowestCallNumber", &TallyStore::lowestCallNumber},
        {"lastCallerSlot", &TallyStore::lastCallerSlot},
        {"messageVisibility", &TallyStore::messageVisibility},
        {"callsProcessed", &TallyStore::callsProcessed},
        {"userCount", &TallyStore::userCount},
        {"totalHours", &TallyStore::totalHours},
        {"totalMessages", &TallyStore::totalMessages},
        {"totalUploads", &TallyStore::totalUploads},
        {"totalDownloads", &TallyStore::totalDownloads},
        {"totalBulletins", &TallyStore::totalBulletins},
        {"totalDoors", &TallyStore::totalDoors},
    };
    for (const Number& n : kNumbers) number(n.name, before_.*n.field, after_.*n.field);
    // The names come from kEventCounters, so renaming an event there changes the expected texts
    // here, such as "menuExtensions=1".
    for (const EventCounterFormat& event : kEventCounters)
      number(event.name, before_.events[event.counter], after_.events[event.counter]);

    struct CallNumber {
      const char* name;
      float CallInProgress::*field;
    };
    // The "call." prefix tells the counts of the call in progress from the store's totals: a
    // bulletin read first shows as call.bulletins=1 and reaches totalBulletins when the call is
    // closed out.
    static const CallNumber kCall[] = {
        {"logonHour", &CallInProgress::logonHour},
        {"logonMinute", &CallInProgress::logonMinute},
        {"logoffHour", &CallInProgress::logoffHour},
        {"logoffMinute", &CallInProgress::logoffMinute},
        {"call.messages", &CallInProgress::messages},
        {"call.uploads", &CallInProgress::uploads},
        {"call.downloads", &CallInProgress::downloads},
        {"call.bulletins", &CallInProgress::bulletins},
        {"call.doors", &CallInProgress::doors},
    };
    const CallInProgress& was = before_.callInProgress;
    const CallInProgress& is = after_.callInProgress;
    textField("callerName", was.callerName, is.callerName);
    for (const CallNumber& n : kCall) number(n.name, was.*n.field, is.*n.field);
    textField("logStartText", before_.logStartText, after_.logStartText);
    textField("logEndText", before_.logEndText, after_.logEndText);
    textField("downloadName", before_.downloadName, after_.downloadName);

    // Goes slot by slot, public before private within a slot. Private messages in conferences 12
    // and 3 therefore read "private[3]=1 private[12]=1", whichever came first in the log.
    for (int i = 0; i < kConferenceSlots; ++i) {
      slot("public", i, before_.conferenceTable.publicMessages[i],
           after_.conferenceTable.publicMessages[i]);
      slot("private", i, before_.conferenceTable.privateMessages[i],
           after_.conferenceTable.privateMessages[i]);
    }
    for (int i = 0; i < kBulletinSlots; ++i)
      slot("bulletin", i, before_.bulletinTable.reads[i], after_.bulletinTable.reads[i]);
    for (int i = 0; i < kDoorSlots; ++i)
      slot("door", i, before_.doorTable.uses[i], after_.doorTable.uses[i]);

    const UserTable& users = after_.userTable;
    // Lists just the users added since `before`. New numbers for a user who was already there do
    // not show, so a test of a repeat caller has to read the table itself.
    for (int i = before_.userTable.size(); i < users.size(); ++i) {
      // The numbers after the name are calls, hours, messages, uploads, downloads, bulletins and
      // doors. "JOHN DOE"/1/0.316667/0/0/0/1/0 is one call of 0.316667 hours with one bulletin
      // read.
      item("user" + std::to_string(i) + "=\"" + users.name[i] + "\"/" + str(users.calls[i]) + "/" +
           str(users.hours[i]) + "/" + str(users.messages[i]) + "/" + str(users.uploads[i]) + "/" +
           str(users.downloads[i]) + "/" + str(users.bulletins[i]) + "/" + str(users.doors[i]));
    }
    const DownloadTable& downloads = after_.downloadTable;
    for (std::size_t i = 1; i < downloads.fileName.size(); ++i) {
      // A slot that `before` did not have yet counts as 0, so a new file shows as soon as it has a
      // download. Unlike the users, a known file shows again when its count changes.
      const float was = i < before_.downloadTable.count.size() ? before_.downloadTable.count[i] : 0;
      if (downloads.count[i] != was)
        item("file" + std::to_string(i) + "=\"" + downloads.fileName[i] + "\"/" +
             str(downloads.count[i]));
    }
    number("lastSlot", before_.downloadTable.lastSlot, downloads.lastSlot);
    // Treats the problem list as one that only grows: entries past the old size are the new ones.
    // The line number is left out of the text and is checked in LogStartTextTest instead.
    for (std::size_t i = before_.fieldProblems.size(); i < after_.fieldProblems.size(); ++i) {
      const FieldProblem& p = after_.fieldProblems[i];
      item("problem@" + std::to_string(p.recordNumber) + "=" + p.what);
    }
    return out_;
  }

 private:
  static std::string str(float value) {
    // Default stream formatting gives six significant digits and no trailing zeros: 19/60 becomes
    // "0.316667" and 4711 stays "4711". std::to_string would write "4711.000000" and match none of
    // the expected texts.
    std::ostringstream s;
    s << value;
    return s.str();
  }
  void item(const std::string& text) {
    if (!out_.empty()) out_ += ' ';
    out_ += text;
  }
  void number(std::string_view name, float was, float is) {
    // An item appears only on a change, so a value set to what it already was leaves no trace. A
    // logon at 10:00 on a fresh store shows logonHour=10 but no logonMinute.
    if (was != is) item(std::string(name) + "=" + str(is));
  }
  void slot(const char* table, int i, float was, float is) {
    if (was != is) item(std::string(table) + "[" + std::to_string(i) + "]=" + str(is));
  }
  void textField(const char* name, const std::string& was, const std::string& is) {
    if (was != is) item(std::string(name) + "=\"" + is + "\"");
  }

  const TallyStore& before_;
  const TallyStore& after_;
  std::string out_;
};

// `text` with its slack, as the reader hands a record on.
class PaddedText {
 public:
  // The slack is zero bytes behind the text, and size_ leaves it out, so the record's text ends
  // where the given one does.
  explicit PaddedText(std::string_view text)
      : bytes_(std::string(text) + std::string(PaddedRecordView::kSlack, '\0')),
        size_(text.size()) {}
  // The view points into bytes_. This object must stay alive while the view, or a RecordMeaning
  // whose fields were cut from it, is still read.
  PaddedRecordView view() const { return PaddedRecordView::of(bytes_, size_); }

 private:
  std::string bytes_;
  std::size_t size_;
};

// Notes what the fold tells its observer.
class NotingObserver final : public ScanObserver {
 public:
  void firstRecord(std::string_view text) override {
    notes.push_back("first " + std::string(text));
  }
  void startMissing() override { notes.push_back("start missing"); }
  void callClosing(const CallShown& shown) override {
    // The cast keeps the count a whole number in the note; std::to_string of a floating value
    // would add six decimals.
    notes.push_back("closing after " + std::to_string(static_cast<int>(shown.callsProcessed)) +
                    " calls, " + std::to_string(static_cast<int>(shown.userCount)) + " users");
  }
  void callClosed(const TotalsShown& shown) override {
    notes.push_back("closed, " + std::to_string(static_cast<int>(shown.userCount)) + " users");
  }
  void recordsFolded(std::int64_t recordNumber) override {
    // Progress is counted apart from the notes, so tests that compare the whole list of notes do
    // not depend on how many records they feed.
    ++folded;
    lastFolded = recordNumber;
  }

  std::vector<std::string> notes;
  int folded = 0;
  std::int64_t lastFolded = 0;
};

// Records recognized and folded as the scan does it, numbering them from
// 1 and on line 10 + their number.
class Scan {
 public:
  // A scan that starts after the log's first record, the start known,
  // unless told otherwise.
  explicit Scan(TallyStore& store, RecognizerState state = {false, false, true})
      : fold_(store, observer), state_(state) {}

  // Feeds the records and returns whether the last asks for the next
  // record at once.
  bool feed(const std::vector<std::string>& records) {
    // Stays false for an empty list of records; otherwise each record overwrites it and the last
    // one's answer is returned.
    bool atOnce = false;
    for (const std::string& text : records) {
      // Lives until the end of the loop body because meaning_ holds views into it. The fold must
      // be done with them by then; what is read from meaning_ afterwards are flags, not views.
      const PaddedText padded(text);
      ++number_;
      const LogRecord record{padded.view(), number_, 10 + number_};
      // The order matters: the record is read with the state its predecessor left, then folded,
      // and only then does its own next state replace state_. Taking the state over earlier would
      // not harm the fold's input, but skipping it would make a caller line look like any other
      // record.
      recognizeRecord(record.text, state_, meaning_);
      fold_.apply(record, meaning_);
      state_ = meaning_.next;
      atOnce = meaning_.readNextAtOnce;
    }
    return atOnce;
  }

  // Declared before fold_, which receives it in the constructor: members are constructed in the
  // order of declaration, so the observer exists before the fold refers to it and is destroyed
  // after it.
  NotingObserver observer;

 private:
  TallyFold fold_;
  RecognizerState state_;
  RecordMeaning meaning_;
  // Not reset between calls of feed(), and neither is state_, so several calls act as one
  // continuous log.
  std::int64_t number_ = 0;
};

class LineRecognizerTest : public testing::Test {
 protected:
  // The effect of the records on a fresh store.
  static std::string effect(const std::vector<std::string>& records, bool* atOnce = nullptr) {
    // The untouched store is the base of the comparison, so a value that starts at something other
    // than 0 still shows correctly when it becomes 0, as the lowest call number does.
    const TallyStore fresh;
    TallyStore store;
    Scan scan(store);
    const bool last = scan.feed(records);
    if (atOnce != nullptr) *atOnce = last;
    return StoreDiff(fresh, store).text();
  }
};

// The effect is the net change after the last record. What one record sets and a later one takes
// back does not appear: "CALLER #" sets expectCallerLine, and the caller line after it removes it
// from the text again.
struct RecordCase {
  std::vector<std::string> records;
  std::string effect;
};

// Besides one case per phrase, the table holds the limits of the slots. Bulletins 75 and 99 share
// slot 51 while conference 75 keeps its own; a negative number counts the event but touches no
// slot. Doors A to Z are slots 1 to 26, and a small "a" or no letter counts the door without a
// slot. 4800 baud has no counter, while 14400 and 19200 share baudOver9600. "Public reply in
// Conference #4" changes nothing, as those two phrases only serve "msg entered".
TEST_F(LineRecognizerTest, EachPhraseMakesItsTallyChange) {
  const RecordCase cases[] = {
      {{"Read Bulletin No. 7"}, "call.bulletins=1 bulletin[7]=1"},
      {{"Read Bulletin No. 50"}, "call.bulletins=1 bulletin[50]=1"},
      {{"Bulletin No. 75"}, "call.bulletins=1 bulletin[51]=1"},
      {{"Bulletin No. 99"}, "call.bulletins=1 bulletin[51]=1"},
      {{"Bulletin No.   x"}, "call.bulletins=1 bulletin[0]=1"},
      {{"Bulletin No. -5"}, "call.bulletins=1"},
      {{"EXTENSION menu selection 3"}, "menuExtensions=1"},
      {{"Executed Door A"}, "call.doors=1 door[1]=1"},
      {{"Executed Door Z"}, "call.doors=1 door[26]=1"},
      {{"Executed Door a"}, "call.doors=1"},
      {{"Executed Door"}, "call.doors=1"},
      {{"Uploaded C:\\UPLOADS\\QWKPACK.ZIP via ZMODEM."}, "call.uploads=1"},
      {{"Batch transfer started"}, "batchTransfers=1"},
      {{"External file transfer"}, "externalTransfers=1"},
      {{"Downloaded C:\\FILES\\GAMES\\DOOM.ZIP via ZMODEM."},
       "call.downloads=1 downloadName=\"DOOM.ZIP\" file2=\"DOOM.ZIP\"/1 lastSlot=2"},
      {{"Requested CHAT with the sysop"}, "chatRequests=1"},
      {{"Message #17 deleted"}, "messagesDeleted=1"},
      {{"Net-Mail message sent to 1:234/56"}, "netMailMessages=1"},
      {{"Public msg entered in Conference #1"}, "messageVisibility=1 call.messages=1 public[1]=1"},
      {{"Non-Public msg entered in Conference #12"},
       "messageVisibility=2 call.messages=1 private[12]=1"},
      {{"msg entered in Conference #3"}, "call.messages=1 private[3]=1"},
      {{"Public msg entered in Conference #75"},
       "messageVisibility=1 call.messages=1 public[75]=1"},
      {{"Public msg entered in Conference #-3"}, "messageVisibility=1 call.messages=1"},
      {{"Public msg entered"}, "messageVisibility=1 call.messages=1"},
      {{"Public reply in Conference #4"}, ""},
      {{"Comment left for the sysop"}, "sysopComments=1"},
      {{"Logon refused BECAUSE OF BAUD RATE"}, "baudRateDenials=1"},
      {{"Password failure returning from door"}, "doorPasswordFailures=1"},
      {{"Incorrect password entered"}, "incorrectPasswords=1"},
      {{"User denied access"}, "accessDenials=1"},
      {{"Improper return from door"}, "improperDoorReturns=1"},
      {{"Second password failure"}, "secondPasswordFailures=1"},
      {{"ZVK BBS added to BBS listing"}, "bbsListingAdds=1"},
      {{"DROPPED TO DOS"}, "dosDrops=1"},
      {{"Changed password"}, "passwordChanges=1"},
      {{"ANSI Color selected"}, "ansiSelections=1"},
      {{"NEW USER ADDED"}, "newUsers=1"},
      {{"Main questionnaire answered"}, "questionnaires=1"},
      {{"Connected at 300 baud."}, "baud300=1"},
      {{"Connected at 1200 baud."}, "baud1200=1"},
      {{"Connected at 2400 baud."}, "baud2400=1"},
      {{"Connected at 9600 baud."}, "baud9600=1"},
      {{"Connected at 4800 baud."}, ""},
      {{"at 300 baud."}, "baud300=1"},
      {{"14400 baud."}, "baudOver9600=1"},
      {{"Connected at 19200 baud."}, "baudOver9600=1"},
      {{"300 baud."}, "baud300=1"},
      {{"baud."}, ""},
      {{"LOCAL LOG ON"}, "localLogons=1"},
      {{"This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<"},
       "logEndText=\"12/02/94 23:59:02\""},
      // The end text is the 17 characters just before the marker.
      {{"This callers log was ended at 12/02/94 23:59:02!<<<<<<<<<<<<<<<<<<"},
       "logEndText=\"12/02/94 23:59:02\""},
      {{"This callers log was started 12/01/94 at 08:00:13. <<<"}, ""},
      {{"Uploaded FOO.ZIP then Downloaded C:\\BAR.ZIP via ZMODEM."},
       "call.uploads=1 call.downloads=1 downloadName=\"BAR.ZIP\" file2=\"BAR.ZIP\"/1 lastSlot=2"},
      {{""}, ""},
  };
  for (const RecordCase& c : cases) {
    // The message names the last record of the failing case, so every case needs at least one
    // record; back() on an empty list is undefined.
    EXPECT_EQ(effect(c.records), c.effect) << c.records.back();
  }
}

TEST_F(LineRecognizerTest, CallerNumberStartsACall) {
  // The bare "CALLER #" case shows no currentCallNumber because 0 is what a fresh store holds,
  // while highest and lowest both move to 0 from other start values. In the four-record case the
  // call numbers 30 and 20 leave 30 as highest and 20 as lowest, and the second caller's name
  // replaces the first.
  const RecordCase cases[] = {
      {{"CALLER # 4711"},
       "expectCallerLine=1 currentCallNumber=4711 highestCallNumber=4711 lowestCallNumber=4711"},
      {{"------------------------  CALLER #  1021  ------------------------"},
       "expectCallerLine=1 currentCallNumber=1021 highestCallNumber=1021 lowestCallNumber=1021"},
      // Nothing after the phrase: call number 0, which is below the start
      // value of the lowest.
      {{"CALLER #"}, "expectCallerLine=1 highestCallNumber=0 lowestCallNumber=0"},
      // The rest of a "CALLER #" record is not tested.
      {{"CALLER # 12 Downloaded LOCAL LOG ON at 2400 baud."},
       "expectCallerLine=1 currentCallNumber=12 highestCallNumber=12 lowestCallNumber=12"},
      {{"CALLER # 30", "x called at 10:00", "CALLER # 20", "y called at 11:00"},
       "currentCallNumber=20 highestCallNumber=30 lowestCallNumber=20 callerName=\"y\" "
       "logonHour=11"},
  };
  for (const RecordCase& c : cases) {
    bool atOnce = false;
    EXPECT_EQ(effect(c.records, &atOnce), c.effect) << c.records.back();
    // In this table the single-record cases end on a "CALLER #" record, which asks for the next
    // record at once; the four-record case ends on a caller line, which does not. A new case must
    // keep that pattern or carry its own expectation.
    EXPECT_EQ(atOnce, c.records.size() == 1) << c.records.back();
  }
}

TEST_F(LineRecognizerTest, CallerLineIsTestedOnlyForRateLogonLogoffAndEnd) {
  const RecordCase cases[] = {
      {{"CALLER # 12", "JOHN DOE called at 14:35"},
       "currentCallNumber=12 highestCallNumber=12 lowestCallNumber=12 callerName=\"JOHN DOE\" "
       "logonHour=14 logonMinute=35"},
      // A caller line cut at a comma keeps only the text before it, so its
      // time may be short: the hour and minute come from what is there.
      {{"CALLER # 12", "BOB called at 9"},
       "currentCallNumber=12 highestCallNumber=12 lowestCallNumber=12 callerName=\"BOB\" "
       "logonHour=9 logonMinute=9"},
      // "Downloaded", "Executed Door" and a second "CALLER #" on the caller
      // line count nothing; the connect rate and "LOCAL LOG ON" do.
      {{"CALLER # 12",
        "JOHN DOE called at 14:35 Downloaded Executed Door A LOCAL LOG ON at 2400 baud. CALLER # "
        "99"},
       "currentCallNumber=12 highestCallNumber=12 lowestCallNumber=12 localLogons=1 baud2400=1 "
       "callerName=\"JOHN DOE\" logonHour=14 logonMinute=35"},
      {{"CALLER # 12",
        "SYSOP called at 10:00 This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<"},
       "currentCallNumber=12 highestCallNumber=12 lowestCallNumber=12 callerName=\"SYSOP\" "
       "logonHour=10 logEndText=\"12/02/94 23:59:02\""},
  };
  for (const RecordCase& c : cases) {
    // Starts as the opposite of what is expected, so the check below cannot pass on a value that
    // was never written.
    bool atOnce = true;
    EXPECT_EQ(effect(c.records, &atOnce), c.effect) << c.records.back();
    EXPECT_FALSE(atOnce);
  }
}

// A visibility of 1 is public and 2 is non-public; it stays in the store until another "msg
// entered" record names one. "Non-Public" also contains the text "Public", so the expected 2
// requires that the longer phrase wins.
TEST_F(LineRecognizerTest, VisibilityCarriesOverToMessagesWithoutOne) {
  const RecordCase cases[] = {
      {{"Non-Public msg entered in Conference #12", "msg entered in Conference #3"},
       "messageVisibility=2 call.messages=2 private[3]=1 private[12]=1"},
      {{"Public msg entered in Conference #1", "msg entered in Conference #3"},
       "messageVisibility=1 call.messages=2 public[1]=1 public[3]=1"},
      // A record without "msg entered" leaves the visibility alone.
      {{"Public msg entered in Conference #1", "Non-Public note", "msg entered in Conference #3"},
       "messageVisibility=1 call.messages=2 public[1]=1 public[3]=1"},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(effect(c.records), c.effect) << c.records.back();
}

TEST_F(LineRecognizerTest, LogoffClosesOutTheCallAndCountsItAfterwards) {
  TallyStore store;
  Scan scan(store);
  // Prepares an open call with one bulletin read, so that the close-out has a name, a logon time
  // and a count to move.
  scan.feed({"CALLER # 1021", "JOHN DOE called at 08:12 on 12/01/94", "Connected at 2400 baud.",
             "Read Bulletin No. 3"});
  // A copy, taken between the feeds, so the difference covers the logoff record alone.
  TallyStore before = store;
  scan.feed({"JOHN DOE logged off at 08:31"});
  // From 08:12 to 08:31 is 19 minutes, and 19/60 of an hour is 0.316667. The bulletin leaves
  // call.bulletins and turns up in both totalBulletins and the user's row.
  EXPECT_EQ(
      StoreDiff(before, store).text(),
      "lastCallerSlot=1 callsProcessed=1 userCount=1 totalHours=0.316667 totalBulletins=1 "
      "logoffHour=8 logoffMinute=31 call.bulletins=0 user1=\"JOHN DOE\"/1/0.316667/0/0/0/1/0");

  before = store;
  // No "CALLER #" record comes before this logoff, so the name of the last call still stands and
  // the close-out goes to the same user: slot 1 gets a second call and the user count stays at 1.
  scan.feed({"logged off at 09:05"});
  EXPECT_EQ(store.callInProgress.logoffHour, 9);
  EXPECT_EQ(store.callInProgress.logoffMinute, 5);
  EXPECT_EQ(store.userTable.calls[1], 2);
  EXPECT_EQ(store.callsProcessed, 2);
  // The observer heard of each close-out before and after the fold, and
  // before the call was counted.
  const std::vector<std::string> notes = {"closing after 0 calls, 0 users", "closed, 1 users",
                                          "closing after 1 calls, 1 users", "closed, 1 users"};
  EXPECT_EQ(scan.observer.notes, notes);
  // And of the records folded, every so many.
  EXPECT_EQ(scan.observer.folded, 0);
  // Six records have gone before, none of which reached a progress report. These bring the record
  // number to twice kRecordsPerProgress plus 6, and the reports fall on the multiples: two of
  // them, the last at exactly twice the interval.
  scan.feed(std::vector<std::string>(2 * TallyFold::kRecordsPerProgress, "x"));
  EXPECT_EQ(scan.observer.folded, 2);
  EXPECT_EQ(scan.observer.lastFolded, 2 * TallyFold::kRecordsPerProgress);
}

// The log's first record: the start text when it holds the start phrase,
// else the marker tests, and the observer told either way; the start
// fallback only on later records, until it succeeds.
TEST_F(LineRecognizerTest, FirstRecordAndStartFallback) {
  struct Case {
    std::vector<std::string> records;
    std::string effect;
    std::vector<std::string> notes;
    bool atOnce;  // after the last record
  };
  // The 20 characters before ". <<<" are "12/01/94 at 08:00:13", the start text expected below.
  const std::string start = "This callers log was started 12/01/94 at 08:00:13. <<<";
  const Case cases[] = {
      {{start}, "startKnown=1 logStartText=\"12/01/94 at 08:00:13\"", {"first " + start}, true},
      // The start record counts nothing else.
      {{start + " LOCAL LOG ON"},
       "startKnown=1 logStartText=\"12/01/94 at 08:00:13\"",
       {"first " + start + " LOCAL LOG ON"},
       true},
      {{"LOCAL LOG ON"}, "localLogons=1", {"first LOCAL LOG ON", "start missing"}, false},
      {{"CALLER # 7"},
       "expectCallerLine=1 currentCallNumber=7 highestCallNumber=7 lowestCallNumber=7",
       {"first CALLER # 7", "start missing"},
       true},
      // The first record is never taken by the fallback; the next is, on
      // the caller line too, and the one after that no more.
      {{"Spitfir 12/01/94 at 08:00:13 using Node 1", "CALLER # 7",
        "Spitfir 12/02/94 at 09:00:00 using Node 2 called at 10:00",
        "Spitfir 12/03/94 at 09:00:00 using Node 3"},
       "startKnown=1 currentCallNumber=7 highestCallNumber=7 lowestCallNumber=7 "
       "callerName=\"Spitfir 12/02/94 at 09:00:00 using Node 2\" logonHour=10 "
       "logStartText=\"12/02/94 at 09:00:00\"",
       {"first Spitfir 12/01/94 at 08:00:13 using Node 1", "start missing"},
       false},
  };
  for (const Case& c : cases) {
    const TallyStore fresh;
    TallyStore store;
    // The default state is that of a new log: first record, no caller line awaited, start unknown.
    Scan scan(store, RecognizerState{});
    EXPECT_EQ(scan.feed(c.records), c.atOnce) << c.records.back();
    EXPECT_EQ(StoreDiff(fresh, store).text(), c.effect) << c.records.back();
    EXPECT_EQ(scan.observer.notes, c.notes) << c.records.back();
  }
}

TEST_F(LineRecognizerTest, MalformedRecordsAreCountedAndNoted) {
  // A field that cannot be cut whole still has its effect, and a problem is stored with the
  // record's number. The hour is cut 10 characters after "called"; without the phrase the position
  // counts as 0, so in "CALLER # 6" the cut begins at the 6. 9E99 exceeds the float range and
  // counts as 0, which makes a call number of 0 and a rate without a counter. "Downloaded X" is 12
  // characters long and counts under an empty file name.
  const RecordCase cases[] = {
      // Two "CALLER #" records in a row: the second is the caller line.
      // With no "called" the name is empty and the time is cut from
      // position 10.
      {{"CALLER # 5", "CALLER # 6"},
       "currentCallNumber=5 highestCallNumber=5 lowestCallNumber=5 logonHour=6 logonMinute=6 "
       "problem@2=caller line without \"called\""},
      {{"CALLER # 5", ""},
       "currentCallNumber=5 highestCallNumber=5 lowestCallNumber=5 "
       "problem@2=caller line without \"called\""},
      {{"CALLER # 5", "called at 10:30"},
       "currentCallNumber=5 highestCallNumber=5 lowestCallNumber=5 logonHour=10 logonMinute=30 "
       "problem@2=caller line with \"called\" at position 1"},
      // "called" at position 2 leaves an empty name without a problem.
      {{"CALLER # 5", "Xcalled at 10:30"},
       "currentCallNumber=5 highestCallNumber=5 lowestCallNumber=5 logonHour=10 logonMinute=30"},
      {{"This callers log was ended 12/02/94"}, "problem@1=end record without \"!<<<<<<<<<<<<\""},
      {{"ab: !<<<<<<<<<<<< This callers log was ended"},
       "logEndText=\"ab: \" problem@1=end record with \"!<<<<<<<<<<<<\" at position 5"},
      {{"CALLER # 9E99"},
       "expectCallerLine=1 highestCallNumber=0 lowestCallNumber=0 "
       "problem@1=call number beyond the number range"},
      {{"Connected at 9E99 baud."}, "problem@1=connect rate beyond the number range"},
      {{"Downloaded X"},
       "call.downloads=1 file1=\"\"/1 "
       "problem@1=download record of 12 characters, too short for a file name"},
      // Two problems in one record make one entry.
      {{"CALLER # 5", "This callers log was ended"},
       "currentCallNumber=5 highestCallNumber=5 lowestCallNumber=5 "
       "problem@2=caller line without \"called\"; end record without \"!<<<<<<<<<<<<\""},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(effect(c.records), c.effect) << c.records.back();
}

TEST_F(LineRecognizerTest, AnyBytesAreCountedOrIgnored) {
  // A fixed seed gives the same records on each run, so the index in a failure message is enough
  // to find the record again.
  std::mt19937 random(7);
  TallyStore store;
  Scan scan(store);
  std::string record;
  for (int i = 0; i < 2000; ++i) {
    record.clear();
    const int length = static_cast<int>(random() % 64);
    for (int j = 0; j < length; ++j) record += static_cast<char>(random() % 256);
    if (i % 3 == 0) record += "logged off at";
    // This phrase is what closes calls and so feeds the check after the loop. The next line puts
    // "CALLER #" in front of every fifth record, which normally turns it into a call number record
    // and makes the following random one the caller line.
    if (i % 5 == 0) record = "CALLER #" + record;
    if (i % 7 == 0) record += "baud.";
    EXPECT_NO_THROW(scan.feed({record})) << i;
  }
  EXPECT_GT(store.callsProcessed, 0);
}

struct StartCase {
  std::string record;
  std::string startText;
  std::string problem;  // "" for none
};

TEST(LogStartTextTest, TakenFromTheTwentyCharactersBeforeTheMarker) {
  // The second case has the start phrase but no marker: the start still counts as known, with an
  // empty text, so no later record is tried for it. In the third the marker at position 12 leaves
  // 11 characters instead of 20, and those are kept along with a problem.
  const StartCase cases[] = {
      {"This callers log was started 12/01/94 at 08:00:13. <<<", "12/01/94 at 08:00:13", ""},
      {"This callers log was started 12/01/94", "", "start record without \". <<<\""},
      {"12/01/94 at. <<< This callers log was started", "12/01/94 at",
       "start record with \". <<<\" at position 12"},
  };
  for (const StartCase& c : cases) {
    TallyStore store;
    Scan scan(store, RecognizerState{});
    scan.feed({c.record});
    EXPECT_EQ(store.startKnown, 1) << c.record;
    EXPECT_EQ(store.logStartText, c.startText) << c.record;
    EXPECT_EQ(store.fieldProblems.empty() ? "" : store.fieldProblems[0].what, c.problem)
        << c.record;
    if (!store.fieldProblems.empty()) {
      EXPECT_EQ(store.fieldProblems[0].recordNumber, 1);
      EXPECT_EQ(store.fieldProblems[0].lineNumber, 11);
    }
  }
}

TEST(LogStartTextTest, FallbackTakesTheTextBeforeUsingNode) {
  // The cut starts 21 characters before "using Node" and takes 20, leaving out the one just before
  // the phrase. With the phrase at position 30 it takes positions 9 to 28. At position 22 it
  // starts exactly at 1; at 21 it would start at 0, so 19 characters are left and a problem is
  // noted. At position 7 just "abcde" remains.
  const StartCase cases[] = {
      {"Spitfir 12/01/94 at 08:00:13 using Node 1", "12/01/94 at 08:00:13", ""},
      {std::string(21, 'x') + "using Node", std::string(20, 'x'), ""},
      {std::string(20, 'x') + "using Node", std::string(19, 'x'),
       "record with \"using Node\" at position 21, too early for the start text"},
      {"abcdefusing Node", "abcde",
       "record with \"using Node\" at position 7, too early for the start text"},
  };
  for (const StartCase& c : cases) {
    TallyStore store;
    // Neither the first record nor a caller line, with the start still unknown: the state in which
    // an ordinary record is tested for the fallback.
    Scan scan(store, RecognizerState{false, false, false});
    scan.feed({c.record});
    EXPECT_EQ(store.startKnown, 1) << c.record;
    EXPECT_EQ(store.logStartText, c.startText) << c.record;
    EXPECT_EQ(store.fieldProblems.empty() ? "" : store.fieldProblems[0].what, c.problem)
        << c.record;
  }
  TallyStore store;
  Scan scan(store, RecognizerState{false, false, false});
  scan.feed({"JOHN DOE called at 14:35"});
  // Without "using Node" the start stays unknown, so a later record can still supply it.
  EXPECT_EQ(store.startKnown, 0);
  EXPECT_EQ(store.logStartText, "");
}

// What the recognizer gives back: the phrases with their positions, and
// the fields of the kind of record, with no effect on anything else.
TEST(RecognizeRecordTest, GivesThePhrasesFoundAndTheirFields) {
  const PaddedText record("JOHN DOE logged off at 12:07, Public msg entered in Conference #4");
  RecordMeaning meaning;
  recognizeRecord(record.view(), RecognizerState{false, false, true}, meaning);
  EXPECT_EQ(meaning.kind, RecordMeaning::Kind::kMarkers);
  // Positions count from 1, which leaves 0 for a phrase that is absent: "JOHN DOE " fills 1 to 9
  // and the phrase starts at 10.
  EXPECT_EQ(meaning.phrases[kLoggedOffPhrase], 10);
  EXPECT_EQ(meaning.phrases[kPublicPhrase], 31);
  EXPECT_EQ(meaning.phrases[kMsgEnteredPhrase], 38);
  // found() has a bit for each phrase present, including "Public" and "Conference #", which have
  // no step of their own and are masked out of meaning.steps.
  EXPECT_EQ(meaning.phrases.found(),
            std::uint64_t{1} << kLoggedOffPhrase | std::uint64_t{1} << kPublicPhrase |
                std::uint64_t{1} << kMsgEnteredPhrase | std::uint64_t{1} << kConferencePhrase);
  EXPECT_EQ(meaning.logoffHour, 12);
  EXPECT_EQ(meaning.logoffMinute, 7);
  EXPECT_EQ(meaning.conferenceNumber, 4);
  EXPECT_EQ(meaning.problems, "");
  EXPECT_FALSE(meaning.readNextAtOnce);

  // The same record as the awaited caller line: the name and logon time
  // are cut from it (without "called", a problem), and the next record is
  // no caller line.
  recognizeRecord(record.view(), RecognizerState{false, true, true}, meaning);
  EXPECT_EQ(meaning.kind, RecordMeaning::Kind::kCallerLine);
  EXPECT_EQ(meaning.callerName, "");
  EXPECT_EQ(meaning.problems, "caller line without \"called\"");
  EXPECT_FALSE(meaning.next.awaitingCallerLine);
  // "logged off at" is among the steps that also apply to a caller line, so the time is still cut
  // there, while the message in the same record is not.
  EXPECT_EQ(meaning.logoffMinute, 7);
}

// The caller line's date stands after the logon time, " on " between; any
// other text there gives no date and no problem.
TEST(RecognizeRecordTest, CutsTheCallerLinesDate) {
  struct Case {
    const char* line;
    const char* date;  // nullptr: none
  };
  // The date is looked for at a fixed distance from "called", so the one-digit hour in "8:12"
  // shifts it out of place. The month comes first: 12/01/94 is 1 December 1994, and 13/01/94 has
  // no such month and gives no date.
  const Case cases[] = {
      {"JOHN DOE called at 08:12 on 12/01/94", "1994-12-01"},
      {"JOHN DOE called at 08:12 on 12-01-94 (node 2)", "1994-12-01"},
      {"JOHN DOE called at 08:12", nullptr},
      {"JOHN DOE called at 08:12 on 12/01", nullptr},
      {"JOHN DOE called at 08:12 at 12/01/94", nullptr},
      {"JOHN DOE called at 8:12 on 12/01/94", nullptr},  // the date is not where it stands
      {"JOHN DOE called at 08:12 on 13/01/94", nullptr},
      {"JOHN DOE at 08:12 on 12/01/94", nullptr},
  };
  for (const Case& c : cases) {
    const PaddedText record(c.line);
    RecordMeaning meaning;
    recognizeRecord(record.view(), RecognizerState{false, true, true}, meaning);
    // ends the test on failure, because callDate means something only for a caller line.
    ASSERT_EQ(meaning.kind, RecordMeaning::Kind::kCallerLine) << c.line;
    if (c.date == nullptr) {
      EXPECT_EQ(meaning.callDate, kNoDate) << c.line;
    } else {
      EXPECT_EQ(isoDateOfKey(meaning.callDate), c.date) << c.line;
    }
  }
  // Only the awaited caller line has a date.
  const PaddedText record("JOHN DOE called at 08:12 on 12/01/94");
  // Must be a fresh object: for an ordinary record recognizeRecord does not write callDate, so a
  // reused meaning would still hold the date of an earlier caller line.
  RecordMeaning meaning;
  recognizeRecord(record.view(), RecognizerState{false, false, true}, meaning);
  EXPECT_EQ(meaning.callDate, kNoDate);
}

}  // namespace
}  // namespace talwik
