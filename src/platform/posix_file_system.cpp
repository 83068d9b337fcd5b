#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

namespace talwik {
namespace {

// Besides control characters, the characters a file name may not hold. A
// colon is allowed only after a leading drive letter.
constexpr std::string_view kRefusedCharacters = "\"+,;<=>[]|:";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// Says which character made a name unusable. A control character goes as
// it is: the explanations are made safe for the terminal as a whole.
std::string refusedCharacterDetail(char c) {
  return std::string("a file name may not hold the character '") + c + "'";
}

// Checks a file name as the user gave it and turns it into a POSIX path:
// a leading drive letter and colon is dropped, backslashes become slashes.
std::string toPath(std::string_view name) {
  if (name.empty()) throw RunError(kBadFileNameOrNumber);
  if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') name.remove_prefix(2);
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 ||
        kRefusedCharacters.find(c) != std::string_view::npos) {
      throw RunError(kBadFileName, refusedCharacterDetail(c));
    }
  }
  if (name.empty()) throw RunError(kBadFileName, "a drive alone names no file");
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string join(const std::string& directory, std::string_view entry) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

// The entry of `directory` called `component` regardless of letter case:
// the exact spelling when it exists, otherwise the smallest matching name in
// byte order, so that the choice does not depend on the directory's order.
std::optional<std::string> findEntry(const std::string& directory, std::string_view component) {
  struct stat status;
  if (::lstat(join(directory, component).c_str(), &status) == 0) return std::string(component);
  DIR* entries = ::opendir(directory.empty() ? "." : directory.c_str());
  if (entries == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (equalIgnoringCase(name, component) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(entries);
  return best;
}

struct CaseMatch {
  std::string path;
  bool found = false;  // the last component names an existing entry
};

// Matches `path` component by component regardless of letter case. A
// directory that cannot be matched is RunError(76); a last component that
// cannot be matched is kept as spelt.
CaseMatch matchIgnoringCase(const std::string& path) {
  std::vector<std::string_view> components;
  const std::string_view whole = path;
  for (std::size_t start = 0; start < whole.size();) {
    std::size_t slash = whole.find('/', start);
    if (slash == std::string_view::npos) slash = whole.size();
    if (slash > start) components.push_back(whole.substr(start, slash - start));
    start = slash + 1;
  }
  CaseMatch match;
  match.path = whole.starts_with('/') ? "/" : "";
  match.found = true;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    std::optional<std::string> entry;
    if (component == "." || component == "..") {
      entry = std::string(component);
    } else {
      entry = findEntry(match.path, component);
    }
    if (!entry) {
      struct stat parent;
      const bool inDirectory =
          ::stat(match.path.empty() ? "." : match.path.c_str(), &parent) == 0 &&
          S_ISDIR(parent.st_mode);
      if (i + 1 < components.size() || !inDirectory) throw RunError(kPathNotFound);
      match.found = false;
      entry = std::string(component);
    }
    match.path = join(match.path, *entry);
  }
  // "name/" must still be refused when name is a file.
  if (whole.ends_with('/') && !match.path.ends_with('/')) match.path += '/';
  return match;
}

// Closes a descriptor unless it is handed on.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct Opened {
  int fd = -1;
  int error = 0;     // errno of the failed open
  std::string path;  // the path last tried
};

// Opens `path` as spelt; when nothing of that spelling exists, opens the
// entry that matches it regardless of letter case. A missing directory is
// RunError(76); a missing file is RunError(53).
Opened openMatchingCase(const std::string& path, int flags) {
  Opened opened;
  opened.path = path;
  flags |= O_CLOEXEC | O_NOCTTY;
  opened.fd = ::open(path.c_str(), flags);
  if (opened.fd >= 0) return opened;
  opened.error = errno;
  if (opened.error != ENOENT) return opened;
  const CaseMatch match = matchIgnoringCase(path);
  if (!match.found) throw RunError(kFileNotFound);
  opened.path = match.path;
  opened.fd = ::open(match.path.c_str(), flags);
  opened.error = opened.fd < 0 ? errno : 0;
  return opened;
}

int writeErrorNumber(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
      return kPermissionDenied;
    default:
      return kPathFileAccessError;
  }
}

class PosixLogSource final : public ByteSource {
 public:
  // Closes `fd` at the end when `owned` (not standard input).
  PosixLogSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~PosixLogSource() override {
    if (owned_) ::close(fd_);
  }
  PosixLogSource(const PosixLogSource&) = delete;
  PosixLogSource& operator=(const PosixLogSource&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw RunError(kPathFileAccessError, std::strerror(errno));
    }
  }

  // A regular file's size less the offset reached (standard input may be
  // a file that was partly read before); asked once, after the scan.
  std::optional<std::int64_t> bytesLeft() const override {
    struct stat status;
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(status.st_size) - offset);
  }

  // A file the program opened itself; standard input keeps the plain
  // reads, so that the offset it leaves is where its reading ended.
  bool readsAtOffsets() override {
    struct stat status;
    return owned_ && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const off_t from = ::lseek(fd_, 0, SEEK_CUR);
    if (from < 0) throw RunError(kPathFileAccessError, std::strerror(errno));
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, size, from + static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw RunError(kPathFileAccessError, std::strerror(errno));
    }
  }

 private:
  int fd_;
  bool owned_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory part of `path` ("." for a bare name) and the rest.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string lowered(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = lowerAscii(c);
  return lower;
}

// The path a symbolic link to nothing ends at after all its links, where a
// new file would be made; "" when `path` is no such link (or the links run
// in a loop).
std::string danglingTarget(const std::string& path) {
  static constexpr int kMostLinks = 40;  // as the kernel follows
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0) return errno == ENOENT && links > 0 ? current : "";
    if (!S_ISLNK(status.st_mode)) return "";
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(length));
    if (!target.starts_with('/')) {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = std::move(target);
  }
  return "";
}

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that
// failed (ENOSPC when the device took nothing).
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      // A short write is followed by another, which tells why the disk
      // took fewer bytes (or takes the rest, as a pipe may).
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put == 0 ? ENOSPC : errno;
  }
  return 0;
}

// The errno values of an fsync that say the file cannot be synced, which
// is no failure.
bool cannotBeSynced(int errnoValue) { return errnoValue == EINVAL || errnoValue == EROFS; }

// Removes a report written aside when a signal ends the run first.
void removeOnSignal(void* path) { ::unlink(static_cast<const char*>(path)); }

// An output file. Written in place, or aside into a temporary file in the
// directory of the file it replaces, which close() renames over that file.
class PosixReportSink final : public ByteSink {
 public:
  struct Target {
    int fd = -1;
    bool regular = false;         // a regular file: synced before closing
    bool standardOutput = false;  // the file standard output is
    bool emptyFirst = false;      // written in place: emptied before the first byte
    std::string temporaryPath;    // written aside into this file, or ""
    std::string reportPath;       // the file the temporary replaces
    // Written aside: the permission bits the new file takes when it is
    // complete, and the owner and group of the file it replaces.
    mode_t mode = 0600;
    bool replaces = false;
    uid_t owner = 0;
    gid_t group = 0;
  };

  PosixReportSink(Target target, const OutputCalls& calls)
      : target_(std::move(target)), calls_(calls) {
    if (!target_.temporaryPath.empty()) {
      removal_.emplace(removeOnSignal, const_cast<char*>(target_.temporaryPath.c_str()));
    }
  }
  ~PosixReportSink() override { abandon(); }
  PosixReportSink(const PosixReportSink&) = delete;
  PosixReportSink& operator=(const PosixReportSink&) = delete;

  void write(std::string_view bytes) override {
    if (target_.fd < 0 || bytes.empty()) return;
    emptyBeforeFirstByte();
    if (const int error = writeAll(target_.fd, bytes); error != 0)
      fail(writeErrorNumber(error), error == ENOSPC ? "" : std::strerror(error));
  }

  void finish() override {
    if (target_.fd < 0) return;
    emptyBeforeFirstByte();
    if (!target_.temporaryPath.empty()) takeFinalModeAndOwner();
    // Network and quota file systems may report a failed write only when
    // the data reaches the disk, or at the close.
    if (target_.regular && calls_.fsync(target_.fd) != 0 && !cannotBeSynced(errno)) {
      fail(writeErrorNumber(errno), std::strerror(errno));
    }
    const int fd = target_.fd;
    target_.fd = -1;
    if (calls_.close(fd) != 0 && errno != EINTR)
      fail(writeErrorNumber(errno), std::strerror(errno));
  }

  void close() override {
    finish();
    if (target_.temporaryPath.empty()) return;
    if (calls_.rename(target_.temporaryPath.c_str(), target_.reportPath.c_str()) != 0) {
      const int error = errno;
      // A file mounted on its own (as a container's volume is) cannot be
      // replaced, nor one the rename cannot reach: it takes the new bytes
      // in place.
      if (error != EBUSY && error != EXDEV) fail(writeErrorNumber(error), std::strerror(error));
      copyIntoReport();
      ::unlink(target_.temporaryPath.c_str());
    }
    removal_.reset();
    target_.temporaryPath.clear();
    syncDirectory(target_.reportPath);
  }

  void abandon() override {
    if (target_.fd >= 0) ::close(target_.fd);
    target_.fd = -1;
    if (target_.temporaryPath.empty()) return;
    ::unlink(target_.temporaryPath.c_str());
    removal_.reset();
    target_.temporaryPath.clear();
  }

  bool isStandardOutput() const override { return target_.standardOutput; }

 private:
  [[noreturn]] void fail(int number, std::string detail) {
    abandon();
    throw RunError(number, std::move(detail));
  }

  // A file written in place keeps what it held until the first byte of the
  // new one, so a run that fails before writing leaves it as it was.
  void emptyBeforeFirstByte() {
    if (!target_.emptyFirst) return;
    target_.emptyFirst = false;
    if (::ftruncate(target_.fd, 0) != 0) fail(writeErrorNumber(errno), std::strerror(errno));
  }

  // The temporary file was made private (0600) and is complete now: it
  // takes the old file's owner and group where the process may give them,
  // then its permission bits (after the owner, whose change clears set-id
  // bits). A group that could not be given gets none of the old group's
  // rights, and a set-id bit goes with an owner or group not given, so no
  // one but the user running the program may read more of the new file
  // than of the old; a change of mode that fails leaves it private.
  void takeFinalModeAndOwner() {
    const int fd = target_.fd;
    mode_t mode = target_.mode;
    struct stat now;
    if (target_.replaces && ::fstat(fd, &now) == 0 &&
        (now.st_uid != target_.owner || now.st_gid != target_.group)) {
      if (::fchown(fd, target_.owner, target_.group) != 0) {
        (void)!::fchown(fd, static_cast<uid_t>(-1), target_.group);
      }
      if (::fstat(fd, &now) != 0) now.st_gid = now.st_uid = static_cast<uid_t>(-1);
      if (now.st_uid != target_.owner) mode &= ~static_cast<mode_t>(S_ISUID);
      if (now.st_gid != target_.group) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    }
    (void)!::fchmod(fd, mode);
  }

  // Empties the file the temporary would have replaced and copies the
  // temporary's bytes into it.
  void copyIntoReport() {
    Descriptor from(::open(target_.temporaryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (from.get() < 0) fail(kPathFileAccessError, std::strerror(errno));
    Descriptor into(::open(target_.reportPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (into.get() < 0) fail(openErrorNumber(errno), std::strerror(errno));
    if (::ftruncate(into.get(), 0) != 0) fail(writeErrorNumber(errno), std::strerror(errno));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(from.get(), buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(kPathFileAccessError, std::strerror(errno));
      }
      if (const int error =
              writeAll(into.get(), std::string_view(buffer, static_cast<std::size_t>(got)));
          error != 0) {
        fail(writeErrorNumber(error), error == ENOSPC ? "" : std::strerror(error));
      }
    }
    if (calls_.fsync(into.get()) != 0 && !cannotBeSynced(errno)) {
      fail(writeErrorNumber(errno), std::strerror(errno));
    }
    if (calls_.close(into.release()) != 0 && errno != EINTR) {
      fail(writeErrorNumber(errno), std::strerror(errno));
    }
  }

  // The rename is durable once the directory's entry is on the disk; a
  // failure here leaves a complete report in place either way.
  static void syncDirectory(const std::string& reportPath) {
    const int fd = ::open(splitPath(reportPath).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  Target target_;
  OutputCalls calls_;
  std::optional<SignalCleanUp> removal_;
};

// The file a report name ends at after every symbolic link, when it is the
// file `status` describes; "" otherwise.
std::string resolvedTarget(const std::string& path, const struct stat& status) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string target = resolved;
  std::free(resolved);
  struct stat again;
  if (::stat(target.c_str(), &again) != 0 || !sameFile(again, status)) return "";
  return target;
}

struct Temporary {
  int fd = -1;
  int error = 0;  // errno of the failed create
  std::string path;
};

// Creates the file a new report is written into before it replaces
// `reportPath`: in the same directory, so that the rename stays within one
// file system, under a hidden name that says what it is, for instance
// ".report.txt.talwik-tmp-Q3x9Zk". It is private (0600) until it is
// complete: no other user can open it while it is written.
Temporary createTemporary(const std::string& reportPath) {
  static constexpr std::string_view kMark = ".talwik-tmp-";
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr std::size_t kRandomLetters = 6;
  static constexpr std::size_t kLongestName = 255;
  static std::mt19937_64 random{std::random_device{}()};
  auto [directory, name] = splitPath(reportPath);
  const std::size_t room = kLongestName - 1 - kMark.size() - kRandomLetters;
  if (name.size() > room) name.resize(room);
  Temporary temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = directory == "/" ? "/" : directory + "/";
    path += '.';
    path += name;
    path += kMark;
    for (std::size_t i = 0; i < kRandomLetters; ++i) path += kLetters[random() % kLetters.size()];
    temporary.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (temporary.fd >= 0) {
      temporary.path = std::move(path);
      return temporary;
    }
    temporary.error = errno;
    if (temporary.error != EEXIST) break;
  }
  return temporary;
}

// The run error for a temporary report that could not be made: a full
// disk or quota is one, as for a write.
int createErrorNumber(int errnoValue) {
  return errnoValue == ENOSPC || errnoValue == EDQUOT ? writeErrorNumber(errnoValue)
                                                      : openErrorNumber(errnoValue);
}

// Whether a temporary file could not be made for want of rights (or on a
// read-only file system), so that the report is written in place instead.
bool refusedForRights(int errnoValue) {
  return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS;
}

}  // namespace

int openErrorNumber(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
      return kBadFileName;
    default:
      return kPathFileAccessError;
  }
}

PosixFileSystem::PosixFileSystem(OutputCalls calls) : calls_(calls) {}
PosixFileSystem::~PosixFileSystem() = default;

namespace {

// What there is to read: standard input for "-", else the file `name`,
// found as the program finds names; `what` says what it should be where
// standard input is a terminal. `status` is what fstat says of it.
std::unique_ptr<ByteSource> openInput(std::string_view name, std::string_view what,
                                      struct stat& status) {
  if (name == kStandardStreamName) {
    if (standardDescriptorWasClosed(STDIN_FILENO) || ::fstat(STDIN_FILENO, &status) != 0) {
      throw RunError(kBadFileNameOrNumber, "standard input is closed");
    }
    // Text typed at the terminal could not even be ended: the live screen
    // takes the terminal's keys one by one.
    if (::isatty(STDIN_FILENO)) {
      throw RunError(kBadFileNameOrNumber,
                     "standard input is a terminal, not " + std::string(what));
    }
    if (S_ISDIR(status.st_mode)) throw RunError(kPathFileAccessError);
    return std::make_unique<PosixLogSource>(STDIN_FILENO, false);
  }
  const Opened opened = openMatchingCase(toPath(name), O_RDONLY);
  if (opened.fd < 0) throw RunError(openErrorNumber(opened.error));
  Descriptor fd(opened.fd);
  if (::fstat(fd.get(), &status) != 0) throw RunError(openErrorNumber(errno));
  if (S_ISDIR(status.st_mode)) throw RunError(kPathFileAccessError);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixLogSource>(fd.release(), true);
}

}  // namespace

std::unique_ptr<ByteSource> PosixFileSystem::openLog(std::string_view name) {
  struct stat status;
  std::unique_ptr<ByteSource> log = openInput(name, "a callers log", status);
  haveLog_ = true;
  logDevice_ = status.st_dev;
  logInode_ = status.st_ino;
  return log;
}

std::unique_ptr<ByteSource> PosixFileSystem::openList(std::string_view name) {
  struct stat status;
  return openInput(name, "a list of names", status);
}

namespace {

// What an output named as one of the files the run must not write is told.
constexpr std::string_view kIsTheLog = "that is the callers log";
constexpr std::string_view kIsTheMessages = "that is the file standard error goes to";

// 0666 less the process's umask: the mode of a file the program makes.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::unique_ptr<ByteSink> PosixFileSystem::openReport(std::string_view name) {
  const auto isLog = [this](const struct stat& status) {
    return haveLog_ && status.st_dev == logDevice_ && status.st_ino == logInode_;
  };
  struct stat output;
  const bool haveOutput =
      !standardDescriptorWasClosed(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &output) == 0;
  PosixReportSink::Target target;

  if (name == kStandardStreamName) {
    if (!haveOutput) throw RunError(kBadFileNameOrNumber, "standard output is closed");
    if (isLog(output)) throw RunError(kFileAlreadyOpen, std::string(kIsTheLog));
    // A descriptor of its own, so that closing the report leaves standard
    // output open for whatever else the process writes.
    target.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (target.fd < 0) throw RunError(openErrorNumber(errno));
    target.regular = S_ISREG(output.st_mode);
    target.standardOutput = true;
    return std::make_unique<PosixReportSink>(std::move(target), calls_);
  }

  // Opened for writing without truncation: that tells whether the report
  // may be written at all, and nothing changes before it is known not to
  // be the callers log or the messages.
  std::string path = toPath(name);
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  int error = fd < 0 ? errno : 0;
  bool exists = true;
  if (fd < 0 && error == ENOENT) {
    const CaseMatch match = matchIgnoringCase(path);
    path = match.path;
    exists = match.found;
    if (exists) {
      fd = ::open(path.c_str(), flags);
      error = fd < 0 ? errno : 0;
      // A symbolic link to nothing: the file it names is made by the
      // rename, so a run that fails leaves nothing there.
      if (fd < 0 && error == ENOENT) {
        if (std::string target = danglingTarget(path); !target.empty()) {
          path = std::move(target);
          exists = false;
        }
      }
    }
  }

  if (!exists) {
    // "name/" names a directory, which a report cannot be.
    if (path.ends_with('/')) throw RunError(kPathFileAccessError);
    const mode_t mode = newFileMode();
    // A signal between making the file and registering its removal would
    // leave it behind.
    const EndingSignalsHeld held;
    Temporary temporary = createTemporary(path);
    if (temporary.fd < 0) throw RunError(createErrorNumber(temporary.error));
    target.fd = temporary.fd;
    target.regular = true;
    target.temporaryPath = std::move(temporary.path);
    target.reportPath = path;
    target.mode = mode;
    return std::make_unique<PosixReportSink>(std::move(target), calls_);
  }

  if (fd < 0) {
    // A read-only callers log refuses to open for writing; it is still
    // the open log that the name denotes.
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && isLog(status)) {
      throw RunError(kFileAlreadyOpen, std::string(kIsTheLog));
    }
    throw RunError(openErrorNumber(error));
  }
  Descriptor opened(fd);
  struct stat status;
  if (::fstat(opened.get(), &status) != 0) throw RunError(openErrorNumber(errno));
  if (isLog(status)) throw RunError(kFileAlreadyOpen, std::string(kIsTheLog));
  if (S_ISDIR(status.st_mode)) throw RunError(kPathFileAccessError);
  struct stat messages;
  if (S_ISREG(status.st_mode) && ::fstat(STDERR_FILENO, &messages) == 0 &&
      sameFile(status, messages)) {
    throw RunError(kFileAlreadyOpen, std::string(kIsTheMessages));
  }
  target.regular = S_ISREG(status.st_mode);
  target.standardOutput = haveOutput && sameFile(status, output);

  // A regular file of one name is replaced whole. A device, a FIFO, a file
  // of several names (which would all have to change) or one in a
  // directory where no file can be made is written in place.
  if (target.regular && status.st_nlink == 1) {
    const std::string reportPath = resolvedTarget(path, status);
    const EndingSignalsHeld held;
    Temporary temporary = reportPath.empty() ? Temporary{} : createTemporary(reportPath);
    if (temporary.fd >= 0) {
      target.fd = temporary.fd;
      target.temporaryPath = std::move(temporary.path);
      target.reportPath = reportPath;
      target.mode = status.st_mode & 07777;
      target.replaces = true;
      target.owner = status.st_uid;
      target.group = status.st_gid;
      return std::make_unique<PosixReportSink>(std::move(target), calls_);
    }
    if (!reportPath.empty() && !refusedForRights(temporary.error)) {
      throw RunError(createErrorNumber(temporary.error));
    }
  }
  target.emptyFirst = target.regular;
  target.fd = opened.release();
  return std::make_unique<PosixReportSink>(std::move(target), calls_);
}

std::optional<FileIdentity> PosixFileSystem::identifyOutput(std::string_view name) {
  struct stat output;
  const bool haveOutput =
      !standardDescriptorWasClosed(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &output) == 0;
  const auto existing = [&](const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.standardOutput = haveOutput && sameFile(status, output);
    return identity;
  };
  if (name == kStandardStreamName) {
    if (!haveOutput) return std::nullopt;
    return existing(output);
  }
  try {
    // The file the name opens, as openReport finds it.
    std::string path = toPath(name);
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return existing(status);
    if (errno != ENOENT) return std::nullopt;
    const CaseMatch match = matchIgnoringCase(path);
    path = match.path;
    if (match.found) {
      if (::stat(path.c_str(), &status) == 0) return existing(status);
      path = danglingTarget(path);
      if (path.empty()) return std::nullopt;
    }
    // A new file: where it would be made, and under which name.
    const auto [directory, entry] = splitPath(path);
    struct stat parent;
    if (entry.empty() || ::stat(directory.c_str(), &parent) != 0) return std::nullopt;
    FileIdentity identity;
    identity.device = parent.st_dev;
    identity.inode = parent.st_ino;
    identity.newName = lowered(entry);
    return identity;
  } catch (const RunError&) {
    return std::nullopt;
  }
}

void PosixFileSystem::withEndingSignalsHeld(const std::function<void()>& putInPlace) {
  const EndingSignalsHeld held;
  putInPlace();
}

std::string writeToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put == 0 ? "no room on the device" : std::strerror(errno);
  }
  return "";
}

}  // namespace talwik
