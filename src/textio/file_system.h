// Opening the callers log and the report file: the seam behind which the
// real file system (platform/posix_file_system.h) or a test's fake sits.
#ifndef TALWIK_TEXTIO_FILE_SYSTEM_H_
#define TALWIK_TEXTIO_FILE_SYSTEM_H_

#include <memory>
#include <string_view>

#include "textio/byte_stream.h"

namespace talwik {

// The name that stands for standard input as the callers log and for
// standard output as the report.
inline constexpr std::string_view kStandardStreamName = "-";

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the callers log for reading, or standard input for "-". Throws
  // RunError: 52 empty name (or standard input that cannot be the log),
  // 64 a name with refused characters, 53 no such file, 76 no such
  // directory, 70/75 access refused or not a readable file, 67 too many
  // open files.
  virtual std::unique_ptr<ByteSource> openLog(std::string_view name) = 0;
  // Opens the report file for writing, or standard output for "-". Where
  // it can, a real file system writes the new report aside, and an
  // existing one stays as it was until the sink is closed; otherwise the
  // report is emptied here and written in place. Throws the same errors,
  // and 55 when the name denotes the open callers log however it is spelt,
  // or the file that standard error is (the log is then left untouched).
  virtual std::unique_ptr<ByteSink> openReport(std::string_view name) = 0;
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_FILE_SYSTEM_H_
