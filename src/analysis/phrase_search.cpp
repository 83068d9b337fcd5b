#include "analysis/phrase_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "textio/text_primitives.h"

#if defined(__x86_64__) || defined(__i386__)
#define TALWIK_SHUFFLE_KERNELS 1
#include <immintrin.h>
#endif

namespace talwik {

namespace {

using Member = PhraseSearch::Member;

using HeadSlot = PhraseSearch::HeadSlot;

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

static_assert(PhraseSearch::kFingerprint <= sizeof(std::uint32_t));

// The first kFingerprint bytes at `at`, as one word.
inline std::uint32_t loadHead(const unsigned char* at) {
  std::uint32_t head = 0;
  std::memcpy(&head, at, PhraseSearch::kFingerprint);
  return head;
}

inline std::size_t headSlotOf(std::uint32_t head, std::size_t mask) {
  return static_cast<std::size_t>((head * 0x9E3779B1u) >> 16) & mask;
}

inline std::uint64_t load64(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline std::uint32_t load32(const unsigned char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether the `size` bytes at `a` and at `b` are the same, in a few loads
// that may overlap: the phrases are short.
inline bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t size) {
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8)
      if (load64(a + i) != load64(b + i)) return false;
    return load64(a + size - 8) == load64(b + size - 8);
  }
  if (size >= 4) return load32(a) == load32(b) && load32(a + size - 4) == load32(b + size - 4);
  for (std::size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The members that start at candidate `place`. A phrase already found
// keeps its first position.
inline void comparePlace(const KernelView& view, const unsigned char* data, std::size_t size,
                         std::size_t place, PhrasePositions& positions) {
  const std::uint32_t head = loadHead(data + place);
  for (std::size_t slot = headSlotOf(head, view.headMask);; slot = (slot + 1) & view.headMask) {
    const HeadSlot& s = view.heads[slot];
    if (s.count == 0) return;
    if (s.head != head) continue;
    constexpr std::size_t kHead = PhraseSearch::kFingerprint;
    for (std::size_t m = s.first; m < std::size_t{s.first} + s.count; ++m) {
      const Member& member = view.members[m];
      const std::size_t length = member.text.size();
      if (length > size - place || positions.has(member.phrase)) continue;
      if (sameBytes(data + place + kHead,
                    reinterpret_cast<const unsigned char*>(member.text.data()) + kHead,
                    length - kHead))
        positions.set(member.phrase, static_cast<std::int64_t>(place) + 1);
    }
    return;
  }
}

// Room for a record shorter than one step of the widest kernel.
constexpr std::size_t kPaddedBytes = 64;

// The `size` bytes at `from` into `to`, zeros after them up to
// kPaddedBytes; a few fixed-size copies that may overlap rather than a
// copy of any length. REQUIRES: size < kPaddedBytes.
inline void copyPadded(unsigned char* to, const unsigned char* from, std::size_t size) {
  std::memset(to, 0, kPaddedBytes);
  const auto copyEnds = [&](std::size_t chunk) {
    std::memcpy(to, from, chunk);
    std::memcpy(to + size - chunk, from + size - chunk, chunk);
  };
  if (size >= 32) {
    copyEnds(32);
  } else if (size >= 16) {
    copyEnds(16);
  } else if (size >= 8) {
    copyEnds(8);
  } else if (size >= 4) {
    copyEnds(4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

#if TALWIK_SHUFFLE_KERNELS

// The kernel for 16 places a step with SSSE3 and for 32 with AVX2. On a
// whole run (callgrind, 30 MB generated log) the AVX2 kernel takes 85%
// fewer instructions than the plain search and 10% fewer than SSSE3.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
namespace shuffles16 {
using Vec = __m128i;
constexpr std::size_t kWidth = 16;
inline Vec table(const std::uint8_t (&t)[32]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
}
inline Vec load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline Vec both(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec lookUp(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }
inline Vec lowHalves(Vec v) { return _mm_and_si128(v, _mm_set1_epi8(0x0F)); }
inline Vec highHalves(Vec v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)); }
inline std::uint64_t nonZero(Vec v) {
  const Vec zero = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  return ~static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(zero))) & 0xFFFFu;
}
#include "analysis/phrase_search_kernel.inc"
}  // namespace shuffles16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace shuffles32 {
using Vec = __m256i;
constexpr std::size_t kWidth = 32;
inline Vec table(const std::uint8_t (&t)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}
inline Vec load(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
inline Vec both(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec lookUp(Vec table, Vec index) { return _mm256_shuffle_epi8(table, index); }
inline Vec lowHalves(Vec v) { return _mm256_and_si256(v, _mm256_set1_epi8(0x0F)); }
inline Vec highHalves(Vec v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}
inline std::uint64_t nonZero(Vec v) {
  const Vec zero = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
  return ~static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(zero))) &
         0xFFFFFFFFu;
}
#include "analysis/phrase_search_kernel.inc"
}  // namespace shuffles32
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Asked once, before main. The processor's features are read first, as a
// static initializer may run before the library reads them itself.
const bool kHasSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

#endif  // TALWIK_SHUFFLE_KERNELS

}  // namespace

bool PhraseSearch::available(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPlain:
      return true;
#if TALWIK_SHUFFLE_KERNELS
    case Kernel::kShuffles16:
      return kHasSsse3;
    case Kernel::kShuffles32:
      return kHasAvx2;
#else
    case Kernel::kShuffles16:
    case Kernel::kShuffles32:
      return false;
#endif
  }
  return false;
}

PhraseSearch::Kernel PhraseSearch::best() {
  if (available(Kernel::kShuffles32)) return Kernel::kShuffles32;
  if (available(Kernel::kShuffles16)) return Kernel::kShuffles16;
  return Kernel::kPlain;
}

PhraseSearch::PhraseSearch(std::span<const std::string_view> phrases)
    : texts_(phrases.begin(), phrases.end()), view_{}, best_(functionOf(best())) {
  assert(phrases.size() <= static_cast<std::size_t>(PhrasePositions::kMaxPhrases));
  // The members by their first bytes, in the order those first occur.
  view_.shortest = SIZE_MAX;
  std::vector<std::uint32_t> distinct;
  std::vector<std::vector<int>> byHead;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const std::string_view text = texts_[i];
    if (text.size() < kFingerprint) {
      plainOnly_.push_back(static_cast<int>(i));
      continue;
    }
    const std::uint32_t head = loadHead(reinterpret_cast<const unsigned char*>(text.data()));
    const auto seen = std::find(distinct.begin(), distinct.end(), head);
    const auto order = static_cast<std::size_t>(seen - distinct.begin());
    if (seen == distinct.end()) {
      distinct.push_back(head);
      byHead.emplace_back();
    }
    byHead[order].push_back(static_cast<int>(i));
    view_.shortest = std::min(view_.shortest, text.size());
  }
  std::size_t slots = 4;
  while (slots < 2 * distinct.size()) slots *= 2;
  heads_.assign(slots, HeadSlot{0, 0, 0});
  for (std::size_t h = 0; h < distinct.size(); ++h) {
    // Phrases with the same first bytes share a bucket, which the
    // fingerprint could not split anyway; the others are dealt out over
    // the buckets in turn.
    const auto bucket = static_cast<std::uint8_t>(1u << (h % kBuckets));
    std::size_t slot = headSlotOf(distinct[h], slots - 1);
    while (heads_[slot].count != 0) slot = (slot + 1) & (slots - 1);
    heads_[slot] = {distinct[h], static_cast<std::uint16_t>(members_.size()),
                    static_cast<std::uint16_t>(byHead[h].size())};
    for (int phrase : byHead[h])
      members_.push_back({texts_[static_cast<std::size_t>(phrase)], phrase});
    const std::string_view text = texts_[static_cast<std::size_t>(byHead[h][0])];
    for (std::size_t k = 0; k < kFingerprint; ++k) {
      const auto byte = static_cast<unsigned char>(text[k]);
      for (std::size_t lane = 0; lane < 32; lane += 16) {
        view_.fingerprints.low[k][lane + (byte & 15)] |= bucket;
        view_.fingerprints.high[k][lane + (byte >> 4)] |= bucket;
      }
    }
  }
  view_.members = members_.data();
  view_.heads = heads_.data();
  view_.headMask = heads_.size() - 1;
  view_.texts = texts_.data();
  view_.phraseCount = texts_.size();
  view_.plainOnly = plainOnly_.data();
  view_.plainOnlyCount = plainOnly_.size();
}

PhraseSearch::KernelFunction PhraseSearch::functionOf(Kernel kernel) {
  assert(available(kernel));
  switch (kernel) {
    case Kernel::kPlain:
      break;
#if TALWIK_SHUFFLE_KERNELS
    case Kernel::kShuffles16:
      return shuffles16::search;
    case Kernel::kShuffles32:
      return shuffles32::search;
#else
    case Kernel::kShuffles16:
    case Kernel::kShuffles32:
      break;
#endif
  }
  return searchPlainly;
}

void PhraseSearch::find(std::string_view record, PhrasePositions& positions, Kernel kernel) const {
  functionOf(kernel)(view_, record, positions);
}

}  // namespace talwik
