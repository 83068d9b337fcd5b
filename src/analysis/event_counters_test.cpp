#include "analysis/event_counters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace talwik {
namespace {

// Two counters under one name would be one key twice in a JSON object, two
// rows that read alike on the page, or one name twice in the warning.
TEST(EventCountersTest, EveryNameIsTheCountersOwn) {
  std::set<std::string_view> names, reportLabels, htmlLabels, countNames;
  std::set<std::pair<CounterSection, std::string_view>> keys;
  for (const EventCounterFormat& row : kEventCounters) {
    SCOPED_TRACE(row.name);
    for (std::string_view text :
         {row.name, row.jsonKey, row.reportLabel, row.htmlLabel, row.countName})
      EXPECT_FALSE(text.empty());
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_TRUE(keys.insert({row.section, row.jsonKey}).second);
    EXPECT_TRUE(reportLabels.insert(row.reportLabel).second);
    EXPECT_TRUE(htmlLabels.insert(row.htmlLabel).second);
    EXPECT_TRUE(countNames.insert(row.countName).second);
    // Only the connect rates are charted.
    EXPECT_EQ(row.chartLabel.empty(), row.section != CounterSection::kConnectRates);
  }
}

}  // namespace
}  // namespace talwik
