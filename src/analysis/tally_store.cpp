/*
 * Keeps the user table's columns and its name index in step, notes field problems by record, and
 * finds the counts too large for a float to count by one. A new slot's number is the name column's
 * size before the append, so index entry and row are added together. The index holds only slots
 * and hash bits, so each look-up passes it the name column to compare with.
 */
#include "analysis/tally_store.h"

#include <utility>

#include "base/run_error.h"

namespace talwik {

namespace {

// Appends a slot with every cell 0 for `newName`, which the index already
// holds.
void appendUser(UserTable& users, std::string_view newName) {
  users.name.emplace_back(newName);
  // Every column grows with the name, so one slot number serves them all.
  for (auto* column : {&users.calls, &users.hours, &users.messages, &users.uploads,
                       &users.downloads, &users.bulletins, &users.doors, &users.index})
    column->push_back(0);
  users.firstDate.push_back(kNoDate);
  users.lastDate.push_back(kNoDate);
}

}  // namespace

int UserTable::addUser(const std::string& newName) {
  const int slot = size();
  slotOf.add(NameIndex::hashed(newName), slot);
  appendUser(*this, newName);
  return slot;
}

int UserTable::findOrAddUser(NameIndex::Hashed someName, bool& added) {
  const int next = size();
  const int found = slotOf.find(someName, name);
  // The index gives 0 for an absent name. Held slots lie below size(), so only a new name gets
  // `next`: with slots 0 to 3 in use, a miss gives 4, a hit at most 3.
  const int slot = found == 0 ? next : found;
  added = slot == next;
  if (added) {
    slotOf.add(someName, slot);
    appendUser(*this, someName.name);
  }
  return slot;
}

int UserTable::find(const std::string& someName) const {
  return slotOf.find(NameIndex::hashed(someName), name);
}

void TallyStore::noteFieldProblem(std::string what, std::int64_t lineNumber) {
  if (recordNumber == lastProblemRecord) {
    // Once the list is full, a record is counted but has no entry. With records 4 to 23 listed, a
    // second problem of 24 finds 23 at the back and is dropped.
    if (!fieldProblems.empty() && fieldProblems.back().recordNumber == recordNumber) {
      fieldProblems.back().what += "; ";
      fieldProblems.back().what += what;
    }
    return;
  }
  lastProblemRecord = recordNumber;
  ++fieldProblemCount;
  if (fieldProblems.size() < kMaxListedProblems)
    fieldProblems.push_back({recordNumber, std::move(what), lineNumber});
}

std::vector<std::string_view> inexactCounts(const TallyStore& store) {
  std::vector<std::string_view> names;
  const auto check = [&names](float count, std::string_view name) {
    if (count >= kExactCountLimit) names.push_back(name);
  };
  const auto checkAll = [&check](const auto& counts, std::string_view name) {
    for (float count : counts) {
      // Stops at the first such cell, so a column is named once.
      if (count >= kExactCountLimit) return check(count, name);
    }
  };
  check(store.callsProcessed, "calls");
  check(store.userCount, "users");
  check(store.totalMessages, "messages");
  check(store.totalUploads, "uploads");
  check(store.totalDownloads, "downloads");
  check(store.totalBulletins, "bulletins");
  check(store.totalDoors, "doors");
  for (const EventCounterFormat& event : kEventCounters)
    check(store.events[event.counter], event.countName);
  const UserTable& users = store.userTable;
  checkAll(users.calls, "calls of a user");
  checkAll(users.messages, "messages of a user");
  checkAll(users.uploads, "uploads of a user");
  checkAll(users.downloads, "downloads of a user");
  checkAll(users.bulletins, "bulletins of a user");
  checkAll(users.doors, "doors of a user");
  checkAll(store.conferenceTable.publicMessages, "public messages of a conference");
  checkAll(store.conferenceTable.privateMessages, "non-public messages of a conference");
  checkAll(store.bulletinTable.reads, "reads of a bulletin");
  checkAll(store.doorTable.uses, "uses of a door");
  check(store.downloadTable.lastSlot, "download names");
  checkAll(store.downloadTable.count, "downloads of a file");
  return names;
}

void failStoredOverflow() { throw RunError(kOverflow); }

}  // namespace talwik
