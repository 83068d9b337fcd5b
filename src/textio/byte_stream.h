// The byte-level seams between the program and its files, so that tests
// and fuzzers can run it on memory instead of the disk.
#ifndef TALWIK_TEXTIO_BYTE_STREAM_H_
#define TALWIK_TEXTIO_BYTE_STREAM_H_

#include <cstddef>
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
};

// Where the report file's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes` or throws RunError: 61 when the disk took fewer
  // bytes, 70 or 75 when the write was refused. After a failed write the
  // sink is closed and later writes are ignored.
  virtual void write(std::string_view bytes) = 0;
  // Closes the file; later writes are ignored. Closing twice is harmless.
  virtual void close() = 0;
};

// A source over bytes held in memory. The bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// A sink that collects bytes in memory.
class MemorySink final : public ByteSink {
 public:
  void write(std::string_view bytes) override;
  void close() override { closed_ = true; }
  const std::string& bytes() const { return bytes_; }
  bool closed() const { return closed_; }

 private:
  std::string bytes_;
  bool closed_ = false;
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_BYTE_STREAM_H_
