// The log reader's byte scan: where the next byte stands that ends or
// interrupts a run of ordinary bytes of a record. Inside the reader: only
// log_reader.h and log_reader.cpp include this.
#ifndef TALWIK_LOGINPUT_LOG_BYTE_SCAN_H_
#define TALWIK_LOGINPUT_LOG_BYTE_SCAN_H_

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talwik::log_byte_scan {

inline constexpr char kNul = '\0';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kBlank = ' ';
inline constexpr char kTab = '\t';
inline constexpr char kQuote = '"';
inline constexpr char kComma = ',';

// The first byte of [p, end) that is one of the four given, or `end`, a
// byte at a time.
template <char A, char B, char C, char D>
inline const char* findStopPlainly(const char* p, const char* end) {
  while (p < end && *p != A && *p != B && *p != C && *p != D) ++p;
  return p;
}

// The stops of a record inside double quotes: the closing quote, or a NUL,
// which is dropped. Such records are rare: a byte at a time.
inline const char* findQuotedStop(const char* p, const char* end) {
  return findStopPlainly<kQuote, kNul, kQuote, kNul>(p, end);
}

inline bool isUnquotedStop(char c) {
  return c == kComma || c == kCarriageReturn || c == kLineFeed || c == kNul;
}

// The stops of a record that does not begin with a double quote: a comma
// or one of three bytes below 14 (NUL, line feed, carriage return). Logs
// are hundreds of megabytes of records of some 35 bytes, so the bytes are
// looked at sixteen at a time, by two comparisons, for a comma or any byte
// below 14; a byte below 14 that is no stop (a tab, a form feed), which a
// callers log rarely holds, is passed over. They are looked at 64 at a time
// first: nearly every record then ends within the first step, so the loop
// is not left at a different turn for every record. What is left after the
// last whole step is looked at a byte at a time.
// SSE2: 21% fewer instructions and 1.31 times faster on a whole run than the
// plain scan (callgrind, 30 MB generated log; wall time, 300 MB log).
[[gnu::always_inline]] inline const char* findUnquotedStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(kComma);
  const __m128i highestLow = _mm_set1_epi8(kCarriageReturn);
  const auto candidatesIn16 = [&](const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, highestLow), chunk);
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, comma), low);
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
  };
  for (;;) {
    std::uint64_t mask = 0;
    while (mask == 0 && end - p >= 64) {
      mask = candidatesIn16(p) | candidatesIn16(p + 16) << 16 | candidatesIn16(p + 32) << 32 |
             candidatesIn16(p + 48) << 48;
      if (mask == 0) p += 64;
    }
    while (mask == 0 && end - p >= 16) {
      mask = candidatesIn16(p);
      if (mask == 0) p += 16;
    }
    if (mask == 0) break;
    p += std::countr_zero(mask);
    if (isUnquotedStop(*p)) return p;
    ++p;
  }
#endif
  return findStopPlainly<kComma, kCarriageReturn, kLineFeed, kNul>(p, end);
}

}  // namespace talwik::log_byte_scan

#endif  // TALWIK_LOGINPUT_LOG_BYTE_SCAN_H_
