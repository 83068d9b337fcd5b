#include "analysis/phrase_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "analysis/phrase_search_kernels.h"
#include "format/text_primitives.h"

#if defined(__x86_64__) || defined(__i386__)
#define TALWIK_SHUFFLE_KERNELS 1
#include <immintrin.h>
#endif

namespace talwik {

// The search. Every record is searched for all the marker phrases, and a
// log holds millions of records of some 35 bytes, so one pass looks for
// all of them: a place is a candidate when its first bytes fit the
// fingerprint of some bucket of phrases (phrase_search_kernels.h), and only
// a candidate is compared, with the one entry its first bytes hash to.
//
// Tuning notes. The high halves of the bytes after the first two let
// through hardly fewer places: on a generated log 1.23 candidates a record
// instead of 1.22, of which 1.07 hold a phrase. Comparing each candidate
// with one entry without a branch, and searching records where the reader
// holds them, took 10% less time on a whole run (300 MB log, 0.499 s
// against 0.561 s) than a probed table of first bytes with a loop over
// their phrases and short records copied.

namespace {

using phrase_kernels::Entry;
using phrase_kernels::kBuckets;
using phrase_kernels::kEntryBytes;
using phrase_kernels::Kernel;
using phrase_kernels::kFingerprint;
using phrase_kernels::kHead;
using phrase_kernels::kHighHalves;
using phrase_kernels::kReadSlack;
using KernelView = PhraseSearch::KernelView;

// The text search of the program's primitives (findText), counted in 64
// bits for records of any length.
std::int64_t plainPosition(std::string_view record, std::string_view phrase) {
  if (record.size() <= static_cast<std::size_t>(INT_MAX)) return findText(record, phrase);
  const std::size_t at = record.find(phrase);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

// The plain twin of the kernels: each phrase on its own.
void searchPlainly(const KernelView& view, std::string_view record, PhrasePositions& positions) {
  positions.clear();
  for (std::size_t i = 0; i < view.phraseCount; ++i) {
    const std::int64_t at = plainPosition(record, view.texts[i]);
    if (at > 0) positions.set(static_cast<int>(i), at);
  }
}

// What the kernels leave to the plain search; out of line, as the marker
// phrases leave nothing.
[[gnu::noinline]] void searchPlainOnlyPhrases(const KernelView& view, std::string_view record,
                                              PhrasePositions& positions) {
  for (std::size_t i = 0; i < view.plainOnlyCount; ++i) {
    const int phrase = view.plainOnly[i];
    const std::int64_t at = plainPosition(record, view.texts[phrase]);
    if (at > 0) positions.set(phrase, at);
  }
}

inline void searchPlainOnly(const KernelView& view, std::string_view record,
                            PhrasePositions& positions) {
  if (view.plainOnlyCount != 0) searchPlainOnlyPhrases(view, record, positions);
}

static_assert(kHead == sizeof(std::uint32_t));
static_assert(kFingerprint <= kHead,
              "every fingerprinted phrase must have the fingerprint's bytes");

// The first kHead bytes at `at`, as one word.
inline std::uint32_t loadHead(const unsigned char* at) {
  std::uint32_t head;
  std::memcpy(&head, at, sizeof head);
  return head;
}

inline std::size_t entryOf(std::uint32_t head, std::uint32_t factor, unsigned shift) {
  return static_cast<std::size_t>((head * factor) >> shift);
}

// The other phrases of a candidate's entry, one by one: rare, so out of
// line. A phrase already found keeps its first position.
[[gnu::noinline]] void compareOthers(const KernelView& view, const Entry& entry,
                                     const unsigned char* data, std::size_t size, std::size_t place,
                                     PhrasePositions& positions) {
  for (std::size_t i = entry.othersFirst; i < std::size_t{entry.othersFirst} + entry.othersCount;
       ++i) {
    const phrase_kernels::Other& other = view.others[i];
    if (other.text.size() > size - place || positions.has(other.phrase)) continue;
    if (std::memcmp(data + place, other.text.data(), other.text.size()) == 0)
      positions.set(other.phrase, static_cast<std::int64_t>(place) + 1);
  }
}

#if TALWIK_SHUFFLE_KERNELS

// The kernel, 16 places a step with SSSE3: 84% fewer instructions and 7.5
// times faster on a whole run than the plain search (callgrind, 30 MB
// generated log; wall time, 300 MB log).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
namespace shuffles16 {
using Vec = __m128i;
constexpr std::size_t kWidth = 16;
inline Vec table(const std::uint8_t (&t)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
}
inline Vec load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline Vec both(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec lookUp(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }
inline Vec lowHalves(Vec v) { return _mm_and_si128(v, _mm_set1_epi8(0x0F)); }
inline Vec highHalves(Vec v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)); }
inline std::uint64_t equalBytes(Vec a, Vec b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
inline std::uint64_t zeroBytes(Vec v) { return equalBytes(v, _mm_setzero_si128()); }
#include "analysis/phrase_search_kernel.inc"
}  // namespace shuffles16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The processor's features are read first: a search may be built by a
// static initializer, before the library reads them itself.
bool hasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}

#endif  // TALWIK_SHUFFLE_KERNELS

}  // namespace

namespace phrase_kernels {

bool available(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPlain:
      return true;
#if TALWIK_SHUFFLE_KERNELS
    case Kernel::kShuffles16:
      return hasSsse3();
#else
    case Kernel::kShuffles16:
      return false;
#endif
  }
  return false;
}

Kernel best() {
  if (available(Kernel::kShuffles16)) return Kernel::kShuffles16;
  return Kernel::kPlain;
}

}  // namespace phrase_kernels

namespace {

using KernelFunctionType = void (*)(const KernelView&, std::string_view, PhrasePositions&);

KernelFunctionType functionOf(Kernel kernel) {
  assert(phrase_kernels::available(kernel));
  switch (kernel) {
    case Kernel::kPlain:
      break;
#if TALWIK_SHUFFLE_KERNELS
    case Kernel::kShuffles16:
      return shuffles16::search;
#else
    case Kernel::kShuffles16:
      break;
#endif
  }
  return searchPlainly;
}

// A multiplier for the hash of the first bytes, odd, from a fixed sequence.
std::uint32_t hashFactorNumber(unsigned n) {
  std::uint64_t x = 0x9E3779B97F4A7C15u * (n + 1);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return static_cast<std::uint32_t>(x ^ (x >> 31)) | 1u;
}

}  // namespace

PhraseSearch::PhraseSearch(std::span<const std::string_view> phrases)
    : best_(functionOf(phrase_kernels::best())) {
  assert(phrases.size() <= static_cast<std::size_t>(PhrasePositions::kMaxPhrases));
  auto tables = std::make_unique<Tables>();
  std::vector<std::string>& texts = tables->texts;
  std::vector<int>& plainOnly = tables->plainOnly;
  std::vector<Entry>& entries = tables->entries;
  std::vector<phrase_kernels::Other>& others = tables->others;
  KernelView& view = tables->view;
  texts.assign(phrases.begin(), phrases.end());
  view = {};
  // The fingerprinted phrases by their first bytes, in the order those
  // first occur.
  view.shortest = SIZE_MAX;
  std::vector<std::uint32_t> heads;
  std::vector<std::vector<int>> byHead;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    if (text.size() < kHead) {
      plainOnly.push_back(static_cast<int>(i));
      continue;
    }
    const std::uint32_t head = loadHead(reinterpret_cast<const unsigned char*>(text.data()));
    const auto seen = std::find(heads.begin(), heads.end(), head);
    const auto order = static_cast<std::size_t>(seen - heads.begin());
    if (seen == heads.end()) {
      heads.push_back(head);
      byHead.emplace_back();
    }
    byHead[order].push_back(static_cast<int>(i));
    view.shortest = std::min(view.shortest, text.size());
  }

  // A hash that gives every head an entry of its own where one is found
  // among a few hundred multipliers and up to 256 entries (16 KiB, which
  // stay in the processor's first cache); otherwise the one with the
  // fewest heads sharing, whose extra phrases are then compared one by one.
  constexpr unsigned kMostEntryBits = 8;
  unsigned bits = 4;
  while (bits < kMostEntryBits && (std::size_t{1} << bits) < 2 * heads.size()) ++bits;
  std::uint32_t factor = hashFactorNumber(0);
  unsigned factorBits = bits;
  std::size_t fewestShared = SIZE_MAX;
  for (; bits <= kMostEntryBits && fewestShared != 0; ++bits) {
    for (unsigned n = 0; n < 256 && fewestShared != 0; ++n) {
      const std::uint32_t f = hashFactorNumber(n);
      std::vector<bool> taken(std::size_t{1} << bits);
      std::size_t shared = 0;
      for (std::uint32_t head : heads) {
        const std::size_t e = entryOf(head, f, 32 - bits);
        shared += taken[e];
        taken[e] = true;
      }
      if (shared < fewestShared) {
        fewestShared = shared;
        factor = f;
        factorBits = bits;
      }
    }
  }
  view.hashFactor = factor;
  view.hashShift = 32 - factorBits;

  Entry empty{};
  empty.need = std::uint64_t{1} << kEntryBytes;
  entries.assign(std::size_t{1} << factorBits, empty);
  std::vector<std::vector<int>> byEntry(entries.size());
  for (std::size_t h = 0; h < heads.size(); ++h) {
    std::vector<int>& phrasesThere = byEntry[entryOf(heads[h], view.hashFactor, view.hashShift)];
    phrasesThere.insert(phrasesThere.end(), byHead[h].begin(), byHead[h].end());
    // Phrases with the same first bytes share a bucket, which the
    // fingerprint could not split anyway; the others are dealt out over
    // the buckets in turn.
    const auto bucket = static_cast<std::uint8_t>(1u << (h % kBuckets));
    const std::string_view text = texts[static_cast<std::size_t>(byHead[h][0])];
    for (std::size_t k = 0; k < kFingerprint; ++k) {
      const auto byte = static_cast<unsigned char>(text[k]);
      view.fingerprints.low[k][byte & 15] |= bucket;
      if (k < kHighHalves) view.fingerprints.high[k][byte >> 4] |= bucket;
    }
  }
  // Each entry's phrase is the first of those that hash there and fit it;
  // the rest are its others.
  for (std::size_t e = 0; e < entries.size(); ++e) {
    Entry& entry = entries[e];
    entry.othersFirst = static_cast<std::uint16_t>(others.size());
    bool own = false;
    for (int phrase : byEntry[e]) {
      const std::string_view text = texts[static_cast<std::size_t>(phrase)];
      if (!own && text.size() <= kEntryBytes) {
        own = true;
        std::memcpy(entry.text, text.data(), text.size());
        entry.need = (std::uint64_t{1} << text.size()) - 1;
        entry.length = static_cast<std::uint32_t>(text.size());
        entry.phrase = phrase;
      } else {
        others.push_back({text, phrase});
      }
    }
    entry.othersCount = static_cast<std::uint16_t>(others.size() - entry.othersFirst);
  }
  view.entries = entries.data();
  view.others = others.data();
  view.texts = texts.data();
  view.phraseCount = texts.size();
  view.plainOnly = plainOnly.data();
  view.plainOnlyCount = plainOnly.size();
  view.othersCount = others.size();
  tables_ = std::move(tables);
  view_ = &tables_->view;
}

PhraseSearch::~PhraseSearch() = default;

const PhraseSearch::Tables& tablesOf(const PhraseSearch& search) { return *search.tables_; }

namespace phrase_kernels {

void findWith(const PhraseSearch& search, Kernel kernel, PaddedRecordView record,
              PhrasePositions& positions) {
  functionOf(kernel)(tablesOf(search).view, record.text(), positions);
}

}  // namespace phrase_kernels

}  // namespace talwik
