/*
 * Serves reads from a view of memory and gathers writes in a string. Consuming moves the view's
 * start forward, while reading at an offset leaves it alone.
 */
#include "base/byte_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace talwik {

std::size_t MemorySource::read(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, bytes_.size());
  if (count > 0) std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

// Only sources that read at offsets are asked to.
std::size_t ByteSource::readAt(std::int64_t, char*, std::size_t) { std::abort(); }

std::size_t MemorySource::readAt(std::int64_t offset, char* buffer, std::size_t size) {
  // The view holds only what read() has left: after 3 of 10 bytes are read, offset 7 is the end
  // and gives 0.
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size()) return 0;
  const std::string_view from = bytes_.substr(static_cast<std::size_t>(offset));
  const std::size_t count = std::min(size, from.size());
  std::memcpy(buffer, from.data(), count);
  return count;
}

void MemorySink::write(std::string_view bytes) {
  if (closed_) return;
  bytes_.append(bytes);
}

}  // namespace talwik
