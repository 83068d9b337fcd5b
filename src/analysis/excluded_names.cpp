/*
 * Holds the callers to leave out as a list of entries, plus a hash map from each name's compared
 * form to its index in that list. Additions and lookups both fold names through comparedName, so
 * they meet on the same key. The index match returns is what countCall takes, and the totals and
 * the summary are worked out from the entries' call counts. Entries are only appended, so an index
 * stays valid.
 */
#include "analysis/excluded_names.h"

#include "format/cp437.h"

namespace talwik {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // For "  Sysop\t" the first kept position is 2 and the last is 6, which gives 5 characters.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string comparedName(std::string_view name) {
  std::string compared(trimmed(name));
  for (char& c : compared) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return compared;
}

bool ExcludedNames::add(std::string_view name) {
  name = trimmed(name);
  if (name.empty()) return false;
  // The log's names are code page 437; a name typed in UTF-8 is compared
  // in the same bytes.
  const std::string key =
      comparedName(isWellFormedUtf8(name) ? cp437FromUtf8(name) : std::string(name));
  // The size before the append is the new entry's index. A known key keeps its old index and
  // appends nothing, yet the result is still true.
  const auto [it, added] = entryOf_.emplace(key, static_cast<int>(entries_.size()));
  if (added) entries_.push_back({std::string(name), 0});
  return true;
}

std::size_t ExcludedNames::addList(std::string_view bytes) {
  std::size_t names = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // Without a line feed the rest is the last line; end + 1 would wrap to 0 there and the loop
    // would never finish.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (add(line)) ++names;
  }
  return names;
}

int ExcludedNames::match(std::string_view callerName) const {
  const auto it = entryOf_.find(comparedName(callerName));
  return it == entryOf_.end() ? -1 : it->second;
}

std::int64_t ExcludedNames::callsLeftOut() const {
  std::int64_t calls = 0;
  for (const Entry& entry : entries_) calls += entry.calls;
  return calls;
}

std::size_t ExcludedNames::namesMatched() const {
  std::size_t matched = 0;
  for (const Entry& entry : entries_) matched += entry.calls > 0 ? 1 : 0;
  return matched;
}

std::string ExcludedNames::summary() const {
  const auto counted = [](std::int64_t count, std::string_view one) {
    return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
  };
  const auto matched = static_cast<std::int64_t>(namesMatched());
  std::string line =
      "left out " + counted(callsLeftOut(), "call") + " of " + counted(matched, "name");
  std::vector<std::string_view> unmatched;
  for (const Entry& entry : entries_) {
    if (entry.calls == 0) unmatched.push_back(entry.name);
  }
  for (std::size_t i = 0; i < unmatched.size(); ++i) {
    // The first unmatched name brings the opening words, singular or plural by how many there are;
    // later names bring only a comma.
    line += i > 0                   ? ", \""
            : unmatched.size() == 1 ? "; no call matched the name \""
                                    : "; no call matched the names \"";
    line += unmatched[i];
    line += '"';
  }
  return line;
}

}  // namespace talwik
