#include "analysis/line_recognizer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "analysis/call_closeout.h"
#include "analysis/download_table.h"
#include "textio/run_error.h"
#include "textio/text_primitives.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace talwik {

namespace {

// A phrase of the callers log and the field cut at a fixed distance from
// it: the field starts `fieldOffset` characters after the position of the
// phrase's first character (before it when negative) and is `fieldWidth`
// characters wide. Phrases without a field have width 0.
struct PhraseFormat {
  MarkerPhrase phrase;
  std::string_view text;
  int fieldOffset;
  int fieldWidth;
};

// The callers-log format: every phrase looked for in a record, in the
// order of MarkerPhrase.
constexpr PhraseFormat kPhraseFormats[] = {
    {kCallerNumberPhrase, "CALLER #", 8, 6},   // the call number, right after the "#"
    {kBulletinPhrase, "Bulletin No.", 13, 2},  // the bulletin number
    {kExtensionPhrase, "EXTENSION", 0, 0},
    {kExecutedDoorPhrase, "Executed Door", 14, 1},  // the door letter
    {kUploadedPhrase, "Uploaded", 0, 0},
    {kBatchTransferPhrase, "Batch transfer", 0, 0},
    {kExternalFilePhrase, "External file", 0, 0},
    {kDownloadedPhrase, "Downloaded", 0, 0},
    {kRequestedChatPhrase, "Requested CHAT", 0, 0},
    {kDeletedPhrase, "deleted", 0, 0},
    {kNetMailPhrase, "Net-Mail", 0, 0},
    {kMsgEnteredPhrase, "msg entered", 0, 0},
    {kPublicPhrase, "Public", 0, 0},
    {kNonPublicPhrase, "Non-Public", 0, 0},
    {kConferencePhrase, "Conference #", 12, 2},  // the conference number
    {kCommentLeftPhrase, "Comment left", 0, 0},
    {kBaudRateDenialPhrase, "BECAUSE OF BAUD RATE", 0, 0},
    {kDoorPasswordPhrase, "Password failure returning", 0, 0},
    {kIncorrectPasswordPhrase, "Incorrect password", 0, 0},
    {kDeniedAccessPhrase, "denied access", 0, 0},
    {kImproperReturnPhrase, "Improper return", 0, 0},
    {kSecondPasswordPhrase, "Second password failure", 0, 0},
    {kBbsListingPhrase, "added to BBS listing", 0, 0},
    {kDroppedToDosPhrase, "DROPPED TO DOS", 0, 0},
    {kChangedPasswordPhrase, "Changed password", 0, 0},
    {kAnsiColorPhrase, "ANSI Color", 0, 0},
    {kNewUserPhrase, "NEW USER ADDED", 0, 0},
    {kQuestionnairePhrase, "Main questionnaire", 0, 0},
    {kBaudPhrase, "baud.", -5, 4},  // the connect rate, see readConnectRate
    {kLocalLogOnPhrase, "LOCAL LOG ON", 0, 0},
    {kLoggedOffPhrase, "logged off at", 14, 5},  // the logoff time
    {kLogEndedPhrase, "This callers log was ended", 0, 0},
    {kEndMarkerPhrase, "!<<<<<<<<<<<<", -17, 17},  // the log end text before it
    {kCalledPhrase, "called", 10, 5},              // the logon time of the caller line
    {kStartMarkerPhrase, ". <<<", -20, 20},        // the log start text before it
    {kUsingNodePhrase, "using Node", -21, 20},     // the start text, skipping one character
};

// The caller's name is everything before "called" except the one
// character just before it.
constexpr int kCallerNameGap = 2;

constexpr bool formatsInPhraseOrder() {
  if (std::size(kPhraseFormats) != kPhraseCount) return false;
  for (int i = 0; i < kPhraseCount; ++i) {
    if (kPhraseFormats[i].phrase != i || kPhraseFormats[i].text.size() < 4) return false;
  }
  return true;
}
static_assert(formatsInPhraseOrder(), "kPhraseFormats must list every MarkerPhrase in order");

const PhraseFormat& format(MarkerPhrase phrase) { return kPhraseFormats[phrase]; }

// ---------------------------------------------------------------------------
// Finding the marker phrases. Every record is searched for all of them, and
// a log holds millions of records of some 35 bytes, so the search looks at
// each record once for all phrases. Both ways below first pick out the few
// places where a phrase may start and then compare the whole phrase there.
//
// All marker phrases are at least kShortestPhrase bytes long, and their
// first four bytes differ, so the four bytes at a place name the one phrase
// that can start there.

constexpr std::span<const PhraseFormat> kMarkerFormats(kPhraseFormats, kMarkerPhraseCount);

constexpr std::size_t shortestPhrase() {
  std::size_t shortest = kMarkerFormats[0].text.size();
  for (const PhraseFormat& f : kMarkerFormats) shortest = std::min(shortest, f.text.size());
  return shortest;
}

constexpr std::size_t kShortestPhrase = shortestPhrase();
static_assert(kShortestPhrase >= 5, "the searches need phrases of at least five bytes");

template <typename Byte>
constexpr std::uint32_t firstFour(const Byte* bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

std::uint32_t load32(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t load64(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The four bytes at `bytes` as firstFour reads them, in one load where the
// byte order allows.
std::uint32_t headAt(const unsigned char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    return load32(bytes);
  } else {
    return firstFour(bytes);
  }
}

// The phrase whose first four bytes are a given word, through a hash that
// puts the marker phrases into different slots: slot = word * multiplier
// >> (32 - kSlotBits).
struct HeadTable {
  static constexpr int kSlotBits = 7;
  std::uint32_t multiplier = 0;
  std::array<std::uint32_t, 1 << kSlotBits> head{};
  std::array<std::uint8_t, 1 << kSlotBits> phrase{};  // kMarkerPhraseCount: none

  constexpr unsigned slot(std::uint32_t word) const {
    return (word * multiplier) >> (32 - kSlotBits);
  }
};

constexpr HeadTable makeHeadTable() {
  for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    HeadTable table;
    table.multiplier = multiplier;
    table.phrase.fill(kMarkerPhraseCount);
    bool distinct = true;
    for (const PhraseFormat& f : kMarkerFormats) {
      const std::uint32_t head = firstFour(f.text.data());
      const unsigned slot = table.slot(head);
      if (table.phrase[slot] != kMarkerPhraseCount) {
        // Two phrases with the same first four bytes would make the search
        // loop forever here, so it is ruled out first.
        distinct = false;
        break;
      }
      table.phrase[slot] = static_cast<std::uint8_t>(f.phrase);
      table.head[slot] = head;
    }
    if (!distinct) continue;
    // An empty slot holds a word that hashes elsewhere, so no word matches
    // it.
    const std::uint32_t elsewhere = firstFour(kMarkerFormats[0].text.data());
    for (std::size_t s = 0; s < table.head.size(); ++s)
      if (table.phrase[s] == kMarkerPhraseCount) table.head[s] = elsewhere;
    return table;
  }
}

constexpr bool headsDiffer() {
  for (const PhraseFormat& f : kMarkerFormats)
    for (const PhraseFormat& g : kMarkerFormats)
      if (f.phrase != g.phrase && firstFour(f.text.data()) == firstFour(g.text.data()))
        return false;
  return true;
}
static_assert(headsDiffer(), "no two marker phrases may begin with the same four bytes");

constexpr HeadTable kHeadTable = makeHeadTable();

// Whether the phrase's bytes stand at `at`, compared a word at a time; the
// last word overlaps the one before it. REQUIRES: the phrase's length of
// bytes is readable at `at`.
bool phraseAt(const unsigned char* at, std::string_view phrase) {
  const auto* text = reinterpret_cast<const unsigned char*>(phrase.data());
  const std::size_t length = phrase.size();
  if (length < 8) return load32(at) == load32(text) && load32(at + length - 4) == load32(text + length - 4);
  for (std::size_t k = 0; k + 8 < length; k += 8)
    if (load64(at + k) != load64(text + k)) return false;
  return load64(at + length - 8) == load64(text + length - 8);
}

// The marker phrase that starts at data[i], or kMarkerPhraseCount when
// none does. REQUIRES: i + kShortestPhrase <= size.
int phraseStartingAt(const unsigned char* data, std::size_t size, std::size_t i) {
  const std::uint32_t head = headAt(data + i);
  const unsigned slot = kHeadTable.slot(head);
  if (kHeadTable.head[slot] != head) return kMarkerPhraseCount;
  const int phrase = kHeadTable.phrase[slot];
  const std::string_view text = kPhraseFormats[phrase].text;
  if (size - i < text.size() || !phraseAt(data + i, text)) return kMarkerPhraseCount;
  return phrase;
}

// The portable search looks at every third place of a record only. A
// phrase of at least five bytes holds three-byte groups ("grams") at three
// or more consecutive offsets. For each phrase and each remainder modulo
// three, one gram at an offset with that remainder is chosen, the one least
// likely in ordinary text; wherever the phrase starts, the chosen gram of
// the remainder that completes its start to a multiple of three falls on a
// multiple of three of the record. The grams there are looked up in a hash
// table of the chosen ones, and only where one is found is a phrase
// compared. As an occurrence is met through a gram inside it, where a
// phrase's end could repeat its beginning (none of today's can, by more
// than three bytes) a later gram could name an earlier start: the smallest
// start found counts.
namespace portable {

constexpr std::size_t kStride = 3;
constexpr std::size_t kGram = 3;
constexpr int kSlotBits = 12;
static_assert(kShortestPhrase - kGram + 1 >= kStride);

constexpr unsigned slotOf(std::uint32_t gram) { return (gram * 0x9E3779B1u) >> (32 - kSlotBits); }

template <typename Byte>
constexpr std::uint32_t gramAt(const Byte* bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16;
}

// How common a byte is in callers-log text: lower-case letters and blanks
// are everywhere, capitals less so, anything else rarely.
constexpr int rarity(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || c == ' ') return 1;
  if (c >= 'A' && c <= 'Z') return 3;
  return 4;
}

struct Candidate {
  std::uint8_t phrase;
  std::uint8_t offset;  // of the gram in the phrase
};

// slotGroup[slot] is 0 for no gram, else g + 1: the candidates of the
// grams in that slot are candidates[groupBegin[g]] up to
// candidates[groupBegin[g + 1]].
struct GramTable {
  std::array<std::uint8_t, 1 << kSlotBits> slotGroup{};
  std::array<std::uint8_t, kMarkerPhraseCount * kStride + 1> groupBegin{};
  std::array<Candidate, kMarkerPhraseCount * kStride> candidates{};
};

constexpr GramTable makeGramTable() {
  struct Chosen {
    unsigned slot;
    Candidate candidate;
  };
  std::array<Chosen, kMarkerPhraseCount * kStride> chosen{};
  std::size_t count = 0;
  for (const PhraseFormat& f : kMarkerFormats) {
    for (std::size_t remainder = 0; remainder < kStride; ++remainder) {
      std::size_t best = remainder;
      int bestScore = -1;
      for (std::size_t offset = remainder; offset + kGram <= f.text.size(); offset += kStride) {
        int score = 0;
        for (std::size_t k = 0; k < kGram; ++k)
          score += rarity(static_cast<unsigned char>(f.text[offset + k]));
        if (score > bestScore) {
          bestScore = score;
          best = offset;
        }
      }
      chosen[count++] = {slotOf(gramAt(f.text.data() + best)),
                         {static_cast<std::uint8_t>(f.phrase), static_cast<std::uint8_t>(best)}};
    }
  }
  // Candidates of one slot side by side, slots in ascending order.
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (chosen[j].slot < chosen[i].slot) std::swap(chosen[i], chosen[j]);
  GramTable table;
  std::size_t groups = 0;
  for (std::size_t i = 0; i < count;) {
    const unsigned slot = chosen[i].slot;
    table.groupBegin[groups] = static_cast<std::uint8_t>(i);
    for (; i < count && chosen[i].slot == slot; ++i) table.candidates[i] = chosen[i].candidate;
    table.slotGroup[slot] = static_cast<std::uint8_t>(++groups);
  }
  table.groupBegin[groups] = static_cast<std::uint8_t>(count);
  return table;
}

constexpr GramTable kGramTable = makeGramTable();

void search(const unsigned char* data, std::size_t size, PhrasePositions& positions) {
  const auto note = [&](std::size_t start) {
    const int phrase = phraseStartingAt(data, size, start);
    if (phrase == kMarkerPhraseCount) return;
    const auto position = static_cast<std::int64_t>(start) + 1;
    if (positions[phrase] == 0 || position < positions[phrase]) positions.set(phrase, position);
  };
  for (std::size_t j = 0; j + kGram <= size; j += kStride) {
    const std::uint32_t gram = j + 4 <= size ? headAt(data + j) & 0xFFFFFFu : gramAt(data + j);
    const int group = kGramTable.slotGroup[slotOf(gram)];
    if (group == 0) continue;
    for (int c = kGramTable.groupBegin[group - 1]; c < kGramTable.groupBegin[group]; ++c) {
      const Candidate candidate = kGramTable.candidates[c];
      if (j < candidate.offset) continue;
      const std::size_t start = j - candidate.offset;
      if (start + kShortestPhrase <= size) note(start);
    }
  }
}

}  // namespace portable

#if defined(__x86_64__) || defined(__i386__)
#define TALWIK_PHRASE_SHUFFLES 1
#endif

#if TALWIK_PHRASE_SHUFFLES
// The search with byte shuffles (the "Teddy" filter of Hyperscan). The
// phrases are spread over eight buckets, phrase p in bucket p % 8. For each
// of the first four bytes of the phrases two tables of sixteen bytes say,
// for each low and each high half of a byte value, which buckets hold a
// phrase whose byte there has that half. One shuffle looks up sixteen bytes
// of a record at once, so for sixteen places at a time the buckets whose
// phrases may start there are the AND of eight look-ups: bytes 0 to 3 from
// the place on, low and high halves. Only where a bucket is left does
// phraseStartingAt look. Places are met in order, so the first occurrence
// found of a phrase is its first.
namespace shuffles {

constexpr int kBuckets = 8;

struct NibbleTables {
  // low[k][n]: the buckets with a phrase whose byte k has low half n.
  alignas(16) std::uint8_t low[4][16];
  alignas(16) std::uint8_t high[4][16];
};

constexpr NibbleTables makeNibbleTables() {
  NibbleTables tables{};
  for (const PhraseFormat& f : kMarkerFormats) {
    const auto bucket = static_cast<std::uint8_t>(1u << (f.phrase % kBuckets));
    for (int k = 0; k < 4; ++k) {
      const auto byte = static_cast<unsigned char>(f.text[k]);
      tables.low[k][byte & 15] |= bucket;
      tables.high[k][byte >> 4] |= bucket;
    }
  }
  return tables;
}

constexpr NibbleTables kNibbleTables = makeNibbleTables();

__attribute__((target("ssse3"))) inline __m128i bucketsOf(int k, __m128i bytes) {
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.low[k]));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleTables.high[k]));
  const __m128i lowHalves = _mm_and_si128(bytes, _mm_set1_epi8(0x0F));
  const __m128i highHalves = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  return _mm_and_si128(_mm_shuffle_epi8(low, lowHalves), _mm_shuffle_epi8(high, highHalves));
}

// Bit i: a phrase may start at the place of byte i of `at0`, given the
// bytes from there (at1 to at3: the same sixteen places one to three bytes
// further on).
__attribute__((target("ssse3"))) inline unsigned mayStart(__m128i at0, __m128i at1, __m128i at2,
                                                           __m128i at3) {
  const __m128i buckets = _mm_and_si128(_mm_and_si128(bucketsOf(0, at0), bucketsOf(1, at1)),
                                        _mm_and_si128(bucketsOf(2, at2), bucketsOf(3, at3)));
  const __m128i none = _mm_cmpeq_epi8(buckets, _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;
}

__attribute__((target("ssse3"))) inline __m128i load128(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Phrases at the places base + bit for the bits of `places`.
inline void noteStarts(const unsigned char* data, std::size_t size, std::size_t base,
                       unsigned places, PhrasePositions& positions) {
  while (places != 0) {
    const std::size_t start = base + static_cast<std::size_t>(std::countr_zero(places));
    places &= places - 1;
    const int phrase = phraseStartingAt(data, size, start);
    if (phrase != kMarkerPhraseCount && positions[phrase] == 0)
      positions.set(phrase, static_cast<std::int64_t>(start) + 1);
  }
}

__attribute__((target("ssse3"))) void search(const unsigned char* data, std::size_t size,
                                              PhrasePositions& positions) {
  const std::size_t lastStart = size - kShortestPhrase;
  // Sixteen places take nineteen bytes. Nothing beyond the record is read:
  // a short record is gathered into registers, zeros after its end, and the
  // places at the end of a longer one are looked at from its last nineteen
  // bytes, those already looked at left out.
  if (size < 19) {
    __m128i first = _mm_setzero_si128();  // bytes 0 to 15
    __m128i rest = _mm_setzero_si128();   // bytes 16 to 18
    if (size >= 16) {
      first = load128(data);
      if (size > 16) rest = _mm_cvtsi32_si128(static_cast<int>(load32(data + size - 4) >> (8 * (20 - size))));
    } else {
      std::uint64_t low;
      std::uint64_t high = 0;
      if (size >= 8) {
        low = load64(data);
        if (size > 8) high = load64(data + size - 8) >> (8 * (16 - size));
      } else {
        // The two words overlap; their common bytes are the same.
        low = std::uint64_t{load32(data)} | std::uint64_t{load32(data + size - 4)} << (8 * (size - 4));
      }
      first = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    }
    const unsigned places = mayStart(first, _mm_alignr_epi8(rest, first, 1),
                                     _mm_alignr_epi8(rest, first, 2), _mm_alignr_epi8(rest, first, 3));
    noteStarts(data, size, 0, places & ((2u << lastStart) - 1), positions);
    return;
  }
  std::size_t base = 0;
  for (; base + 19 <= size; base += 16) {
    const unsigned places = mayStart(load128(data + base), load128(data + base + 1),
                                     load128(data + base + 2), load128(data + base + 3));
    noteStarts(data, size, base, places, positions);
  }
  if (base <= lastStart) {
    const std::size_t last = size - 19;  // base - 16 < last < base
    unsigned places = mayStart(load128(data + last), load128(data + last + 1),
                               load128(data + last + 2), load128(data + last + 3));
    // Places from `base` on; the sixteenth, size - 4, is too late for a phrase.
    places &= ~((1u << (base - last)) - 1) & 0x7FFFu;
    noteStarts(data, size, last, places, positions);
  }
}

// Asked once, before main: the answer does not change. The processor's
// features are read first, as a static initializer may run before the
// library reads them itself.
const bool kAvailable = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

}  // namespace shuffles

// The same filter with the byte shuffles of AVX2, thirty-two places a step,
// for the whole of a block of the log (BlockPhraseSearch). It makes six
// look-ups instead of eight: every marker phrase is ASCII, and a shuffle
// gives 0 for a byte of 128 or more, so the low-half look-up alone rules
// such bytes out, and for bytes 2 and 3 the high halves are left out,
// which lets through hardly any more places (the high halves of bytes 0
// and 1 mostly tell capitals from small letters). A place that may start a
// phrase is checked with one 32-byte comparison against the one phrase its
// four bytes can begin.
namespace wide {

constexpr std::size_t kPlaces = 32;
constexpr bool phrasesFitOneCompare() {
  for (const PhraseFormat& f : kMarkerFormats) {
    if (f.text.size() > kPlaces) return false;
    for (char c : f.text)
      if (c == '\0' || static_cast<unsigned char>(c) >= 128) return false;
  }
  return true;
}
static_assert(phrasesFitOneCompare(), "marker phrases must be ASCII without NUL, at most 32 bytes");

// The phrases as one comparison takes them, by the slot of kHeadTable that
// their first four bytes hash to, so that the comparison does not wait for
// the look-up of the phrase. A slot without a phrase matches no bytes.
struct PhraseBytes {
  static constexpr std::size_t kSlots = std::size_t{1} << HeadTable::kSlotBits;
  // text[s]: the phrase of slot s, zeros after it.
  alignas(32) std::uint8_t text[kSlots][kPlaces];
  // need[s]: bit i set for byte i of the phrase; bit 32 for none.
  std::uint64_t need[kSlots];
};

constexpr PhraseBytes makePhraseBytes() {
  PhraseBytes bytes{};
  for (std::size_t s = 0; s < PhraseBytes::kSlots; ++s) {
    const int phrase = kHeadTable.phrase[s];
    if (phrase == kMarkerPhraseCount) {
      bytes.need[s] = std::uint64_t{1} << kPlaces;
      continue;
    }
    const std::string_view text = kPhraseFormats[phrase].text;
    for (std::size_t k = 0; k < text.size(); ++k)
      bytes.text[s][k] = static_cast<std::uint8_t>(text[k]);
    bytes.need[s] = (std::uint64_t{1} << text.size()) - 1;
  }
  return bytes;
}

constexpr PhraseBytes kPhraseBytes = makePhraseBytes();

#define TALWIK_WIDE_TARGET __attribute__((target("avx2,bmi,bmi2")))

TALWIK_WIDE_TARGET inline __m256i load256(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The nibble tables of the sixteen-place filter, each twice over: a
// shuffle looks up within each sixteen-byte half.
struct WideTables {
  alignas(32) std::uint8_t low[4][2 * 16];
  alignas(32) std::uint8_t high[2][2 * 16];
};

constexpr WideTables makeWideTables() {
  WideTables tables{};
  for (int i = 0; i < 2 * 16; ++i) {
    for (int k = 0; k < 4; ++k) tables.low[k][i] = shuffles::kNibbleTables.low[k][i % 16];
    for (int k = 0; k < 2; ++k) tables.high[k][i] = shuffles::kNibbleTables.high[k][i % 16];
  }
  return tables;
}

constexpr WideTables kWideTables = makeWideTables();

TALWIK_WIDE_TARGET inline __m256i bothHalves(const std::uint8_t (&table)[2 * 16]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// Bit i: a phrase may start at at + i.
TALWIK_WIDE_TARGET inline std::uint32_t mayStart(const unsigned char* at) {
  const WideTables& t = kWideTables;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i at0 = load256(at);
  const __m256i at1 = load256(at + 1);
  const __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(at0, 4), nibble);
  const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(at1, 4), nibble);
  const __m256i first = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(bothHalves(t.low[0]), at0),
                       _mm256_shuffle_epi8(bothHalves(t.high[0]), high0)),
      _mm256_and_si256(_mm256_shuffle_epi8(bothHalves(t.low[1]), at1),
                       _mm256_shuffle_epi8(bothHalves(t.high[1]), high1)));
  const __m256i buckets = _mm256_and_si256(
      first, _mm256_and_si256(_mm256_shuffle_epi8(bothHalves(t.low[2]), load256(at + 2)),
                              _mm256_shuffle_epi8(bothHalves(t.low[3]), load256(at + 3))));
  const __m256i none = _mm256_cmpeq_epi8(buckets, _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

// Compares the phrase that the four bytes at `start` name with the bytes
// there, and notes it when it is there and `valid`.
TALWIK_WIDE_TARGET inline void notePhraseAt(const unsigned char* block, std::size_t start,
                                            std::size_t offset, bool valid,
                                            PhrasePositions& positions) {
  const unsigned slot = kHeadTable.slot(load32(block + start));
  const int phrase = kHeadTable.phrase[slot];
  const __m256i same = _mm256_cmpeq_epi8(
      load256(block + start),
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kPhraseBytes.text[slot])));
  const std::uint64_t need = kPhraseBytes.need[slot];
  const std::uint64_t matched = static_cast<std::uint32_t>(_mm256_movemask_epi8(same)) & need;
  positions.setFirstIf(valid && matched == need, phrase,
                       static_cast<std::int64_t>(start - offset) + 1);
}

// The places of a whole block of the log are picked out first, by
// markBlock; findInBlock then compares those of one record.
static_assert(kPlaces == 32);

TALWIK_WIDE_TARGET void markBlock(const unsigned char* data, std::size_t size,
                                  std::uint32_t* places) {
  for (std::size_t w = 0; w * kPlaces < size; ++w) places[w] = mayStart(data + w * kPlaces);
}


// REQUIRES: size >= kShortestPhrase; the record lies in the block, ends
// before a byte that no phrase holds, and is followed by kPlaces readable
// bytes; `places` has two more words than the block needs, zero.
TALWIK_WIDE_TARGET void findInBlock(const unsigned char* block, const std::uint32_t* places,
                                    std::size_t offset, std::size_t size,
                                    PhrasePositions& positions) {
  // Places from the record's first byte to the one before its last four.
  // As in search(), a phrase cannot run past the record, whose next byte
  // it does not hold.
  const std::size_t count = size - 4;
  if (count <= 64) {
    // Nearly every record: its places from the words they lie in, and its
    // first two candidates compared without a branch, as how many a record
    // has differs from record to record.
    const std::size_t word = offset / kPlaces;
    const unsigned shift = static_cast<unsigned>(offset % kPlaces);
    std::uint64_t low;
    std::memcpy(&low, places + word, sizeof low);
    const std::uint64_t high = places[word + 2];
    std::uint64_t starts = _bzhi_u64((low >> shift) | (high << 1 << (63 - shift)),
                                     static_cast<unsigned>(count));
    const bool first = starts != 0;
    const std::size_t at1 = offset + (first ? static_cast<std::size_t>(std::countr_zero(starts)) : 0);
    starts = _blsr_u64(starts);
    const bool second = starts != 0;
    const std::size_t at2 = offset + (second ? static_cast<std::size_t>(std::countr_zero(starts)) : 0);
    starts = _blsr_u64(starts);
    notePhraseAt(block, at1, offset, first, positions);
    notePhraseAt(block, at2, offset, second, positions);
    for (; starts != 0; starts = _blsr_u64(starts))
      notePhraseAt(block, offset + static_cast<std::size_t>(std::countr_zero(starts)), offset, true,
                   positions);
    return;
  }
  const std::size_t end = offset + count;
  for (std::size_t base = offset / kPlaces * kPlaces; base < end; base += kPlaces) {
    std::uint32_t starts = places[base / kPlaces];
    if (base < offset) starts &= ~std::uint32_t{0} << (offset - base);
    starts = _bzhi_u32(starts, static_cast<unsigned>(std::min(end - base, kPlaces)));
    for (; starts != 0; starts = _blsr_u32(starts))
      notePhraseAt(block, base + static_cast<std::size_t>(std::countr_zero(starts)), offset, true,
                   positions);
  }
}

const bool kAvailable = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("bmi2") != 0;
}();

#undef TALWIK_WIDE_TARGET

}  // namespace wide
#endif  // TALWIK_PHRASE_SHUFFLES

// The `width` characters from position `from` by the window rule: only the
// part of the window inside the record, `*clipped` set when the window
// reached before position 1. A record may be longer than an int can count,
// so a window that starts inside it is cut from a view that begins there.
std::string_view fieldFrom(std::string_view record, std::int64_t from, int width, bool* clipped) {
  if (from >= 1 && width >= 0) {
    // Inside the record or beyond it: the usual case, cut here.
    if (from > static_cast<std::int64_t>(record.size())) return {};
    return record.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(width));
  }
  return windowMid(record, static_cast<int>(from), width, clipped);
}

// The field that `phrase`, found at `position`, carries.
std::string_view phraseField(std::string_view record, MarkerPhrase phrase, std::int64_t position,
                             bool* clipped) {
  const PhraseFormat& f = format(phrase);
  return fieldFrom(record, position + f.fieldOffset, f.fieldWidth, clipped);
}

// Position (from 1) of the first occurrence of `phrase`, 0 when absent: the
// search of findText, counted in 64 bits for records of any length.
std::int64_t positionOf(std::string_view record, std::string_view phrase) {
  const std::size_t at = record.find(phrase);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

// The first `count` characters by the window rule.
std::string_view firstCharacters(std::string_view record, std::int64_t count, bool* clipped) {
  if (count > INT_MAX) return record.substr(0, static_cast<std::size_t>(count));
  return windowLeft(record, static_cast<int>(count), clipped);
}

// The number a field holds. A number beyond the float range ("9E99") counts
// as 0 and the record is noted. This is the one place outside the run
// driver's trap that catches a run error: textToNumber keeps its overflow
// for every other use, but one odd field in a log of millions of records
// must not cost the sysop the whole report. fieldNumber reads the usual
// fields itself and leaves the rest to fieldNumberByTheRule.
[[gnu::noinline]] float fieldNumberByTheRule(TallyStore& store, std::string_view field,
                                             std::string_view what) {
  try {
    return textToNumber(field);
  } catch (const RunError& error) {
    if (error.number() != kOverflow) throw;
    std::string note(what);
    note += " beyond the number range";
    store.noteFieldProblem(std::move(note));
    return 0;
  }
}

inline float fieldNumber(TallyStore& store, std::string_view field, std::string_view what) {
  // Nearly every field is a count: blanks, then digits to its end. That is
  // read here; anything else is read by the full rule. Most fields are two
  // characters wide (hours, minutes, bulletin and conference numbers): a
  // digit, or a blank, then a digit, taken with one test.
  if (field.size() == 2) {
    const unsigned tens = static_cast<unsigned char>(field[0]) - unsigned{'0'};
    const unsigned units = static_cast<unsigned char>(field[1]) - unsigned{'0'};
    const bool blank = field[0] == ' ';
    if (units <= 9 && (tens <= 9 || blank))
      return static_cast<float>(blank ? units : tens * 10 + units);
  }
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && field.size() - i <= 7) {
    int value = 0;
    std::size_t j = i;
    for (; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j)
      value = value * 10 + (field[j] - '0');
    if (j == field.size()) return static_cast<float>(value);
  }
  return fieldNumberByTheRule(store, field, what);
}

std::string phraseAtNote(std::string_view before, std::string_view phrase, std::int64_t position) {
  std::string note(before);
  note += " \"";
  note += phrase;
  note += "\" at position ";
  note += std::to_string(position);
  return note;
}

std::string phraseMissingNote(std::string_view before, std::string_view phrase) {
  std::string note(before);
  note += " without \"";
  note += phrase;
  note += '"';
  return note;
}

// A time text of (up to) 5 characters: the hour is the number of its first
// 2 characters, the minute that of its last 2.
void takeTime(TallyStore& store, std::string_view time, float& hour, float& minute,
              std::string_view what) {
  constexpr std::size_t kPart = 2;
  const std::size_t part = std::min(time.size(), kPart);
  hour = fieldNumber(store, time.substr(0, part), what);
  minute = fieldNumber(store, time.substr(time.size() - part), what);
}

void takeCallerLineAt(TallyStore& store, std::int64_t calledAt) {
  store.expectCallerLine = 0;
  const std::string_view record = store.logLine;
  bool clipped = false;
  CallInProgress& call = store.callInProgress;
  call.callerName.assign(firstCharacters(record, calledAt - kCallerNameGap, &clipped));
  takeTime(store, phraseField(record, kCalledPhrase, calledAt, &clipped), call.logonHour,
           call.logonMinute, "logon time");
  if (clipped) {
    const std::string_view called = format(kCalledPhrase).text;
    store.noteFieldProblem(calledAt == 0 ? phraseMissingNote("caller line", called)
                                         : phraseAtNote("caller line with", called, calledAt));
  }
}

void takeLogoffTimeAt(TallyStore& store, std::int64_t position) {
  CallInProgress& call = store.callInProgress;
  takeTime(store, phraseField(store.logLine, kLoggedOffPhrase, position, nullptr), call.logoffHour,
           call.logoffMinute, "logoff time");
}

void takeLogEndTextAt(TallyStore& store, std::int64_t markerAt) {
  bool clipped = false;
  store.logEndText.assign(phraseField(store.logLine, kEndMarkerPhrase, markerAt, &clipped));
  if (clipped) {
    const std::string_view marker = format(kEndMarkerPhrase).text;
    store.noteFieldProblem(markerAt == 0 ? phraseMissingNote("end record", marker)
                                         : phraseAtNote("end record with", marker, markerAt));
  }
}

void takeCallNumber(TallyStore& store, std::int64_t position) {
  store.expectCallerLine = 1;
  const float number = fieldNumber(
      store, phraseField(store.logLine, kCallerNumberPhrase, position, nullptr), "call number");
  store.currentCallNumber = number;
  if (number > store.highestCallNumber) store.highestCallNumber = number;
  if (number < store.lowestCallNumber) store.lowestCallNumber = number;
}

// The table slot a field number names: the whole-number conversion, with
// the usual whole numbers taken as they are.
int slotNumber(float number) {
  if (number >= 0 && number <= 127) {
    const int whole = static_cast<int>(number);
    if (static_cast<float>(whole) == number) return whole;
  }
  return toWhole(number);
}

void countBulletin(TallyStore& store, std::int64_t position) {
  addTo(store.callInProgress.bulletins, 1);
  float number = fieldNumber(store, phraseField(store.logLine, kBulletinPhrase, position, nullptr),
                             "bulletin number");
  if (number > 50) number = kOverFiftySlot;
  // Two characters give at most 99 and at least -9; a negative number has
  // no slot.
  const int slot = slotNumber(number);
  if (slot >= 0) addTo(store.bulletinTable.reads[slot], 1);
}

void countDoor(TallyStore& store, std::int64_t position) {
  addTo(store.callInProgress.doors, 1);
  const std::string_view letter =
      phraseField(store.logLine, kExecutedDoorPhrase, position, nullptr);
  if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
    addTo(store.doorTable.uses[letter[0] - 'A' + 1], 1);
}

void countMessage(TallyStore& store, const PhrasePositions& at) {
  addTo(store.callInProgress.messages, 1);
  // "Non-Public" holds "Public": such a record first sets 1, then 2. A
  // record with neither keeps the visibility of the last one that had one.
  if (at.has(kPublicPhrase)) store.messageVisibility = 1;
  if (at.has(kNonPublicPhrase)) store.messageVisibility = 2;
  if (!at.has(kConferencePhrase)) return;
  const float number = fieldNumber(
      store, phraseField(store.logLine, kConferencePhrase, at[kConferencePhrase], nullptr),
      "conference number");
  // Two characters give -9 to 99; a negative number has no slot.
  const int slot = slotNumber(number);
  if (slot < 0 || slot >= kConferenceSlots) return;
  ConferenceTable& table = store.conferenceTable;
  addTo(store.messageVisibility == 1 ? table.publicMessages[slot] : table.privateMessages[slot], 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The connect rate before "baud.": the field ends two characters before the
// phrase and starts five before it, but moves left over the digits of a
// rate of five or more digits, and never starts before the first character.
float readConnectRate(TallyStore& store, std::int64_t position) {
  const std::string_view record = store.logLine;
  const PhraseFormat& f = format(kBaudPhrase);
  std::int64_t first = position + f.fieldOffset;
  const std::int64_t last = first + f.fieldWidth - 1;
  if (first >= 1 && isDigit(record[first - 1])) {
    while (first > 1 && isDigit(record[first - 2])) --first;
  }
  if (first < 1) first = 1;
  std::string_view field;
  if (last >= first)
    field = record.substr(static_cast<std::size_t>(first - 1),
                          static_cast<std::size_t>(last - first + 1));
  return fieldNumber(store, field, "connect rate");
}

void countConnectRate(TallyStore& store, std::int64_t position) {
  const float rate = readConnectRate(store, position);
  if (rate == 300) addTo(store.baud300, 1);
  if (rate == 1200) addTo(store.baud1200, 1);
  if (rate == 2400) addTo(store.baud2400, 1);
  if (rate == 9600) addTo(store.baud9600, 1);
  if (rate > 9600) addTo(store.baudOver9600, 1);
}

// Steps between the "CALLER #" test and the connect rate, in their order.
enum class Effect { Count, Bulletin, Door, Upload, Download, Message };

struct MarkerStep {
  MarkerPhrase phrase;
  Effect effect;
  float TallyStore::*counter;  // for Effect::Count
};

constexpr MarkerStep kMarkerSteps[] = {
    {kBulletinPhrase, Effect::Bulletin, nullptr},
    {kExtensionPhrase, Effect::Count, &TallyStore::menuExtensions},
    {kExecutedDoorPhrase, Effect::Door, nullptr},
    {kUploadedPhrase, Effect::Upload, nullptr},
    {kBatchTransferPhrase, Effect::Count, &TallyStore::batchTransfers},
    {kExternalFilePhrase, Effect::Count, &TallyStore::externalTransfers},
    {kDownloadedPhrase, Effect::Download, nullptr},
    {kRequestedChatPhrase, Effect::Count, &TallyStore::chatRequests},
    {kDeletedPhrase, Effect::Count, &TallyStore::messagesDeleted},
    {kNetMailPhrase, Effect::Count, &TallyStore::netMailMessages},
    {kMsgEnteredPhrase, Effect::Message, nullptr},
    {kCommentLeftPhrase, Effect::Count, &TallyStore::sysopComments},
    {kBaudRateDenialPhrase, Effect::Count, &TallyStore::baudRateDenials},
    {kDoorPasswordPhrase, Effect::Count, &TallyStore::doorPasswordFailures},
    {kIncorrectPasswordPhrase, Effect::Count, &TallyStore::incorrectPasswords},
    {kDeniedAccessPhrase, Effect::Count, &TallyStore::accessDenials},
    {kImproperReturnPhrase, Effect::Count, &TallyStore::improperDoorReturns},
    {kSecondPasswordPhrase, Effect::Count, &TallyStore::secondPasswordFailures},
    {kBbsListingPhrase, Effect::Count, &TallyStore::bbsListingAdds},
    {kDroppedToDosPhrase, Effect::Count, &TallyStore::dosDrops},
    {kChangedPasswordPhrase, Effect::Count, &TallyStore::passwordChanges},
    {kAnsiColorPhrase, Effect::Count, &TallyStore::ansiSelections},
    {kNewUserPhrase, Effect::Count, &TallyStore::newUsers},
    {kQuestionnairePhrase, Effect::Count, &TallyStore::questionnaires},
};

constexpr bool stepsInPhraseOrder() {
  for (std::size_t i = 1; i < std::size(kMarkerSteps); ++i)
    if (kMarkerSteps[i - 1].phrase >= kMarkerSteps[i].phrase) return false;
  return true;
}
static_assert(stepsInPhraseOrder(), "kMarkerSteps must follow the order of MarkerPhrase");

// The phrases whose step only counts, with their counters, and the phrases
// of the other steps.
struct StepIndex {
  std::array<float TallyStore::*, kMarkerPhraseCount> counterOf{};
  std::uint64_t counted = 0;
  std::uint64_t others = 0;
};

constexpr StepIndex makeStepIndex() {
  StepIndex index;
  for (const MarkerStep& step : kMarkerSteps) {
    if (step.effect == Effect::Count) {
      index.counterOf[step.phrase] = step.counter;
      index.counted |= std::uint64_t{1} << step.phrase;
    } else {
      index.others |= std::uint64_t{1} << step.phrase;
    }
  }
  return index;
}

constexpr StepIndex kStepIndex = makeStepIndex();

// The phrase of the one step with a given effect other than counting.
constexpr MarkerPhrase phraseWith(Effect effect) {
  for (const MarkerStep& step : kMarkerSteps)
    if (step.effect == effect) return step.phrase;
  return kMarkerPhraseCount;
}

// Each effect other than counting belongs to one step, and those steps
// come in the order of the effects.
constexpr bool otherEffectsInOrder() {
  int last = -1;
  for (const MarkerStep& step : kMarkerSteps) {
    if (step.effect == Effect::Count) continue;
    if (static_cast<int>(step.effect) <= last) return false;
    last = static_cast<int>(step.effect);
  }
  return last == static_cast<int>(Effect::Message);
}
static_assert(otherEffectsInOrder(), "runMarkerSteps takes the other effects in this order");

// The steps whose phrases the record holds. A counting step adds to its
// own counter, which no other step reads, so the counting steps are taken
// first, through their table; the few other steps follow in their order.
// Neither asks for a branch on the kind of step, which varies from record
// to record.
void runMarkerSteps(TallyStore& store, const PhrasePositions& at) {
  for (std::uint64_t due = at.found() & kStepIndex.counted; due != 0; due &= due - 1)
    addTo(store.*kStepIndex.counterOf[std::countr_zero(due)], 1);
  if ((at.found() & kStepIndex.others) == 0) return;
  constexpr MarkerPhrase kBulletin = phraseWith(Effect::Bulletin);
  constexpr MarkerPhrase kDoor = phraseWith(Effect::Door);
  constexpr MarkerPhrase kUpload = phraseWith(Effect::Upload);
  constexpr MarkerPhrase kDownload = phraseWith(Effect::Download);
  constexpr MarkerPhrase kMessage = phraseWith(Effect::Message);
  if (at.has(kBulletin)) countBulletin(store, at[kBulletin]);
  if (at.has(kDoor)) countDoor(store, at[kDoor]);
  if (at.has(kUpload)) addTo(store.callInProgress.uploads, 1);
  if (at.has(kDownload)) {
    addTo(store.callInProgress.downloads, 1);
    recordDownload(store);
  }
  if (at.has(kMessage)) countMessage(store, at);
}

}  // namespace

std::string_view markerPhraseText(MarkerPhrase phrase) { return format(phrase).text; }

bool phraseShufflesAvailable() {
#if TALWIK_PHRASE_SHUFFLES
  return shuffles::kAvailable;
#else
  return false;
#endif
}

void findMarkerPhrases(std::string_view record, PhrasePositions& positions, PhraseScan scan) {
  positions.clear();
  const std::size_t size = record.size();
  if (size < kShortestPhrase) return;
  const auto* data = reinterpret_cast<const unsigned char*>(record.data());
#if TALWIK_PHRASE_SHUFFLES
  if (scan == PhraseScan::kShuffles) {
    assert(phraseShufflesAvailable());
    shuffles::search(data, size, positions);
    return;
  }
#endif
  (void)scan;
  portable::search(data, size, positions);
}

void findMarkerPhrases(std::string_view record, PhrasePositions& positions) {
#if TALWIK_PHRASE_SHUFFLES
  if (shuffles::kAvailable) {
    findMarkerPhrases(record, positions, PhraseScan::kShuffles);
    return;
  }
#endif
  findMarkerPhrases(record, positions, PhraseScan::kPortable);
}

namespace {

// The places BlockPhraseSearch picks out at a time.
constexpr std::size_t kBlockPlaces = 32;

// A record of a block ends before a comma, a carriage return, a line feed
// or a NUL; no phrase holds one, so no phrase found there runs past it.
constexpr bool phrasesHoldNoRecordEnd() {
  for (const PhraseFormat& f : kMarkerFormats)
    for (char c : f.text)
      if (c == ',' || c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}
static_assert(phrasesHoldNoRecordEnd());

}  // namespace

bool BlockPhraseSearch::available() {
#if TALWIK_PHRASE_SHUFFLES
  return wide::kAvailable;
#else
  return false;
#endif
}

void BlockPhraseSearch::scan(std::string_view block) {
  static_assert(kBlockSlack >= kBlockPlaces + 3);
  assert(available());
  block_ = reinterpret_cast<const unsigned char*>(block.data());
  // Two words more, zero, for the records of the last word (see findInBlock).
  const std::size_t words = (block.size() + kBlockPlaces - 1) / kBlockPlaces;
  places_.resize(words + 2);
  places_[words] = 0;
  places_[words + 1] = 0;
#if TALWIK_PHRASE_SHUFFLES
  wide::markBlock(block_, block.size(), places_.data());
#endif
}

void BlockPhraseSearch::find(std::size_t offset, std::size_t size,
                             PhrasePositions& positions) const {
  positions.clear();
  if (size < kShortestPhrase) return;
  assert(offset + size < (places_.size() - 2) * kBlockPlaces);
#if TALWIK_PHRASE_SHUFFLES
  wide::findInBlock(block_, places_.data(), offset, size, positions);
#endif
}

RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel) {
  PhrasePositions at;
  findMarkerPhrases(store.logLine, at);
  return recognizeRecord(store, panel, at);
}

RecordOutcome recognizeRecord(TallyStore& store, ProgressPanel& panel, const PhrasePositions& at) {
  // Most records that hold no phrase at all are lines the program does not
  // count; only an awaited caller line is taken whatever it holds.
  if (at.found() == 0 && store.expectCallerLine != 1) return RecordOutcome::TestEndOfFile;

  if (store.expectCallerLine == 1) {
    // The awaited caller line is taken as such whatever it holds, and only
    // the connect rate, local logon, logoff and end tests apply to it.
    takeCallerLineAt(store, at[kCalledPhrase]);
  } else {
    if (at.has(kCallerNumberPhrase)) {
      takeCallNumber(store, at[kCallerNumberPhrase]);
      return RecordOutcome::ReadNextAtOnce;
    }
    runMarkerSteps(store, at);
  }

  // The last four steps, which most records need none of.
  constexpr std::uint64_t kLastSteps = std::uint64_t{1} << kBaudPhrase |
                                       std::uint64_t{1} << kLocalLogOnPhrase |
                                       std::uint64_t{1} << kLoggedOffPhrase |
                                       std::uint64_t{1} << kLogEndedPhrase;
  if ((at.found() & kLastSteps) == 0) return RecordOutcome::TestEndOfFile;
  if (at.has(kBaudPhrase)) countConnectRate(store, at[kBaudPhrase]);
  if (at.has(kLocalLogOnPhrase)) addTo(store.localLogons, 1);
  if (at.has(kLoggedOffPhrase)) {
    takeLogoffTimeAt(store, at[kLoggedOffPhrase]);
    panel.closeOut(store);
    addTo(store.callsProcessed, 1);
  }
  if (at.has(kLogEndedPhrase)) takeLogEndTextAt(store, at[kEndMarkerPhrase]);
  return RecordOutcome::TestEndOfFile;
}

void takeCallerLine(TallyStore& store) {
  takeCallerLineAt(store, positionOf(store.logLine, format(kCalledPhrase).text));
}

void takeLogoffTime(TallyStore& store, int position) { takeLogoffTimeAt(store, position); }

void takeLogStartText(TallyStore& store) {
  const std::string_view marker = format(kStartMarkerPhrase).text;
  const std::int64_t markerAt = positionOf(store.logLine, marker);
  bool clipped = false;
  store.logStartText.assign(phraseField(store.logLine, kStartMarkerPhrase, markerAt, &clipped));
  if (clipped) {
    store.noteFieldProblem(markerAt == 0 ? phraseMissingNote("start record", marker)
                                         : phraseAtNote("start record with", marker, markerAt));
  }
}

void takeLogEndText(TallyStore& store) {
  takeLogEndTextAt(store, positionOf(store.logLine, format(kEndMarkerPhrase).text));
}

void applyStartFallback(TallyStore& store) {
  const std::string_view phrase = format(kUsingNodePhrase).text;
  const std::int64_t nodeAt = positionOf(store.logLine, phrase);
  if (nodeAt == 0) return;
  bool clipped = false;
  store.logStartText.assign(phraseField(store.logLine, kUsingNodePhrase, nodeAt, &clipped));
  store.startKnown = 1;
  if (clipped) {
    std::string note = phraseAtNote("record with", phrase, nodeAt);
    note += ", too early for the start text";
    store.noteFieldProblem(std::move(note));
  }
}

}  // namespace talwik
