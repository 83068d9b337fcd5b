// The callers a run leaves out (--exclude, --exclude-from): their calls are
// not folded into the users or the run totals. A name matches a caller
// name when the two are equal with the blanks at either end dropped and
// the letters A to Z compared without regard to case; several spellings
// of one name are one entry, shown as first given.
#ifndef TALWIK_ANALYSIS_EXCLUDED_NAMES_H_
#define TALWIK_ANALYSIS_EXCLUDED_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talwik {

class ExcludedNames {
 public:
  struct Entry {
    std::string name;        // as first given: UTF-8 or code page 437, blanks at the ends dropped
    std::int64_t calls = 0;  // the calls left out under it
  };

  // Adds `name`; returns false, adding nothing, when it holds only blanks.
  bool add(std::string_view name);
  // Adds every name of a list: one a line (ended by CR LF, LF or the end),
  // blank lines and lines whose first character past the blanks is '#'
  // left out. Returns how many lines gave a name.
  std::size_t addList(std::string_view bytes);

  bool empty() const { return entries_.empty(); }

  // The entry a caller name (code page 437, from the log) falls under, or
  // -1.
  int match(std::string_view callerName) const;

  // Counts one call left out under entry `entry`. REQUIRES: 0 <= entry <
  // size of entries().
  void countCall(int entry) { ++entries_[static_cast<std::size_t>(entry)].calls; }

  // The entries in the order they were first given.
  const std::vector<Entry>& entries() const { return entries_; }
  std::int64_t callsLeftOut() const;
  // How many entries matched at least one call.
  std::size_t namesMatched() const;
  // What was left out, in words: "left out 3 calls of 2 names", then for
  // the names that matched no call "; no call matched the name "GUEST"".
  std::string summary() const;

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, int> entryOf_;  // by the name as compared
};

// `name` as compared: the blanks (and tabs) at either end dropped, the
// letters a to z raised.
std::string comparedName(std::string_view name);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_EXCLUDED_NAMES_H_
