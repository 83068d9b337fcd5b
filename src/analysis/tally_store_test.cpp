#include "analysis/tally_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/run_error.h"

namespace talwik {
namespace {

TEST(TallyStoreTest, ProblemsAreListedAndCountedOncePerRecord) {
  TallyStore store;
  store.recordNumber = 4;
  store.noteFieldProblem("first");
  store.noteFieldProblem("second");
  for (int record = 5; record < 40; ++record) {
    store.recordNumber = record;
    store.noteFieldProblem("problem " + std::to_string(record));
    store.noteFieldProblem("again");
  }
  ASSERT_EQ(store.fieldProblems.size(), TallyStore::kMaxListedProblems);
  EXPECT_EQ(store.fieldProblemCount, 36);
  EXPECT_EQ(store.fieldProblems[0].recordNumber, 4);
  EXPECT_EQ(store.fieldProblems[0].what, "first; second");
  EXPECT_EQ(store.fieldProblems[19].recordNumber, 23);
  EXPECT_EQ(store.fieldProblems[19].what, "problem 23; again");
}

TEST(TallyStoreTest, AddToRoundsTheDoubleSumAndRefusesInfinity) {
  float counter = 16777216;  // 2^24: the next float is 2 further
  addTo(counter, 1);
  EXPECT_EQ(counter, 16777216);
  addTo(counter, 3);
  EXPECT_EQ(counter, 16777220);
  float large = std::numeric_limits<float>::max();
  EXPECT_THROW(addTo(large, 1e38), RunError);
  EXPECT_EQ(large, std::numeric_limits<float>::max());
}

// Adding many ones at once gives what adding them one at a time gives, at
// the 2^24 edge too, where single precision stops counting by one: a sum
// that would reach the edge is added one at a time.
TEST(TallyStoreTest, AddCountIsAddingOneThatManyTimes) {
  constexpr float kEdge = kExactCountLimit;
  struct Case {
    float counter;
    std::int64_t count;
  };
  const Case cases[] = {
      {0, 0},         {0, 1},         {0, 5000},       {kEdge - 2, 1},
      {kEdge - 2, 2}, {kEdge - 2, 3}, {kEdge - 1, 1},  {kEdge - 1, 1000},
      {kEdge, 1},     {kEdge, 7},     {kEdge + 2, 3},  {kEdge * 4, 5},
      {0.5f, 3},      {-3, 5},        {kEdge - 10, 9}, {kEdge - 10, 10},
  };
  for (const Case& c : cases) {
    float oneByOne = c.counter;
    for (std::int64_t i = 0; i < c.count; ++i) addTo(oneByOne, 1);
    float atOnce = c.counter;
    addCount(atOnce, c.count);
    EXPECT_EQ(atOnce, oneByOne) << c.counter << " + " << c.count;
  }
}

// Names match only exactly: letter case, blanks, NUL bytes and length all
// count. The index keeps every name through its growth.
TEST(NameIndexTest, FindsExactlyTheNamesGiven) {
  using namespace std::string_literals;
  NameIndex index;
  std::map<std::string, int> expected;
  std::vector<std::string> names = {"",
                                    "JOHN DOE",
                                    "john doe",
                                    "JOHN DOE ",
                                    " JOHN DOE",
                                    "JOHN\0DOE"s,
                                    "JOHN"s + std::string(1, '\0'),
                                    "JOHN",
                                    std::string(300, 'x'),
                                    "12345678",
                                    "123456789"};
  for (int i = 0; i < 3000; ++i) names.push_back("CALLER " + std::to_string(i * 7919 % 10007));
  int slot = 0;
  for (const std::string& name : names) {
    ASSERT_EQ(index.find(name) != nullptr, expected.count(name) == 1) << name;
    if (expected.count(name) == 0) {
      index[name] = ++slot;
      expected[name] = slot;
    }
  }
  EXPECT_EQ(index.size(), expected.size());
  for (const auto& [name, value] : expected) {
    ASSERT_NE(index.find(name), nullptr) << name;
    EXPECT_EQ(*index.find(name), value) << name;
    EXPECT_EQ(index[name], value) << name;
  }
  EXPECT_EQ(index.find("CALLER 10008"), nullptr);
  EXPECT_EQ(index.find("JOHN DO"), nullptr);
  EXPECT_EQ(index.size(), expected.size());
}

// A name that differs from another in any single byte, or only in length,
// must be told apart, whatever its length.
TEST(NameIndexTest, EveryByteOfANameCounts) {
  NameIndex index;
  std::vector<std::string> names;
  for (std::size_t size = 0; size <= 40; ++size) {
    names.push_back(std::string(size, 'a'));
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed(size, 'a');
      changed[at] = 'b';
      names.push_back(changed);
    }
  }
  // Long names alike in their first and last 8 bytes, many enough that
  // their searches pass over one another's places.
  for (int middle = 0; middle < 256; ++middle)
    names.push_back("FIRST8BY" + std::string(1, static_cast<char>(middle)) + "LAST8BYT");
  for (int middle = 0; middle < 1000; ++middle)
    names.push_back("FIRST8BY" + std::to_string(10000000 + middle) + "LAST8BYT");
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(index.find(names[i]), nullptr) << names[i];
    EXPECT_EQ(index.findOrAdd(names[i], static_cast<int>(i) + 1), static_cast<int>(i) + 1)
        << names[i];
  }
  EXPECT_EQ(index.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(index.find(names[i]), nullptr) << names[i];
    EXPECT_EQ(*index.find(names[i]), static_cast<int>(i) + 1) << names[i];
    // A name already held keeps its slot and is not added again.
    EXPECT_EQ(index.findOrAdd(names[i], -1), static_cast<int>(i) + 1) << names[i];
  }
  EXPECT_EQ(index.size(), names.size());
  EXPECT_EQ(index.find(std::string(41, 'a')), nullptr);
  EXPECT_EQ(index.find(std::string(17, 'c')), nullptr);
}

TEST(UserTableTest, SlotsFollowTheOrderOfAdding) {
  UserTable users;
  EXPECT_EQ(users.find(""), 0);  // slot 0 holds no user
  EXPECT_EQ(users.addUser("A"), 1);
  EXPECT_EQ(users.addUser("a"), 2);
  EXPECT_EQ(users.addUser(""), 3);
  EXPECT_EQ(users.find("A"), 1);
  EXPECT_EQ(users.find("a"), 2);
  EXPECT_EQ(users.find(""), 3);
  EXPECT_EQ(users.find("B"), 0);
  EXPECT_EQ(users.size(), 4);
  bool added = false;
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed("a"), added), 2);
  EXPECT_FALSE(added);
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed("B"), added), 4);
  EXPECT_TRUE(added);
  EXPECT_EQ(users.find("B"), 4);
  EXPECT_EQ(users.name[4], "B");
  EXPECT_EQ(users.calls.size(), 5u);
  EXPECT_EQ(users.lastDate.size(), 5u);
}

// The user index keeps 32 bits of each name's hash; two names alike in
// those bits are told apart by the names themselves. The table's copies
// and moves find their own names.
TEST(UserTableTest, NamesAlikeInTheirKeptHashBitsStayApart) {
  std::unordered_map<std::uint32_t, std::string> seen;
  std::vector<std::string> alike;
  for (int i = 0; alike.empty() && i < 4000000; ++i) {
    std::string name = "CALLER " + std::to_string(i);
    const auto bits = static_cast<std::uint32_t>(NameIndex::hashOf(name));
    const auto [it, fresh] = seen.try_emplace(bits, name);
    if (!fresh) alike = {it->second, name};
  }
  ASSERT_EQ(alike.size(), 2u);
  UserTable users;
  bool added = false;
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed(alike[0]), added), 1);
  EXPECT_EQ(users.find(alike[1]), 0);
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed(alike[1]), added), 2);
  EXPECT_TRUE(added);
  for (int i = 0; i < 5000; ++i) users.addUser("USER " + std::to_string(i));
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed(alike[0]), added), 1);
  EXPECT_FALSE(added);
  EXPECT_EQ(users.find(alike[1]), 2);

  UserTable copy = users;
  UserTable moved = std::move(users);
  users = UserTable();
  EXPECT_EQ(users.find(alike[0]), 0);
  for (const UserTable* table : {&copy, &moved}) {
    EXPECT_EQ(table->find(alike[0]), 1);
    EXPECT_EQ(table->find(alike[1]), 2);
    EXPECT_EQ(table->find("USER 4999"), 5002);
    EXPECT_EQ(table->find("USER 5000"), 0);
  }
  copy.addUser("USER 5000");
  EXPECT_EQ(copy.find("USER 5000"), 5003);
  EXPECT_EQ(moved.find("USER 5000"), 0);
}

// The user index searches on from the entry a name's hash bits give to
// the next, past the last entry to the first. It begins with 16 entries,
// each name's search at the entry of its hash's low 4 bits: names that all
// begin at the last entry fill it and the first ones after it.
TEST(UserTableTest, NamesBeginningAtTheLastEntryAreFoundPastIt) {
  std::vector<std::string> atLast;
  std::vector<std::string> atFirst;
  for (int i = 0; atLast.size() < 4 || atFirst.size() < 2; ++i) {
    std::string name = "W" + std::to_string(i);
    const auto low = static_cast<std::uint32_t>(NameIndex::hashOf(name)) & 15;
    if (low == 15 && atLast.size() < 4) atLast.push_back(name);
    if (low == 0 && atFirst.size() < 2) atFirst.push_back(name);
  }
  UserTable users;
  // Entries 15, 0 and 1, then 2 for a name that begins at entry 0.
  EXPECT_EQ(users.addUser(atLast[0]), 1);
  EXPECT_EQ(users.addUser(atLast[1]), 2);
  EXPECT_EQ(users.addUser(atLast[2]), 3);
  EXPECT_EQ(users.addUser(atFirst[0]), 4);
  EXPECT_EQ(users.find(atLast[0]), 1);
  EXPECT_EQ(users.find(atLast[1]), 2);
  EXPECT_EQ(users.find(atLast[2]), 3);
  EXPECT_EQ(users.find(atFirst[0]), 4);
  EXPECT_EQ(users.find(atLast[3]), 0);
  EXPECT_EQ(users.find(atFirst[1]), 0);
  bool added = false;
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed(atFirst[1]), added), 5);
  EXPECT_TRUE(added);
  EXPECT_EQ(users.findOrAddUser(NameIndex::hashed(atLast[2]), added), 3);
  EXPECT_FALSE(added);
}

// Every name added is found, and no other, just before and just after each
// growth of the index (at 8, 16, 32, ... names).
TEST(UserTableTest, EveryNameIsFoundAsTheIndexGrows) {
  constexpr int kUsers = 20000;
  const auto nameOf = [](int i) { return "USER " + std::to_string(i); };
  UserTable users;
  for (int i = 0; i < kUsers; ++i) {
    ASSERT_EQ(users.find(nameOf(i)), 0) << nameOf(i);
    ASSERT_EQ(users.addUser(nameOf(i)), i + 1);
    const int held = i + 1;
    if ((held & (held - 1)) != 0 && (held & (held + 1)) != 0 && held != kUsers) continue;
    for (int j = 0; j < held; ++j) ASSERT_EQ(users.find(nameOf(j)), j + 1) << nameOf(j);
    for (int j = held; j < held + 100; ++j) ASSERT_EQ(users.find(nameOf(j)), 0) << nameOf(j);
  }
  EXPECT_EQ(users.slotOf.size(), static_cast<std::size_t>(kUsers));
}

// Single precision counts by one up to 2^24 only: 16,777,216 + 1 is
// 16,777,216 again, so every count there and beyond is named.
TEST(TallyStoreTest, CountsThatReachTwoToTheTwentyFourthAreNamed) {
  TallyStore store;
  EXPECT_TRUE(inexactCounts(store).empty());
  ASSERT_EQ(kExactCountLimit + 1.0f, kExactCountLimit);
  store.callsProcessed = kExactCountLimit - 1;  // still exact
  store.totalHours = 3e7f;                      // hours are no count
  EXPECT_TRUE(inexactCounts(store).empty());
  store.callsProcessed = kExactCountLimit;
  store.userCount = kExactCountLimit;
  store.events[kBaudOver9600] = 2e7f;
  const int slot = store.userTable.addUser("A");
  store.userTable.addUser("B");
  store.userTable.doors[slot] = kExactCountLimit;
  store.userTable.doors[slot + 1] = kExactCountLimit;  // named once
  store.bulletinTable.reads[kOverFiftySlot] = kExactCountLimit;
  store.downloadTable.lastSlot = kExactCountLimit;
  const std::vector<std::string_view> expected = {
      "calls",         "users", "connects over 9600 baud", "doors of a user", "reads of a bulletin",
      "download names"};
  EXPECT_EQ(inexactCounts(store), expected);
}

}  // namespace
}  // namespace talwik
