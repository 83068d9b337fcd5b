// The real file system, through POSIX calls. Only posix_file_system.cpp
// knows POSIX file calls and errno.
#ifndef TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <memory>
#include <string_view>

#include "textio/byte_stream.h"
#include "textio/file_system.h"

namespace talwik {

// The real file system. Names may use "/" or "\" between directories and
// may begin with a drive letter and colon, which is dropped. A name that
// does not exist as spelt is matched component by component regardless of
// letter case; a new report file is created with the case as given.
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

}  // namespace talwik

#endif  // TALWIK_PLATFORM_POSIX_FILE_SYSTEM_H_
