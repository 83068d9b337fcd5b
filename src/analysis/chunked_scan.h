// The scan on several threads: the callers log cut into chunks at record
// ends, each chunk read and recognized on a worker thread into a compact
// list of what its records mean, and the lists folded into the store by
// one thread in log order, so that the store, the observer and the
// statistics come out exactly as the one-thread scan (TallyFold::foldLog)
// leaves them.
#ifndef TALWIK_ANALYSIS_CHUNKED_SCAN_H_
#define TALWIK_ANALYSIS_CHUNKED_SCAN_H_

#include <cstddef>
#include <optional>

#include "analysis/tally_fold.h"
#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "loginput/log_reader.h"

namespace talwik {

struct ScanSettings {
  // Threads that scan: 1 is the one-thread scan; 0 chooses (scanThreads).
  int threads = 0;
  // The size from which a chunk is cut at the next record end; 0 chooses.
  std::size_t chunkBytes = 0;
  // For tests: every chunk after the first is read on its worker as if the
  // log's start were known (true) or not (false) where it begins, whatever
  // the fold has found so far; the fold reads again what proves wrong.
  std::optional<bool> startKnownGuess = std::nullopt;

  static constexpr int kMaxThreads = 256;
  // Measured on the 300 MB log, paired, 21 pairs each: chunks of 512 KiB
  // took 0.95 (4 processors) and 0.97 (8) of the processor time of chunks
  // of 256 KiB, and 1 MiB 0.97 and 0.96 of that of 512 KiB (each chunk's
  // names are looked up in the store once; fewer chunks, fewer look-ups).
  // Memory: about 2.5 MiB a thread (31 MiB on 8 threads).
  static constexpr std::size_t kDefaultChunkBytes = 1024 * 1024;
  // Logs smaller than this are scanned on one thread when the count is
  // chosen: starting the threads would cost more than they save.
  static constexpr std::size_t kSmallLog = 4 * 1024 * 1024;
  // Where the log reads at offsets, the bytes read where a chunk may be
  // cut, at first; more when no record ends in them.
  static constexpr std::size_t kCutWindow = 4096;
};

// The threads a chosen count gives: the processors this process may use,
// up to the count beyond which the scan was not seen to gain more; one on
// a single processor.
int scanThreads();

// The whole scan of `log` into `store`, telling `observer`, as
// TallyFold::foldLog does it, on the threads `settings` asks for. Sets
// `place` to the record last read when it returns or throws, and throws
// the same RunError that foldLog would throw, at the same record.
LogReader::Statistics foldLogInChunks(ByteSource& log, TallyStore& store, ScanObserver& observer,
                                      ScanPlace& place, const ScanSettings& settings);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_CHUNKED_SCAN_H_
