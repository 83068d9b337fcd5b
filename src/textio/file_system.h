// Opening the callers log and the report file. Only file_system.cpp knows
// POSIX file calls and errno.
#ifndef TALWIK_TEXTIO_FILE_SYSTEM_H_
#define TALWIK_TEXTIO_FILE_SYSTEM_H_

#include <memory>
#include <string_view>

#include "textio/byte_stream.h"

namespace talwik {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the callers log for reading. Throws RunError: 52 empty name,
  // 64 a name with refused characters, 53 no such file, 76 no such
  // directory, 70/75 access refused or not a readable file, 67 too many
  // open files.
  virtual std::unique_ptr<ByteSource> openLog(std::string_view name) = 0;
  // Creates the report file, or empties it when it exists. Throws the same
  // errors, and 55 when the name denotes the open callers log however it is
  // spelt (the log is then left untouched).
  virtual std::unique_ptr<ByteSink> openReport(std::string_view name) = 0;
};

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

#endif  // TALWIK_TEXTIO_FILE_SYSTEM_H_
