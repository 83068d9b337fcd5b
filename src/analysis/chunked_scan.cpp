#include "analysis/chunked_scan.h"

#include <absl/container/flat_hash_map.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/download_table.h"
#include "analysis/fold_steps.h"
#include "analysis/line_recognizer.h"
#include "base/kept_arena.h"
#include "base/run_error.h"
#include "base/thread_handoff.h"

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

// The most threads a chosen count gives: measured on a 15-processor
// machine (300 MB log, pinned), the scan still gained from 6 threads
// (0.29 s) to 8 (0.23 s); more were not measured. From two processors
// on, the threads gain: on two, 0.59 s against 0.87 s on one thread.
constexpr int kUsefulThreads = 8;
constexpr int kFewestUsefulProcessors = 2;

bool sameState(const RecognizerState& a, const RecognizerState& b) {
  return a.firstRecord == b.firstRecord && a.awaitingCallerLine == b.awaitingCallerLine &&
         a.startKnown == b.startKnown;
}

// The distinct names of a chunk, numbered from 0 in the order first seen,
// each with its NameIndex hash, so the fold looks each up in the store
// once per chunk and hashes none. The names stay in the table from chunk
// to chunk (up to kMostKept), numbered afresh in each.
class ChunkNames {
 public:
  std::int32_t numberOf(std::string_view name) {
    const NameIndex::Hashed hashed = NameIndex::hashed(name);
    Number& number = numbers_.try_emplace(hashed).first->second;
    if (number.chunk != chunk_) {
      number = {chunk_, static_cast<std::int32_t>(names_.size())};
      names_.push_back({bytes_.size(), name.size(), hashed.hash});
      bytes_.append(name);
    }
    return number.number;
  }
  // REQUIRES: 0 <= number < size(). The name's bytes stay until clear().
  NameIndex::Hashed operator[](std::int32_t number) const {
    const Name& name = names_[static_cast<std::size_t>(number)];
    return {std::string_view(bytes_).substr(name.offset, name.size), name.hash};
  }
  std::size_t size() const { return names_.size(); }
  // For the next chunk.
  void clear() {
    ++chunk_;
    names_.clear();
    bytes_.clear();
    if (numbers_.size() > kMostKept) {
      // Emptied with room for as many: the next chunk of a log of many
      // names brings as many again, and the table would grow to them step
      // by step (a million users on two processors: 0.96 of the time, 9
      // pairs).
      const std::size_t had = numbers_.size();
      numbers_.clear();
      numbers_.reserve(had);
    }
  }

 private:
  // Kept names: a whole run on 4 threads 1.05 times as fast (two rounds of
  // 21 pairs, medians 1.04 and 1.06; 300 MB log, 251 users) as with a
  // table built afresh for each chunk; a million users, 1.00. At most a few
  // hundred KiB.
  static constexpr std::size_t kMostKept = 4096;
  struct Number {
    std::uint64_t chunk = 0;  // the chunk that numbered it
    std::int32_t number = 0;
  };
  // The chunk's names in number order, their bytes in bytes_: the flat
  // table moves its keys when it grows.
  struct Name {
    std::size_t offset;
    std::size_t size;
    std::size_t hash;
  };
  absl::flat_hash_map<std::string, Number, NameIndex::Hash, NameIndex::Equal> numbers_;
  std::vector<Name> names_;
  std::string bytes_;
  std::uint64_t chunk_ = 1;
};

// The steps of a chunk's records (fold_steps.h), from the first record
// whose reading no longer depends on the state before the chunk, added
// up on a worker thread: the counts that do not depend on order as whole
// numbers (the store adds them with addCount), the calls closed out and
// the unusual records in lists, in log order, for the fold to apply one
// by one. Record numbers and lines count in the chunk, from 0 and 1.
struct ChunkTally {
  using Count = std::int64_t;
  // The five per-call counters of CallInProgress.
  struct PerCall {
    Count messages = 0;
    Count uploads = 0;
    Count downloads = 0;
    Count bulletins = 0;
    Count doors = 0;
  };
  struct CallerLine {
    std::int32_t name;  // in names
    float logonHour;
    float logonMinute;
    std::int32_t date;
  };
  struct ClosedCall {
    std::int64_t index;
    std::int64_t line;
    // The caller line taken since the close-out before it in the chunk (in
    // callerLines), -1 when none was: then the store holds it.
    std::int32_t callerLine;
    bool callNumberSeen;  // then callNumber is the latest call number
    float callNumber;
    float logoffHour;
    float logoffMinute;
    PerCall counts;  // since the close-out before it in the chunk
  };
  // A record the fold reads again (its text in texts), with the state the
  // worker read it with.
  struct KeptRecord {
    std::int64_t index;
    std::int64_t line;
    RecognizerState before;
    std::size_t textOffset;  // in texts
    std::size_t textSize;
  };

  std::array<Count, kEventCounterCount> events{};
  std::array<Count, kBulletinSlots> bulletinReads{};
  std::array<Count, kDoorSlots> doorUses{};
  std::array<Count, kConferenceSlots> publicMessages{};
  std::array<Count, kConferenceSlots> privateMessages{};
  // Messages in a conference before the chunk's first record that set the
  // visibility: counted by the visibility the store holds.
  std::array<Count, kConferenceSlots> messagesBeforeVisibility{};
  float visibility = 0;  // the latest record's that set it; 0 before one

  bool callNumberSeen = false;
  float callNumber = 0;
  float highestCallNumber = -std::numeric_limits<float>::infinity();
  float lowestCallNumber = std::numeric_limits<float>::infinity();
  bool expectCallerLineSeen = false;
  float expectCallerLine = 0;

  ChunkNames names;
  std::vector<CallerLine> callerLines;
  std::int32_t newCallerLine = -1;  // taken since the latest close-out
  std::vector<ClosedCall> closedCalls;
  PerCall pending;  // since the latest close-out

  Count emptyNameDownloads = 0;
  ChunkNames downloadNames;
  std::vector<Count> downloads;  // by downloadNames' number
  bool downloadNameSeen = false;
  std::string downloadName;
  bool endTextSeen = false;
  std::string endText;

  // The chunk's first records, up to `settled` (Chunk), which the fold
  // reads itself.
  std::vector<KeptRecord> settling;
  // The unusual records (RecordMeaning::unusual) after those: the fold
  // reads them again for what they mean beyond their steps.
  std::vector<KeptRecord> unusual;
  std::string texts;  // of the kept records, then PaddedRecordView::kSlack zeros

  void keep(std::vector<KeptRecord>& records, const LogRecord& record, std::int64_t index,
            RecognizerState before) {
    const std::string_view text = record.text.text();
    records.push_back({index, record.lineNumber, before, texts.size(), text.size()});
    texts.append(text);
  }
  PaddedRecordView textOf(const KeptRecord& record) const {
    return PaddedRecordView::of(std::string_view(texts).substr(record.textOffset), record.textSize);
  }

  // The steps, for applyFoldSteps.
  void takeCallerLine(const RecordMeaning& meaning) {
    expectCallerLineSeen = true;
    expectCallerLine = 0;
    callerLines.push_back({names.numberOf(meaning.callerName), meaning.logonHour,
                           meaning.logonMinute, meaning.callDate});
    newCallerLine = static_cast<std::int32_t>(callerLines.size() - 1);
  }
  void takeCallNumber(float number) {
    expectCallerLineSeen = true;
    expectCallerLine = 1;
    callNumberSeen = true;
    callNumber = number;
    if (number > highestCallNumber) highestCallNumber = number;
    if (number < lowestCallNumber) lowestCallNumber = number;
  }
  void count(EventCounter counter) { ++events[counter]; }
  void countBulletin(float number) {
    ++pending.bulletins;
    if (const int slot = bulletinSlot(number); slot >= 0) ++bulletinReads[slot];
  }
  void countDoor(std::string_view letter) {
    ++pending.doors;
    if (const int slot = doorSlot(letter); slot >= 0) ++doorUses[slot];
  }
  void countUpload() { ++pending.uploads; }
  void countDownload(std::string_view name) {
    ++pending.downloads;
    downloadNameSeen = true;
    downloadName.assign(name);
    if (name.empty()) {
      ++emptyNameDownloads;
      return;
    }
    const auto number = static_cast<std::size_t>(downloadNames.numberOf(name));
    if (number == downloads.size()) downloads.push_back(0);
    ++downloads[number];
  }
  void countMessage(const PhrasePositions& at, float conferenceNumber) {
    ++pending.messages;
    visibility = visibilityAfter(at, visibility);
    if (!at.has(kConferencePhrase)) return;
    const int slot = conferenceSlot(conferenceNumber);
    if (slot < 0) return;
    if (visibility == 0) {
      ++messagesBeforeVisibility[slot];
    } else {
      ++(visibility == 1 ? publicMessages : privateMessages)[slot];
    }
  }
  void closeOutCall(const LogRecord& record, float logoffHour, float logoffMinute) {
    closedCalls.push_back({record.recordNumber, record.lineNumber, newCallerLine, callNumberSeen,
                           callNumber, logoffHour, logoffMinute, pending});
    newCallerLine = -1;
    pending = {};
  }
  void takeEndText(std::string_view text) {
    endTextSeen = true;
    endText.assign(text);
  }

  // Empty again, keeping the memory it has.
  void clear() {
    std::string keptDownloadName = std::move(downloadName);
    std::string keptEndText = std::move(endText);
    std::string keptTexts = std::move(texts);
    std::vector<CallerLine> keptCallerLines = std::move(callerLines);
    std::vector<ClosedCall> keptClosedCalls = std::move(closedCalls);
    std::vector<Count> keptDownloads = std::move(downloads);
    std::vector<KeptRecord> keptUnusual = std::move(unusual);
    std::vector<KeptRecord> keptSettling = std::move(settling);
    ChunkNames keptNames = std::move(names);
    ChunkNames keptDownloadNames = std::move(downloadNames);
    *this = ChunkTally();
    const auto reuse = [](auto& to, auto& from) {
      from.clear();
      to = std::move(from);
    };
    reuse(downloadName, keptDownloadName);
    reuse(endText, keptEndText);
    reuse(texts, keptTexts);
    reuse(callerLines, keptCallerLines);
    reuse(closedCalls, keptClosedCalls);
    reuse(downloads, keptDownloads);
    reuse(unusual, keptUnusual);
    reuse(settling, keptSettling);
    reuse(names, keptNames);
    reuse(downloadNames, keptDownloadNames);
  }
};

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

// The log read on from `offset` at offsets, for the fold's reader of the
// rest of the log. The log's own reads have not moved, so what it has left
// counts from its first byte.
class OffsetSource final : public ByteSource {
 public:
  OffsetSource(ByteSource& log, std::int64_t offset) : log_(log), offset_(offset) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t got = log_.readAt(offset_, buffer, size);
    offset_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    const std::optional<std::int64_t> left = log_.bytesLeft();
    if (!left) return std::nullopt;
    return std::max<std::int64_t>(0, *left - offset_);
  }

 private:
  ByteSource& log_;
  std::int64_t offset_;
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

// A chunk's bytes, read straight into memory of its own that is not
// cleared first, and followed by PaddedRecordView::kSlack readable bytes,
// so that the worker's reader reads them where they lie. The memory may
// begin with the end of the chunk before's last record, which the read
// that found it brought in: the chunk's bytes begin after it.
class ChunkBytes {
 public:
  std::string_view view() const { return {data_.get() + begin_, end_ - begin_}; }

  // For the cutter, in places from the memory's start: where the chunk's
  // bytes begin and end, and how many the memory holds.
  const char* memory() const { return data_.get(); }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  std::size_t capacity() const { return capacity_; }
  // Room for at least `more` bytes after the end, keeping those held.
  void reserveMore(std::size_t more) {
    if (capacity_ - end_ >= more) return;
    const std::size_t capacity = std::max(end_ + more, 2 * capacity_);
    auto data = std::make_unique_for_overwrite<char[]>(capacity + PaddedRecordView::kSlack);
    if (end_ > 0) std::memcpy(data.get(), data_.get(), end_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  // The room after the end, into which bytes are read, and how large it is.
  char* room() { return data_.get() + end_; }
  std::size_t roomSize() const { return capacity_ - end_; }
  // The `count` bytes put into the room are the chunk's.
  void took(std::size_t count) { end_ += count; }
  void append(const char* bytes, std::size_t count) {
    reserveMore(count);
    std::memcpy(room(), bytes, count);
    end_ += count;
  }
  void beginAt(std::size_t begin) { begin_ = begin; }
  // Ends the chunk at `end`, and clears the slack after it.
  void endAt(std::size_t end) {
    end_ = end;
    if (data_) std::memset(data_.get() + end_, 0, PaddedRecordView::kSlack);
  }
  bool empty() const { return begin_ == end_; }
  void clear() { begin_ = end_ = 0; }
  // Gives the memory back.
  void release() {
    data_.reset();
    begin_ = end_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;  // capacity_ bytes, then the slack
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t capacity_ = 0;
};

// One chunk on its way through the pipeline: its bytes, and what a worker
// made of them.
struct Chunk {
  ChunkBytes bytes;
  // The log ends with this chunk: at its physical end, at a Ctrl-Z, or at
  // a read that failed (`readFailure`, thrown after these bytes).
  bool last = false;
  std::exception_ptr readFailure;
  // The fold reads this chunk and then the rest of the log itself.
  bool tail = false;
  // Where the log is read at offsets: where the chunk begins in it, how
  // many bytes its worker reads there, and whether a Ctrl-Z ends the log
  // after them.
  std::int64_t offset = 0;
  std::size_t bytesToRead = 0;
  bool endsAtCtrlZ = false;

  // The worker's reading, with the state it assumed at the first record.
  RecognizerState assumed;
  bool workerFailed = false;  // then the fold reads the chunk itself
  std::int64_t records = 0;
  // The first `settled` records the fold reads itself: their reading may
  // depend on the state before the chunk (the worker read them also with
  // the other state a caller line awaited or not gives, until the two
  // readings agreed). Those after were read with `settledState` and added
  // up in `tally`; `finalState` is the state the last record leaves.
  std::int64_t settled = 0;
  RecognizerState settledState;
  RecognizerState finalState;
  ChunkTally tally;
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
    offset = 0;
    bytesToRead = 0;
    endsAtCtrlZ = false;
    assumed = RecognizerState{};
    workerFailed = false;
    records = 0;
    settled = 0;
    settledState = RecognizerState{};
    finalState = RecognizerState{};
    tally.clear();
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

// Reads the log at the chunk's offset on into its bytes, until they hold
// `most`; true when the log ended sooner: at a read that gave none, one
// that failed (readFailure) or a Ctrl-Z (endsAtCtrlZ), before which the
// bytes end.
bool readAtOffset(ByteSource& log, Chunk& chunk, std::size_t most) {
  ChunkBytes& bytes = chunk.bytes;
  while (bytes.end() < most) {
    bytes.reserveMore(std::min(most - bytes.end(), LogReader::kBlockSize));
    const std::size_t wanted = std::min(bytes.roomSize(), most - bytes.end());
    std::size_t got = 0;
    try {
      got = log.readAt(chunk.offset + static_cast<std::int64_t>(bytes.end()), bytes.room(), wanted);
    } catch (...) {
      chunk.readFailure = std::current_exception();
      return true;
    }
    if (got == 0) return true;
    if (const void* ctrlZ = std::memchr(bytes.room(), kCtrlZ, got)) {
      bytes.took(static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - bytes.room()));
      chunk.endsAtCtrlZ = true;
      return true;
    }
    bytes.took(got);
  }
  return false;
}

// The worker's read of its chunk's bytes, where the log is read at
// offsets. Measured against the cutter reading every chunk (300 MB log,
// 25 pairs): a whole run 0.89 of the time (0.81 to 0.99) on 8 processors,
// 0.90 (0.82 to 0.95) on 4. A log that ends sooner than
// the cutter saw (a Ctrl-Z or a failed read in the chunk, or a file cut
// short meanwhile) ends with this chunk, and `logEnded` says so to the
// cutter; what the cutter saw at the chunk's end holds only when all the
// bytes before it are there.
void readChunkBytes(ByteSource& log, Chunk& chunk, std::atomic<bool>& logEnded) {
  const bool ctrlZAtEnd = std::exchange(chunk.endsAtCtrlZ, false);
  std::exception_ptr failureAtEnd = std::exchange(chunk.readFailure, nullptr);
  if (readAtOffset(log, chunk, chunk.bytesToRead)) {
    chunk.last = true;
    logEnded.store(true, std::memory_order_relaxed);
  } else {
    chunk.endsAtCtrlZ = ctrlZAtEnd;
    chunk.readFailure = std::move(failureAtEnd);
  }
  chunk.bytes.endAt(chunk.bytes.end());
}

// The worker: reads the chunk as if a record began at its first byte,
// recognizes its records with the state it assumes and adds up their
// steps.
void recognizeChunk(Chunk& chunk) {
  if (chunk.tail) return;
  try {
    // Read where they lie: a whole run took 1.08 (4 processors) and 1.06 (8)
    // of the processor time reading them through the reader's buffer (21
    // pairs each; 300 MB log).
    LogReader reader(LogReader::InPlace{}, chunk.bytes.view(), kCountedPhrase);
    LogRecord record;
    RecordMeaning meaning;
    RecognizerState state = chunk.assumed;
    // A later chunk may begin with a caller line awaited or not: its first
    // records are read with both until the two readings leave the same
    // state. The first chunk begins the log, in the state assumed.
    bool settling = !chunk.assumed.firstRecord;
    RecognizerState other = state;
    other.awaitingCallerLine = !other.awaitingCallerLine;
    RecordMeaning otherMeaning;
    chunk.settledState = state;
    ChunkTally& tally = chunk.tally;
    for (std::int64_t index = 0;; ++index) {
      const std::int64_t before = reader.bytesConsumed();
      if (!reader.readRecord(record)) break;
      if (reader.lastRecordUnclosed() && !chunk.last) {
        chunk.quoteOpen = true;
        chunk.quoteOpenAt = static_cast<std::size_t>(before);
        chunk.quoteOpenLine = record.lineNumber;
        break;
      }
      const RecognizerState stateBefore = state;
      recognizeRecord(record.text, state, meaning);
      state = meaning.next;
      chunk.lastLine = record.lineNumber;
      ++chunk.records;
      if (settling) {
        tally.keep(tally.settling, record, index, stateBefore);
        recognizeRecord(record.text, other, otherMeaning);
        other = otherMeaning.next;
        if (sameState(other, state)) {
          settling = false;
          chunk.settled = chunk.records;
          chunk.settledState = state;
        }
        continue;
      }
      if (meaning.unusual) [[unlikely]]
        tally.keep(tally.unusual, record, index, stateBefore);
      applyFoldSteps(tally, LogRecord{record.text, index, record.lineNumber}, meaning);
    }
    if (settling) {
      chunk.settled = chunk.records;
      chunk.settledState = state;
    }
    chunk.finalState = state;
    chunk.statistics = chunk.quoteOpen ? statisticsUpTo(chunk.bytes.view(), chunk.quoteOpenAt)
                                       : ReadStatistics::of(reader.finish());
    // The reader counted the line feeds of what it read; where it stopped
    // short (a double quote open at the end), they are counted here.
    const std::string_view bytes = chunk.bytes.view();
    chunk.lineFeeds = reader.bytesConsumed() == static_cast<std::int64_t>(bytes.size())
                          ? reader.lineFeedsConsumed()
                          : std::count(bytes.begin(), bytes.end(), kLineFeed);
    tally.texts.append(PaddedRecordView::kSlack, '\0');
  } catch (...) {
    // A record too large for the memory, or the memory for the lists: the
    // fold reads the chunk itself and meets what the one-thread scan meets.
    chunk.workerFailed = true;
    chunk.tally = ChunkTally();
  }
}

// Reads the log straight into the chunks' memory, in the reader's blocks,
// and cuts it into chunks at record ends: a chunk is filled up to the chunk
// size, and its last record ends in the block read after it, which begins
// the next chunk's memory; only that record's end is copied.
//
// Where the log reads at offsets (cutAtOffsets), it reads only a window
// where the cut may lie, and each chunk's worker reads the chunk's bytes.
class ChunkCutter {
 public:
  ChunkCutter(ByteSource& log, std::size_t chunkBytes, ChunkPool& pool,
              const std::atomic<bool>& tailWanted, const std::atomic<bool>& logEnded)
      : log_(log),
        chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
        pool_(pool),
        tailWanted_(tailWanted),
        logEnded_(logEnded) {}

  // REQUIRES: the log reads at offsets, and nothing was read ahead.
  void cutAtOffsets() { atOffsets_ = true; }

  // Reads blocks until `bytes` are read or the log has ended, and gives
  // each block as the source gave it in `blocks`, which view the cutter's
  // memory: they stay valid while the cutter cuts no chunk. The chunks are
  // cut from those bytes first.
  void readAhead(std::size_t bytes, std::vector<std::string_view>& blocks) {
    std::vector<std::size_t> ends;
    while (!ended_ && early_.size() < bytes) {
      const std::size_t had = early_.size();
      early_.resize(had + LogReader::kBlockSize);
      const std::size_t got = readLog(early_.data() + had, LogReader::kBlockSize);
      early_.resize(had + got);
      ends.push_back(early_.size());
    }
    // The reader looks no further than a block's first Ctrl-Z; what it
    // counts of the bytes after it is how many there are. A log that ended
    // is not cut.
    if (ctrlZOffset_) early_.append(static_cast<std::size_t>(bytesAfterCtrlZ_) + 1, kCtrlZ);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::size_t end = i + 1 == ends.size() ? early_.size() : ends[i];
      blocks.emplace_back(early_.data() + begin, end - begin);
      begin = end;
    }
  }
  bool ended() const { return ended_; }
  std::exception_ptr failure() const { return failure_; }
  std::int64_t bytesRead() const { return bytesRead_; }

  // The next chunk, or null when the log is used up.
  std::unique_ptr<Chunk> next() {
    if (atOffsets_) return nextAtOffsets();
    if (finished_) return nullptr;
    std::unique_ptr<Chunk> chunk = next_ ? std::move(next_) : takeChunk();
    ChunkBytes& bytes = chunk->bytes;
    if (!ended_ && tailWanted_.load(std::memory_order_relaxed)) return tail(std::move(chunk));
    while (!ended_ && bytes.end() < chunkBytes_) readBlock(bytes);
    const std::size_t most = std::max(kMostHeldBytes, 4 * chunkBytes_);
    std::size_t from = std::max(bytes.begin(), chunkBytes_ - 1);
    std::size_t cut = 0;
    for (;;) {
      const Cut found = findCut(bytes.memory(), from, bytes.end(), previous_);
      if (found.at != 0) {
        cut = found.at;
        break;
      }
      if (ended_) {
        cut = bytes.end();
        break;
      }
      // No record end in sight: the fold reads on from here.
      if (bytes.end() - bytes.begin() >= most) return tail(std::move(chunk));
      // The chunk's last record ends in the next block, which begins the
      // next chunk; a record that runs on past it takes all of it.
      if (!next_) next_ = takeChunk();
      ChunkBytes& after = next_->bytes;
      readBlock(after);
      if (after.empty()) {
        from = found.searchFrom;
        continue;
      }
      std::size_t at = 0;
      if (found.pending) {
        // The chunk ends in a carriage return that ends a record.
        at = after.memory()[0] == kLineFeed ? 1 : 0;
      } else {
        const char last = bytes.memory()[bytes.end() - 1];
        const Cut end = findCut(after.memory(), 0, after.end(), last);
        if (end.at == 0) {
          from = bytes.end() + end.searchFrom;
          bytes.append(after.memory(), after.end());
          after.clear();
          continue;
        }
        at = end.at;
      }
      bytes.append(after.memory(), at);
      after.beginAt(at);
      cut = bytes.end();
      break;
    }
    if (cut < bytes.end()) {
      // Bytes read past the cut, as in a chunk smaller than a block: they
      // begin the next chunk.
      if (!next_) next_ = takeChunk();
      next_->bytes.append(bytes.memory() + cut, bytes.end() - cut);
    }
    if (cut > bytes.begin()) previous_ = bytes.memory()[cut - 1];
    bytes.endAt(cut);
    if (next_ && next_->bytes.empty() && ended_) pool_.give(std::move(next_));
    if (ended_ && !next_) {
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
  // The next chunk where the log reads at offsets: [offset_, cut), cut
  // after the first record end at or after offset_ + chunk size - 1, with
  // its bytes left for its worker to read. The last chunk ends where a
  // window met a Ctrl-Z, a failed read or one that gave no bytes (end_).
  std::unique_ptr<Chunk> nextAtOffsets() {
    // A chunk's worker found the log's end: the chunks after it are not
    // folded.
    if (finished_ || logEnded_.load(std::memory_order_relaxed)) {
      finished_ = true;
      return nullptr;
    }
    if (!ended_ && tailWanted_.load(std::memory_order_relaxed)) return tailAtOffset();
    std::optional<std::int64_t> cut;
    bool endUnknown = false;
    if (!ended_) {
      // The window begins with the byte before the first place searched,
      // which decides whether a carriage return there ends a record.
      const std::int64_t from = offset_ + static_cast<std::int64_t>(chunkBytes_) - 1;
      const std::int64_t start = from > offset_ ? from - 1 : from;
      std::size_t searchFrom = static_cast<std::size_t>(from - start);
      const std::size_t most = std::max(kMostHeldBytes, 4 * chunkBytes_);
      window_.clear();
      for (;;) {
        readWindow(start);
        const Cut found = findCut(window_.data(), searchFrom, window_.size(), previous_);
        if (found.at != 0) {
          cut = start + static_cast<std::int64_t>(found.at);
          previous_ = window_[found.at - 1];
          break;
        }
        if (ended_) break;
        // No record end in sight: the fold reads on from the chunk's start.
        if (start + static_cast<std::int64_t>(window_.size()) - offset_ >=
            static_cast<std::int64_t>(most))
          return tailAtOffset();
        searchFrom = found.searchFrom;
      }
      // The window's first read gave nothing: the log ends somewhere before
      // it.
      endUnknown = ended_ && window_.empty() && !endsAtCtrlZ_ && !failure_ && start > offset_;
    }
    const std::int64_t end = cut.value_or(end_);
    std::unique_ptr<Chunk> chunk =
        takeChunkAt(endUnknown ? 0 : static_cast<std::size_t>(end - offset_));
    if (endUnknown) {
      // Read here: the log's last chunk, no larger than a chunk.
      readAtOffset(log_, *chunk, std::numeric_limits<std::size_t>::max());
      chunk->bytes.endAt(chunk->bytes.end());
      chunk->last = true;
      finished_ = true;
      return chunk;
    }
    chunk->bytesToRead = static_cast<std::size_t>(end - offset_);
    offset_ = end;
    if (ended_ && end == end_) {
      chunk->last = true;
      chunk->endsAtCtrlZ = endsAtCtrlZ_;
      chunk->readFailure = failure_;
      finished_ = true;
    }
    return chunk;
  }

  // Reads on at the end of the window, which begins at `start`, as many
  // bytes as it holds (at least kCutWindow): a Ctrl-Z, a failed read or
  // one that gives none ends the log, at end_.
  void readWindow(std::int64_t start) {
    const std::size_t had = window_.size();
    const std::size_t more = std::max(ScanSettings::kCutWindow, had);
    window_.resize(had + more);
    std::size_t got = 0;
    try {
      got = log_.readAt(start + static_cast<std::int64_t>(had), window_.data() + had, more);
    } catch (...) {
      failure_ = std::current_exception();
    }
    if (got == 0) ended_ = true;
    if (const void* ctrlZ = std::memchr(window_.data() + had, kCtrlZ, got)) {
      got = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - (window_.data() + had));
      endsAtCtrlZ_ = true;
      ended_ = true;
    }
    window_.resize(had + got);
    if (ended_) end_ = start + static_cast<std::int64_t>(window_.size());
  }

  // A chunk from offset_ with room for `size` bytes. Memory taken anew
  // holds a block more, for the next chunks to fit in; a chunk that grew
  // around a long record gives that memory back.
  std::unique_ptr<Chunk> takeChunkAt(std::size_t size) {
    std::unique_ptr<Chunk> chunk = pool_.take();
    chunk->offset = offset_;
    ChunkBytes& bytes = chunk->bytes;
    const std::size_t wanted = size + LogReader::kBlockSize;
    if (bytes.capacity() > 2 * wanted || bytes.capacity() < size || bytes.memory() == nullptr) {
      bytes.release();
      bytes.reserveMore(wanted);
    }
    return chunk;
  }

  // The fold reads the log itself from the next chunk's start.
  std::unique_ptr<Chunk> tailAtOffset() {
    std::unique_ptr<Chunk> chunk = takeChunkAt(0);
    chunk->bytes.endAt(chunk->bytes.end());
    chunk->tail = true;
    finished_ = true;
    return chunk;
  }

  // The chunk holds all that was read: the fold reads it and the rest of
  // the log itself.
  std::unique_ptr<Chunk> tail(std::unique_ptr<Chunk> chunk) {
    if (earlyTaken_ < early_.size()) {
      chunk->bytes.append(early_.data() + earlyTaken_, early_.size() - earlyTaken_);
      std::string().swap(early_);
    }
    chunk->bytes.endAt(chunk->bytes.end());
    chunk->tail = true;
    finished_ = true;
    return chunk;
  }

  std::unique_ptr<Chunk> takeChunk() {
    std::unique_ptr<Chunk> chunk = pool_.take();
    // Room for the chunk's blocks and the one after them; a chunk that grew
    // around a long record gives that memory back.
    const std::size_t blocks = (chunkBytes_ + LogReader::kBlockSize - 1) / LogReader::kBlockSize;
    const std::size_t wanted = (blocks + 1) * LogReader::kBlockSize;
    if (chunk->bytes.capacity() > 2 * wanted) chunk->bytes.release();
    chunk->bytes.reserveMore(wanted);
    return chunk;
  }

  // Where a chunk is cut: after the first record end at or after `from` in
  // data[0, size) (the byte before data[0] is `before`), 0 when there is
  // none yet, and then where to search on, and whether a carriage return
  // at the end still waits for the next byte. A record ends after a
  // carriage return that no line feed comes just before, with the line
  // feed after it, whatever quotes may do; the fold sees to those.
  struct Cut {
    std::size_t at = 0;
    std::size_t searchFrom = 0;
    bool pending = false;
  };
  static Cut findCut(const char* data, std::size_t from, std::size_t size, char before) {
    std::size_t at = from;
    while (at < size) {
      const void* found = std::memchr(data + at, kCarriageReturn, size - at);
      if (found == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      if ((at > 0 ? data[at - 1] : before) != kLineFeed) {
        // Whether a line feed follows may be still to be read.
        if (at + 1 == size) return {0, at, true};
        return {at + 1 + (data[at + 1] == kLineFeed), 0, false};
      }
      ++at;
    }
    return {0, std::max(from, size), false};
  }

  // Reads the next block into `bytes`: what readAhead read first, then the
  // log.
  void readBlock(ChunkBytes& bytes) {
    bytes.reserveMore(LogReader::kBlockSize);
    if (earlyTaken_ < early_.size()) {
      const std::size_t count = std::min(LogReader::kBlockSize, early_.size() - earlyTaken_);
      std::memcpy(bytes.room(), early_.data() + earlyTaken_, count);
      bytes.took(count);
      earlyTaken_ += count;
      if (earlyTaken_ == early_.size()) std::string().swap(early_);
      return;
    }
    bytes.took(readLog(bytes.room(), LogReader::kBlockSize));
  }

  // One read of the log into `to`, up to its first Ctrl-Z: how many bytes
  // it gave before that. A read that fails or gives none, or a Ctrl-Z,
  // ends the log.
  std::size_t readLog(char* to, std::size_t most) {
    if (ended_) return 0;
    std::size_t got = 0;
    try {
      got = log_.read(to, most);
    } catch (...) {
      failure_ = std::current_exception();
      ended_ = true;
    }
    if (got > 0) {
      if (const void* ctrlZ = std::memchr(to, kCtrlZ, got)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - to);
        ctrlZOffset_ = bytesRead_ + static_cast<std::int64_t>(at);
        bytesAfterCtrlZ_ = static_cast<std::int64_t>(got - at - 1);
        got = at;
        ended_ = true;
      }
    } else {
      ended_ = true;
    }
    bytesRead_ += static_cast<std::int64_t>(got);
    return got;
  }

  ByteSource& log_;
  std::size_t chunkBytes_;
  ChunkPool& pool_;
  const std::atomic<bool>& tailWanted_;
  const std::atomic<bool>& logEnded_;
  // Where the log reads at offsets: where the next chunk begins, the bytes
  // read where it may be cut, and how the log ended when it has.
  bool atOffsets_ = false;
  std::int64_t offset_ = 0;
  std::string window_;
  std::int64_t end_ = 0;
  bool endsAtCtrlZ_ = false;
  // The chunk begun by the bytes read past the last cut.
  std::unique_ptr<Chunk> next_;
  // What readAhead read, and how much of it the chunks have taken.
  std::string early_;
  std::size_t earlyTaken_ = 0;
  char previous_ = '\0';  // the last byte of the chunk cut before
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
  // `atOffsets`: the log reads at offsets, and the chunks were cut so.
  ChunkFold(TallyFold& fold, TallyStore& store, ByteSource& log, bool atOffsets,
            std::atomic<bool>& startKnownHint, std::atomic<bool>& tailWanted)
      : fold_(fold),
        store_(store),
        log_(log),
        atOffsets_(atOffsets),
        startKnownHint_(startKnownHint),
        tailWanted_(tailWanted) {}

  void take(const Chunk& chunk) {
    ended_ = chunk.last || chunk.tail;
    bytesTaken_ = chunk.offset + static_cast<std::int64_t>(chunk.bytes.view().size());
    if (chunk.endsAtCtrlZ) ctrlZOffset_ = bytesTaken_;
    if (chunk.tail) {
      std::vector<std::string_view> pieces;
      if (carrying_) pieces.push_back(carry_);
      pieces.push_back(chunk.bytes.view());
      OffsetSource fromChunk(log_, chunk.offset);
      readItself(pieces, carrying_ ? carryLineFeeds_ : lineFeeds_, chunk,
                 atOffsets_ ? static_cast<ByteSource*>(&fromChunk) : &log_);
      carrying_ = false;
      std::string().swap(carry_);
    } else if (carrying_) {
      // A double quote is open: the chunk is part of its record up to the
      // next double quote.
      const std::string_view bytes = chunk.bytes.view();
      if (!chunk.last && std::memchr(bytes.data(), kQuote, bytes.size()) == nullptr) {
        carry_ += chunk.bytes.view();
        if (carry_.size() > kMostHeldBytes) tailWanted_.store(true, std::memory_order_relaxed);
        return;
      }
      std::string carried = std::move(carry_);
      carry_.clear();
      carrying_ = false;
      readItself({carried, chunk.bytes.view()}, carryLineFeeds_, chunk);
    } else if (chunk.workerFailed || chunk.readFailure) {
      readItself({chunk.bytes.view()}, lineFeeds_, chunk);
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

  // Whether the log ended with the chunk taken last: the chunks after it
  // are not the log's.
  bool ended() const { return ended_; }
  // Where the log reads at offsets: the bytes of the chunks taken (up to
  // the tail's start), and the Ctrl-Z that ended the log after them.
  std::int64_t bytesTaken() const { return bytesTaken_; }
  std::optional<std::int64_t> ctrlZOffset() const { return ctrlZOffset_; }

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

  // The observer hears at every kRecordsPerProgress records; those that
  // the fold does not apply one by one are passed up to `number`, which
  // is applied next.
  void progressUpTo(std::int64_t number) {
    constexpr std::int64_t every = TallyFold::kRecordsPerProgress;
    for (std::int64_t due = (folded_ / every + 1) * every; due < number; due += every)
      fold_.tellRecordsFolded(due);
    folded_ = std::max(folded_, number - 1);
  }

  void foldWorkersRecords(const Chunk& chunk) {
    // The records the worker did not add up, and those it read with a
    // state that proves wrong, are read again here.
    std::int64_t from = 0;
    const ChunkTally& tally = chunk.tally;
    for (const ChunkTally::KeptRecord& kept : tally.settling) {
      const PaddedRecordView text = tally.textOf(kept);
      recognizeRecord(text, state_, meaning_);
      state_ = meaning_.next;
      ++from;
      apply(text, records_ + from, lineFeeds_ + kept.line, meaning_);
      folded_ = records_ + from;
    }
    if (from < chunk.records && !sameState(state_, chunk.settledState)) {
      LogReader reader(LogReader::InPlace{}, chunk.bytes.view(), kCountedPhrase);
      LogRecord record;
      for (std::int64_t skipped = 0; skipped < from; ++skipped) reader.readRecord(record);
      while (from < chunk.records) {
        reader.readRecord(record);
        recognizeRecord(record.text, state_, meaning_);
        state_ = meaning_.next;
        ++from;
        apply(record.text, records_ + from, lineFeeds_ + record.lineNumber, meaning_);
        folded_ = records_ + from;
      }
    }
    if (from < chunk.records) {
      foldTally(chunk);
      state_ = chunk.finalState;
    }
    progressUpTo(records_ + chunk.records + 1);
    if (chunk.records > 0) {
      lastNumber_ = records_ + chunk.records;
      lastLine_ = lineFeeds_ + chunk.lastLine;
    }
    records_ += chunk.records;
    folded_ = records_;
    statistics_.add(chunk.statistics, lineFeeds_);
    if (chunk.quoteOpen) {
      carrying_ = true;
      carry_.assign(chunk.bytes.view().substr(chunk.quoteOpenAt));
      carryLineFeeds_ = lineFeeds_ + chunk.quoteOpenLine - 1;
    }
    lineFeeds_ += chunk.lineFeeds;
  }

  // What the worker added up, into the store: the unusual records and the
  // close-outs one by one in log order, then the counts.
  void foldTally(const Chunk& chunk) {
    const ChunkTally& tally = chunk.tally;
    userSlots_.assign(tally.names.size(), 0);
    std::size_t unusual = 0;
    std::size_t closed = 0;
    while (unusual < tally.unusual.size() || closed < tally.closedCalls.size()) {
      // An unusual record is applied before its own close-out.
      const bool takeUnusual = closed == tally.closedCalls.size() ||
                               (unusual < tally.unusual.size() &&
                                tally.unusual[unusual].index <= tally.closedCalls[closed].index);
      const std::int64_t index =
          takeUnusual ? tally.unusual[unusual].index : tally.closedCalls[closed].index;
      const std::int64_t line =
          takeUnusual ? tally.unusual[unusual].line : tally.closedCalls[closed].line;
      const std::int64_t number = records_ + index + 1;
      progressUpTo(number);
      failurePlace_ = {number, lineFeeds_ + line};
      if (takeUnusual) {
        applyUnusual(tally, tally.unusual[unusual++], number);
      } else {
        prefetchCallerAhead(tally, closed);
        closeOut(tally, tally.closedCalls[closed++], number);
      }
      lastNumber_ = number;
      lastLine_ = lineFeeds_ + line;
    }
    takeHeldCaller();
    addCounts(tally);
  }

  // The user index's place for the caller of the close-out a few after
  // `closed`, fetched now when the chunk has not found its slot yet: only a
  // hint to the cache. A million users on two processors: 0.89 of the time
  // (0.80 to 0.95, 9 pairs).
  void prefetchCallerAhead(const ChunkTally& tally, std::size_t closed) const {
    constexpr std::size_t kAhead = 8;
    if (closed + kAhead >= tally.closedCalls.size()) return;
    const std::int32_t callerLine = tally.closedCalls[closed + kAhead].callerLine;
    if (callerLine < 0) return;
    const std::int32_t name = tally.callerLines[static_cast<std::size_t>(callerLine)].name;
    if (userSlots_[static_cast<std::size_t>(name)] == 0)
      store_.userTable.slotOf.prefetch(tally.names[name]);
  }

  void applyUnusual(const ChunkTally& tally, const ChunkTally::KeptRecord& kept,
                    std::int64_t number) {
    const PaddedRecordView text = tally.textOf(kept);
    recognizeRecord(text, kept.before, meaning_);
    fold_.applyUnusual(LogRecord{text, number, lineFeeds_ + kept.line}, meaning_);
  }

  void closeOut(const ChunkTally& tally, const ChunkTally::ClosedCall& closed,
                std::int64_t number) {
    TallyStore& store = store_;
    CallInProgress& call = store.callInProgress;
    int* userSlot = nullptr;
    if (closed.callerLine >= 0) {
      const ChunkTally::CallerLine& line =
          tally.callerLines[static_cast<std::size_t>(closed.callerLine)];
      // The name stays in the chunk's names until the chunk is folded
      // (takeHeldCaller). Not copied at every close-out, with the panel's
      // rows recorded in place: 0.93 of the time, 8 processors (31 pairs).
      heldCaller_ = tally.names[line.name];
      callerHeld_ = true;
      call.logonHour = line.logonHour;
      call.logonMinute = line.logonMinute;
      call.date = line.date;
      // The slot found for the name at an earlier close-out of the chunk.
      userSlot = &userSlots_[static_cast<std::size_t>(line.name)];
      call.callerSlot = *userSlot;
    }
    if (closed.callNumberSeen) store.currentCallNumber = closed.callNumber;
    addPerCall(call, closed.counts);
    call.logoffHour = closed.logoffHour;
    call.logoffMinute = closed.logoffMinute;
    if (callerHeld_)
      fold_.closeOutTakenCall(number, heldCaller_);
    else
      fold_.closeOutTakenCall(number);
    if (userSlot != nullptr) *userSlot = call.callerSlot;
  }

  // The caller name of the chunk's last caller line folded, into
  // callInProgress with the slot found for it, as taking the caller line
  // leaves it. After a run error in a close-out the run ends and nothing
  // reads the store's call again, so it is not taken then.
  void takeHeldCaller() {
    if (!callerHeld_) return;
    callerHeld_ = false;
    CallInProgress& call = store_.callInProgress;
    const int slot = call.callerSlot;
    call.takeCallerName(heldCaller_);
    call.callerSlot = slot;
  }

  static void takeCallerLine(const ChunkTally& tally, const ChunkTally::CallerLine& line,
                             CallInProgress& call) {
    call.takeCallerName(tally.names[line.name]);
    call.logonHour = line.logonHour;
    call.logonMinute = line.logonMinute;
    call.date = line.date;
  }
  void takeCallerLine(const ChunkTally& tally, const ChunkTally::CallerLine& line) {
    takeCallerLine(tally, line, store_.callInProgress);
  }

  static void addPerCall(CallInProgress& call, const ChunkTally::PerCall& counts) {
    addCount(call.messages, counts.messages);
    addCount(call.uploads, counts.uploads);
    addCount(call.downloads, counts.downloads);
    addCount(call.bulletins, counts.bulletins);
    addCount(call.doors, counts.doors);
  }

  // The counts that do not depend on order, and what the chunk's last
  // records leave for the next.
  void addCounts(const ChunkTally& tally) {
    TallyStore& store = store_;
    for (std::size_t i = 0; i < tally.events.size(); ++i)
      addCount(store.events[i], tally.events[i]);
    for (std::size_t i = 0; i < tally.bulletinReads.size(); ++i)
      addCount(store.bulletinTable.reads[i], tally.bulletinReads[i]);
    for (std::size_t i = 0; i < tally.doorUses.size(); ++i)
      addCount(store.doorTable.uses[i], tally.doorUses[i]);
    ConferenceTable& conferences = store.conferenceTable;
    const bool publicBefore = store.messageVisibility == 1;
    for (std::size_t i = 0; i < tally.publicMessages.size(); ++i) {
      addCount(conferences.publicMessages[i], tally.publicMessages[i]);
      addCount(conferences.privateMessages[i], tally.privateMessages[i]);
      addCount((publicBefore ? conferences.publicMessages : conferences.privateMessages)[i],
               tally.messagesBeforeVisibility[i]);
    }
    if (tally.visibility != 0) store.messageVisibility = tally.visibility;

    if (tally.callNumberSeen) {
      store.currentCallNumber = tally.callNumber;
      if (tally.highestCallNumber > store.highestCallNumber)
        store.highestCallNumber = tally.highestCallNumber;
      if (tally.lowestCallNumber < store.lowestCallNumber)
        store.lowestCallNumber = tally.lowestCallNumber;
    }
    if (tally.expectCallerLineSeen) store.expectCallerLine = tally.expectCallerLine;

    DownloadTable& downloads = store.downloadTable;
    addCount(downloads.count[kEmptyDownloadNameSlot], tally.emptyNameDownloads);
    for (std::size_t i = 0; i < tally.downloads.size(); ++i)
      countDownloads(downloads, tally.downloadNames[static_cast<std::int32_t>(i)],
                     tally.downloads[i]);
    if (tally.downloadNameSeen) store.downloadName.assign(tally.downloadName);
    if (tally.endTextSeen) store.logEndText.assign(tally.endText);

    CallInProgress& call = store.callInProgress;
    addPerCall(call, tally.pending);
    if (tally.newCallerLine >= 0)
      takeCallerLine(tally, tally.callerLines[static_cast<std::size_t>(tally.newCallerLine)]);
  }

  // Reads `pieces`, which begin where a record's read begins after
  // `lineFeeds` line feeds of the log, as the one-thread scan reads them,
  // recognizing and applying each record; what the chunk's worker made of
  // them is not used.
  void readItself(std::vector<std::string_view> pieces, std::int64_t lineFeeds, const Chunk& chunk,
                  ByteSource* rest = nullptr) {
    PiecesSource source(pieces, chunk.readFailure, rest != nullptr ? rest : &log_, rest);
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
  TallyStore& store_;
  ByteSource& log_;
  bool atOffsets_;
  bool ended_ = false;
  std::int64_t bytesTaken_ = 0;
  std::optional<std::int64_t> ctrlZOffset_;
  std::atomic<bool>& startKnownHint_;
  std::atomic<bool>& tailWanted_;
  std::optional<Tail> tail_;
  RecognizerState state_;
  RecordMeaning meaning_;
  // The store's UserTable slot of each name of the chunk folded, 0 before
  // a close-out has found it: a whole run on 8 threads 1.11 times as fast
  // (11 pairs, 0.78 to 1.40, a noisy machine) as with a look-up by the
  // name's hash at every close-out.
  std::vector<int> userSlots_;
  // The caller name of the close-outs folded last, while callInProgress
  // does not hold it yet (callerHeld_).
  NameIndex::Hashed heldCaller_{};
  bool callerHeld_ = false;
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
LogReader::Statistics statisticsOfLog(const ChunkFold& fold, const ChunkCutter& cutter,
                                      bool atOffsets, const ByteSource& log) {
  const ReadStatistics& read = fold.statistics();
  const std::optional<ChunkFold::Tail>& tail = fold.tail();
  const std::int64_t bytesCut = atOffsets ? fold.bytesTaken() : cutter.bytesRead();
  LogReader::Statistics statistics;
  statistics.bareLineFeeds = read.bareLineFeeds;
  statistics.bytesRead = bytesCut;
  statistics.spanningRecords = read.spanningRecords;
  statistics.spanningTotal = read.spanningTotal;
  if (tail) {
    // The fold's reader read the end of the log and met its Ctrl-Z.
    statistics.bytesRead += tail->bytesRead;
    if (tail->ctrlZOffset) {
      const LogReader::Statistics& end = tail->statistics;
      statistics.ctrlZOffset = bytesCut + *tail->ctrlZOffset;
      statistics.decompressed = end.decompressed;
      statistics.restCounted = end.restCounted;
      statistics.bytesNotRead = end.bytesNotRead;
      statistics.bytesAfterCtrlZ = end.bytesAfterCtrlZ;
    }
  } else if (const std::optional<std::int64_t> ctrlZ =
                 atOffsets ? fold.ctrlZOffset() : cutter.ctrlZOffset()) {
    statistics.ctrlZOffset = *ctrlZ;
    statistics.decompressed = log.decompresses();
    const std::optional<std::int64_t> left =
        statistics.decompressed ? std::nullopt : log.bytesLeft();
    statistics.restCounted = left.has_value();
    // Read at offsets, the log's own reads have not moved: what it has left
    // counts from its first byte.
    statistics.bytesNotRead = atOffsets ? std::max<std::int64_t>(0, left.value_or(0) - *ctrlZ - 1)
                                        : cutter.bytesAfterCtrlZ() + left.value_or(0);
    statistics.bytesAfterCtrlZ = statistics.bytesNotRead > 0;
  }
  return statistics;
}

}  // namespace

int scanThreads() {
  const int processors = tbb::info::default_concurrency();
  if (processors < kFewestUsefulProcessors) return 1;
  return std::min(processors, kUsefulThreads);
}

LogReader::Statistics foldLogInChunks(ByteSource& log, TallyStore& store, ScanObserver& observer,
                                      ScanPlace& place, const ScanSettings& settings) {
  TallyFold fold(store, observer);
  int threads =
      settings.threads > 0 ? std::min(settings.threads, ScanSettings::kMaxThreads) : scanThreads();
  if (threads == 1) return fold.foldLog(log, place);
  const std::size_t chunkBytes =
      settings.chunkBytes > 0 ? settings.chunkBytes : ScanSettings::kDefaultChunkBytes;
  ChunkPool pool;
  std::atomic<bool> tailWanted{false};
  std::atomic<bool> logEnded{false};
  ChunkCutter cutter(log, chunkBytes, pool, tailWanted, logEnded);
  // Whether the log reads at offsets; for a log that may be compressed,
  // asking reads its first bytes, and only then is it known whether it is,
  // which its size and the threads it is given depend on.
  const bool readsAtOffsets = log.readsAtOffsets();
  bool readAhead = false;
  if (settings.threads == 0) {
    // A small log is read on one thread. Where its size is not known
    // beforehand, what was read to find out is handed to the reader again
    // in the blocks it was read in.
    const std::optional<std::int64_t> size = log.bytesLeft();
    if (size && *size < static_cast<std::int64_t>(ScanSettings::kSmallLog))
      return fold.foldLog(log, place);
    if (!size) {
      std::vector<std::string_view> blocks;
      cutter.readAhead(ScanSettings::kSmallLog, blocks);
      readAhead = true;
      if (cutter.ended()) {
        PiecesSource replay(std::move(blocks), cutter.failure(), &log);
        return fold.foldLog(replay, place);
      }
    }
    // A compressed log is inflated on a thread of its own, which the scan
    // waits for: it is given a processor of its own.
    if (log.decompresses() && threads > kFewestUsefulProcessors) --threads;
  }
  const bool atOffsets = !readAhead && readsAtOffsets;
  if (atOffsets) cutter.cutAtOffsets();

  std::atomic<bool> startKnownHint{true};
  std::atomic<bool> stopped{false};
  std::exception_ptr failure;
  ChunkFold chunkFold(fold, store, log, atOffsets, startKnownHint, tailWanted);
  bool firstChunk = true;
  // As many threads as asked for, also beyond the processors there are.
  tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  tbb::task_arena& arena = keptArena(ArenaUse::kScan, threads);
  // The pipeline orders its filters where the race detector cannot see it:
  // the cutting and folding filters each follow their own last run, a
  // chunk's worker follows its cutting, its folding follows its worker,
  // and all of it lies between this thread's start and end of the scan.
  handOver(&chunkFold);
  handOver(&cutter);
  handOver(&log);
  arena.execute([&] {
    tbb::parallel_pipeline(
        static_cast<std::size_t>(threads) * 2,
        tbb::make_filter<void, Chunk*>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& control) -> Chunk* {
                                         takeOver(&cutter);
                                         takeOver(&log);
                                         std::unique_ptr<Chunk> chunk;
                                         if (!stopped.load(std::memory_order_relaxed))
                                           chunk = cutter.next();
                                         if (!chunk) {
                                           handOver(&cutter);
                                           control.stop();
                                           return nullptr;
                                         }
                                         // The first chunk begins the log; a later one is guessed
                                         // to begin between calls, with the start known unless the
                                         // fold has found it still unknown.
                                         if (!firstChunk) {
                                           chunk->assumed.firstRecord = false;
                                           chunk->assumed.startKnown =
                                               settings.startKnownGuess.value_or(
                                                   startKnownHint.load(std::memory_order_relaxed));
                                         }
                                         firstChunk = false;
                                         handOver(chunk.get());
                                         handOver(&cutter);
                                         return chunk.release();
                                       }) &
            tbb::make_filter<Chunk*, Chunk*>(tbb::filter_mode::parallel,
                                             [&](Chunk* chunk) {
                                               takeOver(chunk);
                                               if (chunk->bytesToRead > 0) {
                                                 takeOver(&log);
                                                 readChunkBytes(log, *chunk, logEnded);
                                               }
                                               recognizeChunk(*chunk);
                                               handOver(chunk);
                                               return chunk;
                                             }) &
            tbb::make_filter<Chunk*, void>(tbb::filter_mode::serial_in_order, [&](Chunk* taken) {
              takeOver(&chunkFold);
              takeOver(taken);
              takeOver(&log);
              std::unique_ptr<Chunk> chunk(taken);
              if (!failure && !chunkFold.ended()) {
                try {
                  chunkFold.take(*chunk);
                } catch (...) {
                  failure = std::current_exception();
                  stopped.store(true, std::memory_order_relaxed);
                }
              }
              pool.give(std::move(chunk));
              handOver(&chunkFold);
            }));
  });
  takeOver(&chunkFold);
  takeOver(&cutter);
  if (failure) {
    place = chunkFold.placeOfFailure();
    store.recordNumber = place.recordNumber;
    std::rethrow_exception(failure);
  }
  chunkFold.finish(store, place);
  return statisticsOfLog(chunkFold, cutter, atOffsets, log);
}

}  // namespace talwik
