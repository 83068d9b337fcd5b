#include "loginput/gzip_source.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/helper_thread_signals.h"
#include "base/run_error.h"
#include "loginput/zlib_gzip_source.h"

namespace talwik {

namespace {

// Compressed bytes are read in blocks of this size.
constexpr std::size_t kInputSize = 256 * 1024;
// igzip holds up to 8 bytes read ahead when a member's deflate data ends;
// the bytes kept before each new block of compressed bytes give them back.
constexpr std::size_t kReadBack = 8;
// Decompressed bytes go to the reader in blocks of this size, at most
// kQueuedBlocks of them waiting (one more being filled, one being read):
// measured on the 300 MB log, 64 KiB blocks inflate as fast.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kQueuedBlocks = 4;
// A member's compressed bytes are kept from its start until there are more
// than this many of them, so that zlib can read the member again when it is
// damaged. A member whose decompressed bytes fit in one block is given out
// only once it has been read whole, its check sum and length right.
constexpr std::size_t kKeptForZlib = 2 * 1024 * 1024;
// windowBits for inflateInit2: the largest window, a gzip header.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

constexpr unsigned char kCtrlZ = 0x1a;

RunError damage(std::string_view words, std::int64_t offset) {
  std::string detail = "compressed log: ";
  detail += words;
  detail += " (at compressed byte offset " + std::to_string(offset) + ")";
  return RunError(kPathFileAccessError, std::move(detail));
}

// The bytes of a damaged member that were read already, then the rest of
// the log, for zlib to read the member again. `beforeReadingRest` runs
// before each read of the rest, which may wait.
class KeptThenRest final : public ByteSource {
 public:
  KeptThenRest(std::string kept, ByteSource& rest, bool restEnded,
               std::function<void()> beforeReadingRest)
      : kept_(std::move(kept)),
        rest_(rest),
        restEnded_(restEnded),
        beforeReadingRest_(std::move(beforeReadingRest)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ < kept_.size()) {
      const std::size_t count = std::min(size, kept_.size() - at_);
      std::memcpy(buffer, kept_.data() + at_, count);
      at_ += count;
      return count;
    }
    if (restEnded_) return 0;
    beforeReadingRest_();
    return rest_.read(buffer, size);
  }

 private:
  std::string kept_;
  std::size_t at_ = 0;
  ByteSource& rest_;
  bool restEnded_;
  std::function<void()> beforeReadingRest_;
};

// Fast path: igzip on its own thread, 0.91 s against zlib's 1.44 s for a
// whole run on the 300 MB log after gzip -6 (two processors).
// Inflates the compressed log on a thread of its own into a bounded queue
// of blocks. The thread alone touches everything but the queue and the
// flags beside it, which the mutex guards.
class Inflater {
 public:
  // `start` holds the log's first bytes, already read from `raw`.
  Inflater(std::unique_ptr<ByteSource> raw, std::string_view start, bool rawEnded)
      : raw_(std::move(raw)),
        input_(kReadBack + std::max(kInputSize, start.size()), '\0'),
        state_(std::make_unique<inflate_state>()) {
    std::memcpy(input_.data() + kReadBack, start.data(), start.size());
    inBegin_ = kReadBack;
    inEnd_ = kReadBack + start.size();
    inputOffset_ = -static_cast<std::int64_t>(kReadBack);
    inputEnded_ = rawEnded;
    if (inflateInit2(&header_, kGzipWindowBits) != Z_OK) throw std::bad_alloc();
    isal_inflate_init(state_.get());
    block_.resize(kBlockSize);
  }
  // Starts the thread; throws std::system_error when none can be had.
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Before start(): the log, read from where the bytes given at
  // construction end.
  std::unique_ptr<ByteSource> takeRaw() { return std::move(raw_); }
  ~Inflater() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    inflateEnd(&header_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Gives `size` bytes, fewer only where the log ends or fails; after the
  // last bytes before a failure, throws it.
  std::size_t read(char* buffer, std::size_t size) {
    std::size_t copied = 0;
    while (copied < size) {
      if (readAt_ == reading_.size()) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || done_; });
        if (queue_.empty()) {
          if (copied == 0 && failure_) std::rethrow_exception(failure_);
          break;
        }
        reading_ = std::move(queue_.front());
        queue_.pop_front();
        readAt_ = 0;
        lock.unlock();
        changed_.notify_all();
      }
      const std::size_t count = std::min(size - copied, reading_.size() - readAt_);
      std::memcpy(buffer + copied, reading_.data() + readAt_, count);
      readAt_ += count;
      copied += count;
    }
    return copied;
  }

 private:
  // Thrown on the thread to end it: the source is going away, or the log
  // has been given up to its first Ctrl-Z.
  struct Stop {};
  // Thrown on the thread when a damaged member is to be read by zlib.
  struct ReadWithZlib {};

  void run() {
    leaveEndingSignalsToTheMainThread();

    std::exception_ptr failure;
    try {
      try {
        inflateLog();
      } catch (const ReadWithZlib&) {
        inflateRestWithZlib();
      }
      if (blockFill_ > 0) push();
    } catch (const Stop&) {
    } catch (...) {
      failure = std::current_exception();
      // The bytes before the failure go out first, where the memory for
      // them can be had.
      try {
        if (blockFill_ > 0) push();
      } catch (...) {
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    done_ = true;
    changed_.notify_all();
  }

  void inflateLog() {
    for (bool first = true;; first = false) {
      if (!first) {
        if (!available()) return;
        // More bytes after a member: they must be the next member, whose
        // header zlib checks from its second byte on.
        if (static_cast<unsigned char>(input_[inBegin_]) != 0x1f)
          throw damage("bytes after the compressed data that begin no further gzip member",
                       offsetOf(inBegin_));
      }
      startMember();
      readHeader();
      inflateData();
      checkTrailer();
      // The member is whole and right: its bytes are the log's.
      keeping_ = false;
      std::string().swap(kept_);
      memberBlockStart_ = blockFill_;
    }
  }

  void startMember() {
    kept_.assign(input_, inBegin_, inEnd_ - inBegin_);
    keeping_ = true;
    memberOffset_ = offsetOf(inBegin_);
    memberBlockStart_ = blockFill_;
    memberGiven_ = 0;
  }

  // zlib reads the member's gzip header, and stops before its deflate data.
  void readHeader() {
    inflateReset(&header_);
    unsigned char unused;
    for (;;) {
      if (!available()) fail(damage("unexpected end of the compressed data", offsetOf(inEnd_)));
      header_.next_in = reinterpret_cast<Bytef*>(input_.data() + inBegin_);
      header_.avail_in = static_cast<uInt>(inEnd_ - inBegin_);
      header_.next_out = &unused;
      header_.avail_out = 1;
      const int status = inflate(&header_, Z_BLOCK);
      inBegin_ = inEnd_ - header_.avail_in;
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      if (status != Z_OK && status != Z_BUF_ERROR)
        fail(damage(header_.msg != nullptr ? header_.msg : zError(status), offsetOf(inBegin_)));
      // At the first deflate block: the header is whole.
      if ((header_.data_type & 128) != 0) return;
    }
  }

  void inflateData() {
    inflate_state& state = *state_;
    isal_inflate_reset(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;
    while (state.block_state != ISAL_BLOCK_FINISH) {
      if (blockFill_ == kBlockSize) push();
      if (inBegin_ == inEnd_) fill();
      const std::size_t in = inEnd_ - inBegin_;
      const std::size_t room = kBlockSize - blockFill_;
      state.next_in = reinterpret_cast<std::uint8_t*>(input_.data() + inBegin_);
      state.avail_in = static_cast<std::uint32_t>(in);
      state.next_out = reinterpret_cast<std::uint8_t*>(block_.data() + blockFill_);
      state.avail_out = static_cast<std::uint32_t>(room);
      const int status = isal_inflate(&state);
      inBegin_ += in - state.avail_in;
      blockFill_ += room - state.avail_out;
      if (status < 0) {
        fail(
            damage(igzipWords(status), offsetOf(inBegin_) - std::max(state.read_in_length, 0) / 8));
      }
      const bool progress = state.avail_in != in || state.avail_out != room;
      if (!progress && state.block_state != ISAL_BLOCK_FINISH && state.avail_out != 0) {
        if (inBegin_ == inEnd_ && inputEnded_)
          fail(damage("unexpected end of the compressed data", offsetOf(inEnd_)));
        if (inBegin_ != inEnd_) {
          fail(damage("igzip made no progress", offsetOf(inBegin_)));
        }
      }
    }
    // The whole bytes igzip read beyond the deflate data are the trailer's.
    inBegin_ -= static_cast<std::size_t>(std::max(state.read_in_length, 0) / 8);
  }

  // The CRC-32 and the length of the member, as zlib checks them.
  void checkTrailer() {
    const std::uint32_t check = nextWord();
    if (check != state_->crc) fail(damage("incorrect data check", offsetOf(inBegin_)));
    const std::uint32_t length = nextWord();
    if (length != state_->total_out) fail(damage("incorrect length check", offsetOf(inBegin_)));
  }

  // The next four bytes, least significant first.
  std::uint32_t nextWord() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      if (!available()) fail(damage("unexpected end of the compressed data", offsetOf(inEnd_)));
      word |= std::uint32_t{static_cast<unsigned char>(input_[inBegin_++])} << (8 * i);
    }
    return word;
  }

  static const char* igzipWords(int status) {
    switch (status) {
      case ISAL_INVALID_BLOCK:
        return "invalid deflate block";
      case ISAL_INVALID_SYMBOL:
        return "invalid code in the deflate data";
      case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
      default:
        return "invalid deflate data";
    }
  }

  // The member is damaged: zlib reads it again when its bytes are kept,
  // and says what is wrong in its own words; `igzip` says it otherwise.
  [[noreturn]] void fail(RunError igzip) {
    if (keeping_) throw ReadWithZlib{};
    throw igzip;
  }

  // zlib reads the damaged member from its start, and the rest of the log
  // after it. Its bytes that were given already are passed over; the ones
  // igzip made of the member but did not give are zlib's to give.
  void inflateRestWithZlib() {
    blockFill_ = memberBlockStart_;
    keeping_ = false;
    std::unique_ptr<ByteSource> zlib =
        inflateWithZlib(std::make_unique<KeptThenRest>(std::move(kept_), *raw_, inputEnded_,
                                                       [this] { beforeReading(); }),
                        memberOffset_);
    std::size_t skip = memberGiven_;
    for (;;) {
      if (blockFill_ == kBlockSize) push();
      const std::size_t room = kBlockSize - blockFill_;
      const std::size_t got = zlib->read(block_.data() + blockFill_, std::min(room, skip + room));
      if (got == 0) return;
      const std::size_t passed = std::min(skip, got);
      skip -= passed;
      std::memmove(block_.data() + blockFill_, block_.data() + blockFill_ + passed, got - passed);
      blockFill_ += got - passed;
      checkStop();
    }
  }

  // Whether compressed bytes are there to read, reading the next block of
  // them when none are left.
  bool available() {
    if (inBegin_ == inEnd_) fill();
    return inBegin_ != inEnd_;
  }

  void fill() {
    if (inputEnded_) return;
    beforeReading();
    // The last bytes before the new ones stay, for igzip to give back.
    const std::size_t back = std::min(kReadBack, inEnd_);
    std::memmove(input_.data() + kReadBack - back, input_.data() + inEnd_ - back, back);
    inputOffset_ += static_cast<std::int64_t>(inEnd_) - static_cast<std::int64_t>(kReadBack);
    inBegin_ = inEnd_ = kReadBack;
    const std::size_t got = raw_->read(input_.data() + kReadBack, input_.size() - kReadBack);
    if (got == 0) {
      inputEnded_ = true;
      return;
    }
    inEnd_ += got;
    if (keeping_) {
      if (kept_.size() + got > kKeptForZlib) {
        keeping_ = false;
        std::string().swap(kept_);
      } else {
        kept_.append(input_, kReadBack, got);
      }
    }
  }

  std::int64_t offsetOf(std::size_t at) const {
    return inputOffset_ + static_cast<std::int64_t>(at);
  }

  // A read of the compressed log may wait (on a pipe whose writer stays
  // open): the log's first Ctrl-Z, once inflated, goes to the reader
  // first, and nothing more is read. zlib reads a member that is not yet
  // whole again first, so that only its bytes are given.
  void beforeReading() {
    checkStop();
    if (ctrlZSeen_ || blockFill_ == 0) return;
    const void* ctrlZ = std::memchr(block_.data(), kCtrlZ, blockFill_);
    if (ctrlZ == nullptr) return;
    if (keeping_ && static_cast<const char*>(ctrlZ) >= block_.data() + memberBlockStart_)
      throw ReadWithZlib{};
    push();
    throw Stop{};
  }

  void checkStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) throw Stop{};
  }

  // Hands the block filled so far to the reader, waiting for room, and
  // takes a new one to fill next. (Filling again the blocks the reader had
  // read, instead of new ones, gained nothing: a whole run on 4 processors
  // 0.98 of the time, 21 pairs.)
  void push() {
    std::string block = std::move(block_);
    block.resize(blockFill_);
    bool lastBlock = stopAfterPush_;
    if (!ctrlZSeen_) {
      if (const void* at = std::memchr(block.data(), kCtrlZ, block.size())) {
        ctrlZSeen_ = true;
        // The reader asks nothing after the log's first Ctrl-Z, but looks
        // whether there is more after it.
        if (static_cast<const char*>(at) == block.data() + block.size() - 1)
          stopAfterPush_ = true;
        else
          lastBlock = true;
      }
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return queue_.size() < kQueuedBlocks || stop_; });
      if (stop_) {
        block_ = std::move(block);
        throw Stop{};
      }
      queue_.push_back(std::move(block));
    }
    changed_.notify_all();
    block_.resize(kBlockSize);
    memberGiven_ += blockFill_ - memberBlockStart_;
    memberBlockStart_ = 0;
    blockFill_ = 0;
    if (lastBlock) throw Stop{};
  }

  // Used on the thread only.
  std::unique_ptr<ByteSource> raw_;
  std::string input_;  // compressed bytes: kReadBack kept, then the block read
  std::size_t inBegin_ = 0;
  std::size_t inEnd_ = 0;
  std::int64_t inputOffset_ = 0;  // the offset in the log of input_[0]
  bool inputEnded_ = false;
  z_stream header_{};
  std::unique_ptr<inflate_state> state_;
  std::string block_;
  std::size_t blockFill_ = 0;
  std::string kept_;  // the member's compressed bytes read so far, while keeping_
  bool keeping_ = false;
  std::int64_t memberOffset_ = 0;
  std::size_t memberBlockStart_ = 0;  // where the member's bytes begin in block_
  std::size_t memberGiven_ = 0;       // the member's bytes handed to the reader
  bool ctrlZSeen_ = false;
  bool stopAfterPush_ = false;

  // Used by the reader only.
  std::string reading_;
  std::size_t readAt_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool done_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;

  std::thread thread_;  // last: started once everything above is made
};

class PossiblyCompressedSource final : public ByteSource {
 public:
  explicit PossiblyCompressedSource(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (decideFailure_) std::rethrow_exception(std::exchange(decideFailure_, nullptr));
    if (!decided_) decide();
    if (inflater_) return inflater_->read(buffer, size);
    if (zlib_) return zlib_->read(buffer, size);
    // The bytes looked at first, then the rest as it comes.
    if (pendingBegin_ < pending_.size()) {
      const std::size_t count = std::min(size, pending_.size() - pendingBegin_);
      std::memcpy(buffer, pending_.data() + pendingBegin_, count);
      pendingBegin_ += count;
      return count;
    }
    return raw_->read(buffer, size);
  }

  std::optional<std::int64_t> bytesLeft() const override {
    if (inflater_ || zlib_) return std::nullopt;
    const std::optional<std::int64_t> raw = raw_->bytesLeft();
    if (!raw) return std::nullopt;
    return *raw + static_cast<std::int64_t>(pending_.size() - pendingBegin_);
  }
  bool decompresses() const override { return inflater_ != nullptr || zlib_ != nullptr; }

  // A plain log whose file reads at offsets. The first bytes are read to
  // tell; a read that fails then is thrown by the next read().
  bool readsAtOffsets() override {
    if (!decided_ && !decideFailure_) {
      try {
        decide();
      } catch (...) {
        decideFailure_ = std::current_exception();
      }
    }
    return decided_ && !inflater_ && !zlib_ && raw_->readsAtOffsets();
  }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto pending = static_cast<std::int64_t>(pending_.size() - pendingBegin_);
    if (offset >= pending) return raw_->readAt(offset - pending, buffer, size);
    const std::size_t count = std::min(size, static_cast<std::size_t>(pending - offset));
    std::memcpy(buffer, pending_.data() + pendingBegin_ + offset, count);
    return count;
  }

 private:
  // Reads until two bytes are there (a pipe may give them one at a time)
  // or the log ends, and tells the kind of log by them.
  void decide() {
    pending_.resize(kInputSize);
    std::size_t have = 0;
    bool ended = false;
    while (have < 2) {
      const std::size_t got = raw_->read(pending_.data() + have, pending_.size() - have);
      if (got == 0) {
        ended = true;
        break;
      }
      have += got;
    }
    pending_.resize(have);
    decided_ = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data());
    if (have < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return;
    auto inflater = std::make_unique<Inflater>(std::move(raw_), pending_, ended);
    try {
      inflater->start();
      inflater_ = std::move(inflater);
    } catch (const std::system_error&) {
      // No thread to be had (a limit of the address space or of the
      // processes): zlib inflates on this one.
      raw_ = inflater->takeRaw();
      zlib_ = inflateWithZlib(
          std::make_unique<KeptThenRest>(std::move(pending_), *raw_, ended, [] {}), 0);
    }
    std::string().swap(pending_);
  }

  std::unique_ptr<ByteSource> raw_;
  bool decided_ = false;
  std::exception_ptr decideFailure_;  // of the read readsAtOffsets() made
  // A plain log: the bytes read to decide, not yet given out.
  std::string pending_;
  std::size_t pendingBegin_ = 0;
  // A compressed log.
  std::unique_ptr<Inflater> inflater_;
  std::unique_ptr<ByteSource> zlib_;  // when no thread could be started
};

}  // namespace

std::unique_ptr<ByteSource> openPossiblyCompressed(std::unique_ptr<ByteSource> raw,
                                                   Inflating inflating) {
  if (inflating == Inflating::kOnTheReadersThread)
    return openPossiblyCompressedWithZlib(std::move(raw));
  return std::make_unique<PossiblyCompressedSource>(std::move(raw));
}

}  // namespace talwik
