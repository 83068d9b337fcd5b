#include "loginput/zlib_gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/run_error.h"

namespace talwik {

namespace {

// Compressed bytes are read in blocks of this size; the decompressed bytes
// go straight into the reader's buffer.
constexpr std::size_t kInputSize = 64 * 1024;

// windowBits for inflateInit2: the largest window, and a gzip header and
// trailer around the data (not zlib's own format, nor raw deflate).
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

class PossiblyCompressedSource final : public ByteSource {
 public:
  // `compressed`: the bytes are gzip members from the first on, and
  // offsets count from `offsetBase`.
  PossiblyCompressedSource(std::unique_ptr<ByteSource> raw, bool compressed,
                           std::int64_t offsetBase)
      : raw_(std::move(raw)),
        input_(new char[kInputSize]),
        compressed_(compressed),
        rawRead_(offsetBase) {}
  ~PossiblyCompressedSource() override {
    if (mode_ == Mode::kCompressed) inflateEnd(&stream_);
  }
  PossiblyCompressedSource(const PossiblyCompressedSource&) = delete;
  PossiblyCompressedSource& operator=(const PossiblyCompressedSource&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (decideFailure_) std::rethrow_exception(std::exchange(decideFailure_, nullptr));
    if (mode_ == Mode::kUndecided) decide();
    if (mode_ == Mode::kCompressed) return inflateInto(buffer, size);
    // The bytes looked at first, then the rest as it comes.
    if (pendingBegin_ < pendingEnd_) {
      const std::size_t count = std::min(size, pendingEnd_ - pendingBegin_);
      std::memcpy(buffer, input_.get() + pendingBegin_, count);
      pendingBegin_ += count;
      return count;
    }
    return raw_->read(buffer, size);
  }

  std::optional<std::int64_t> bytesLeft() const override {
    if (mode_ == Mode::kCompressed) return std::nullopt;
    const std::optional<std::int64_t> raw = raw_->bytesLeft();
    if (!raw) return std::nullopt;
    return *raw + static_cast<std::int64_t>(pendingEnd_ - pendingBegin_);
  }
  bool decompresses() const override { return mode_ == Mode::kCompressed; }

  // A plain log whose file reads at offsets. The first bytes are read to
  // tell; a read that fails then is thrown by the next read().
  bool readsAtOffsets() override {
    if (mode_ == Mode::kUndecided && !decideFailure_) {
      try {
        decide();
      } catch (...) {
        decideFailure_ = std::current_exception();
      }
    }
    return mode_ == Mode::kPlain && raw_->readsAtOffsets();
  }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto pending = static_cast<std::int64_t>(pendingEnd_ - pendingBegin_);
    if (offset >= pending) return raw_->readAt(offset - pending, buffer, size);
    const std::size_t count = std::min(size, static_cast<std::size_t>(pending - offset));
    std::memcpy(buffer, input_.get() + pendingBegin_ + offset, count);
    return count;
  }

 private:
  enum class Mode { kUndecided, kPlain, kCompressed };

  // Reads until two bytes are there (a pipe may give them one at a time)
  // or the log ends, and tells the kind of log by them.
  void decide() {
    std::size_t have = 0;
    while (have < 2) {
      const std::size_t got = raw_->read(input_.get() + have, kInputSize - have);
      if (got == 0) {
        inputEnded_ = true;
        break;
      }
      have += got;
    }
    rawRead_ += have;
    const auto* bytes = reinterpret_cast<const unsigned char*>(input_.get());
    if (!compressed_ && (have < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b)) {
      mode_ = Mode::kPlain;
      pendingEnd_ = have;
      return;
    }
    std::memset(&stream_, 0, sizeof stream_);
    const int status = inflateInit2(&stream_, kGzipWindowBits);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw damage(status);
    mode_ = Mode::kCompressed;
    stream_.next_in = reinterpret_cast<Bytef*>(input_.get());
    stream_.avail_in = static_cast<uInt>(have);
  }

  // Decompresses into `buffer` until at least one byte is there or the
  // last member has ended.
  std::size_t inflateInto(char* buffer, std::size_t size) {
    if (failure_) throw *failure_;
    // zlib counts in uInt; a reader never asks for more than that at once.
    const uInt room = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = room;
    while (stream_.avail_out == room) {
      if (stream_.avail_in == 0 && !inputEnded_) {
        const std::size_t got = raw_->read(input_.get(), kInputSize);
        if (got == 0) {
          inputEnded_ = true;
        } else {
          stream_.next_in = reinterpret_cast<Bytef*>(input_.get());
          stream_.avail_in = static_cast<uInt>(got);
          rawRead_ += got;
        }
      }
      if (memberEnded_) {
        if (stream_.avail_in == 0) {
          if (inputEnded_) break;
          continue;
        }
        // More bytes after a member: they must be the next member, whose
        // header zlib checks from its second byte on.
        if (static_cast<unsigned char>(*stream_.next_in) != 0x1f)
          throw damage("bytes after the compressed data that begin no further gzip member");
        inflateReset(&stream_);
        memberEnded_ = false;
      }
      const uInt before = stream_.avail_out;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        RunError error = damage(status);
        if (stream_.avail_out == room) throw error;
        // The bytes before the damage go out first, and the next read
        // fails: a log that ends before it, at a Ctrl-Z, is read whole.
        failure_ = std::move(error);
        break;
      } else if (stream_.avail_in == 0 && inputEnded_ && stream_.avail_out == before) {
        // The log ends in a member, and zlib has given every byte it can
        // make of what it read (a match it had begun to copy included).
        throw damage("unexpected end of the compressed data");
      }
    }
    return room - stream_.avail_out;
  }

  // zlib's words for what is wrong, and where in the compressed bytes:
  // at the byte zlib had come to when it found it.
  RunError damage(int status) const {
    return damage(stream_.msg != nullptr ? stream_.msg : zError(status));
  }
  RunError damage(std::string_view words) const {
    std::string detail = "compressed log: ";
    detail += words;
    detail += " (at compressed byte offset " +
              std::to_string(rawRead_ - static_cast<std::int64_t>(stream_.avail_in)) + ")";
    return RunError(kPathFileAccessError, std::move(detail));
  }

  std::unique_ptr<ByteSource> raw_;
  std::unique_ptr<char[]> input_;
  Mode mode_ = Mode::kUndecided;
  bool compressed_;
  bool inputEnded_ = false;
  std::exception_ptr decideFailure_;  // of the read readsAtOffsets() made
  // A plain log: the bytes read to decide, not yet given out.
  std::size_t pendingBegin_ = 0;
  std::size_t pendingEnd_ = 0;
  // A compressed log.
  z_stream stream_{};
  bool memberEnded_ = false;
  std::int64_t rawRead_;             // offset reached in the compressed bytes
  std::optional<RunError> failure_;  // for the read after the last good bytes
};

}  // namespace

std::unique_ptr<ByteSource> openPossiblyCompressedWithZlib(std::unique_ptr<ByteSource> raw) {
  return std::make_unique<PossiblyCompressedSource>(std::move(raw), false, 0);
}

std::unique_ptr<ByteSource> inflateWithZlib(std::unique_ptr<ByteSource> compressed,
                                            std::int64_t offsetBase) {
  return std::make_unique<PossiblyCompressedSource>(std::move(compressed), true, offsetBase);
}

}  // namespace talwik
