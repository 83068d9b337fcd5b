#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "textio/run_error.h"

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
    if (static_cast<unsigned char>(c) < 32 || kRefusedCharacters.find(c) != std::string_view::npos) {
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
          ::stat(match.path.empty() ? "." : match.path.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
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
// entry that matches it regardless of letter case, or with `create` makes a
// new file under the name as spelt. A missing directory is RunError(76); a
// missing file without `create` is RunError(53).
Opened openMatchingCase(const std::string& path, int flags, bool create) {
  Opened opened;
  opened.path = path;
  flags |= O_CLOEXEC | O_NOCTTY;
  opened.fd = ::open(path.c_str(), flags);
  if (opened.fd >= 0) return opened;
  opened.error = errno;
  if (opened.error != ENOENT) return opened;
  const CaseMatch match = matchIgnoringCase(path);
  if (!match.found && !create) throw RunError(kFileNotFound);
  opened.path = match.path;
  opened.fd = ::open(match.path.c_str(), flags | (create ? O_CREAT : 0), 0666);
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
  explicit PosixLogSource(int fd) : fd_(fd) {}
  ~PosixLogSource() override { ::close(fd_); }
  PosixLogSource(const PosixLogSource&) = delete;
  PosixLogSource& operator=(const PosixLogSource&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw RunError(kPathFileAccessError);
    }
  }

 private:
  int fd_;
};

class PosixReportSink final : public ByteSink {
 public:
  explicit PosixReportSink(int fd) : fd_(fd) {}
  ~PosixReportSink() override { close(); }
  PosixReportSink(const PosixReportSink&) = delete;
  PosixReportSink& operator=(const PosixReportSink&) = delete;

  void write(std::string_view bytes) override {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (fd_ >= 0 && left > 0) {
      const ssize_t put = ::write(fd_, next, left);
      if (put > 0) {
        // A short write is followed by another, which tells why the disk
        // took fewer bytes (or takes the rest, as a pipe may).
        next += put;
        left -= static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      const int number = put == 0 ? kDiskFull : writeErrorNumber(errno);
      close();
      throw RunError(number);
    }
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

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

PosixFileSystem::PosixFileSystem() = default;
PosixFileSystem::~PosixFileSystem() = default;

std::unique_ptr<ByteSource> PosixFileSystem::openLog(std::string_view name) {
  const Opened opened = openMatchingCase(toPath(name), O_RDONLY, false);
  if (opened.fd < 0) throw RunError(openErrorNumber(opened.error));
  Descriptor fd(opened.fd);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) throw RunError(openErrorNumber(errno));
  if (S_ISDIR(status.st_mode)) throw RunError(kPathFileAccessError);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  haveLog_ = true;
  logDevice_ = status.st_dev;
  logInode_ = status.st_ino;
  return std::make_unique<PosixLogSource>(fd.release());
}

std::unique_ptr<ByteSink> PosixFileSystem::openReport(std::string_view name) {
  const auto isLog = [this](const struct stat& status) {
    return haveLog_ && status.st_dev == logDevice_ && status.st_ino == logInode_;
  };
  // Opened without truncation: the file is emptied only once it is known
  // not to be the callers log.
  const Opened opened = openMatchingCase(toPath(name), O_WRONLY, true);
  if (opened.fd < 0) {
    // A read-only callers log refuses to open for writing; it is still
    // the open log that the name denotes.
    struct stat status;
    if (::stat(opened.path.c_str(), &status) == 0 && isLog(status)) {
      throw RunError(kFileAlreadyOpen, "the report would overwrite the callers log");
    }
    throw RunError(openErrorNumber(opened.error));
  }
  Descriptor fd(opened.fd);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) throw RunError(openErrorNumber(errno));
  if (isLog(status)) throw RunError(kFileAlreadyOpen, "the report would overwrite the callers log");
  if (S_ISDIR(status.st_mode)) throw RunError(kPathFileAccessError);
  if (S_ISREG(status.st_mode) && ::ftruncate(fd.get(), 0) != 0) {
    throw RunError(openErrorNumber(errno));
  }
  return std::make_unique<PosixReportSink>(fd.release());
}

}  // namespace talwik
