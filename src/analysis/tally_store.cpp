#include "analysis/tally_store.h"

#include <cstring>
#include <utility>

#include "textio/run_error.h"

namespace talwik {

std::uint64_t NameIndex::hashOf(std::string_view name) {
  // Eight bytes at a time, each word mixed in by a multiplication; the
  // length goes in first, so names that differ only by trailing NULs
  // differ.
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = (name.size() + 1) * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (at < name.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, name.size() - at);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  return hash | 1;
}

std::size_t NameIndex::place(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = hashes_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (hashes_[i] == 0 || (hashes_[i] == hash && names_[i] == name)) return i;
  }
}

const int* NameIndex::find(std::string_view name) const {
  if (hashes_.empty()) return nullptr;
  const std::size_t i = place(name, hashOf(name));
  return hashes_[i] != 0 ? &slots_[i] : nullptr;
}

int& NameIndex::operator[](std::string_view name) {
  if (2 * (count_ + 1) > hashes_.size()) {
    const std::size_t places = hashes_.empty() ? 32 : 2 * hashes_.size();
    std::vector<std::uint64_t> hashes(places, 0);
    std::vector<int> slots(places, 0);
    std::vector<std::string> names(places);
    hashes.swap(hashes_);
    slots.swap(slots_);
    names.swap(names_);
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (hashes[i] == 0) continue;
      const std::size_t to = place(names[i], hashes[i]);
      hashes_[to] = hashes[i];
      slots_[to] = slots[i];
      names_[to] = std::move(names[i]);
    }
  }
  const std::uint64_t hash = hashOf(name);
  const std::size_t i = place(name, hash);
  if (hashes_[i] == 0) {
    hashes_[i] = hash;
    names_[i] = name;
    ++count_;
  }
  return slots_[i];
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

void failStoredOverflow() { throw RunError(kOverflow); }

}  // namespace talwik
