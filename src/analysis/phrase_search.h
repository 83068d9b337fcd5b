// Finds a fixed list of phrases in a record in one pass: where each phrase
// first occurs, exactly as findText gives it.
#ifndef TALWIK_ANALYSIS_PHRASE_SEARCH_H_
#define TALWIK_ANALYSIS_PHRASE_SEARCH_H_

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "loginput/log_record.h"

namespace talwik {

// For each phrase of a search, the position (from 1) of its first
// occurrence in a record, 0 when it is absent.
class PhrasePositions {
 public:
  static constexpr int kMaxPhrases = 64;

  // REQUIRES: 0 <= phrase < kMaxPhrases.
  std::int64_t operator[](int phrase) const {
    assert(phrase >= 0 && phrase < kMaxPhrases);
    // Without a branch: which phrases a record holds differs from record
    // to record, so a branch here would be mispredicted all the time.
    return at_[phrase] & -static_cast<std::int64_t>(found_ >> phrase & 1);
  }
  // The same for a phrase that was found. REQUIRES: has(phrase).
  std::int64_t positionOfFound(int phrase) const {
    assert(has(phrase));
    return at_[phrase];
  }
  // Bit p is set when phrase p was found.
  std::uint64_t found() const { return found_; }
  bool has(int phrase) const { return (found_ >> phrase & 1) != 0; }

  // For the search: no phrase found yet; phrase found at `position`.
  void clear() { found_ = 0; }
  void set(int phrase, std::int64_t position) {
    assert(phrase >= 0 && phrase < kMaxPhrases && position > 0);
    found_ |= std::uint64_t{1} << phrase;
    at_[phrase] = position;
  }
  // When `found`, phrase found at `position` unless it was found before;
  // without a branch, as whether a candidate holds its phrase is anyone's
  // guess.
  void setFirstIf(bool found, int phrase, std::int64_t position) {
    assert(phrase >= 0 && phrase < kMaxPhrases && position > 0);
    const std::uint64_t bit = static_cast<std::uint64_t>(found) << phrase;
    // All ones when this is the phrase's first occurrence, else zero.
    const std::int64_t first = -static_cast<std::int64_t>((bit & ~found_) >> phrase);
    at_[phrase] = (position & first) | (at_[phrase] & ~first);
    found_ |= bit;
  }

 private:
  // at_[p] means something only while bit p of found_ is set, so a record
  // starts by clearing one word rather than the array.
  std::uint64_t found_ = 0;
  std::array<std::int64_t, kMaxPhrases> at_{};
};

// The search: built once for its phrases, then used for every record.
class PhraseSearch {
 public:
  // Phrase i of `phrases` is reported as PhrasePositions index i. Any
  // phrases will do: empty, short, long, sharing their first bytes,
  // repeated, of any bytes.
  // REQUIRES: phrases.size() <= PhrasePositions::kMaxPhrases.
  explicit PhraseSearch(std::span<const std::string_view> phrases);
  ~PhraseSearch();
  PhraseSearch(const PhraseSearch&) = delete;
  PhraseSearch& operator=(const PhraseSearch&) = delete;

  // The positions of every phrase in `record`. The search may read the
  // record's slack and ignores what it holds.
  void find(PaddedRecordView record, PhrasePositions& positions) const {
    best_(*view_, record.text(), positions);
  }

  // What the search is made of (phrase_search_kernels.h).
  struct Tables;
  struct KernelView;

 private:
  friend const Tables& tablesOf(const PhraseSearch& search);
  using KernelFunction = void (*)(const KernelView&, std::string_view, PhrasePositions&);

  std::unique_ptr<const Tables> tables_;
  const KernelView* view_;
  KernelFunction best_;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_PHRASE_SEARCH_H_
