#include "report/json_report.h"

#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "report/activity_sections.h"
#include "report/performance_index.h"

namespace talwik {

namespace {

// RapidJSON's output stream concept over a ChunkedSink.
class JsonStream {
 public:
  using Ch = char;
  explicit JsonStream(ChunkedSink& sink) : sink_(sink) {}
  void Put(char c) { sink_.put(c); }
  void Flush() {}

 private:
  ChunkedSink& sink_;
};

using JsonWriter = rapidjson::Writer<JsonStream>;

class Document {
 public:
  // `sink` is the one under `writer`'s stream.
  Document(JsonWriter& writer, ChunkedSink& sink) : writer_(writer), sink_(sink) {}

  void key(std::string_view name) {
    writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  // RapidJSON writes doubles, which would show a float's rounding error
  // ("0.10000000149011612"); the float's own shortest form is written raw.
  void number(float value) {
    char buffer[kShortestFloatSize];
    const std::string_view text = shortestFloat(value, buffer);
    writer_.RawValue(text.data(), text.size(),
                     text == "null" ? rapidjson::kNullType : rapidjson::kNumberType);
  }
  void number(std::string_view name, float value) {
    key(name);
    number(value);
  }
  void numberOrNull(std::string_view name, float value, bool present) {
    key(name);
    if (present) {
      number(value);
    } else {
      writer_.Null();
    }
  }
  void whole(std::string_view name, std::uint64_t value) {
    key(name);
    writer_.Uint64(value);
  }
  // A UTF-8 text; RapidJSON escapes the quotes, backslashes and controls.
  void text(const std::string& value) {
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  void text(std::string_view name, const std::string& value) {
    key(name);
    text(value);
  }
  // A text, or null when it is empty.
  void textOrNull(std::string_view name, const std::string& value) {
    key(name);
    if (value.empty()) {
      writer_.Null();
    } else {
      text(value);
    }
  }
  // A date key as ISO 8601 ("1994-12-01"), or null for none.
  void dateOrNull(std::string_view name, std::int32_t dateKey) {
    key(name);
    if (dateKey == kNoDate) {
      writer_.Null();
    } else {
      text(isoDateOfKey(dateKey));
    }
  }
  // A day number as ISO 8601.
  void date(std::string_view name, std::int32_t day) { text(name, isoDate(day)); }
  void boolean(std::string_view name, bool value) {
    key(name);
    writer_.Bool(value);
  }
  // A text of the log, or null when the log did not hold it.
  void logTextOrNull(std::string_view name, const std::string& value) {
    key(name);
    if (value.empty()) {
      writer_.Null();
    } else {
      text(logTextAsUtf8(value));
    }
  }
  void beginObject(std::string_view name) {
    key(name);
    writer_.StartObject();
  }
  void beginObject() { writer_.StartObject(); }
  void endObject() { writer_.EndObject(); }
  void beginArray(std::string_view name) {
    key(name);
    writer_.StartArray();
  }
  void endArray() { writer_.EndArray(); }
  // An object written out whole already, as the next value: the writer
  // puts what goes before a value (the comma), and the text goes to the
  // sink in one piece, not a character at a time through the writer.
  void rawObject(std::string_view text) {
    writer_.RawValue("", 0, rapidjson::kObjectType);
    sink_.put(text);
  }

 private:
  JsonWriter& writer_;
  ChunkedSink& sink_;
};

// A counter of the store under the name the document gives it.
struct NamedCounter {
  std::string_view name;
  float TallyStore::*counter;
};

void writeCounters(Document& doc, const TallyStore& store, std::string_view object,
                   std::initializer_list<NamedCounter> counters) {
  doc.beginObject(object);
  for (const NamedCounter& item : counters) doc.number(item.name, store.*item.counter);
  doc.endObject();
}

// The event counters of `section`, each under its key, into the object
// being written.
void writeEventCounters(Document& doc, const TallyStore& store, CounterSection section) {
  for (const EventCounterFormat& row : kEventCounters) {
    if (row.section == section) doc.number(row.jsonKey, store.events[row.counter]);
  }
}

// A section's object that holds only its event counters.
void writeEventCounterObject(Document& doc, const TallyStore& store, CounterSection section) {
  doc.beginObject(sectionObject(section));
  writeEventCounters(doc, store, section);
  doc.endObject();
}

// Who made the document and when, and the board's name.
void writeOrigin(Document& doc, const ScanFacts& facts) {
  doc.beginObject("program");
  doc.text("name", std::string(kProgramName));
  doc.text("version", std::string(programVersion()));
  doc.endObject();
  doc.textOrNull("madeAt", facts.madeAt);
  doc.textOrNull("title", nameAsUtf8(facts.title));
}

void writeLog(Document& doc, const TallyStore& store, const ScanFacts& facts) {
  doc.beginObject("log");
  doc.text("name", nameAsUtf8(facts.logName));
  doc.logTextOrNull("start", store.logStartText);
  doc.logTextOrNull("end", store.logEndText);
  // The end of the period as the report states it, also without an end
  // record.
  const PeriodEnd end = periodEnd(store, facts);
  doc.beginObject("periodEnd");
  doc.text("text", logTextAsUtf8(end.text));
  doc.boolean("fromClock", end.fromClock);
  doc.endObject();
  doc.whole("records", static_cast<std::uint64_t>(facts.recordsRead));
  doc.whole("bytes", facts.bytesRead);
  doc.endObject();
}

void writeSummary(Document& doc, const TallyStore& store) {
  doc.beginObject("summary");
  doc.number("users", store.userCount);
  doc.number("calls", store.callsProcessed);
  doc.number("hours", store.totalHours);
  writeCounters(doc, store, "totals",
                {{"calls", &TallyStore::callsProcessed},
                 {"hours", &TallyStore::totalHours},
                 {"messages", &TallyStore::totalMessages},
                 {"uploads", &TallyStore::totalUploads},
                 {"downloads", &TallyStore::totalDownloads},
                 {"bulletins", &TallyStore::totalBulletins},
                 {"doors", &TallyStore::totalDoors}});
  const Averages averages = computeAverages(store);
  doc.beginObject("averages");
  doc.number("calls", averages.calls);
  doc.number("hours", averages.hours);
  doc.number("messages", averages.messages);
  doc.number("uploads", averages.uploads);
  doc.number("downloads", averages.downloads);
  doc.number("bulletins", averages.bulletins);
  doc.number("doors", averages.doors);
  doc.endObject();
  doc.endObject();
}

// Null for both when the log had no call number.
void writeCallNumbers(Document& doc, const TallyStore& store) {
  doc.beginObject("callNumbers");
  const bool seen = callNumberSeen(store);
  doc.numberOrNull("lowest", store.lowestCallNumber, seen);
  doc.numberOrNull("highest", store.highestCallNumber, seen);
  doc.endObject();
}

// The members of a user after the name, each key with the comma before it
// and the colon after it.
struct UserNumber {
  std::string_view key;
  const std::vector<float> UserTable::*values;
};
constexpr UserNumber kUserNumbers[] = {
    {",\"calls\":", &UserTable::calls},         {",\"hours\":", &UserTable::hours},
    {",\"messages\":", &UserTable::messages},   {",\"uploads\":", &UserTable::uploads},
    {",\"downloads\":", &UserTable::downloads}, {",\"bulletins\":", &UserTable::bulletins},
    {",\"doors\":", &UserTable::doors},         {",\"index\":", &UserTable::index},
};

void appendDateMember(std::string& out, std::string_view key, std::int32_t dateKey) {
  out += key;
  if (dateKey == kNoDate) {
    out += "null";
  } else {
    out += '"';
    out += isoDateOfKey(dateKey);
    out += '"';
  }
}

// Fast path: the object of a user whose name needs no escape, written as
// one text with its keys as they stand, where the writer escapes key by key
// and character by character; false (and `out` of no use) for a name that
// holds a quote, a backslash or a control character. Without it a --json
// run on a million users of one call each takes 1.17 times as long (on
// 100,000 users, 36% of the instructions).
bool appendOrdinaryUser(std::string& out, const UserTable& table, int slot) {
  out.assign("{\"name\":\"");
  for (char c : table.name[slot]) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x20 || c == '"' || c == '\\') return false;
    // Code page 437 is ASCII from the blank to the tilde.
    if (code < 0x7F) {
      out += c;
    } else {
      appendCp437AsUtf8(out, code);
    }
  }
  out += '"';
  char buffer[kShortestFloatSize];
  for (const UserNumber& number : kUserNumbers) {
    out += number.key;
    out += shortestFloat((table.*number.values)[slot], buffer);
  }
  appendDateMember(out, ",\"firstCall\":", table.firstDate[slot]);
  appendDateMember(out, ",\"lastCall\":", table.lastDate[slot]);
  out += '}';
  return true;
}

void writeUserItemByItem(Document& doc, const UserTable& table, int slot) {
  doc.beginObject();
  doc.text("name", logTextAsUtf8(table.name[slot]));
  doc.number("calls", table.calls[slot]);
  doc.number("hours", table.hours[slot]);
  doc.number("messages", table.messages[slot]);
  doc.number("uploads", table.uploads[slot]);
  doc.number("downloads", table.downloads[slot]);
  doc.number("bulletins", table.bulletins[slot]);
  doc.number("doors", table.doors[slot]);
  doc.number("index", table.index[slot]);
  doc.dateOrNull("firstCall", table.firstDate[slot]);
  doc.dateOrNull("lastCall", table.lastDate[slot]);
  doc.endObject();
}

void writeUsers(Document& doc, const TallyStore& store, bool itemByItem) {
  const UserTable& table = store.userTable;
  doc.beginArray("users");
  std::string object;
  forEachRosterSlot(store, [&](int slot) {
    if (!itemByItem && appendOrdinaryUser(object, table, slot)) {
      doc.rawObject(object);
    } else {
      writeUserItemByItem(doc, table, slot);
    }
  });
  doc.endArray();
}

void writeConferences(Document& doc, const TallyStore& store) {
  const ConferenceTable& table = store.conferenceTable;
  doc.beginArray("conferences");
  for (int c = 0; c < kConferenceSlots; ++c) {
    if (!(table.publicMessages[c] > 0 || table.privateMessages[c] > 0)) continue;
    doc.beginObject();
    doc.number("number", static_cast<float>(c));
    doc.number("public", table.publicMessages[c]);
    doc.number("nonPublic", table.privateMessages[c]);
    doc.endObject();
  }
  doc.endArray();
  writeEventCounterObject(doc, store, CounterSection::kMessages);
}

void writeBulletins(Document& doc, const TallyStore& store) {
  const BulletinTable& table = store.bulletinTable;
  doc.beginObject("bulletins");
  doc.beginArray("reads");
  for (int b = 1; b < kOverFiftySlot; ++b) {
    if (!(table.reads[b] > 0)) continue;
    doc.beginObject();
    doc.number("number", static_cast<float>(b));
    doc.number("reads", table.reads[b]);
    doc.endObject();
  }
  doc.endArray();
  doc.number("overFifty", table.reads[kOverFiftySlot]);
  doc.endObject();
}

void writeDoors(Document& doc, const TallyStore& store) {
  const DoorTable& table = store.doorTable;
  doc.beginObject(sectionObject(CounterSection::kDoors));
  doc.beginArray("uses");
  for (int d = 1; d < kDoorSlots; ++d) {
    if (!(table.uses[d] > 0)) continue;
    doc.beginObject();
    doc.text("letter", std::string(1, static_cast<char>('A' + d - 1)));
    doc.number("uses", table.uses[d]);
    doc.endObject();
  }
  doc.endArray();
  writeEventCounters(doc, store, CounterSection::kDoors);
  doc.endObject();
}

void writeDownloads(Document& doc, const TallyStore& store) {
  const DownloadTable& table = store.downloadTable;
  doc.beginObject(sectionObject(CounterSection::kDownloads));
  doc.beginArray("files");
  for (int s : rankDownloads(table)) {
    doc.beginObject();
    doc.text("name", logTextAsUtf8(table.fileName[s]));
    doc.number("count", table.count[s]);
    doc.endObject();
  }
  doc.endArray();
  writeEventCounters(doc, store, CounterSection::kDownloads);
  doc.endObject();
}

void writeCallsByHour(Document& doc, const TallyStore& store) {
  doc.beginObject("callsByHour");
  doc.beginArray("hours");
  for (float count : store.callsByHour) doc.number(count);
  doc.endArray();
  doc.number("otherHours", store.callsAtOtherHours);
  doc.endObject();
}

// The calls by the date of their caller line, the first and last dated
// call, and the same by weekday and by month.
void writeCallsByDate(Document& doc, const TallyStore& store) {
  const DateTallies& dates = store.callsByDate;
  const auto days = daysInOrder(dates);
  doc.beginObject("callsByDate");
  if (days.empty()) {
    doc.dateOrNull("first", kNoDate);
    doc.dateOrNull("last", kNoDate);
  } else {
    doc.date("first", days.front().first);
    doc.date("last", days.back().first);
  }
  doc.number("undated", dates.undatedCalls);
  doc.beginArray("days");
  for (const auto& [day, tally] : days) {
    doc.beginObject();
    doc.date("date", day);
    doc.number("calls", tally.calls);
    doc.number("hours", tally.hours);
    doc.endObject();
  }
  doc.endArray();
  doc.beginArray("weekdays");
  const std::array<DateTallies::Day, 7> weekdays = callsByWeekday(days);
  for (std::size_t i = 0; i < weekdays.size(); ++i) {
    doc.beginObject();
    doc.text("weekday", std::string(kWeekdayNames[i]));
    doc.number("calls", weekdays[i].calls);
    doc.number("hours", weekdays[i].hours);
    doc.endObject();
  }
  doc.endArray();
  doc.beginArray("months");
  for (const MonthTally& month : callsByMonth(days)) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", month.year % 10000, month.month % 100);
    doc.beginObject();
    doc.text("month", text);
    doc.number("calls", month.tally.calls);
    doc.number("hours", month.tally.hours);
    doc.endObject();
  }
  doc.endArray();
  doc.endObject();
}

// The names left out, only when some were given.
void writeExcluded(Document& doc, const TallyStore& store) {
  const ExcludedNames& excluded = store.excludedNames;
  if (excluded.empty()) return;
  doc.beginObject("excluded");
  doc.whole("calls", static_cast<std::uint64_t>(excluded.callsLeftOut()));
  doc.beginArray("names");
  for (const ExcludedNames::Entry& entry : excluded.entries()) {
    doc.beginObject();
    doc.text("name", nameAsUtf8(entry.name));
    doc.whole("calls", static_cast<std::uint64_t>(entry.calls));
    doc.endObject();
  }
  doc.endArray();
  doc.endObject();
}

}  // namespace

namespace {

void writeDocument(const TallyStore& store, const ScanFacts& facts, ByteSink& out,
                   bool usersItemByItem) {
  ChunkedSink sink(out);
  JsonStream stream(sink);
  JsonWriter writer(stream);
  Document doc(writer, sink);

  doc.beginObject();
  doc.text("schema", std::string(kJsonSchemaVersion));
  writeOrigin(doc, facts);
  writeLog(doc, store, facts);
  writeSummary(doc, store);
  writeCallNumbers(doc, store);
  writeUsers(doc, store, usersItemByItem);
  writeConferences(doc, store);
  writeBulletins(doc, store);
  writeDoors(doc, store);
  writeDownloads(doc, store);
  writeEventCounterObject(doc, store, CounterSection::kConnectRates);
  writeEventCounterObject(doc, store, CounterSection::kExceptions);
  writeCallsByHour(doc, store);
  writeCallsByDate(doc, store);
  writeExcluded(doc, store);
  doc.endObject();
  sink.put('\n');
  sink.flush();
}

}  // namespace

void writeJsonReport(const TallyStore& store, const ScanFacts& facts, ByteSink& out) {
  writeDocument(store, facts, out, false);
}

void writeJsonReportItemByItem(const TallyStore& store, const ScanFacts& facts, ByteSink& out) {
  writeDocument(store, facts, out, true);
}

}  // namespace talwik
