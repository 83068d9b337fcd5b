// Inside the phrase search: the tables its kernels read, the kernels
// themselves, and the choice among them. Only phrase_search.cpp and the
// tests include this; everyone else searches through PhraseSearch::find,
// which takes the best kernel the processor runs.
#ifndef TALWIK_ANALYSIS_PHRASE_SEARCH_KERNELS_H_
#define TALWIK_ANALYSIS_PHRASE_SEARCH_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/phrase_search.h"
#include "loginput/log_record.h"

namespace talwik {

namespace phrase_kernels {

// A place is a candidate when, for each of its first kFingerprint bytes,
// the byte's low half and (for the first kHighHalves) its high half occur
// at that offset in phrases of one of kBuckets buckets. A candidate's first
// kHead bytes pick by a hash the one entry it is compared with, kEntryBytes
// bytes at once. Phrases shorter than kHead are searched plainly.
inline constexpr std::size_t kFingerprint = 4;
inline constexpr std::size_t kHighHalves = 2;
inline constexpr std::size_t kHead = 4;
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr int kBuckets = 8;

// The kernels may read this many bytes after a record.
inline constexpr std::size_t kReadSlack = 64;
static_assert(kReadSlack <= PaddedRecordView::kSlack,
              "the record view must carry the slack the kernels read");

struct Fingerprints {
  // low[k][n]: the buckets holding a phrase whose byte k has low half n;
  // high[k][n] the same for the high half.
  alignas(16) std::uint8_t low[kFingerprint][16];
  alignas(16) std::uint8_t high[kHighHalves][16];
};

// What a candidate is compared with: the phrase of the entry, and the
// others that hash there.
struct Entry {
  alignas(32) std::uint8_t text[kEntryBytes];  // zeros after the phrase
  // Bit i for byte i of the phrase; bit kEntryBytes, which no comparison
  // sets, when the entry has no phrase of its own.
  std::uint64_t need;
  std::uint32_t length;
  std::int32_t phrase;
  // others[othersFirst] and the othersCount - 1 after it.
  std::uint16_t othersFirst;
  std::uint16_t othersCount;
};

// A phrase compared one by one: longer than an entry, or sharing its entry.
struct Other {
  std::string_view text;
  int phrase;
};

// The ways of searching: the fingerprint kernel compiled for SSSE3, and
// each phrase in turn with findText (the fallback where it does not run).
enum class Kernel { kPlain, kShuffles16 };

// Whether this processor can run `kernel`.
bool available(Kernel kernel);
// The fastest kernel this processor can run.
Kernel best();

// The positions of every phrase of `search` in `record`, by `kernel`.
// REQUIRES: available(kernel).
void findWith(const PhraseSearch& search, Kernel kernel, PaddedRecordView record,
              PhrasePositions& positions);

}  // namespace phrase_kernels

// What every kernel reads.
struct PhraseSearch::KernelView {
  phrase_kernels::Fingerprints fingerprints;
  const phrase_kernels::Entry* entries;
  std::uint32_t hashFactor;
  unsigned hashShift;  // 32 - log2(entries)
  const phrase_kernels::Other* others;
  std::size_t othersCount;
  std::size_t shortest;      // of the fingerprinted phrases; SIZE_MAX when none
  const std::string* texts;  // all the phrases
  std::size_t phraseCount;
  const int* plainOnly;  // the phrases shorter than kHead
  std::size_t plainOnlyCount;
};

// What a search owns; the view points into the rest.
struct PhraseSearch::Tables {
  std::vector<std::string> texts;
  std::vector<int> plainOnly;
  std::vector<phrase_kernels::Entry> entries;  // a power of two of them
  std::vector<phrase_kernels::Other> others;
  KernelView view;
};

const PhraseSearch::Tables& tablesOf(const PhraseSearch& search);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_PHRASE_SEARCH_KERNELS_H_
