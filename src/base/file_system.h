// Opening the callers log and the report file: the seam behind which the
// real file system (platform/posix_file_system.h) or a test's fake sits.
#ifndef TALWIK_BASE_FILE_SYSTEM_H_
#define TALWIK_BASE_FILE_SYSTEM_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"

namespace talwik {

// The name that stands for standard input as the callers log and for
// standard output as the report.
inline constexpr std::string_view kStandardStreamName = "-";

// Which file or stream an output's name denotes: two names of one file,
// however they are spelt, have one identity.
struct FileIdentity {
  // A file that is there: its device and inode. One that is not: those of
  // the directory it would be made in.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // A file not there yet: its name in that directory, under the letter-case
  // rule by which names are matched (letters lowered); "" for a file that
  // is there.
  std::string newName;
  // Whether it is the file or stream standard output is.
  bool standardOutput = false;

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && newName == other.newName;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the callers log for reading, or standard input for "-". Throws
  // RunError: 52 empty name (or standard input that cannot be the log),
  // 64 a name with refused characters, 53 no such file, 76 no such
  // directory, 70/75 access refused or not a readable file, 67 too many
  // open files.
  virtual std::unique_ptr<ByteSource> openLog(std::string_view name) = 0;
  // Opens a list of names to read (--exclude-from), or standard input for
  // "-", by the same name rules and with the same errors as the log; the
  // callers log stays the one input no output may be. Here: as the log.
  virtual std::unique_ptr<ByteSource> openList(std::string_view name) { return openLog(name); }
  // Opens an output (the report, the JSON, the HTML) for writing, or
  // standard output for "-". Where it can, a real file system writes the
  // new file aside, and an existing one stays as it was until the sink is
  // closed; otherwise it is written in place, emptied before its first
  // byte. Throws the same errors, and 55 when the name denotes the open
  // callers log however it is spelt, or the file that standard error is
  // (the log is then left untouched).
  virtual std::unique_ptr<ByteSink> openReport(std::string_view name) = 0;
  // What an output's name denotes, before anything is opened; nullopt
  // when that cannot be told (the name is refused, a directory is missing),
  // which opening it then reports. Here: the name as spelt, "-" being
  // standard output.
  virtual std::optional<FileIdentity> identifyOutput(std::string_view name) {
    FileIdentity identity;
    identity.newName = std::string(name);
    identity.standardOutput = name == kStandardStreamName;
    return identity;
  }
  // Runs `putInPlace`, which puts the finished outputs in place one after
  // another, so that no signal ends the process between two of them: one
  // that arrives meanwhile takes effect when it returns or throws. Here it
  // just runs.
  virtual void withEndingSignalsHeld(const std::function<void()>& putInPlace) { putInPlace(); }
};

}  // namespace talwik

#endif  // TALWIK_BASE_FILE_SYSTEM_H_
