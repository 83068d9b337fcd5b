#include "analysis/chunked_scan.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/line_recognizer.h"
#include "base/run_error.h"

namespace talwik {

namespace {

// Counted in the records that a double quote runs over several lines, as
// the one-thread scan counts it.
constexpr std::string_view kCountedPhrase = "logged off at";

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';
constexpr char kQuote = '"';

// A record still open after this many bytes (a double quote that is not
// closed, lines that end in a line feed alone) is read, with the rest of
// the log, by the fold alone, as the one-thread scan reads it: the memory
// it takes is then the reader's own.
constexpr std::size_t kMostHeldBytes = 8 * 1024 * 1024;

// Beyond this many threads the one thread that folds is the limit
// (measured on a loaded 15-processor machine, 300 MB log: 0.83 s on 4,
// 0.90 s on 8, 1.20 s on one); below this many processors the default is
// one thread.
constexpr int kUsefulThreads = 4;
constexpr int kFewestUsefulProcessors = 4;

constexpr std::uint64_t bit(MarkerPhrase phrase) { return std::uint64_t{1} << phrase; }
constexpr std::uint64_t kMessagePhrases =
    bit(kPublicPhrase) | bit(kNonPublicPhrase) | bit(kConferencePhrase);

bool sameState(const RecognizerState& a, const RecognizerState& b) {
  return a.firstRecord == b.firstRecord && a.awaitingCallerLine == b.awaitingCallerLine &&
         a.startKnown == b.startKnown;
}

// A view that a record's meaning holds, as its place in the record, so
// that the meaning can be kept after the reader has moved on. A view that
// lies outside the record means nothing for it (a field the record does
// not give keeps an earlier record's view) and is kept empty.
struct Span {
  std::uint32_t offset;
  std::uint32_t size;

  static Span of(std::string_view view, std::string_view record) {
    const char* begin = record.data();
    if (view.empty() || view.data() < begin || view.data() + view.size() > begin + record.size())
      return {0, 0};
    return {static_cast<std::uint32_t>(view.data() - begin),
            static_cast<std::uint32_t>(view.size())};
  }
  std::string_view in(std::string_view record) const { return record.substr(offset, size); }
};

// What a record means, in the fields the fold reads, without the phrase
// positions (the fold asks only which phrases were found). A field that
// RecordMeaning gains and the fold reads must be kept here too (and set
// again in ChunkFold::foldWorkersRecords); the parallel scan's tests
// compare the whole store with the one-thread scan's. Plain data
// without default values, every field set where one is made: clearing it
// first took an eighth of a worker's time.
struct KeptMeaning {
  std::uint64_t steps;
  std::uint64_t found;
  float callNumber;
  float logonHour;
  float logonMinute;
  float logoffHour;
  float logoffMinute;
  float bulletinNumber;
  float conferenceNumber;
  float connectRate;
  std::int32_t callDate;
  Span startText;
  Span callerName;
  Span doorLetter;
  Span downloadName;
  Span endText;
  std::int32_t problems;  // index in the chunk's problems
  RecordMeaning::Kind kind;
  bool unusual;
  bool firstRecord;
  bool startMissing;
  bool takesStartText;
  bool readNextAtOnce;
};

// A record that the fold has something to do with.
struct KeptRecord {
  std::int64_t index;      // in the chunk, from 0
  std::int64_t line;       // in the chunk, from 1
  std::size_t textOffset;  // in the chunk's texts
  std::size_t textSize;
  KeptMeaning meaning;
};

// Whether applying `meaning` changes anything but the count of records.
bool foldsSomething(const RecordMeaning& meaning) {
  return meaning.steps != 0 || meaning.unusual || meaning.kind != RecordMeaning::Kind::kMarkers;
}

// What the reader saw of some bytes, to be added up.
struct ReadStatistics {
  std::int64_t bareLineFeeds = 0;
  std::vector<LogReader::Statistics::SpanningRecord> spanningRecords;
  LogReader::Statistics::SpanningRecord spanningTotal;

  static ReadStatistics of(const LogReader::Statistics& read) {
    return {read.bareLineFeeds, read.spanningRecords, read.spanningTotal};
  }
  // Adds `more`, whose lines begin after `lineFeeds` line feeds.
  void add(const ReadStatistics& more, std::int64_t lineFeeds) {
    bareLineFeeds += more.bareLineFeeds;
    for (LogReader::Statistics::SpanningRecord record : more.spanningRecords) {
      if (spanningRecords.size() >= LogReader::Statistics::kSpanningListed) break;
      record.line += lineFeeds;
      spanningRecords.push_back(record);
    }
    spanningTotal.line += more.spanningTotal.line;
    spanningTotal.lines += more.spanningTotal.lines;
    spanningTotal.bytes += more.spanningTotal.bytes;
    spanningTotal.phrases += more.spanningTotal.phrases;
  }
};

// Bytes in pieces, one after the other, then the failure of the read that
// followed them, if there was one.
class PiecesSource final : public ByteSource {
 public:
  // After the pieces, `rest` (when given) is read on; a Ctrl-Z in it is
  // noted.
  PiecesSource(std::vector<std::string_view> pieces, std::exception_ptr failure,
               const ByteSource* origin = nullptr, ByteSource* rest = nullptr)
      : pieces_(std::move(pieces)), failure_(std::move(failure)), origin_(origin), rest_(rest) {}
  std::size_t read(char* buffer, std::size_t size) override {
    while (next_ < pieces_.size() && pieces_[next_].empty()) ++next_;
    if (next_ == pieces_.size()) {
      if (failure_) std::rethrow_exception(failure_);
      if (rest_ == nullptr) return 0;
      const std::size_t got = rest_->read(buffer, size);
      if (!ctrlZInRest_) {
        if (const void* ctrlZ = std::memchr(buffer, kCtrlZ, got))
          ctrlZInRest_ = restRead_ + (static_cast<const char*>(ctrlZ) - buffer);
      }
      restRead_ += static_cast<std::int64_t>(got);
      return got;
    }
    std::string_view& piece = pieces_[next_];
    const std::size_t got = std::min(size, piece.size());
    std::memcpy(buffer, piece.data(), got);
    piece.remove_prefix(got);
    return got;
  }
  // What the log the pieces were read from says.
  std::optional<std::int64_t> bytesLeft() const override {
    return origin_ != nullptr ? origin_->bytesLeft() : std::nullopt;
  }
  bool decompresses() const override { return origin_ != nullptr && origin_->decompresses(); }

  // The offset in the rest of its first Ctrl-Z.
  std::optional<std::int64_t> ctrlZInRest() const { return ctrlZInRest_; }

 private:
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
  std::exception_ptr failure_;
  const ByteSource* origin_;
  ByteSource* rest_;
  std::int64_t restRead_ = 0;
  std::optional<std::int64_t> ctrlZInRest_;
};

// What the reader saw of `bytes` up to `end`, a record end.
ReadStatistics statisticsUpTo(std::string_view bytes, std::size_t end) {
  MemorySource source(bytes.substr(0, end));
  LogReader reader(source, kCountedPhrase);
  LogRecord record;
  while (reader.readRecord(record)) {
  }
  return ReadStatistics::of(reader.finish());
}

// One chunk on its way through the pipeline: its bytes, and what a worker
// made of them.
struct Chunk {
  std::string bytes;
  // The log ends with this chunk: at its physical end, at a Ctrl-Z, or at
  // a read that failed (`readFailure`, thrown after these bytes).
  bool last = false;
  std::exception_ptr readFailure;
  // The fold reads this chunk and then the rest of the log itself.
  bool tail = false;

  // The worker's reading, with the state it assumed at the first record.
  RecognizerState assumed;
  bool workerFailed = false;  // then the fold reads the chunk itself
  std::int64_t records = 0;
  std::vector<RecognizerState> statesAfter;  // one per record
  std::vector<KeptRecord> kept;
  std::string texts;  // of the kept records, then PaddedRecordView::kSlack zeros
  std::vector<std::string> problems;
  std::int64_t lastLine = 0;  // of the last record, in the chunk
  std::int64_t lineFeeds = 0;
  ReadStatistics statistics;
  // The last record began with a double quote that the chunk's end left
  // open: it is not among the records; the fold reads it with what follows.
  bool quoteOpen = false;
  std::size_t quoteOpenAt = 0;  // where its read began
  std::int64_t quoteOpenLine = 0;

  // Empty again, for the next chunk, keeping the memory it has.
  void clear() {
    bytes.clear();
    last = false;
    readFailure = nullptr;
    tail = false;
    assumed = RecognizerState{};
    workerFailed = false;
    records = 0;
    statesAfter.clear();
    kept.clear();
    texts.clear();
    problems.clear();
    lastLine = 0;
    lineFeeds = 0;
    statistics = {};
    quoteOpen = false;
    quoteOpenAt = 0;
    quoteOpenLine = 0;
  }
};

// The chunks that have been folded, to be cut again: the memory of a few
// chunks is taken once, not for every chunk (allocating it anew for every
// chunk cost a tenth of the processor time in page faults).
class ChunkPool {
 public:
  std::unique_ptr<Chunk> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Chunk> chunk = std::move(free_.back());
        free_.pop_back();
        return chunk;
      }
    }
    return std::make_unique<Chunk>();
  }
  void give(std::unique_ptr<Chunk> chunk) {
    chunk->clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(chunk));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Chunk>> free_;
};

void keep(Chunk& chunk, const LogRecord& record, std::int64_t index, const RecordMeaning& meaning) {
  const std::string_view text = record.text.text();
  KeptRecord kept;  // every field set below
  kept.index = index;
  kept.line = record.lineNumber;
  // The text only where the fold reads it: the first record's, and the
  // fields cut from it.
  constexpr std::uint64_t kStepsWithText =
      bit(kExecutedDoorPhrase) | bit(kDownloadedPhrase) | bit(kLogEndedPhrase);
  const bool withText = meaning.unusual || meaning.kind == RecordMeaning::Kind::kCallerLine ||
                        (meaning.steps & kStepsWithText) != 0;
  kept.textOffset = chunk.texts.size();
  kept.textSize = withText ? text.size() : 0;
  if (withText) chunk.texts.append(text);
  KeptMeaning& m = kept.meaning;
  m.steps = meaning.steps;
  m.found = meaning.phrases.found();
  m.callNumber = meaning.callNumber;
  m.logonHour = meaning.logonHour;
  m.logonMinute = meaning.logonMinute;
  m.logoffHour = meaning.logoffHour;
  m.logoffMinute = meaning.logoffMinute;
  m.bulletinNumber = meaning.bulletinNumber;
  m.conferenceNumber = meaning.conferenceNumber;
  m.connectRate = meaning.connectRate;
  m.callDate = meaning.callDate;
  m.startText = Span::of(meaning.startText, text);
  m.callerName = Span::of(meaning.callerName, text);
  m.doorLetter = Span::of(meaning.doorLetter, text);
  m.downloadName = Span::of(meaning.downloadName, text);
  m.endText = Span::of(meaning.endText, text);
  m.problems = -1;
  if (!meaning.problems.empty()) {
    m.problems = static_cast<std::int32_t>(chunk.problems.size());
    chunk.problems.push_back(meaning.problems);
  }
  m.kind = meaning.kind;
  m.unusual = meaning.unusual;
  m.firstRecord = meaning.firstRecord;
  m.startMissing = meaning.startMissing;
  m.takesStartText = meaning.takesStartText;
  m.readNextAtOnce = meaning.readNextAtOnce;
  chunk.kept.push_back(kept);
}

// The worker: reads the chunk as if a record began at its first byte and
// recognizes its records with the state it assumes.
void recognizeChunk(Chunk& chunk) {
  if (chunk.tail) return;
  try {
    MemorySource source(chunk.bytes);
    LogReader reader(source, kCountedPhrase);
    LogRecord record;
    RecordMeaning meaning;
    RecognizerState state = chunk.assumed;
    // Records are some 35 bytes long.
    chunk.statesAfter.reserve(chunk.bytes.size() / 32);
    chunk.kept.reserve(chunk.bytes.size() / 32);
    chunk.texts.reserve(chunk.bytes.size() + PaddedRecordView::kSlack);
    for (std::int64_t index = 0;; ++index) {
      const std::int64_t before = reader.bytesConsumed();
      if (!reader.readRecord(record)) break;
      if (reader.lastRecordUnclosed() && !chunk.last) {
        chunk.quoteOpen = true;
        chunk.quoteOpenAt = static_cast<std::size_t>(before);
        chunk.quoteOpenLine = record.lineNumber;
        break;
      }
      recognizeRecord(record.text, state, meaning);
      state = meaning.next;
      chunk.statesAfter.push_back(state);
      if (foldsSomething(meaning)) keep(chunk, record, index, meaning);
      chunk.lastLine = record.lineNumber;
      ++chunk.records;
    }
    chunk.statistics = chunk.quoteOpen ? statisticsUpTo(chunk.bytes, chunk.quoteOpenAt)
                                       : ReadStatistics::of(reader.finish());
    chunk.lineFeeds = std::count(chunk.bytes.begin(), chunk.bytes.end(), kLineFeed);
    chunk.texts.append(PaddedRecordView::kSlack, '\0');
  } catch (...) {
    // A record too large for the memory, or the memory for the lists: the
    // fold reads the chunk itself and meets what the one-thread scan meets.
    chunk.workerFailed = true;
    chunk.statesAfter = {};
    chunk.kept = {};
    chunk.texts = {};
  }
}

// Reads the log in the reader's blocks and cuts it into chunks.
class ChunkCutter {
 public:
  ChunkCutter(ByteSource& log, std::size_t chunkBytes, ChunkPool& pool,
              const std::atomic<bool>& tailWanted)
      : log_(log), chunkBytes_(chunkBytes), pool_(pool), tailWanted_(tailWanted) {}

  // Reads blocks until `bytes` are pending or the log has ended, and
  // keeps each block as the source gave it in `blocks`.
  void readAhead(std::size_t bytes, std::vector<std::string>& blocks) {
    while (!ended_ && pending_.size() < bytes) {
      const std::size_t had = pending_.size();
      readBlock();
      blocks.emplace_back(pending_, had);
      // The reader looks no further than a block's first Ctrl-Z; what it
      // counts of the bytes after it is how many there are.
      if (ctrlZOffset_)
        blocks.back().append(static_cast<std::size_t>(bytesAfterCtrlZ_) + 1, kCtrlZ);
    }
  }
  bool ended() const { return ended_; }
  std::exception_ptr failure() const { return failure_; }
  std::int64_t bytesRead() const { return bytesRead_; }

  // The next chunk, or null when the log is used up.
  std::unique_ptr<Chunk> next() {
    if (finished_) return nullptr;
    std::size_t cut;
    const std::size_t most = std::max(kMostHeldBytes, 4 * chunkBytes_);
    while ((cut = findCut()) == 0 && !ended_ && pending_.size() < most) readBlock();
    std::unique_ptr<Chunk> chunk = pool_.take();
    if (!ended_ && (cut == 0 || tailWanted_.load(std::memory_order_relaxed))) {
      // No record end in sight, or the fold has a record open that long:
      // the fold reads on from here.
      chunk->bytes = std::move(pending_);
      pending_.clear();
      chunk->tail = true;
      finished_ = true;
      return chunk;
    }
    if (cut == 0) cut = pending_.size();
    chunk->bytes.assign(pending_, 0, cut);
    pending_.erase(0, cut);
    searchFrom_ = 0;
    if (!chunk->bytes.empty()) previous_ = chunk->bytes.back();
    if (ended_ && pending_.empty()) {
      chunk->last = true;
      chunk->readFailure = failure_;
      finished_ = true;
    }
    return chunk;
  }

  // The Ctrl-Z that ended the log: its offset and the bytes after it in
  // its block; none when the log did not end at one.
  std::optional<std::int64_t> ctrlZOffset() const { return ctrlZOffset_; }
  std::int64_t bytesAfterCtrlZ() const { return bytesAfterCtrlZ_; }

 private:
  // The first record end at or after chunkBytes_ in the pending bytes
  // (where the next chunk begins), 0 when there is none yet. A record ends
  // after a carriage return that no line feed comes just before, with the
  // line feed after it, whatever quotes may do; the fold sees to those.
  std::size_t findCut() {
    const std::size_t size = pending_.size();
    std::size_t at = std::max(searchFrom_, chunkBytes_ > 0 ? chunkBytes_ - 1 : 0);
    while (at < size) {
      const void* found = std::memchr(pending_.data() + at, kCarriageReturn, size - at);
      if (found == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - pending_.data());
      const char before = at > 0 ? pending_[at - 1] : previous_;
      if (before != kLineFeed) {
        if (at + 1 == size) {
          // Whether a line feed follows is still to be read.
          searchFrom_ = at;
          return ended_ ? size : 0;
        }
        return at + 1 + (pending_[at + 1] == kLineFeed);
      }
      ++at;
    }
    searchFrom_ = std::max(searchFrom_, size);
    return 0;
  }

  void readBlock() {
    const std::size_t had = pending_.size();
    pending_.resize(had + LogReader::kBlockSize);
    std::size_t got = 0;
    try {
      got = log_.read(pending_.data() + had, LogReader::kBlockSize);
    } catch (...) {
      failure_ = std::current_exception();
      ended_ = true;
    }
    if (got > 0) {
      if (const void* ctrlZ = std::memchr(pending_.data() + had, kCtrlZ, got)) {
        const auto at =
            static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - (pending_.data() + had));
        ctrlZOffset_ = bytesRead_ + static_cast<std::int64_t>(at);
        bytesAfterCtrlZ_ = static_cast<std::int64_t>(got - at - 1);
        got = at;
        ended_ = true;
      }
    } else {
      ended_ = true;
    }
    bytesRead_ += static_cast<std::int64_t>(got);
    pending_.resize(had + got);
  }

  ByteSource& log_;
  std::size_t chunkBytes_;
  ChunkPool& pool_;
  const std::atomic<bool>& tailWanted_;
  std::string pending_;
  std::size_t searchFrom_ = 0;
  char previous_ = '\0';  // the byte before pending_
  bool ended_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::int64_t bytesRead_ = 0;
  std::optional<std::int64_t> ctrlZOffset_;
  std::int64_t bytesAfterCtrlZ_ = 0;
};

// The one thread that folds: takes the chunks in log order, checks what
// each worker assumed, and applies the records.
class ChunkFold {
 public:
  ChunkFold(TallyFold& fold, ByteSource& log, std::atomic<bool>& startKnownHint,
            std::atomic<bool>& tailWanted)
      : fold_(fold), log_(log), startKnownHint_(startKnownHint), tailWanted_(tailWanted) {}

  void take(const Chunk& chunk) {
    if (chunk.tail) {
      std::vector<std::string_view> pieces;
      if (carrying_) pieces.push_back(carry_);
      pieces.push_back(chunk.bytes);
      readItself(pieces, carrying_ ? carryLineFeeds_ : lineFeeds_, chunk, &log_);
      carrying_ = false;
      std::string().swap(carry_);
    } else if (carrying_) {
      // A double quote is open: the chunk is part of its record up to the
      // next double quote.
      if (!chunk.last && std::memchr(chunk.bytes.data(), kQuote, chunk.bytes.size()) == nullptr) {
        carry_ += chunk.bytes;
        if (carry_.size() > kMostHeldBytes) tailWanted_.store(true, std::memory_order_relaxed);
        return;
      }
      std::string carried = std::move(carry_);
      carry_.clear();
      carrying_ = false;
      readItself({carried, chunk.bytes}, carryLineFeeds_, chunk);
    } else if (chunk.workerFailed || chunk.readFailure) {
      readItself({chunk.bytes}, lineFeeds_, chunk);
    } else {
      foldWorkersRecords(chunk);
    }
    startKnownHint_.store(state_.startKnown, std::memory_order_relaxed);
  }

  // After the last chunk.
  void finish(TallyStore& store, ScanPlace& place) {
    if (records_ == 0 && state_.firstRecord) fold_.noRecords();
    place = {lastNumber_, lastLine_};
    store.recordNumber = lastNumber_;
  }

  // Where a run error met the fold, when it was not a failed read.
  ScanPlace placeOfFailure() const { return failurePlace_; }
  const ReadStatistics& statistics() const { return statistics_; }

  // What the reader of the rest of the log saw beyond the chunks cut: the
  // bytes it read there, and how its log ended.
  struct Tail {
    std::int64_t bytesRead = 0;
    std::optional<std::int64_t> ctrlZOffset;  // in those bytes
    LogReader::Statistics statistics;
  };
  const std::optional<Tail>& tail() const { return tail_; }

 private:
  // Applies one record (number `number`, on line `line`) and keeps its
  // place for a run error.
  void apply(PaddedRecordView text, std::int64_t number, std::int64_t line,
             const RecordMeaning& meaning) {
    failurePlace_ = {number, line};
    fold_.applyScanned(LogRecord{text, number, line}, meaning);
    lastNumber_ = number;
    lastLine_ = line;
  }

  // The records between those kept do nothing but count; the fold still
  // tells the observer at every kRecordsPerProgress of them.
  void progressUpTo(std::int64_t number) {
    constexpr std::int64_t every = TallyFold::kRecordsPerProgress;
    for (std::int64_t due = (folded_ / every + 1) * every; due < number; due += every)
      fold_.applyScanned(LogRecord{PaddedRecordView(), due, 0}, noEffect_);
  }

  void foldWorkersRecords(const Chunk& chunk) {
    std::int64_t from = 0;  // the first record whose worker's meaning holds
    if (!sameState(state_, chunk.assumed) && chunk.records > 0) {
      // The worker guessed the state wrong: its records are read again
      // with the right one until the states agree.
      MemorySource source(chunk.bytes);
      LogReader reader(source, kCountedPhrase);
      LogRecord record;
      while (from < chunk.records) {
        reader.readRecord(record);
        recognizeRecord(record.text, state_, meaning_);
        state_ = meaning_.next;
        apply(record.text, records_ + from + 1, lineFeeds_ + record.lineNumber, meaning_);
        folded_ = records_ + from + 1;
        const bool agree = sameState(state_, chunk.statesAfter[static_cast<std::size_t>(from)]);
        ++from;
        if (agree) break;
      }
    }
    const std::string_view texts = chunk.texts;
    for (const KeptRecord& kept : chunk.kept) {
      if (kept.index < from) continue;
      const std::int64_t number = records_ + kept.index + 1;
      progressUpTo(number);
      const KeptMeaning& m = kept.meaning;
      const PaddedRecordView text =
          PaddedRecordView::of(texts.substr(kept.textOffset), kept.textSize);
      const std::string_view record = text.text();
      meaning_.kind = m.kind;
      meaning_.steps = m.steps;
      meaning_.unusual = m.unusual;
      // Only the fields that the record's steps read: setting every field
      // of every record took a third of the fold's time.
      if (m.unusual) [[unlikely]] {
        meaning_.firstRecord = m.firstRecord;
        meaning_.startMissing = m.startMissing;
        meaning_.takesStartText = m.takesStartText;
        meaning_.readNextAtOnce = m.readNextAtOnce;
        meaning_.startText = m.startText.in(record);
        if (m.problems >= 0) {
          meaning_.problems = chunk.problems[static_cast<std::size_t>(m.problems)];
        } else {
          meaning_.problems.clear();
        }
      } else if (!meaning_.problems.empty()) {
        // The recognizer clears a meaning's problems only where it is
        // unusual.
        meaning_.problems.clear();
      }
      if (m.kind == RecordMeaning::Kind::kCallerLine) {
        meaning_.callerName = m.callerName.in(record);
        meaning_.logonHour = m.logonHour;
        meaning_.logonMinute = m.logonMinute;
        meaning_.callDate = m.callDate;
      }
      const std::uint64_t steps = m.steps;
      if (steps & bit(kCallerNumberPhrase)) meaning_.callNumber = m.callNumber;
      if (steps & bit(kBulletinPhrase)) meaning_.bulletinNumber = m.bulletinNumber;
      if (steps & bit(kExecutedDoorPhrase)) meaning_.doorLetter = m.doorLetter.in(record);
      if (steps & bit(kDownloadedPhrase)) meaning_.downloadName = m.downloadName.in(record);
      if (steps & bit(kMsgEnteredPhrase)) {
        // The message step asks which of its three phrases were found, not
        // where.
        meaning_.phrases.clear();
        for (std::uint64_t found = m.found & kMessagePhrases; found != 0; found &= found - 1)
          meaning_.phrases.set(std::countr_zero(found), 1);
        meaning_.conferenceNumber = m.conferenceNumber;
      }
      if (steps & bit(kBaudPhrase)) meaning_.connectRate = m.connectRate;
      if (steps & bit(kLoggedOffPhrase)) {
        meaning_.logoffHour = m.logoffHour;
        meaning_.logoffMinute = m.logoffMinute;
      }
      if (steps & bit(kLogEndedPhrase)) meaning_.endText = m.endText.in(record);
      apply(text, number, lineFeeds_ + kept.line, meaning_);
      folded_ = number;
    }
    progressUpTo(records_ + chunk.records + 1);
    if (chunk.records > 0) {
      if (from < chunk.records) state_ = chunk.statesAfter.back();
      lastNumber_ = records_ + chunk.records;
      lastLine_ = lineFeeds_ + chunk.lastLine;
    }
    records_ += chunk.records;
    folded_ = records_;
    statistics_.add(chunk.statistics, lineFeeds_);
    if (chunk.quoteOpen) {
      carrying_ = true;
      carry_.assign(chunk.bytes, chunk.quoteOpenAt);
      carryLineFeeds_ = lineFeeds_ + chunk.quoteOpenLine - 1;
    }
    lineFeeds_ += chunk.lineFeeds;
  }

  // Reads `pieces`, which begin where a record's read begins after
  // `lineFeeds` line feeds of the log, as the one-thread scan reads them,
  // recognizing and applying each record; what the chunk's worker made of
  // them is not used.
  void readItself(std::vector<std::string_view> pieces, std::int64_t lineFeeds, const Chunk& chunk,
                  ByteSource* rest = nullptr) {
    PiecesSource source(pieces, chunk.readFailure, &log_, rest);
    LogReader reader(source, kCountedPhrase);
    LogRecord record;
    for (;;) {
      const std::int64_t before = reader.bytesConsumed();
      try {
        if (!reader.readRecord(record)) break;
      } catch (const RunError&) {
        const std::optional<std::int64_t> failedLine = reader.lineOfFailedRead();
        failurePlace_ = {lastNumber_, lastLine_,
                         failedLine ? std::optional(*failedLine + lineFeeds) : std::nullopt};
        throw;
      }
      if (reader.lastRecordUnclosed() && !chunk.last && rest == nullptr) {
        std::string all;
        for (std::string_view piece : pieces) all += piece;
        statistics_.add(statisticsUpTo(all, static_cast<std::size_t>(before)), lineFeeds);
        carrying_ = true;
        carry_ = all.substr(static_cast<std::size_t>(before));
        carryLineFeeds_ = lineFeeds + record.lineNumber - 1;
        return;
      }
      recognizeRecord(record.text, state_, meaning_);
      state_ = meaning_.next;
      ++records_;
      apply(record.text, records_, lineFeeds + record.lineNumber, meaning_);
      folded_ = records_;
    }
    const LogReader::Statistics read = reader.finish();
    statistics_.add(ReadStatistics::of(read), lineFeeds);
    if (rest != nullptr) {
      std::int64_t held = 0;
      for (std::string_view piece : pieces) held += static_cast<std::int64_t>(piece.size());
      tail_ = Tail{read.bytesRead - held, source.ctrlZInRest(), read};
      return;
    }
    for (std::string_view piece : pieces)
      lineFeeds += std::count(piece.begin(), piece.end(), kLineFeed);
    lineFeeds_ = lineFeeds;
  }

  TallyFold& fold_;
  ByteSource& log_;
  std::atomic<bool>& startKnownHint_;
  std::atomic<bool>& tailWanted_;
  std::optional<Tail> tail_;
  RecognizerState state_;
  RecordMeaning meaning_;
  const RecordMeaning noEffect_;
  std::int64_t records_ = 0;    // in the chunks folded
  std::int64_t folded_ = 0;     // the number of the last record applied or passed
  std::int64_t lineFeeds_ = 0;  // before the next chunk
  std::int64_t lastNumber_ = 0;
  std::int64_t lastLine_ = 0;
  ScanPlace failurePlace_;
  ReadStatistics statistics_;
  // The bytes from the read of a record whose double quote is still open,
  // and the line feeds before them.
  bool carrying_ = false;
  std::string carry_;
  std::int64_t carryLineFeeds_ = 0;
};

// The statistics the one-thread reader gives, from what was added up.
LogReader::Statistics statisticsOfLog(const ReadStatistics& read, const ChunkCutter& cutter,
                                      const std::optional<ChunkFold::Tail>& tail,
                                      const ByteSource& log) {
  LogReader::Statistics statistics;
  statistics.bareLineFeeds = read.bareLineFeeds;
  statistics.bytesRead = cutter.bytesRead();
  statistics.spanningRecords = read.spanningRecords;
  statistics.spanningTotal = read.spanningTotal;
  if (tail) {
    // The fold's reader read the end of the log and met its Ctrl-Z.
    statistics.bytesRead += tail->bytesRead;
    if (tail->ctrlZOffset) {
      const LogReader::Statistics& end = tail->statistics;
      statistics.ctrlZOffset = cutter.bytesRead() + *tail->ctrlZOffset;
      statistics.decompressed = end.decompressed;
      statistics.restCounted = end.restCounted;
      statistics.bytesNotRead = end.bytesNotRead;
      statistics.bytesAfterCtrlZ = end.bytesAfterCtrlZ;
    }
  } else if (const std::optional<std::int64_t> ctrlZ = cutter.ctrlZOffset()) {
    statistics.ctrlZOffset = *ctrlZ;
    statistics.decompressed = log.decompresses();
    const std::optional<std::int64_t> left =
        statistics.decompressed ? std::nullopt : log.bytesLeft();
    statistics.restCounted = left.has_value();
    statistics.bytesNotRead = cutter.bytesAfterCtrlZ() + left.value_or(0);
    statistics.bytesAfterCtrlZ = statistics.bytesNotRead > 0;
  }
  return statistics;
}

}  // namespace

int scanThreads() {
  const int processors = tbb::info::default_concurrency();
  // On two or three processors the workers' extra work (keeping what each
  // record means for the fold) costs more than they gain: measured on two,
  // 1.04 to 1.25 s against 0.81 to 1.11 s on one thread (300 MB log).
  if (processors < kFewestUsefulProcessors) return 1;
  return std::min(processors, kUsefulThreads);
}

LogReader::Statistics foldLogInChunks(ByteSource& log, TallyFold& fold, TallyStore& store,
                                      ScanPlace& place, const ScanSettings& settings) {
  int threads =
      settings.threads > 0 ? std::min(settings.threads, ScanSettings::kMaxThreads) : scanThreads();
  if (threads == 1) return fold.foldLog(log, place);
  const std::size_t chunkBytes =
      settings.chunkBytes > 0 ? settings.chunkBytes : ScanSettings::kDefaultChunkBytes;
  ChunkPool pool;
  std::atomic<bool> tailWanted{false};
  ChunkCutter cutter(log, chunkBytes, pool, tailWanted);
  if (settings.threads == 0) {
    // A small log is read on one thread. Where its size is not known
    // beforehand, what was read to find out is handed to the reader again
    // in the blocks it was read in.
    const std::optional<std::int64_t> size = log.bytesLeft();
    if (size && *size < static_cast<std::int64_t>(ScanSettings::kSmallLog))
      return fold.foldLog(log, place);
    if (!size) {
      std::vector<std::string> blocks;
      cutter.readAhead(ScanSettings::kSmallLog, blocks);
      if (cutter.ended()) {
        PiecesSource replay({blocks.begin(), blocks.end()}, cutter.failure(), &log);
        return fold.foldLog(replay, place);
      }
    }
  }

  std::atomic<bool> startKnownHint{true};
  std::atomic<bool> stopped{false};
  std::exception_ptr failure;
  ChunkFold chunkFold(fold, log, startKnownHint, tailWanted);
  bool firstChunk = true;
  // As many threads as asked for, also beyond the processors there are.
  tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_pipeline(
        static_cast<std::size_t>(threads) * 2,
        tbb::make_filter<void, Chunk*>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& control) -> Chunk* {
                                         std::unique_ptr<Chunk> chunk;
                                         if (!stopped.load(std::memory_order_relaxed))
                                           chunk = cutter.next();
                                         if (!chunk) {
                                           control.stop();
                                           return nullptr;
                                         }
                                         // The first chunk begins the log; a later one is guessed
                                         // to begin between calls, with the start known unless the
                                         // fold has found it still unknown.
                                         if (!firstChunk) {
                                           chunk->assumed.firstRecord = false;
                                           chunk->assumed.startKnown =
                                               startKnownHint.load(std::memory_order_relaxed);
                                         }
                                         firstChunk = false;
                                         return chunk.release();
                                       }) &
            tbb::make_filter<Chunk*, Chunk*>(tbb::filter_mode::parallel,
                                             [](Chunk* chunk) {
                                               recognizeChunk(*chunk);
                                               return chunk;
                                             }) &
            tbb::make_filter<Chunk*, void>(tbb::filter_mode::serial_in_order, [&](Chunk* taken) {
              std::unique_ptr<Chunk> chunk(taken);
              if (!failure) {
                try {
                  chunkFold.take(*chunk);
                } catch (...) {
                  failure = std::current_exception();
                  stopped.store(true, std::memory_order_relaxed);
                }
              }
              pool.give(std::move(chunk));
            }));
  });
  if (failure) {
    place = chunkFold.placeOfFailure();
    store.recordNumber = place.recordNumber;
    std::rethrow_exception(failure);
  }
  chunkFold.finish(store, place);
  return statisticsOfLog(chunkFold.statistics(), cutter, chunkFold.tail(), log);
}

}  // namespace talwik
