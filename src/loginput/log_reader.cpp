#include "loginput/log_reader.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#define TALWIK_WIDE_STOPS 1
#include <immintrin.h>
#endif

namespace talwik {
namespace {

// Large enough that the source is asked rarely, small enough that the
// kernel's copy and the scan that follows it stay in the processor's cache
// (measured: a 64 KiB block reads a large log faster than 256 KiB).
constexpr std::size_t kBufferSize = LogReader::kBlockSize;

constexpr char kNul = '\0';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1a';
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';

// The first byte of [p, end) that is one of the four given, or `end`: the
// bytes that interrupt a run of ordinary bytes in one kind of record. Logs
// are hundreds of megabytes of records of some 35 bytes, so the bytes are
// looked at sixteen at a time where the processor allows it, and first 64 at
// a time: nearly every record then ends within the first step, so the loop
// is not left at a different turn for every record.
//
// What is left after the last whole step is looked at a byte at a time.
template <char A, char B, char C, char D>
inline const char* findStopPlainly(const char* p, const char* end) {
  while (p < end && *p != A && *p != B && *p != C && *p != D) ++p;
  return p;
}

// SSE2, sixteen bytes at a time: 18% fewer instructions on a whole run than
// the plain scan (callgrind, 30 MB generated log).
template <char A, char B, char C, char D>
inline __attribute__((always_inline)) const char* findStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(A);
  const __m128i b = _mm_set1_epi8(B);
  const __m128i c = _mm_set1_epi8(C);
  const __m128i d = _mm_set1_epi8(D);
  const auto stopsIn16 = [&](const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, a), _mm_cmpeq_epi8(chunk, b)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, c), _mm_cmpeq_epi8(chunk, d)));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
  };
  while (end - p >= 64) {
    const std::uint64_t mask =
        stopsIn16(p) | stopsIn16(p + 16) << 16 | stopsIn16(p + 32) << 32 | stopsIn16(p + 48) << 48;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 64;
  }
  while (end - p >= 16) {
    const std::uint64_t mask = stopsIn16(p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  return findStopPlainly<A, B, C, D>(p, end);
}

#if TALWIK_WIDE_STOPS
// The same with AVX2, 32 bytes a step: 8% fewer instructions on a whole run
// than SSE2 (callgrind, 30 MB generated log). The four bytes differ in their low
// halves, so one shuffle of a sixteen-byte table, indexed by the low half
// of each byte, gives for every byte the one stop byte it can be; the byte
// is a stop when it equals that. The table holds, where no stop byte has
// that low half, a byte with another low half, which nothing equals; a
// byte of 128 or more shuffles to 0, which it does not equal either.
template <char A, char B, char C, char D>
struct StopTable {
  static constexpr bool lowHalvesDiffer() {
    const char stops[] = {A, B, C, D};
    for (char x : stops)
      for (char y : stops)
        if (x != y && (x & 15) == (y & 15)) return false;
    return true;
  }
  static_assert(lowHalvesDiffer(), "stop bytes must differ in their low halves");
  static_assert(A >= 0 && B >= 0 && C >= 0 && D >= 0, "stop bytes must be below 128");

  static constexpr std::array<char, 16> make() {
    std::array<char, 16> table{};
    for (int i = 0; i < 16; ++i) table[i] = static_cast<char>(i == 0 ? 1 : 0);
    for (char stop : {A, B, C, D}) table[stop & 15] = stop;
    return table;
  }
  alignas(16) static constexpr std::array<char, 16> kTable = make();
};

// Bit i: the byte at + i is a stop.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t stopsIn32(const __m256i& table,
                                                                              const char* at) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i hits = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, chunk), chunk);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

template <char A, char B, char C, char D>
__attribute__((target("avx2"))) const char* findStopWide(const char* p, const char* end) {
  const __m256i table = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(StopTable<A, B, C, D>::kTable.data())));
  while (end - p >= 64) {
    const std::uint64_t mask = stopsIn32(table, p) | stopsIn32(table, p + 32) << 32;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 64;
  }
  while (end - p >= 32) {
    const std::uint64_t mask = stopsIn32(table, p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 32;
  }
  return findStop<A, B, C, D>(p, end);
}

// Asked once, before main.
const bool kWideStopsAvailable = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kWideStopsAvailable = false;
#endif

// The widest scan the processor has: AVX2, else SSE2 (which every x86-64
// processor has), else a byte at a time.
template <char A, char B, char C, char D>
inline const char* findStopBy(bool wide, const char* p, const char* end) {
#if TALWIK_WIDE_STOPS
  if (wide) return findStopWide<A, B, C, D>(p, end);
#else
  static_cast<void>(wide);
#endif
  return findStop<A, B, C, D>(p, end);
}

inline const char* findUnquotedStop(const char* p, const char* end, bool wide) {
  return findStopBy<kComma, kCarriageReturn, kLineFeed, kNul>(wide, p, end);
}

inline const char* findQuotedStop(const char* p, const char* end, bool wide) {
  return findStopBy<kQuote, kNul, kQuote, kNul>(wide, p, end);
}

// Leading blanks and tabs go; a text that then begins with a double quote
// keeps only what lies inside the quotes, any other loses its trailing
// blanks (not tabs).
void trimUnquoted(std::string& record) {
  const std::size_t start = record.find_first_not_of(" \t");
  if (start == std::string::npos) {
    record.clear();
    return;
  }
  if (record[start] == kQuote) {
    const std::size_t close = record.find(kQuote, start + 1);
    if (close != std::string::npos) record.resize(close);
    record.erase(0, start + 1);
    return;
  }
  record.resize(record.find_last_not_of(kBlank) + 1);
  record.erase(0, start);
}

}  // namespace

LogReader::LogReader(ByteSource& source, std::string_view countedPhrase)
    : LogReader(source, kWideStopsAvailable ? ByteScan::kWide : ByteScan::kSse2, countedPhrase) {}

LogReader::LogReader(ByteSource& source, ByteScan scan, std::string_view countedPhrase)
    : source_(source),
      buffer_(std::make_unique<char[]>(kBufferSize + PaddedRecordView::kSlack)),
      scan_(scan),
      countedPhrase_(countedPhrase) {
  assert(scan != ByteScan::kWide || kWideStopsAvailable);
}

bool LogReader::wideScanAvailable() { return kWideStopsAvailable; }

bool LogReader::fill() {
  if (begin_ < end_) return true;
  if (ended_) return false;
  bytesBefore_ += static_cast<std::int64_t>(end_);
  begin_ = 0;
  end_ = 0;
  std::size_t got;
  try {
    got = source_.read(buffer_.get(), kBufferSize);
  } catch (...) {
    readFailed_ = true;
    throw;
  }
  assert(got <= kBufferSize);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  // Nothing after a Ctrl-Z is ever looked at, so the buffer simply ends there
  // and the source is never asked again: a pipe whose writer stays open, or
  // an endless device, does not keep the run waiting, and damage after it
  // in a compressed log is never met.
  if (const void* ctrlZ = std::memchr(buffer_.get(), kCtrlZ, got)) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - buffer_.get());
    ctrlZOffset_ = bytesBefore_ + static_cast<std::int64_t>(at);
    bytesAfterCtrlZ_ = static_cast<std::int64_t>(got - at - 1);
    got = at;
    ended_ = true;
  }
  end_ = got;
  return got > 0;
}

bool LogReader::fillBetweenRecords() {
  lineFeedsAtRead_ = lineFeeds_;
  bareLineFeedsAtRead_ = bareLineFeeds_;
  readingQuoted_ = false;
  return fill();
}

std::int64_t LogReader::lineOfRecord() const { return 1 + lineFeedsBeforeRecord_; }

LogReader::Statistics LogReader::finish() {
  Statistics statistics;
  statistics.bareLineFeeds = bareLineFeeds_;
  statistics.bytesRead = bytesBefore_ + static_cast<std::int64_t>(end_);
  statistics.spanningRecords = spanningRecords_;
  statistics.spanningTotal = spanningTotal_;
  if (ctrlZOffset_ >= 0) {
    statistics.ctrlZOffset = ctrlZOffset_;
    statistics.decompressed = source_.decompresses();
    // Counted only where the source can tell without reading.
    const std::optional<std::int64_t> left =
        statistics.decompressed ? std::nullopt : source_.bytesLeft();
    statistics.restCounted = left.has_value();
    statistics.bytesNotRead = bytesAfterCtrlZ_ + left.value_or(0);
    statistics.bytesAfterCtrlZ = statistics.bytesNotRead > 0;
  }
  return statistics;
}

namespace {

// Lines a record took in: one more than its line ends, a line feed or a
// carriage return without one after it.
std::int64_t linesIn(std::string_view record) {
  std::int64_t lines = 1;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] == kLineFeed) {
      ++lines;
    } else if (record[i] == kCarriageReturn && (i + 1 == record.size() || record[i + 1] != kLineFeed)) {
      ++lines;
    }
  }
  return lines;
}

std::string withLines(std::int64_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace

RunError LogReader::recordOutgrewMemory(std::string& record) {
  readFailed_ = true;
  const std::size_t size = record.size();
  // A record without quotes keeps no line feed: its lines are counted as
  // they go by.
  const std::int64_t lines = readingQuoted_ ? linesIn(record)
                                            : 1 + bareLineFeeds_ - bareLineFeedsAtRead_;
  // Its memory back, so that the message can be made and said.
  std::string().swap(record);
  std::string().swap(assembled_);
  std::string why;
  if (readingQuoted_) {
    why = "it begins with a double quote, so it takes in every line up to the next double quote";
  } else if (lines > 1) {
    why = "its lines end in a line feed without a carriage return, so they run together into "
          "one record";
  } else {
    why = "no comma and no carriage return ended it";
  }
  return RunError(kOutOfMemory, "the record had grown to " + std::to_string(size) +
                                    " bytes over " + withLines(lines) +
                                    " when memory ran out: " + why);
}

void LogReader::noteSpanningRecord(const std::string& record, std::int64_t bytes) {
  const std::int64_t lines = linesIn(record);
  if (lines == 1) return;
  Statistics::SpanningRecord spanning{1 + lineFeedsAtRead_, lines, bytes, 0};
  if (!countedPhrase_.empty()) {
    for (std::size_t at = record.find(countedPhrase_); at != std::string::npos;
         at = record.find(countedPhrase_, at + countedPhrase_.size()))
      ++spanning.phrases;
  }
  if (spanningRecords_.size() < Statistics::kSpanningListed) spanningRecords_.push_back(spanning);
  ++spanningTotal_.line;
  spanningTotal_.lines += spanning.lines;
  spanningTotal_.bytes += spanning.bytes;
  spanningTotal_.phrases += spanning.phrases;
}

bool LogReader::skipBlanks() {
  while (fill()) {
    while (begin_ < end_ && buffer_[begin_] == kBlank) ++begin_;
    if (begin_ < end_) return true;
  }
  return false;
}

void LogReader::consumeLineFeed() {
  if (fill() && buffer_[begin_] == kLineFeed) {
    ++begin_;
    ++lineFeeds_;
  }
}

bool LogReader::readRecord(std::string& record) {
  LogRecord read;
  if (!readRecord(read)) {
    record.clear();
    return false;
  }
  const std::string_view view = read.text.text();
  try {
    record.assign(view);
  } catch (const std::bad_alloc&) {
    // An ordinary line in the buffer is small: the memory ran out for
    // something else.
    if (view.data() != assembled_.data()) throw;
    std::string().swap(record);
    throw recordOutgrewMemory(assembled_.erase(view.size()));
  }
  return true;
}

bool LogReader::readRecord(LogRecord& record) {
  // Nearly every record of a callers log is an ordinary line: it starts
  // with neither a blank, a tab nor a quote, ends in a comma or in a
  // carriage return with its line feed, has no blank before that end and
  // lies whole in the buffer. Such a record is one scan, and is left where
  // it is.
  if (begin_ < end_) {
    const char* base = buffer_.get();
    const char* run = base + begin_;
    const char* end = base + end_;
    const char first = *run;
    if (first != kBlank && first != '\t' && first != kQuote) {
      const char* stop = findUnquotedStop(run, end, scan_ == ByteScan::kWide);
      // A carriage return at the very end of the buffer may still have its
      // line feed to come: that is left to the general path.
      if (stop < end && (*stop == kComma || (*stop == kCarriageReturn && stop + 1 < end)) &&
          (stop == run || stop[-1] != kBlank)) {
        // The buffer's slack lies after its last byte, so the record is
        // followed by at least that much.
        const char* readableEnd = base + kBufferSize + PaddedRecordView::kSlack;
        record.text =
            PaddedRecordView::of(std::string_view(run, static_cast<std::size_t>(readableEnd - run)),
                                 static_cast<std::size_t>(stop - run));
        lineFeedsBeforeRecord_ = lineFeeds_;
        record.recordNumber = ++recordsRead_;
        record.lineNumber = lineOfRecord();
        const bool paired = *stop == kCarriageReturn && stop[1] == kLineFeed;
        begin_ = static_cast<std::size_t>(stop - base) + 1 + paired;
        lineFeeds_ += paired;
        return true;
      }
    }
  }
  return readAssembled(record);
}

// Out of line, so that the ordinary line's path above stays short.
[[gnu::noinline]] bool LogReader::readAssembled(LogRecord& record) {
  const bool read = readAny(assembled_);
  const std::size_t size = assembled_.size();
  try {
    assembled_.append(PaddedRecordView::kSlack, '\0');
  } catch (const std::bad_alloc&) {
    throw recordOutgrewMemory(assembled_);
  }
  record.text = PaddedRecordView::of(assembled_, size);
  if (read) {
    record.recordNumber = ++recordsRead_;
    record.lineNumber = lineOfRecord();
  }
  return read;
}

bool LogReader::readAny(std::string& record) {
  record.clear();
  lineFeedsAtRead_ = lineFeeds_;
  bareLineFeedsAtRead_ = bareLineFeeds_;
  readingQuoted_ = false;
  quoteUnclosed_ = false;
  if (!skipBlanks()) return false;
  // Taken over only once the record is read: a read that fails leaves the
  // line of the record read before.
  const std::int64_t before = lineFeeds_;
  readingQuoted_ = buffer_[begin_] == kQuote;
  try {
    if (readingQuoted_) {
      ++begin_;
      readQuoted(record);
    } else {
      readUnquoted(record);
    }
  } catch (const std::bad_alloc&) {
    if (readFailed_) throw;  // the source's, not the record's
    throw recordOutgrewMemory(record);
  } catch (const std::length_error&) {
    throw recordOutgrewMemory(record);
  }
  lineFeedsBeforeRecord_ = before;
  return true;
}

void LogReader::readQuoted(std::string& record) {
  // From the opening quote, already consumed.
  const std::int64_t start = bytesBefore_ + static_cast<std::int64_t>(begin_) - 1;
  bool closed = false;
  while (!closed && fill()) {
    const char* base = buffer_.get();
    const char* run = base + begin_;
    const char* stop = findQuotedStop(run, base + end_, scan_ == ByteScan::kWide);
    record.append(run, static_cast<std::size_t>(stop - run));
    begin_ = static_cast<std::size_t>(stop - base);
    if (begin_ == end_) continue;
    closed = *stop == kQuote;  // otherwise a NUL, which is dropped
    ++begin_;
  }
  // Line ends inside the quotes end no record, but they are line ends all
  // the same; quoted records are rare, so they are counted here.
  for (std::size_t at = record.find(kLineFeed); at != std::string::npos;
       at = record.find(kLineFeed, at + 1)) {
    ++lineFeeds_;
    if (at == 0 || record[at - 1] != kCarriageReturn) ++bareLineFeeds_;
  }
  quoteUnclosed_ = !closed;
  if (record.find_first_of("\r\n") != std::string::npos)
    noteSpanningRecord(record, bytesBefore_ + static_cast<std::int64_t>(begin_) - start);
  if (!closed || !skipBlanks()) return;
  const char next = buffer_[begin_];
  if (next == kComma) {
    ++begin_;
  } else if (next == kCarriageReturn) {
    ++begin_;
    consumeLineFeed();
  }
}

void LogReader::readUnquoted(std::string& record) {
  // Whether the byte just consumed was a line feed: a carriage return right
  // after one is dropped instead of ending the record.
  bool afterLineFeed = false;
  // Whether the record needs trimming, judged from the bytes in the buffer:
  // reading them back from `record` right after copying them there stalls.
  bool specialFirst = false;
  bool blankLast = false;
  while (fill()) {
    const char* base = buffer_.get();
    const char* run = base + begin_;
    const char* stop = findUnquotedStop(run, base + end_, scan_ == ByteScan::kWide);
    if (stop != run) {
      if (record.empty()) specialFirst = *run == kBlank || *run == '\t' || *run == kQuote;
      blankLast = stop[-1] == kBlank;
      record.append(run, static_cast<std::size_t>(stop - run));
      afterLineFeed = false;
    }
    begin_ = static_cast<std::size_t>(stop - base);
    if (begin_ == end_) continue;
    ++begin_;
    const char c = *stop;
    if (c == kComma) break;
    if (c == kCarriageReturn) {
      if (!afterLineFeed) {
        consumeLineFeed();
        break;
      }
      afterLineFeed = false;
    } else {
      afterLineFeed = c == kLineFeed;  // a NUL also separates an LF from a CR
      lineFeeds_ += afterLineFeed;
      bareLineFeeds_ += afterLineFeed;
    }
  }
  if (specialFirst || blankLast) trimUnquoted(record);
}

}  // namespace talwik
