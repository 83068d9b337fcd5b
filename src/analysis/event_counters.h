// The event counters: one row per counter, with every name it goes by.
// The TallyStore holds one float per row (TallyStore::events), the
// recognizer's steps name the counter they add to by its EventCounter, and
// the report file, the JSON document, the HTML page, the warning about
// inexact counts and the tests' store dumps take their texts from here.
//
// A new counter is a new EventCounter, its row, and the step of the phrase
// that counts it. The report file's sections place it on one of their
// fixed lines (the build fails until they do); the JSON schema in docs/
// and the label map of tests/outputs_check.py name it too, and their
// checks fail until they do.
#ifndef TALWIK_ANALYSIS_EVENT_COUNTERS_H_
#define TALWIK_ANALYSIS_EVENT_COUNTERS_H_

#include <cstddef>
#include <iterator>
#include <string_view>

namespace talwik {

enum EventCounter : int {
  kMenuExtensions,
  kBatchTransfers,
  kExternalTransfers,
  kMessagesDeleted,
  kSysopComments,
  kNetMailMessages,
  kChatRequests,
  kBaudRateDenials,
  kDoorPasswordFailures,
  kIncorrectPasswords,
  kAccessDenials,
  kImproperDoorReturns,
  kSecondPasswordFailures,
  kBbsListingAdds,
  kDosDrops,
  kPasswordChanges,
  kAnsiSelections,
  kNewUsers,
  kQuestionnaires,
  kLocalLogons,
  kBaud300,
  kBaud1200,
  kBaud2400,
  kBaud9600,
  kBaudOver9600,
  kEventCounterCount
};

// The section of the outputs that shows a counter: in the report file
// (after the section's own table), as an object of the JSON document and
// as a section of the HTML page.
enum class CounterSection : int { kMessages, kDoors, kDownloads, kConnectRates, kExceptions };

// The JSON object of each section, in the order of CounterSection.
inline constexpr std::string_view kCounterSectionObject[] = {"messages", "doors", "downloads",
                                                             "connectRates", "exceptions"};
static_assert(std::size(kCounterSectionObject) ==
              static_cast<std::size_t>(CounterSection::kExceptions) + 1);

struct EventCounterFormat {
  EventCounter counter;
  // As the code names the value, and as the tests' store dumps show it.
  std::string_view name;
  CounterSection section;
  // Its key in the section's JSON object; the HTML page's data-field is
  // "object.key".
  std::string_view jsonKey;
  // The label before the count in the report file, exactly as written.
  std::string_view reportLabel;
  // The label of its row in the HTML page's table of the section.
  std::string_view htmlLabel;
  // The label of its column in the HTML chart of the section; only the
  // connect rates have a chart, the others leave it empty.
  std::string_view chartLabel;
  // What it counts, in the warning that names the counts that are no
  // longer exact.
  std::string_view countName;
};

// Every counter, in the order of EventCounter. Within a section the rows
// stand in the order of the JSON object and of the HTML page's table.
inline constexpr EventCounterFormat kEventCounters[] = {
    {kMenuExtensions, "menuExtensions", CounterSection::kDoors, "menuExtensions",
     "Menu Extension Selections:", "Menu extension selections", "", "menu extension selections"},
    {kBatchTransfers, "batchTransfers", CounterSection::kDownloads, "batchTransfers",
     "Batch File Transfers Invoked:", "Batch file transfers invoked", "", "batch file transfers"},
    {kExternalTransfers, "externalTransfers", CounterSection::kDownloads, "externalTransfers",
     "External File Transfers:", "External file transfers", "", "external file transfers"},
    {kMessagesDeleted, "messagesDeleted", CounterSection::kMessages, "deleted",
     "Messages Deleted:", "Messages deleted", "", "messages deleted"},
    {kSysopComments, "sysopComments", CounterSection::kMessages, "sysopComments",
     "Comments to the Sysop:", "Comments to the sysop", "", "comments to the sysop"},
    {kNetMailMessages, "netMailMessages", CounterSection::kMessages, "netMail",
     "Net-Mail Messages:", "Net-mail messages", "", "net-mail messages"},
    {kChatRequests, "chatRequests", CounterSection::kMessages, "chatRequests",
     "Chat Requests:", "Chat requests", "", "chat requests"},
    {kBaudRateDenials, "baudRateDenials", CounterSection::kExceptions, "baudRateDenials",
     "Denied access due to baud rate: ", "Denied access due to baud rate", "",
     "denials for the baud rate"},
    {kDoorPasswordFailures, "doorPasswordFailures", CounterSection::kExceptions,
     "doorPasswordFailures", "Password failure door return: ", "Password failure door return", "",
     "door password failures"},
    {kIncorrectPasswords, "incorrectPasswords", CounterSection::kExceptions, "incorrectPasswords",
     "Incorrect password: ", "Incorrect password", "", "incorrect passwords"},
    {kAccessDenials, "accessDenials", CounterSection::kExceptions, "accessDenials",
     "Denied Access: ", "Denied access", "", "denied accesses"},
    {kImproperDoorReturns, "improperDoorReturns", CounterSection::kExceptions,
     "improperDoorReturns", "Improper return from door: ", "Improper return from door", "",
     "improper door returns"},
    {kSecondPasswordFailures, "secondPasswordFailures", CounterSection::kExceptions,
     "secondPasswordFailures", "Second password failure: ", "Second password failure", "",
     "second password failures"},
    {kBbsListingAdds, "bbsListingAdds", CounterSection::kExceptions, "bbsListingAdds",
     "BBS name added to listing: ", "BBS name added to listing", "", "BBS listing additions"},
    {kDosDrops, "dosDrops", CounterSection::kExceptions, "dosDrops",
     "DROPPED TO DOS: ", "Dropped to DOS", "", "drops to DOS"},
    {kPasswordChanges, "passwordChanges", CounterSection::kExceptions, "passwordChanges",
     "Changed password: ", "Changed password", "", "password changes"},
    {kAnsiSelections, "ansiSelections", CounterSection::kExceptions, "ansiSelections",
     "ANSI color selected: ", "ANSI color selected", "", "ANSI colour selections"},
    {kNewUsers, "newUsers", CounterSection::kExceptions, "newUsers",
     "New User Added: ", "New user added", "", "new users"},
    {kQuestionnaires, "questionnaires", CounterSection::kExceptions, "questionnaires",
     "Questionnaire answered: ", "Questionnaire answered", "", "questionnaires"},
    {kLocalLogons, "localLogons", CounterSection::kConnectRates, "console", "Console: ", "Console",
     "Console", "console logons"},
    {kBaud300, "baud300", CounterSection::kConnectRates, "baud300", "300 Baud: ", "300 baud", "300",
     "300 baud connects"},
    {kBaud1200, "baud1200", CounterSection::kConnectRates, "baud1200", "1200 Baud: ", "1200 baud",
     "1200", "1200 baud connects"},
    {kBaud2400, "baud2400", CounterSection::kConnectRates, "baud2400", "2400 Baud: ", "2400 baud",
     "2400", "2400 baud connects"},
    {kBaud9600, "baud9600", CounterSection::kConnectRates, "baud9600", "9600 Baud: ", "9600 baud",
     "9600", "9600 baud connects"},
    {kBaudOver9600, "baudOver9600", CounterSection::kConnectRates, "over9600",
     " Over 9600: ", "Over 9600 baud", "Over 9600", "connects over 9600 baud"},
};

constexpr bool eventCountersInOrder() {
  if (std::size(kEventCounters) != kEventCounterCount) return false;
  for (int i = 0; i < kEventCounterCount; ++i) {
    if (kEventCounters[i].counter != i) return false;
  }
  return true;
}
static_assert(eventCountersInOrder(), "kEventCounters must list every EventCounter in order");

constexpr const EventCounterFormat& eventCounter(EventCounter counter) {
  return kEventCounters[counter];
}

constexpr std::string_view sectionObject(CounterSection section) {
  return kCounterSectionObject[static_cast<int>(section)];
}

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_EVENT_COUNTERS_H_
