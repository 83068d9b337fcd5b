// The real file system, through POSIX calls. Only posix_file_system.cpp
// knows POSIX file calls and errno.
#ifndef TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/file_system.h"

namespace talwik {

// The real file system. Names may use "/" or "\" between directories and
// may begin with a drive letter and colon, which is dropped. A name that
// does not exist as spelt is matched component by component regardless of
// letter case; a new report file is created with the case as given.
//
// An output (the report, the JSON, the HTML) is written aside, into a
// temporary file in the directory of the file the name ends at after its
// symbolic links (".NAME.talwik-tmp-" and six letters), made private
// (0600) so that no other user can open it. finish() gives it the old
// file's owner (where the process may give it) and permission bits, or
// 0666 less the umask for a new file, syncs and closes it; close() then
// renames it over the old file. Until then an existing file stays as it
// was, and abandoning the sink, or a signal that ends the process, removes
// the temporary file. A symbolic link to nothing gets its target made by
// that rename. Where a rename would not be right, the file is written in
// place, emptied just before its first byte: a device, a FIFO or another
// file that is not regular, a file with more than one hard link, or one
// in a directory where no file can be made. A file that the rename cannot
// replace (EBUSY: a file mounted on its own, as a container's volume is;
// EXDEV) is emptied then and the new bytes copied into it.
//
// The log "-" is standard input, refused when it is a terminal; the
// report "-" is standard output, written in place. A report that is the
// file standard output is (any kind of file) says so by
// isStandardOutput(); one that is the regular file standard error is, is
// refused with 55.
// The calls that complete an output, which a test may replace to make them
// fail as a disk or a mount would.
struct OutputCalls {
  int (*fsync)(int fd) = ::fsync;
  int (*close)(int fd) = ::close;
  int (*rename)(const char* from, const char* to) = ::rename;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(OutputCalls calls = {});
  ~PosixFileSystem() override;
  std::unique_ptr<ByteSource> openLog(std::string_view name) override;
  std::unique_ptr<ByteSource> openList(std::string_view name) override;
  std::unique_ptr<ByteSink> openReport(std::string_view name) override;
  // Device and inode of the file the name opens (standard output's for
  // "-"), or of the directory a new file would be made in and its name.
  std::optional<FileIdentity> identifyOutput(std::string_view name) override;
  // With the signals that end the process held back, as EndingSignalsHeld
  // (platform/signals.h) holds them.
  void withEndingSignalsHeld(const std::function<void()>& putInPlace) override;

 private:
  OutputCalls calls_;
  // Device and inode of the open callers log, to refuse it as the report.
  bool haveLog_ = false;
  unsigned long long logDevice_ = 0;
  unsigned long long logInode_ = 0;
};

// The run error number for an errno value of a failed open.
int openErrorNumber(int errnoValue);

// Writes all of `bytes` to standard output. Returns the empty text, or
// why they could not all be written.
std::string writeToStandardOutput(std::string_view bytes);

}  // namespace talwik

#endif  // TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_
