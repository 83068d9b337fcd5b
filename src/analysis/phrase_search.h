// Finds a fixed list of phrases in a record in one pass: where each phrase
// first occurs, exactly as findText gives it. The search behind it is
// chosen once by the processor; a plain search of each phrase is its twin
// and its fallback, and tests run every kernel the processor can.
#ifndef TALWIK_ANALYSIS_PHRASE_SEARCH_H_
#define TALWIK_ANALYSIS_PHRASE_SEARCH_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

class PhraseSearch {
 public:
  // The ways of searching. kShuffles16 and kShuffles32 are the one
  // fingerprint kernel compiled for SSSE3 and for AVX2; kPlain searches for
  // each phrase in turn with findText.
  enum class Kernel { kPlain, kShuffles16, kShuffles32 };
  // Whether this processor can run `kernel`.
  static bool available(Kernel kernel);
  // The fastest kernel this processor can run.
  static Kernel best();

  // Phrase i of `phrases` is reported as PhrasePositions index i. Any
  // phrases will do: empty, short, long, sharing their first bytes,
  // repeated, of any bytes.
  // REQUIRES: phrases.size() <= PhrasePositions::kMaxPhrases.
  explicit PhraseSearch(std::span<const std::string_view> phrases);
  // The search holds pointers into itself.
  PhraseSearch(const PhraseSearch&) = delete;
  PhraseSearch& operator=(const PhraseSearch&) = delete;

  // The bytes after a record that the kernels may read (and ignore): a
  // record given to findPadded must be followed by this many readable
  // bytes, of any value.
  static constexpr std::size_t kReadSlack = 64;

  // The positions of every phrase in `record`, by best() or by `kernel`.
  // REQUIRES: available(kernel).
  void find(std::string_view record, PhrasePositions& positions) const;
  void find(std::string_view record, PhrasePositions& positions, Kernel kernel) const;
  // The same for a record followed by kReadSlack readable bytes, searched
  // where it lies rather than from a copy.
  void findPadded(std::string_view record, PhrasePositions& positions) const {
    best_(view_, record, positions);
  }
  void findPadded(std::string_view record, PhrasePositions& positions, Kernel kernel) const;

  // How many phrases are compared one by one rather than through an entry
  // of their own.
  std::size_t phrasesComparedOneByOne() const { return others_.size(); }

  // The fingerprint: a place is a candidate when, for each of the first
  // kFingerprint bytes from there, the low half of the byte and, for the
  // first kHighHalves of them, its high half occur at that offset in
  // phrases of one bucket. (The high halves of the later bytes let through
  // hardly fewer places: on a generated log 1.23 candidates a record
  // instead of 1.22, of which 1.07 hold a phrase.) A candidate's first
  // kHead bytes pick, by a hash, the one entry it is compared with, its
  // first kEntryBytes bytes at once; the rare phrases that do not fit an
  // entry of their own (longer, sharing their first bytes or their entry)
  // are compared one by one. Phrases shorter than kHead are searched
  // plainly.
  static constexpr std::size_t kFingerprint = 4;
  static constexpr std::size_t kHighHalves = 2;
  static constexpr std::size_t kHead = 4;
  static constexpr std::size_t kEntryBytes = 32;
  static constexpr int kBuckets = 8;

  // The kernel's tables, in the form every compiled kernel reads.
  struct Fingerprints {
    // low[k][n]: the buckets holding a phrase whose byte k has low half n;
    // high[k][n] the same for the high half. Each table twice over, for
    // the two lanes of a 32-byte shuffle.
    alignas(32) std::uint8_t low[kFingerprint][32];
    alignas(32) std::uint8_t high[kHighHalves][32];
  };
  // What a candidate is compared with: the phrase of the entry, and the
  // others that hash there.
  struct Entry {
    alignas(32) std::uint8_t text[kEntryBytes];  // zeros after the phrase
    // Bit i for byte i of the phrase; bit kEntryBytes, which no
    // comparison sets, when the entry has no phrase of its own.
    std::uint64_t need;
    std::uint32_t length;
    std::int32_t phrase;
    // others[first] and the count - 1 after it.
    std::uint16_t othersFirst;
    std::uint16_t othersCount;
  };
  // A phrase compared one by one.
  struct Other {
    std::string_view text;
    int phrase;
  };

  // What every kernel reads.
  struct KernelView {
    Fingerprints fingerprints;
    const Entry* entries;
    std::uint32_t hashFactor;
    unsigned hashShift;  // 32 - log2(entries)
    const Other* others;
    std::size_t shortest;      // of the fingerprinted phrases; SIZE_MAX when none
    const std::string* texts;  // all the phrases
    std::size_t phraseCount;
    const int* plainOnly;  // the phrases shorter than kHead
    std::size_t plainOnlyCount;
  };

 private:
  using KernelFunction = void (*)(const KernelView&, std::string_view, PhrasePositions&);
  static KernelFunction functionOf(Kernel kernel);
  void findCopied(std::string_view record, PhrasePositions& positions, KernelFunction f) const;

  std::vector<std::string> texts_;  // the phrases, owned
  std::vector<int> plainOnly_;
  std::vector<Entry> entries_;  // a power of two of them
  std::vector<Other> others_;
  KernelView view_;
  KernelFunction best_;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_PHRASE_SEARCH_H_
