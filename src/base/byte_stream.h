// The byte-level seams between the program and its files, so that tests
// and fuzzers can run it on memory instead of the disk.
#ifndef TALWIK_BASE_BYTE_STREAM_H_
#define TALWIK_BASE_BYTE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talwik {

// Where the callers log's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`; returns how many, 0 at the end.
  // A failing read throws RunError.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // How many bytes are left to read, where that is known without reading
  // them: a regular file's size less the offset reached. None for a pipe,
  // a device or a decompressed log.
  virtual std::optional<std::int64_t> bytesLeft() const { return std::nullopt; }
  // Whether the bytes read are decompressed from the file's, so that an
  // offset in them is not one in the file.
  virtual bool decompresses() const { return false; }

  // Whether readAt() can read the bytes at any offset: a regular file or
  // bytes in memory, not a pipe, a device or a decompressed log. May read
  // the first bytes to tell.
  virtual bool readsAtOffsets() { return false; }
  // REQUIRES: readsAtOffsets(). Reads up to `size` bytes at `offset`,
  // counted from where read() reads next, into `buffer`; returns how many,
  // 0 at the end. Neither read() nor bytesLeft() moves. Calls from several
  // threads at once are safe while no other member is called. A failing
  // read throws RunError.
  virtual std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size);
};

// Where the report file's bytes go. A sink may write straight into the
// report, or aside into a new file that close() puts in the report's place,
// so that a run that fails leaves the old report as it was.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes` or throws RunError: 61 when the disk took fewer
  // bytes, 70 or 75 when the write was refused. After a failed write the
  // sink is abandoned (see abandon()) and later writes are ignored.
  virtual void write(std::string_view bytes) = 0;
  // Everything of close() but putting the file in the report's place: every
  // byte on the disk and the file closed. The step in which the disk may
  // still refuse, taken for every output before any is put in place.
  // Throws RunError (61, 70 or 75) when that fails, and the sink is then
  // abandoned. Here it does nothing, and close() does all.
  virtual void finish() {}
  // Completes the file: every byte on the disk, the file closed and, when
  // written aside, in the report's place. Throws RunError (61, 70 or 75)
  // when that fails, and the sink is then abandoned. Later writes are
  // ignored; closing twice is harmless.
  virtual void close() = 0;
  // Gives the file up after a failed run: a report written in place keeps
  // what was written to it; one written aside is removed, and the old
  // report stays as it was. Never throws; harmless after close().
  virtual void abandon() = 0;
  // Whether the bytes go to the process's standard output: the report was
  // named "-", or is the very file standard output is.
  virtual bool isStandardOutput() const { return false; }
};

// A source over bytes held in memory. The bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* buffer, std::size_t size) override;
  std::optional<std::int64_t> bytesLeft() const override {
    return static_cast<std::int64_t>(bytes_.size());
  }
  bool readsAtOffsets() override { return true; }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// A sink that collects bytes in memory.
class MemorySink final : public ByteSink {
 public:
  void write(std::string_view bytes) override;
  void close() override { closed_ = true; }
  void abandon() override { closed_ = true; }
  const std::string& bytes() const { return bytes_; }
  bool closed() const { return closed_; }

 private:
  std::string bytes_;
  bool closed_ = false;
};

}  // namespace talwik

#endif  // TALWIK_BASE_BYTE_STREAM_H_
