// The real file system, through POSIX calls. Only posix_file_system.cpp
// knows POSIX file calls and errno.
#ifndef TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"
#include "textio/file_system.h"

namespace talwik {

// The real file system. Names may use "/" or "\" between directories and
// may begin with a drive letter and colon, which is dropped. A name that
// does not exist as spelt is matched component by component regardless of
// letter case; a new report file is created with the case as given.
//
// The report is written aside, into a temporary file in the directory of
// the file the name ends at after its symbolic links (".NAME.talwik-tmp-"
// and six letters), which close() syncs and renames over it: until then an
// existing report stays as it was, and abandoning the sink, or a signal
// that ends the process, removes the temporary file. The new report keeps
// the old one's permission bits (and owner, where the process may set
// it); a new one gets 0666 less the umask. Where a rename would not be
// right, the report is emptied at open and written in place: a device, a
// FIFO or another file that is not regular, a file with more than one
// hard link, or one in a directory where no file can be created.
//
// The log "-" is standard input, refused when it is a terminal; the
// report "-" is standard output, written in place. A report that is the
// file standard output is (any kind of file) says so by
// isStandardOutput(); one that is the regular file standard error is, is
// refused with 55.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  std::unique_ptr<ByteSource> openLog(std::string_view name) override;
  std::unique_ptr<ByteSink> openReport(std::string_view name) override;

 private:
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
