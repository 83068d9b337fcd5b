#include "base/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace talwik {

std::size_t MemorySource::read(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, bytes_.size());
  if (count > 0) std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

void MemorySink::write(std::string_view bytes) {
  if (closed_) return;
  bytes_.append(bytes);
}

}  // namespace talwik
