// Everything a run knows: the file names, the record being examined, the
// read state, the call in progress, the run totals, the event counters and
// the tables. Plain data, created fresh for each run (or test) and passed
// to the operations that read and update it. Every number is a float:
// results are computed in double and rounded to float when stored.
#ifndef TALWIK_ANALYSIS_TALLY_STORE_H_
#define TALWIK_ANALYSIS_TALLY_STORE_H_

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/call_date.h"
#include "analysis/event_counters.h"
#include "analysis/excluded_names.h"

namespace talwik {

// Table slots by exact name (same length, same bytes), looked up without
// making a string of the name, and by a hash worked out beforehand (on a
// scan's worker thread, or once per caller line). Abseil's flat table, one
// search to find or add: a whole run over a million distinct callers 1.47
// times as fast on 4 threads (7 pairs, 1.29 to 1.76) as with the standard
// chained table, an ordinary 300 MB log 1.05 on one thread.
class NameIndex {
 public:
  // A name with its hash, hashOf(name).
  struct Hashed {
    std::string_view name;
    std::size_t hash;
    // What the table compares and, for a new name, makes its key of.
    operator std::string_view() const { return name; }
  };
  // Abseil's hash of the bytes: its hash of a std::string_view is
  // std::hash's, mixed again.
  static std::size_t hashOf(std::string_view name) {
    return absl::Hash<absl::string_view>{}(absl::string_view(name.data(), name.size()));
  }
  static Hashed hashed(std::string_view name) { return {name, hashOf(name)}; }

  // The slot stored for `name`, or nullptr.
  const int* find(Hashed name) const {
    const auto it = slots_.find(name);
    return it == slots_.end() ? nullptr : &it->second;
  }
  const int* find(std::string_view name) const { return find(hashed(name)); }
  // The slot stored for `name`; a new name is added with slot 0. The
  // reference holds until the next name is added.
  int& operator[](std::string_view name) {
    return slots_.try_emplace(hashed(name), 0).first->second;
  }
  // The slot stored for `name`; a new name is added with `newSlot`, which
  // is then returned.
  int findOrAdd(Hashed name, int newSlot) {
    return slots_.try_emplace(name, newSlot).first->second;
  }
  int findOrAdd(std::string_view name, int newSlot) { return findOrAdd(hashed(name), newSlot); }
  std::size_t size() const { return slots_.size(); }

  // The table's hash and comparison: a Hashed name brings its hash; a
  // stored name is hashed again (by hashOf) only when the table grows.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return hashOf(name); }
    std::size_t operator()(const Hashed& name) const { return name.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };

 private:
  absl::flat_hash_map<std::string, int, Hash, Equal> slots_;
};

// The UserTable's slots by exact name. The table keeps each name once, in
// its name column; an entry here is the slot number and the low 32 bits of
// the name's NameIndex hash, 8 bytes where a copy of the name in the index
// took 40, so a million users' index is a fifth of the size and grows
// without hashing or moving a name: a whole run over a million users of
// one call each 0.93 of the time (15 pairs, 0.89 to 1.02) and 109 MiB at
// its peak where it took 200.
//
// Its own table, open addressing with linear probing, the entries in one
// array: a name's search and its adding touch the one cache line that the
// prefetch brings, where Abseil's flat set kept its control bytes and its
// entries apart. A million users of one call each, default threads on 8
// processors: 0.88 of the time (21 pairs, 0.81 to 0.96) against the flat set.
class UserIndex {
 public:
  UserIndex() = default;
  UserIndex(const UserIndex&) = default;
  UserIndex& operator=(const UserIndex&) = default;
  UserIndex(UserIndex&& from) noexcept
      : entries_(std::move(from.entries_)), size_(std::exchange(from.size_, 0)) {
    from.entries_.clear();
  }
  UserIndex& operator=(UserIndex&& from) noexcept {
    entries_ = std::move(from.entries_);
    from.entries_.clear();
    size_ = std::exchange(from.size_, 0);
    return *this;
  }

  // The slot of `name` among `names` (the table's name column), or 0.
  int find(NameIndex::Hashed name, const std::vector<std::string>& names) const {
    if (entries_.empty()) return 0;
    const std::uint32_t bits = bitsOf(name.hash);
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t at = bits & mask;; at = (at + 1) & mask) {
      const Entry entry = entries_[at];
      if (entry.slot == 0) return 0;
      if (entry.hash == bits && names[entry.slot] == name.name) return static_cast<int>(entry.slot);
    }
  }
  // Adds `slot`, which holds `name`. REQUIRES: `name` is not there yet,
  // 0 < slot.
  void add(NameIndex::Hashed name, int slot) {
    // At most half the entries in use, so that a search ends soon.
    if (2 * (size_ + 1) > entries_.size()) grow();
    place(Entry{static_cast<std::uint32_t>(slot), bitsOf(name.hash)});
    ++size_;
  }
  std::size_t size() const { return size_; }
  // Starts to bring the index's place for `name` into the cache, for a
  // find or add of it a few records later (at the caller line, for its
  // logoff): only a hint, the index as it was.
  void prefetch(NameIndex::Hashed name) const {
    if (!entries_.empty())
      __builtin_prefetch(&entries_[bitsOf(name.hash) & (entries_.size() - 1)], 1);
  }

 private:
  static std::uint32_t bitsOf(std::size_t hash) { return static_cast<std::uint32_t>(hash); }
  // A name's search begins at the entry its hash bits name (modulo the
  // number of entries, a power of two) and goes on to the next until it
  // meets the name or a free entry, past the last entry to the first.
  // Slot 0 holds no user, so an entry of slot 0 is free.
  struct Entry {
    std::uint32_t slot = 0;
    std::uint32_t hash = 0;
  };
  void place(Entry entry) {
    const std::size_t mask = entries_.size() - 1;
    std::size_t at = entry.hash & mask;
    while (entries_[at].slot != 0) at = (at + 1) & mask;
    entries_[at] = entry;
  }
  void grow() {
    constexpr std::size_t kFewestEntries = 16;
    std::vector<Entry> old(std::max(kFewestEntries, 2 * entries_.size()));
    old.swap(entries_);
    for (const Entry entry : old)
      if (entry.slot != 0) place(entry);
  }
  std::vector<Entry> entries_;  // none, or a power of two
  std::size_t size_ = 0;
};

// The values of the call being read, waiting for its close-out.
struct CallInProgress {
  // The caller's name, from the caller line, and its NameIndex hash; set
  // through takeCallerName.
  std::string callerName;
  std::size_t callerHash = NameIndex::hashOf("");
  // The UserTable slot holding callerName once a close-out has found or
  // added it, 0 before, so logoffs without caller lines between them look
  // the name up once. A guard: a 1 MiB caller name before 1,000 logoffs
  // takes 0.24 s without it and 0.03 s with it.
  int callerSlot = 0;
  float logonHour = 0;
  float logonMinute = 0;
  float logoffHour = 0;
  float logoffMinute = 0;
  // The date key of the caller line, kNoDate when it held none; like the
  // logon time it stays until the next caller line.
  std::int32_t date = kNoDate;
  // Per-call counters, cleared by each close-out.
  float messages = 0;
  float uploads = 0;
  float downloads = 0;
  float bulletins = 0;
  float doors = 0;

  void takeCallerName(NameIndex::Hashed name) {
    callerName.assign(name.name);
    callerHash = name.hash;
    callerSlot = 0;
  }
  void takeCallerName(std::string_view name) { takeCallerName(NameIndex::hashed(name)); }
};

// One slot per distinct caller name, in the order their first call was
// closed out. Slot 0 never holds a user. The columns are parallel arrays;
// add slots only through addUser so they stay the same length.
struct UserTable {
  std::vector<std::string> name{""};
  std::vector<float> calls{0};
  std::vector<float> hours{0};
  std::vector<float> messages{0};
  std::vector<float> uploads{0};
  std::vector<float> downloads{0};
  std::vector<float> bulletins{0};
  std::vector<float> doors{0};
  std::vector<float> index{0};
  // The date keys of the user's first and last dated calls, kNoDate before
  // one.
  std::vector<std::int32_t> firstDate{kNoDate};
  std::vector<std::int32_t> lastDate{kNoDate};
  // Slot of each name, so a look-up by exact name does not scan the table.
  UserIndex slotOf;

  // Number of slots including slot 0.
  int size() const { return static_cast<int>(name.size()); }
  // Appends a slot for `newName` with every cell 0 and returns it.
  // REQUIRES: `newName` is not in the table yet.
  int addUser(const std::string& newName);
  // The slot holding exactly `name`; a new name gets a new slot (every
  // cell 0), and `added` says so.
  int findOrAddUser(NameIndex::Hashed name, bool& added);
  // The slot holding exactly `someName`, or 0.
  int find(const std::string& someName) const;
};

// Closed-out calls by the date of their caller line: the calls and their
// hours on each date that had any, by date key, in no order (the outputs
// sort them); the calls whose caller line held no date apart.
struct DateTallies {
  struct Day {
    float calls = 0;
    float hours = 0;
  };
  std::unordered_map<std::int32_t, Day> days;
  float undatedCalls = 0;
};

inline constexpr int kConferenceSlots = 100;  // conferences 0 to 99
inline constexpr int kBulletinSlots = 52;     // 0 to 50, slot 51 above 50
inline constexpr int kOverFiftySlot = 51;
inline constexpr int kDoorSlots = 27;  // 1 to 26 for "A" to "Z"

struct ConferenceTable {
  std::array<float, kConferenceSlots> publicMessages{};
  std::array<float, kConferenceSlots> privateMessages{};
};

struct BulletinTable {
  std::array<float, kBulletinSlots> reads{};
};

struct DoorTable {
  std::array<float, kDoorSlots> uses{};
};

// Distinct downloaded file names in the order of their first download.
// Slot 0 is never used; slot 1 keeps the empty name and counts the
// downloads whose cut name was empty; slots 2 and up hold distinct
// non-empty names. lastSlot is the highest slot in use.
struct DownloadTable {
  std::vector<std::string> fileName{"", ""};
  std::vector<float> count{0, 0};
  float lastSlot = 1;
  NameIndex slotOf;  // non-empty names only
};

// A record whose field cut had to be clipped to the record, or whose number
// overflowed; reported after the run.
struct FieldProblem {
  std::int64_t recordNumber = 0;
  std::string what;
  std::int64_t lineNumber = 0;  // of the log, where the reader knows it; else 0
};

struct TallyStore {
  // Run inputs.
  std::string commandTail;
  std::string inputFileName;
  std::string outputFileName;
  // The record being examined, where the log reader (or a test) holds it.
  std::string_view logLine;

  // Read state and call numbers.
  float expectCallerLine = 0;
  float startKnown = 0;
  float currentCallNumber = 0;
  float highestCallNumber = -1;
  float lowestCallNumber = 9999999;
  std::string logStartText;
  std::string logEndText;

  CallInProgress callInProgress;
  float lastCallerSlot = 0;
  float messageVisibility = 0;  // 1 public, 2 non-public, 0 before either

  // Run totals of the close-outs.
  float callsProcessed = 0;
  float userCount = 0;
  float totalHours = 0;
  float totalMessages = 0;
  float totalUploads = 0;
  float totalDownloads = 0;
  float totalBulletins = 0;
  float totalDoors = 0;
  // Closed-out calls by the hour of their logon time: callsByHour[h] when
  // the logon hour is the whole number h from 0 to 23, else
  // callsAtOtherHours.
  std::array<float, 24> callsByHour{};
  float callsAtOtherHours = 0;
  DateTallies callsByDate;

  // Event counters, by EventCounter (analysis/event_counters.h).
  std::array<float, kEventCounterCount> events{};

  // Tables.
  UserTable userTable;
  ConferenceTable conferenceTable;
  BulletinTable bulletinTable;
  DoorTable doorTable;
  DownloadTable downloadTable;
  std::string downloadName;  // cut from the latest download record

  // The callers whose calls the close-outs leave out, with the calls left
  // out under each name.
  ExcludedNames excludedNames;

  // Diagnostics of the scan: the number of the record being examined
  // (from 1), and the records whose fields had to be clipped. Only the
  // first kMaxListedProblems are kept; fieldProblemCount counts them all.
  std::int64_t recordNumber = 0;
  std::vector<FieldProblem> fieldProblems;
  std::int64_t fieldProblemCount = 0;
  static constexpr std::size_t kMaxListedProblems = 20;

  // The last record noted, so that a record with several problems is
  // listed and counted once; -1 before the first.
  std::int64_t lastProblemRecord = -1;

  // Notes a problem with the current record, which begins on line
  // `lineNumber` of the log (0 where that is not known). A further problem
  // of the same record is added to its entry after "; " and not counted
  // again.
  void noteFieldProblem(std::string what, std::int64_t lineNumber = 0);
};

// 2^24: the last whole number up to which a float counts by one. A count
// that reaches it stays there when 1 is added.
inline constexpr float kExactCountLimit = 16777216.0f;

// What the counts of `store` that reached kExactCountLimit count, in the
// order of the store ("calls", "users", "calls of a user", ...), each named
// once; empty when every count is exact. Hours are no counts.
std::vector<std::string_view> inexactCounts(const TallyStore& store);

// Throws RunError(6): a stored result beyond the float range.
[[noreturn]] void failStoredOverflow();

// Adds `delta` to a stored counter: computed in double, stored as float.
// Throws RunError(6) when the result lies beyond the float range. Inline:
// a log of millions of records counts something in nearly every one.
inline void addTo(float& counter, double delta) {
  const float stored = static_cast<float>(static_cast<double>(counter) + delta);
  if (!std::isfinite(stored)) failStoredOverflow();
  counter = stored;
}

// Adds 1 to a stored counter `count` times, as that many addTo(counter, 1)
// would: at once where the counter is a whole number and every partial
// sum stays below kExactCountLimit (each one is then exact), else one at
// a time, so that a count that reaches the limit stays there.
inline void addCount(float& counter, std::int64_t count) {
  // Most calls bring no upload, door or download: nothing to add.
  if (count == 0) return;
  const double sum = static_cast<double>(counter) + static_cast<double>(count);
  if (counter >= 0 && sum < kExactCountLimit && counter == std::floor(counter)) {
    counter = static_cast<float>(sum);
    return;
  }
  for (; count > 0; --count) addTo(counter, 1);
}

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_TALLY_STORE_H_
