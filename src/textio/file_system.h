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

}  // namespace talwik

#endif  // TALWIK_TEXTIO_FILE_SYSTEM_H_
