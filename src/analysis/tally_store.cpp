#include "analysis/tally_store.h"

#include <bit>
#include <cstring>
#include <utility>

#include "textio/run_error.h"

namespace talwik {

namespace {

// Words read little-endian whatever the machine, so that the first byte of
// a name is the lowest byte of a word and a shift right drops leading bytes.
std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// Both halves of the 128-bit product: every bit of either factor reaches
// the low bits that pick a place.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMixHead = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kMixTail = 0xD6E8FEB86659FD93u;
constexpr std::uint64_t kMixMiddle = 0xA0761D6478BD642Fu;

}  // namespace

NameIndex::Key NameIndex::keyOf(std::string_view name) {
  // Caller and file names are short: most take two loads that may overlap,
  // shifted into place.
  const char* bytes = name.data();
  const std::size_t size = name.size();
  Key key;
  if (size >= kLongFrom) {
    std::uint64_t hash = mix(load8(bytes) ^ kMixHead, size ^ kMixTail);
    for (std::size_t at = 8; at + 8 < size; at += 8)
      hash = mix(hash ^ load8(bytes + at), kMixMiddle);
    hash = mix(hash ^ load8(bytes + size - 8), kMixMiddle);
    key.low = load8(bytes);
    key.high = (hash & ~(std::uint64_t{0xFF} << 56)) | kLongName << 56;
    return key;
  }
  if (size >= 8) {
    key.low = load8(bytes);
    // Bytes 8 to size - 1 are the top ones of the last 8.
    if (size > 8) key.high = load8(bytes + size - 8) >> (8 * (16 - size));
  } else if (size >= 4) {
    key.low = load4(bytes) | (load4(bytes + size - 4) >> (8 * (8 - size))) << 32;
  } else if (size > 0) {
    key.low = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) |
              static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2]))
                  << (8 * (size / 2)) |
              static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size - 1]))
                  << (8 * (size - 1));
  }
  key.high |= static_cast<std::uint64_t>(size + 1) << 56;
  return key;
}

std::uint64_t NameIndex::spreadOf(const Key& key) {
  return isLong(key) ? key.high : mix(key.low ^ kMixHead, key.high ^ kMixTail);
}

std::size_t NameIndex::place(std::string_view name, const Key& key) const {
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = spreadOf(key) & mask;; i = (i + 1) & mask) {
    const Key& held = keys_[i];
    // One test for both words; a free place matches no name.
    if (((held.low ^ key.low) | (held.high ^ key.high)) == 0 &&
        (!isLong(key) ||
         (nameSize_[i] == name.size() &&
          std::memcmp(longNames_.data() + nameAt_[i], name.data(), name.size()) == 0)))
      return i;
    if (held.high == 0) return i;
  }
}

std::size_t NameIndex::add(std::string_view name, const Key& key) {
  if (2 * (count_ + 1) > keys_.size()) {
    const std::size_t places = keys_.empty() ? 32 : 2 * keys_.size();
    std::vector<Key> oldKeys(places);
    std::vector<int> oldSlots(places, 0);
    std::vector<std::size_t> oldNameAt(places, 0);
    std::vector<std::size_t> oldNameSize(places, 0);
    oldKeys.swap(keys_);
    oldSlots.swap(slots_);
    oldNameAt.swap(nameAt_);
    oldNameSize.swap(nameSize_);
    // The names held are distinct: each goes to the first free place on
    // its path.
    const std::size_t mask = places - 1;
    for (std::size_t from = 0; from < oldKeys.size(); ++from) {
      if (oldKeys[from].high == 0) continue;
      std::size_t to = spreadOf(oldKeys[from]) & mask;
      while (keys_[to].high != 0) to = (to + 1) & mask;
      keys_[to] = oldKeys[from];
      slots_[to] = oldSlots[from];
      nameAt_[to] = oldNameAt[from];
      nameSize_[to] = oldNameSize[from];
    }
  }
  const std::size_t i = place(name, key);
  keys_[i] = key;
  slots_[i] = 0;
  if (isLong(key)) {
    nameAt_[i] = longNames_.size();
    nameSize_[i] = name.size();
    longNames_.append(name);
  }
  ++count_;
  return i;
}

const int* NameIndex::find(std::string_view name) const {
  if (keys_.empty()) return nullptr;
  const std::size_t i = place(name, keyOf(name));
  return keys_[i].high != 0 ? &slots_[i] : nullptr;
}

int& NameIndex::operator[](std::string_view name) {
  const Key key = keyOf(name);
  if (!keys_.empty()) {
    const std::size_t i = place(name, key);
    if (keys_[i].high != 0) return slots_[i];
  }
  return slots_[add(name, key)];
}

int NameIndex::findOrAdd(std::string_view name, int newSlot) {
  const Key key = keyOf(name);
  if (!keys_.empty()) {
    const std::size_t i = place(name, key);
    if (keys_[i].high != 0) return slots_[i];
  }
  return slots_[add(name, key)] = newSlot;
}

int UserTable::addUser(const std::string& newName) {
  const int slot = size();
  name.push_back(newName);
  for (auto* column : {&calls, &hours, &messages, &uploads, &downloads, &bulletins, &doors, &index})
    column->push_back(0);
  slotOf[newName] = slot;
  return slot;
}

int UserTable::find(const std::string& someName) const {
  const int* slot = slotOf.find(someName);
  return slot == nullptr ? 0 : *slot;
}

void TallyStore::noteFieldProblem(std::string what) {
  if (recordNumber == lastProblemRecord) {
    if (!fieldProblems.empty() && fieldProblems.back().recordNumber == recordNumber) {
      fieldProblems.back().what += "; ";
      fieldProblems.back().what += what;
    }
    return;
  }
  lastProblemRecord = recordNumber;
  ++fieldProblemCount;
  if (fieldProblems.size() < kMaxListedProblems)
    fieldProblems.push_back({recordNumber, std::move(what)});
}

std::vector<std::string_view> inexactCounts(const TallyStore& store) {
  std::vector<std::string_view> names;
  const auto check = [&names](float count, std::string_view name) {
    if (count >= kExactCountLimit) names.push_back(name);
  };
  const auto checkAll = [&check](const auto& counts, std::string_view name) {
    for (float count : counts) {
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
  const struct {
    float TallyStore::*counter;
    std::string_view name;
  } kEvents[] = {
      {&TallyStore::menuExtensions, "menu extension selections"},
      {&TallyStore::batchTransfers, "batch file transfers"},
      {&TallyStore::externalTransfers, "external file transfers"},
      {&TallyStore::chatRequests, "chat requests"},
      {&TallyStore::messagesDeleted, "messages deleted"},
      {&TallyStore::netMailMessages, "net-mail messages"},
      {&TallyStore::sysopComments, "comments to the sysop"},
      {&TallyStore::baudRateDenials, "denials for the baud rate"},
      {&TallyStore::doorPasswordFailures, "door password failures"},
      {&TallyStore::incorrectPasswords, "incorrect passwords"},
      {&TallyStore::accessDenials, "denied accesses"},
      {&TallyStore::improperDoorReturns, "improper door returns"},
      {&TallyStore::secondPasswordFailures, "second password failures"},
      {&TallyStore::bbsListingAdds, "BBS listing additions"},
      {&TallyStore::dosDrops, "drops to DOS"},
      {&TallyStore::passwordChanges, "password changes"},
      {&TallyStore::ansiSelections, "ANSI colour selections"},
      {&TallyStore::newUsers, "new users"},
      {&TallyStore::questionnaires, "questionnaires"},
      {&TallyStore::localLogons, "console logons"},
      {&TallyStore::baud300, "300 baud connects"},
      {&TallyStore::baud1200, "1200 baud connects"},
      {&TallyStore::baud2400, "2400 baud connects"},
      {&TallyStore::baud9600, "9600 baud connects"},
      {&TallyStore::baudOver9600, "connects over 9600 baud"},
  };
  for (const auto& event : kEvents) check(store.*event.counter, event.name);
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
