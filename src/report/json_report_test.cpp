/*
 * Checks the JSON report by filling a TallyStore by hand, writing it to a sink and looking at the
 * result. Most tests go through writeAndParse, which keeps both the raw bytes and the parsed tree:
 * the tree answers for members and values, the bytes for number text, member order and the final
 * line feed. The fast and the general way of writing a user are compared byte for byte, and the
 * schema file is held against the table of event counters. Two small sinks at the end look at how
 * the output leaves the writer: the size of its pieces, and what happens when a write fails.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "analysis/call_date.h"
#include "base/run_error.h"
#include "report/performance_index.h"

namespace talwik {
namespace {

// The tree holds its own copies of the strings, since Parse on a const text does not work in
// place, so a Parsed can be returned and moved without pointing into `bytes`.
struct Parsed {
  std::string bytes;
  rapidjson::Document doc;
};

// A parse error is a non-fatal failure that prints the document, and the caller still gets the
// result. The line feed after the root object is white space to the parser, so it may stay in the
// parsed text.
Parsed writeAndParse(const TallyStore& store, const ScanFacts& facts = {}) {
  MemorySink sink;
  writeJsonReport(store, facts, sink);
  Parsed parsed;
  parsed.bytes = sink.bytes();
  // Reading up to the first NUL is enough: a NUL inside a name is written as an escape, so the
  // document has no raw one to cut it short.
  parsed.doc.Parse(parsed.bytes.c_str());
  EXPECT_FALSE(parsed.doc.HasParseError()) << parsed.bytes;
  return parsed;
}

// A number of the document read back as a float, through its text, so a
// value that only survives RapidJSON's double would not compare equal.
float floatAt(const rapidjson::Value& value) {
  // The check does not stop the test, so the next line must not call GetDouble on something else,
  // which RapidJSON asserts against; it returns a number no test expects instead.
  EXPECT_TRUE(value.IsNumber());
  return value.IsNumber() ? static_cast<float>(value.GetDouble()) : -12345.0f;
}

// Adds one user and keeps the store's totals in step, as the writer takes the summary from the
// totals and not from the table. The index is given by hand because the writer needs it assigned
// and sorts the roster by it. Columns without a parameter keep what the table gives a new slot.
void addUser(TallyStore& store, const std::string& name, float calls, float hours, float messages,
             float index) {
  UserTable& table = store.userTable;
  const int slot = table.addUser(name);
  table.calls[slot] = calls;
  table.hours[slot] = hours;
  table.messages[slot] = messages;
  table.index[slot] = index;
  // Slot 0 is no user, so the first one added gets slot 1 and the count is one less than the size
  // of the table.
  store.userCount = static_cast<float>(table.size() - 1);
  store.callsProcessed = static_cast<float>(store.callsProcessed + calls);
  store.totalHours = static_cast<float>(static_cast<double>(store.totalHours) + hours);
  store.totalMessages = static_cast<float>(store.totalMessages + messages);
}

TEST(JsonReportTest, HoldsEveryFigureAsAValueInReportOrder) {
  TallyStore store;
  store.logStartText = "12/01/94 at 08:00:13";
  store.lowestCallNumber = 1021;
  store.highestCallNumber = 1187;
  addUser(store, "JOHN DOE", 1, 0.25f, 0, 0);
  addUser(store, "MARY ROE", 3, 1.5f, 4, 7);
  addUser(store, "SYSOP", 2, 0.1f, 2, 7);
  // Conference 0 has only non-public messages and must still be listed: the writer starts at slot
  // 0 and asks for either count to be above zero. The other conferences stay out, which leaves
  // two.
  store.conferenceTable.privateMessages[0] = 2;
  store.conferenceTable.publicMessages[7] = 3;
  store.conferenceTable.privateMessages[7] = 1;
  store.bulletinTable.reads[0] = 9;  // shown nowhere, as in the report
  store.bulletinTable.reads[3] = 2;
  store.bulletinTable.reads[kOverFiftySlot] = 5;
  // The first and the last door slot: the letter is 'A' + slot - 1, so slot 1 gives A and slot 26
  // gives Z.
  store.doorTable.uses[1] = 4;
  store.doorTable.uses[26] = 1;
  DownloadTable& downloads = store.downloadTable;
  downloads.count[1] = 1;  // the empty name
  // Slots 0 and 1 are there from the start, so DOOM.ZIP becomes slot 2 and PKZ204G.EXE slot 3.
  // Names and counts are read by the same slot, so both vectors must grow by the same number of
  // entries in the same order.
  downloads.fileName.insert(downloads.fileName.end(), {"DOOM.ZIP", "PKZ204G.EXE"});
  downloads.count.insert(downloads.count.end(), {1, 60});
  store.events[kBatchTransfers] = 2;
  store.events[kExternalTransfers] = 3;
  store.events[kLocalLogons] = 1;
  store.events[kBaudOver9600] = 6;
  store.events[kQuestionnaires] = 8;
  store.callsByHour[0] = 2;
  store.callsByHour[23] = 4;
  store.callsAtOtherHours = 1;

  const Parsed parsed = writeAndParse(store, {"logs/Callers.log", 42, 1234});
  const rapidjson::Document& doc = parsed.doc;
  EXPECT_STREQ(doc["schema"].GetString(), "talwik-report/2");
  EXPECT_STREQ(doc["program"]["name"].GetString(), "talwik");
  EXPECT_EQ(std::string(doc["program"]["version"].GetString()), programVersion());
  EXPECT_FALSE(programVersion().empty());
  // Neither fact was given, and an empty text is written as null rather than as "".
  EXPECT_TRUE(doc["madeAt"].IsNull());
  EXPECT_TRUE(doc["title"].IsNull());
  EXPECT_STREQ(doc["log"]["name"].GetString(), "logs/Callers.log");
  EXPECT_STREQ(doc["log"]["start"].GetString(), "12/01/94 at 08:00:13");
  EXPECT_TRUE(doc["log"]["end"].IsNull());
  EXPECT_EQ(doc["log"]["records"].GetInt(), 42);
  EXPECT_EQ(doc["log"]["bytes"].GetInt(), 1234);

  const rapidjson::Value& summary = doc["summary"];
  EXPECT_EQ(floatAt(summary["users"]), 3);
  EXPECT_EQ(floatAt(summary["calls"]), 6);
  // Compared with the store's own sum, because 0.25 + 1.5 + 0.1 is rounded to a float at each step
  // and need not equal a literal 1.85f.
  EXPECT_EQ(floatAt(summary["hours"]), store.totalHours);
  EXPECT_EQ(floatAt(summary["totals"]["messages"]), 6);
  EXPECT_EQ(floatAt(summary["totals"]["uploads"]), 0);
  const Averages averages = computeAverages(store);
  EXPECT_EQ(floatAt(summary["averages"]["hours"]), averages.hours);
  // Averages are per user: 6 messages over 3 users give 2, where 6 calls would give 1.
  EXPECT_EQ(floatAt(summary["averages"]["messages"]), 2);
  // GetInt also checks the form of the number, as RapidJSON only takes it for a value written
  // without a fraction or an exponent.
  EXPECT_EQ(doc["callNumbers"]["lowest"].GetInt(), 1021);
  EXPECT_EQ(doc["callNumbers"]["highest"].GetInt(), 1187);

  // Roster order: index 7 first, equal indices in the order of the table.
  const rapidjson::Value& users = doc["users"];
  // A fatal check, so that a short list ends the test here and is not indexed past its end. The
  // other ASSERT_EQ lines on sizes do the same.
  ASSERT_EQ(users.Size(), 3u);
  EXPECT_STREQ(users[0]["name"].GetString(), "MARY ROE");
  EXPECT_STREQ(users[1]["name"].GetString(), "SYSOP");
  EXPECT_STREQ(users[2]["name"].GetString(), "JOHN DOE");
  EXPECT_EQ(floatAt(users[1]["hours"]), 0.1f);
  EXPECT_EQ(floatAt(users[0]["index"]), 7);
  for (const char* column :
       {"calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors", "index"})
    EXPECT_TRUE(users[2][column].IsNumber()) << column;

  const rapidjson::Value& conferences = doc["conferences"];
  ASSERT_EQ(conferences.Size(), 2u);
  EXPECT_EQ(conferences[0]["number"].GetInt(), 0);
  EXPECT_EQ(conferences[0]["nonPublic"].GetInt(), 2);
  EXPECT_EQ(conferences[1]["number"].GetInt(), 7);
  EXPECT_EQ(conferences[1]["public"].GetInt(), 3);

  const rapidjson::Value& bulletins = doc["bulletins"];
  // Of the three slots filled, only number 3 belongs in the list: the loop begins at 1, which
  // drops slot 0, and ends before the over-fifty slot, which has a member of its own.
  ASSERT_EQ(bulletins["reads"].Size(), 1u);
  EXPECT_EQ(bulletins["reads"][0]["number"].GetInt(), 3);
  EXPECT_EQ(bulletins["overFifty"].GetInt(), 5);

  const rapidjson::Value& doors = doc["doors"]["uses"];
  ASSERT_EQ(doors.Size(), 2u);
  EXPECT_STREQ(doors[0]["letter"].GetString(), "A");
  EXPECT_STREQ(doors[1]["letter"].GetString(), "Z");

  // The most downloaded first; the empty name keeps its place among the
  // files counted once, before the name first downloaded after it.
  const rapidjson::Value& files = doc["downloads"]["files"];
  ASSERT_EQ(files.Size(), 3u);
  EXPECT_STREQ(files[0]["name"].GetString(), "PKZ204G.EXE");
  EXPECT_EQ(files[0]["count"].GetInt(), 60);
  EXPECT_STREQ(files[1]["name"].GetString(), "");
  EXPECT_STREQ(files[2]["name"].GetString(), "DOOM.ZIP");
  EXPECT_EQ(doc["downloads"]["externalTransfers"].GetInt(), 3);

  // The keys come from the counter table and need not resemble the counter's name: kLocalLogons is
  // read back under "console".
  EXPECT_EQ(doc["connectRates"]["console"].GetInt(), 1);
  EXPECT_EQ(doc["connectRates"]["over9600"].GetInt(), 6);
  EXPECT_EQ(doc["exceptions"].MemberCount(), 12u);
  EXPECT_EQ(doc["exceptions"]["questionnaires"].GetInt(), 8);
  const rapidjson::Value& hours = doc["callsByHour"]["hours"];
  // Hours without calls are written too, since the position in the array is what tells the hour.
  ASSERT_EQ(hours.Size(), 24u);
  EXPECT_EQ(hours[0].GetInt(), 2);
  EXPECT_EQ(hours[23].GetInt(), 4);
  EXPECT_EQ(doc["callsByHour"]["otherHours"].GetInt(), 1);
  EXPECT_EQ(parsed.bytes.back(), '\n');
}

// Every event counter stands under its key in its section's object, and
// each of those objects holds no other number.
TEST(JsonReportTest, EveryEventCounterUnderItsSectionAndKey) {
  TallyStore store;
  // Each counter gets a value of its own, 101 for counter 0, 102 for counter 1 and so on, so two
  // counters under each other's keys would show, and none can pass for an unset zero.
  for (int c = 0; c < kEventCounterCount; ++c) store.events[c] = static_cast<float>(101 + c);
  const Parsed parsed = writeAndParse(store);
  const rapidjson::Document& doc = parsed.doc;
  for (const EventCounterFormat& row : kEventCounters) {
    SCOPED_TRACE(row.name);
    // The section name is a string_view, which need not end in a NUL, so it is copied for the
    // lookup by C string. The copy may go at the end of the statement, as the reference is into
    // the document.
    const rapidjson::Value& object = doc[std::string(sectionObject(row.section)).c_str()];
    const std::string key(row.jsonKey);
    ASSERT_TRUE(object.HasMember(key.c_str()));
    EXPECT_EQ(floatAt(object[key.c_str()]), static_cast<float>(101 + row.counter));
  }
  // The other direction: numbers that stand directly in a section's object are counted against the
  // rows of that section. Lists such as "uses" and "files" are arrays and do not count, nor do the
  // numbers inside them.
  for (std::string_view name : kCounterSectionObject) {
    int numbers = 0;
    for (const auto& member : doc[std::string(name).c_str()].GetObject())
      numbers += member.value.IsNumber() ? 1 : 0;
    int rows = 0;
    for (const EventCounterFormat& row : kEventCounters)
      rows += sectionObject(row.section) == name ? 1 : 0;
    EXPECT_EQ(numbers, rows) << name;
  }
}

// The schema names exactly the event counters of each section, every one
// of them required.
TEST(JsonReportTest, SchemaListsEveryEventCounter) {
  // Read from the source tree when the test runs, so the tree must still be at the path that was
  // compiled in.
  std::ifstream file(TALWIK_SOURCE_DIR "/docs/talwik.schema.json");
  ASSERT_TRUE(file.is_open());
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document schema;
  schema.Parse(text.str().c_str());
  ASSERT_FALSE(schema.HasParseError());
  for (std::string_view name : kCounterSectionObject) {
    SCOPED_TRACE(name);
    const rapidjson::Value& object = schema["properties"][std::string(name).c_str()];
    std::set<std::string> listed;
    for (const auto& property : object["properties"].GetObject()) {
      // A property of type "integer" is taken for an event counter, which leaves out the lists
      // beside them. GetString needs a single type here; a property with a list of types would
      // trip RapidJSON's assertion.
      if (std::string_view(property.value["type"].GetString()) == "integer")
        listed.insert(property.name.GetString());
    }
    std::set<std::string> required;
    for (const auto& key : object["required"].GetArray()) required.insert(key.GetString());
    std::set<std::string> counters;
    for (const EventCounterFormat& row : kEventCounters) {
      if (sectionObject(row.section) != name) continue;
      counters.insert(std::string(row.jsonKey));
      EXPECT_EQ(required.count(std::string(row.jsonKey)), 1u) << row.jsonKey << " not required";
    }
    // Equal sets catch both a counter the schema lacks and an integer it lists without a row in
    // the table. The check of `required` above goes one way only, so lists may be required as
    // well.
    EXPECT_EQ(listed, counters);
  }
}

TEST(JsonReportTest, AnEmptyLogGivesNullsAndEmptyLists) {
  const Parsed parsed = writeAndParse(TallyStore{});
  const rapidjson::Document& doc = parsed.doc;
  EXPECT_TRUE(doc["log"]["start"].IsNull());
  EXPECT_TRUE(doc["log"]["end"].IsNull());
  EXPECT_TRUE(doc["callNumbers"]["lowest"].IsNull());
  EXPECT_TRUE(doc["callNumbers"]["highest"].IsNull());
  EXPECT_EQ(doc["users"].Size(), 0u);
  EXPECT_EQ(doc["conferences"].Size(), 0u);
  EXPECT_EQ(doc["downloads"]["files"].Size(), 0u);
  // With no users the average must be a plain 0: a value without a number form would be written as
  // null, and floatAt fails on that.
  EXPECT_EQ(floatAt(doc["summary"]["averages"]["calls"]), 0);
}

// The names left out are said only when names were given: each as first
// given, with its calls, 0 for one that matched none.
TEST(JsonReportTest, NamesLeftOutAreSaidOnlyWhenGiven) {
  TallyStore store;
  EXPECT_FALSE(writeAndParse(store).doc.HasMember("excluded"));
  // The blanks around the name are gone in the expected text below.
  store.excludedNames.add(" Sysop ");
  store.excludedNames.add("Caf\xc3\xa9");
  // The argument is the place of the name in the order given, so both calls go to "Sysop" and the
  // second name keeps 0.
  store.excludedNames.countCall(0);
  store.excludedNames.countCall(0);
  const Parsed parsed = writeAndParse(store);
  ASSERT_TRUE(parsed.doc.HasMember("excluded")) << parsed.bytes;
  // The closing "]}}" ends the list, the "excluded" object and the document, so this also holds
  // "excluded" to be the last member.
  EXPECT_NE(
      parsed.bytes.find("\"excluded\":{\"calls\":2,\"names\":[{\"name\":\"Sysop\",\"calls\":2},"
                        "{\"name\":\"Caf\xc3\xa9\",\"calls\":0}]}}"),
      std::string::npos)
      << parsed.bytes;
}

// The text of each number is the shortest that reads back as the same
// float, without an exponent: whole counts as integers (never "1e+05"),
// hours without a double's noise.
TEST(JsonReportTest, NumbersAreTheShortestTextOfTheirFloat) {
  struct Case {
    float value;
    const char* text;
  };
  // From 2^24 on floats are two apart, so 16777217 becomes 16777216. 1e20f is exactly
  // 100000002004087734272, and all its digits are written because no exponent is allowed.
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {0.1f, "0.1"},
      {0.25f, "0.25"},
      {static_cast<float>(19.0 / 60), "0.31666666"},
      {1.0f / 3, "0.33333334"},
      {16777216, "16777216"},
      {16777217.0f, "16777216"},  // the float nearest it
      {123456.79f, "123456.79"},
      {-1, "-1"},
      {9999999, "9999999"},
      {100000, "100000"},
      {1e20f, "100000002004087734272"},
      {-4.5166669f, "-4.516667"},
  };
  for (const Case& c : cases) {
    TallyStore store;
    store.totalHours = c.value;
    const Parsed parsed = writeAndParse(store);
    // The comma closes the number: without it "0.1" would also be found in "0.10000000149011612".
    const std::string needle = std::string("\"hours\":") + c.text + ",";
    EXPECT_NE(parsed.bytes.find(needle), std::string::npos) << c.text;
    // What is written reads back bit for bit.
    const float back = std::strtof(c.text, nullptr);
    // This checks the expected text, which the search above ties to the written one. Comparing the
    // bits is stricter than ==, which takes 0 and -0 as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(c.value)) << c.text;
  }
}

// Every count is written as an integer, however large: a reader gets the
// same type for 99,999 calls and for 100,000.
TEST(JsonReportTest, CountsAreIntegers) {
  TallyStore store;
  addUser(store, "BUSY", 100000, 2.5f, 16777216, 7);
  store.callsByHour[3] = 100000;
  store.events[kNewUsers] = 1e6f;
  const Parsed parsed = writeAndParse(store);
  const rapidjson::Document& doc = parsed.doc;
  // IsInt goes by how the number was written: "100000" parses as an integer, "1e+05" or "100000.0"
  // as a double.
  EXPECT_TRUE(doc["summary"]["calls"].IsInt());
  EXPECT_TRUE(doc["users"][0]["calls"].IsInt());
  EXPECT_TRUE(doc["users"][0]["messages"].IsInt());
  EXPECT_TRUE(doc["callsByHour"]["hours"][3].IsInt());
  EXPECT_TRUE(doc["exceptions"]["newUsers"].IsInt());
  EXPECT_EQ(parsed.bytes.find("e+"), std::string::npos) << parsed.bytes;
}

// Who made the document and when; the board's name; and the end of the
// period as the report shows it, from the log or from the run's clock.
TEST(JsonReportTest, SaysWhoMadeItWhenAndTheEndTheReportShows) {
  TallyStore store;
  ScanFacts facts("callers.log", 0, 0);
  facts.madeAt = "2026-12-25T09:01:57+01:00";
  facts.clockEndText = "09:01:57 on 12-25-2026";
  facts.title = "The Dragon\x82s \"Lair\"";  // code page 437, not UTF-8
  Parsed parsed = writeAndParse(store, facts);
  EXPECT_STREQ(parsed.doc["madeAt"].GetString(), "2026-12-25T09:01:57+01:00");
  EXPECT_STREQ(parsed.doc["title"].GetString(), "The Dragon\xc3\xa9s \"Lair\"");
  // "end" tells only what the log held, so it stays null while "periodEnd" falls back on the
  // clock's text. Once the log has an end, below, that text wins although the clock's is still
  // set.
  EXPECT_TRUE(parsed.doc["log"]["end"].IsNull());
  EXPECT_STREQ(parsed.doc["log"]["periodEnd"]["text"].GetString(), "09:01:57 on 12-25-2026");
  EXPECT_TRUE(parsed.doc["log"]["periodEnd"]["fromClock"].GetBool());
  store.logEndText = "12/02/94 23:59:02";
  parsed = writeAndParse(store, facts);
  EXPECT_STREQ(parsed.doc["log"]["periodEnd"]["text"].GetString(), "12/02/94 23:59:02");
  EXPECT_FALSE(parsed.doc["log"]["periodEnd"]["fromClock"].GetBool());
}

// The calls by date, weekday and month, with ISO 8601 dates; each user's
// first and last dated call.
TEST(JsonReportTest, CallsByDateWeekdayAndMonth) {
  TallyStore store;
  addUser(store, "ANN", 3, 1.5f, 0, 0);
  addUser(store, "BOB", 1, 0.25f, 0, 0);
  UserTable& users = store.userTable;
  // ANN is slot 1, the first user added. BOB's dates are left unset, which must come out as null.
  users.firstDate[1] = dateKey({1994, 11, 30});
  users.lastDate[1] = dateKey({1994, 12, 1});
  DateTallies& dates = store.callsByDate;
  dates.days[dateKey({1994, 11, 30})] = {2, 1.0f};  // a Wednesday
  dates.days[dateKey({1994, 12, 1})] = {1, 0.5f};   // a Thursday
  dates.days[dateKey({1994, 12, 7})] = {4, 2.0f};   // a Wednesday
  // The date tallies are set apart from the users' calls, and nothing here adds them up against
  // each other: the days hold 7 calls, the two users 4.
  dates.undatedCalls = 1;
  const Parsed parsed = writeAndParse(store);
  const rapidjson::Value& byDate = parsed.doc["callsByDate"];
  EXPECT_STREQ(byDate["first"].GetString(), "1994-11-30");
  EXPECT_STREQ(byDate["last"].GetString(), "1994-12-07");
  EXPECT_EQ(byDate["undated"].GetInt(), 1);
  ASSERT_EQ(byDate["days"].Size(), 3u);
  EXPECT_STREQ(byDate["days"][1]["date"].GetString(), "1994-12-01");
  EXPECT_EQ(byDate["days"][1]["calls"].GetInt(), 1);
  EXPECT_EQ(floatAt(byDate["days"][1]["hours"]), 0.5f);
  const rapidjson::Value& weekdays = byDate["weekdays"];
  ASSERT_EQ(weekdays.Size(), 7u);
  EXPECT_STREQ(weekdays[0]["weekday"].GetString(), "Monday");
  // The weekdays begin with Monday, so index 2 is Wednesday: 2 calls on 30 November and 4 on 7
  // December make 6, with 1.0 + 2.0 hours. Thursday has the one call of 1 December, and Sunday is
  // listed with 0.
  EXPECT_EQ(weekdays[2]["calls"].GetInt(), 6);
  EXPECT_EQ(floatAt(weekdays[2]["hours"]), 3.0f);
  EXPECT_EQ(weekdays[3]["calls"].GetInt(), 1);
  EXPECT_EQ(weekdays[6]["calls"].GetInt(), 0);
  const rapidjson::Value& months = byDate["months"];
  ASSERT_EQ(months.Size(), 2u);
  EXPECT_STREQ(months[0]["month"].GetString(), "1994-11");
  EXPECT_EQ(months[0]["calls"].GetInt(), 2);
  EXPECT_STREQ(months[1]["month"].GetString(), "1994-12");
  EXPECT_EQ(months[1]["calls"].GetInt(), 5);
  EXPECT_STREQ(parsed.doc["users"][0]["firstCall"].GetString(), "1994-11-30");
  // December adds up two days, 1 + 4 calls.
  EXPECT_STREQ(parsed.doc["users"][0]["lastCall"].GetString(), "1994-12-01");
  EXPECT_TRUE(parsed.doc["users"][1]["firstCall"].IsNull());

  const Parsed empty = writeAndParse(TallyStore{});
  EXPECT_TRUE(empty.doc["callsByDate"]["first"].IsNull());
  EXPECT_EQ(empty.doc["callsByDate"]["days"].Size(), 0u);
  EXPECT_EQ(empty.doc["callsByDate"]["months"].Size(), 0u);
  EXPECT_EQ(empty.doc["callsByDate"]["weekdays"].Size(), 7u);
}

TEST(JsonReportTest, LogTextsAreCodePage437AndEscaped) {
  TallyStore store;
  // 0x82 is e acute, 0x01 a smiling face; the quote, the backslash and the
  // markup must arrive as typed.
  addUser(store, "REN\x82 \"Q\" \\ \x01 <script>alert(1)</script>", 1, 1, 0, 0);
  store.logEndText = "12/02/94 23:59:02";
  const Parsed parsed = writeAndParse(store, {"caf\xc3\xa9.log", 0, 0});
  // The quote in this name makes the fast path give up, so the user goes through the JSON writer.
  // Byte 0x01 arrives as the glyph U+263A, not as a control character.
  EXPECT_STREQ(parsed.doc["users"][0]["name"].GetString(),
               "REN\xc3\xa9 \"Q\" \\ \xe2\x98\xba <script>alert(1)</script>");
  EXPECT_STREQ(parsed.doc["log"]["end"].GetString(), "12/02/94 23:59:02");
  // A name typed in UTF-8 stays as typed; one that is not UTF-8 is read
  // as code page 437.
  EXPECT_STREQ(parsed.doc["log"]["name"].GetString(), "caf\xc3\xa9.log");
  // Here 0x82 stands alone, which is no valid UTF-8, so the name is converted and ends up the same
  // as the one typed in UTF-8.
  const Parsed latin = writeAndParse(store, {"caf\x82.log", 0, 0});
  EXPECT_STREQ(latin.doc["log"]["name"].GetString(), "caf\xc3\xa9.log");
}

// Users whose names need escapes or glyphs, and values at the edges of the
// shortest float: the document is the same whether a user is written as
// one text or member by member.
TEST(JsonReportTest, UsersWrittenWholeAreTheUsersWrittenMemberByMember) {
  TallyStore store;
  // The NUL name needs its length of 8, or the string would end after "NUL". The literal is split
  // before "FACE" because F, A, C and E are hex digits and would be read as part of \x01.
  const std::string names[] = {"USER ONE",
                               "",
                               "QUOTE \"Q\"",
                               "BACK\\SLASH",
                               std::string("NUL\0BYTE", 8),
                               "TAB\tAND\x01"
                               "FACE\x1f",
                               "\x7f\x80\x82\xff HIGH",
                               "A NAME FAR LONGER THAN THE REPORT'S COLUMN FOR NAMES IS"};
  // The very large and very small values give long texts without an exponent. NaN and infinity
  // have no JSON number and must become null, or the parse at the end would fail.
  const float values[] = {0.0f,
                          -0.0f,
                          0.1f,
                          1.0f / 3,
                          16777216.0f,
                          1e30f,
                          1e-30f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  int i = 0;
  for (const std::string& name : names) {
    for (float value : values) {
      // The running number gives each of the 8 x 9 = 72 users a name of its own.
      const std::string unique = name + " " + std::to_string(i);
      // Indices run from 0 to 7 and repeat, so the roster order is tested with ties as well.
      addUser(store, unique, value, value, value, static_cast<float>(i % 8));
      const int slot = store.userTable.size() - 1;
      store.userTable.doors[slot] = value;
      // The remainder of i by 3 picks the dates: 0 has none, 1 only the first, 2 both. So null and
      // a date are each seen in both members.
      if (i % 3 != 0) store.userTable.firstDate[slot] = dateKey(CivilDate{1994, 12, 1 + i % 20});
      if (i % 3 == 2) store.userTable.lastDate[slot] = dateKey(CivilDate{1995, 1, 31});
      ++i;
    }
  }
  MemorySink whole;
  MemorySink byMember;
  writeJsonReport(store, {}, whole);
  writeJsonReportItemByItem(store, {}, byMember);
  // Compared as bytes, since parsed trees would hide a difference in escapes, number text or
  // member order.
  EXPECT_EQ(whole.bytes(), byMember.bytes());
  rapidjson::Document doc;
  doc.Parse(whole.bytes().c_str());
  ASSERT_FALSE(doc.HasParseError());
  EXPECT_EQ(doc["users"].Size(), static_cast<rapidjson::SizeType>(i));
}

// A sink that keeps the size of each write.
class PieceSink final : public ByteSink {
 public:
  // Keeps only sizes, so a large document costs the test no memory for its text.
  void write(std::string_view bytes) override {
    pieces.push_back(bytes.size());
    total += bytes.size();
  }
  void close() override {}
  void abandon() override {}
  std::vector<std::size_t> pieces;
  std::size_t total = 0;
};

TEST(JsonReportTest, ALargeRosterIsWrittenInBoundedPieces) {
  TallyStore store;
  // Each user takes nearly 150 bytes, so the document is close to 3 MB. In pieces of at most 128
  // KB (131072 bytes) that is over 20 writes, well above the 10 asked for, while a document
  // gathered whole would arrive as one.
  for (int i = 0; i < 20000; ++i) addUser(store, "USER " + std::to_string(i), 1, 1, 0, 0);
  PieceSink sink;
  writeJsonReport(store, {}, sink);
  ASSERT_GT(sink.pieces.size(), 10u);
  for (std::size_t piece : sink.pieces) EXPECT_LE(piece, std::size_t{128} << 10);
}

// A sink whose disk is full.
class FullSink final : public ByteSink {
 public:
  void write(std::string_view) override { throw RunError(61); }
  void close() override {}
  void abandon() override {}
};

// Even an empty store's document must fail: what is still buffered goes to the sink in the flush
// at the end, inside the call, so the error reaches the caller.
TEST(JsonReportTest, AFailedWriteIsTheSinksRunError) {
  FullSink sink;
  try {
    writeJsonReport(TallyStore{}, {}, sink);
    // Reached only when nothing was thrown; FAIL then ends the test. An exception of another type
    // is not caught here, and the test framework reports it as a failure.
    FAIL() << "no run error";
  } catch (const RunError& error) {
    // The number must be the one the sink threw, which shows that the error was passed on and not
    // replaced on the way.
    EXPECT_EQ(error.number(), 61);
  }
}

}  // namespace
}  // namespace talwik
