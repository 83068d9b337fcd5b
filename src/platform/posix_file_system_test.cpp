#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace talwik {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh temporary directory, which is also the
// current directory, so that relative names can be tried.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talwik_fs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  static void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string readAll(ByteSource& source) {
    std::string bytes;
    char buffer[7];
    while (std::size_t got = source.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
  }

  // The run error number thrown by `open`, or 0 when it succeeded.
  template <typename Open>
  static int errorOf(Open open) {
    try {
      open();
    } catch (const RunError& error) {
      return error.number();
    }
    return 0;
  }

  int logError(const std::string& name) {
    return errorOf([&] { files_.openLog(name); });
  }
  int reportError(const std::string& name) {
    return errorOf([&] { files_.openReport(name); });
  }

  fs::path dir_;
  fs::path previous_;
  PosixFileSystem files_;
};

TEST_F(FileSystemTest, RefusesBadNames) {
  writeFile("log.txt", "x");
  const std::string refused[] = {"a\"b",
                                 "a+b",
                                 "a,b",
                                 "a;b",
                                 "a<b",
                                 "a=b",
                                 "a>b",
                                 "a[b",
                                 "a]b",
                                 "a|b",
                                 "ab:c",
                                 "ab:",
                                 "1:ab",
                                 ":ab",
                                 "C:D:ab",
                                 "C:",
                                 "a\x01"
                                 "b",
                                 "a\tb",
                                 "a\rb",
                                 "\x1f",
                                 "C:a\nb"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(logError(name), kBadFileName);
    EXPECT_EQ(reportError(name), kBadFileName);
  }
  EXPECT_EQ(logError(std::string("log\0.txt", 8)), kBadFileName);
  EXPECT_EQ(logError(""), kBadFileNameOrNumber);
  EXPECT_EQ(reportError(""), kBadFileNameOrNumber);
  EXPECT_EQ(logError(std::string(300, 'n')), kBadFileName);  // name too long
  // Nothing was created along the way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, DriveLettersAndBackslashes) {
  fs::create_directories("sub/deeper");
  writeFile("sub/deeper/log.txt", "deep");
  writeFile("top.txt", "top");
  const std::string absolute = "C:" + (dir_ / "sub\\deeper\\log.txt").string();
  const struct {
    std::string name;
    const char* bytes;
  } cases[] = {
      {"C:top.txt", "top"},
      {"z:top.txt", "top"},
      {"sub\\deeper\\log.txt", "deep"},
      {"sub/deeper\\log.txt", "deep"},
      {"d:sub\\deeper/log.txt", "deep"},
      {".\\top.txt", "top"},
      {absolute, "deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixFileSystem files;
    std::unique_ptr<ByteSource> log = files.openLog(c.name);
    EXPECT_EQ(readAll(*log), c.bytes);
  }
  PosixFileSystem files;
  std::unique_ptr<ByteSink> report = files.openReport("C:sub\\deeper\\out.txt");
  report->write("out");
  report->close();
  EXPECT_EQ(readFile("sub/deeper/out.txt"), "out");
}

TEST_F(FileSystemTest, MatchesNamesRegardlessOfCase) {
  fs::create_directories("Logs/Old");
  writeFile("Logs/Old/Callers.Log", "callers");
  writeFile("twin.txt", "lower");
  writeFile("TWIN.TXT", "upper");
  writeFile("Twin.txt", "mixed");
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"logs/old/callers.log", "callers"},
      {"LOGS\\OLD\\CALLERS.LOG", "callers"},
      {"Logs/Old/Callers.Log", "callers"},
      {"./LOGS/./old/../Old/callers.LOG", "callers"},
      // The exact spelling wins; otherwise the smallest name in byte order.
      {"twin.txt", "lower"},
      {"Twin.txt", "mixed"},
      {"TWIN.TXT", "upper"},
      {"twin.TXT", "upper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixFileSystem files;
    EXPECT_EQ(readAll(*files.openLog(c.name)), c.bytes);
  }
}

TEST_F(FileSystemTest, ReportMatchesCaseButCreatesAsSpelt) {
  fs::create_directory("Out");
  writeFile("Out/Report.txt", "old contents that are long");
  {
    std::unique_ptr<ByteSink> report = files_.openReport("OUT/REPORT.TXT");
    report->write("new");
    report->close();
  }
  EXPECT_EQ(readFile("Out/Report.txt"), "new");
  EXPECT_FALSE(fs::exists("OUT"));
  {
    std::unique_ptr<ByteSink> report = files_.openReport("out\\Fresh.TXT");
    report->write("fresh");
    report->close();
  }
  EXPECT_EQ(readFile("Out/Fresh.TXT"), "fresh");
  EXPECT_EQ(std::distance(fs::directory_iterator("Out"), fs::directory_iterator()), 2);
}

// The names in the current directory, in order.
std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileSystemTest, ReportIsWrittenAsideAndReplacesTheOldOneWhenClosed) {
  writeFile("report.txt", "yesterday");
  ASSERT_EQ(::chmod("report.txt", 0640), 0);
  std::unique_ptr<ByteSink> report = files_.openReport("report.txt");
  report->write(std::string(100000, 'a'));
  // Until it is closed, the old report is untouched and the new one lies
  // beside it under a name that says what it is.
  EXPECT_EQ(readFile("report.txt"), "yesterday");
  const std::vector<std::string> during = entries();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].substr(0, 23), ".report.txt.talwik-tmp-") << during[0];
  EXPECT_EQ(during[0].size(), 23u + 6u);
  report->write("\r\nend");
  report->close();
  report->close();
  EXPECT_EQ(readFile("report.txt"), std::string(100000, 'a') + "\r\nend");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.txt"});
  struct stat status;
  ASSERT_EQ(::stat("report.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // Writes after the close change nothing.
  report->write("more");
  EXPECT_EQ(fs::file_size("report.txt"), 100005u);
}

TEST_F(FileSystemTest, AbandonedOrFailedReportLeavesTheOldOneAndNoTemporaryFile) {
  writeFile("report.txt", "yesterday");
  {
    std::unique_ptr<ByteSink> report = files_.openReport("report.txt");
    report->write("half a report");
    report->abandon();
    report->abandon();
  }
  {
    std::unique_ptr<ByteSink> report = files_.openReport("REPORT.TXT");
    report->write("half a report");
  }  // destroyed without being closed
  {
    std::unique_ptr<ByteSink> report = files_.openReport("new.txt");
    report->write("never complete");
  }
  EXPECT_EQ(readFile("report.txt"), "yesterday");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.txt"});
}

TEST_F(FileSystemTest, NewReportGetsTheUmask) {
  const mode_t mask = ::umask(027);
  std::unique_ptr<ByteSink> report = files_.openReport("new.txt");
  ::umask(mask);
  EXPECT_FALSE(fs::exists("new.txt"));  // nothing to show before it is complete
  report->write("x");
  report->close();
  struct stat status;
  ASSERT_EQ(::stat("new.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(FileSystemTest, LinksDevicesAndLongNames) {
  fs::create_directory("real");
  writeFile("real/report.txt", "yesterday");
  fs::create_symlink("real/report.txt", "soft.txt");
  writeFile("hard.txt", "yesterday");
  fs::create_hard_link("hard.txt", "real/other-name.txt");
  struct stat before;
  ASSERT_EQ(::stat("hard.txt", &before), 0);
  const std::string longName(240, 'n');
  writeFile(longName, "yesterday");

  for (const std::string name : {"soft.txt", "hard.txt", longName.c_str()}) {
    SCOPED_TRACE(name.substr(0, 20));
    std::unique_ptr<ByteSink> report = files_.openReport(name);
    report->write("today");
    report->close();
  }
  // The link is still a link, and its target has the new report.
  EXPECT_TRUE(fs::is_symlink("soft.txt"));
  EXPECT_EQ(readFile("real/report.txt"), "today");
  // A file of two names is written in place, so both names show it.
  struct stat after;
  ASSERT_EQ(::stat("hard.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(readFile("real/other-name.txt"), "today");
  EXPECT_EQ(readFile(longName), "today");
  EXPECT_EQ(entries().size(), 4u);  // no temporary file left anywhere
  EXPECT_EQ(std::distance(fs::directory_iterator("real"), fs::directory_iterator()), 2);
}

// The one temporary file in the current directory, or "".
std::string temporaryFile() {
  for (const std::string& name : entries())
    if (name.find(".talwik-tmp-") != std::string::npos) return name;
  return "";
}

mode_t modeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// While it is written the new file is private; finished, it has the bits
// (and, where the process may give it, the owner) of the file it replaces,
// or 0666 less the umask when it replaces none; only then is it renamed.
TEST_F(FileSystemTest, TemporaryFileIsPrivateUntilFinished) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOtherUser = 65534;
  const mode_t mask = ::umask(022);
  const struct {
    const char* name;
    mode_t oldMode;  // 0 for no old file
    bool otherOwner;
    mode_t finalMode;
  } cases[] = {
      {"private.txt", 0600, false, 0600}, {"shared.txt", 0644, false, 0644},
      {"odd.txt", 0604, false, 0604},     {"theirs.txt", 0640, true, 0640},
      {"new.txt", 0, false, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && !root) continue;
    if (c.oldMode != 0) {
      writeFile(c.name, "yesterday");
      ASSERT_EQ(::chmod(c.name, c.oldMode), 0);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(c.name, kOtherUser, kOtherUser), 0);
      }
    }
    std::unique_ptr<ByteSink> report = files_.openReport(c.name);
    report->write("today");
    const std::string aside = temporaryFile();
    ASSERT_NE(aside, "");
    EXPECT_EQ(modeOf(aside), 0600u);
    report->finish();
    EXPECT_EQ(modeOf(aside), c.finalMode);
    struct stat status;
    ASSERT_EQ(::stat(aside.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.otherOwner ? kOtherUser : ::geteuid());
    EXPECT_EQ(c.oldMode == 0 ? std::string() : readFile(c.name),
              c.oldMode == 0 ? "" : "yesterday");  // not yet in place
    report->close();
    EXPECT_EQ(readFile(c.name), "today");
    EXPECT_EQ(modeOf(c.name), c.finalMode);
    EXPECT_EQ(temporaryFile(), "");
  }
  ::umask(mask);
}

// Runs in a child process as uid and gid 65534, which cannot give a new file
// root's owner or group: the new file drops the rights of the group it could
// not be given, so it is never more readable than the old one.
[[noreturn]] void replaceAsNobody() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
  PosixFileSystem files;
  std::unique_ptr<ByteSink> report = files.openReport("shared/root.txt");
  report->write("today");
  report->close();
  struct stat status;
  if (::stat("shared/root.txt", &status) != 0) std::_Exit(3);
  std::_Exit(status.st_uid == 65534 && (status.st_mode & 07777) == 0606 ? 0 : 1);
}

TEST_F(FileSystemTest, OwnerThatCannotBeGivenTakesItsRightsAlong) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
  fs::permissions(dir_, fs::perms::all);
  fs::create_directory("shared");
  fs::permissions("shared", fs::perms::all);
  writeFile("shared/root.txt", "yesterday");
  ASSERT_EQ(::chmod("shared/root.txt", 0666), 0);
  EXPECT_EXIT(replaceAsNobody(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile("shared/root.txt"), "today");
}

// Failures injected into the calls that complete an output.
struct InjectedFaults {
  int fsyncError = 0;
  int closeError = 0;
  int renameError = 0;
  bool raiseOnRename = false;  // SIGTERM at each rename
  int renames = 0;
};
InjectedFaults injected;

int injectedFsync(int fd) {
  if (injected.fsyncError == 0) return ::fsync(fd);
  errno = injected.fsyncError;
  return -1;
}
int injectedClose(int fd) {
  const int result = ::close(fd);
  if (injected.closeError == 0) return result;
  errno = injected.closeError;
  return -1;
}
int injectedRename(const char* from, const char* to) {
  ++injected.renames;
  if (injected.raiseOnRename) std::raise(SIGTERM);
  if (injected.renameError == 0) return std::rename(from, to);
  errno = injected.renameError;
  return -1;
}
constexpr OutputCalls kInjectedCalls{injectedFsync, injectedClose, injectedRename};

// A sync, close or rename that fails leaves the old file as it was and no
// temporary file; a rename refused as it is for a file mounted on its own
// (EBUSY) or across file systems (EXDEV) writes the file in place instead.
TEST_F(FileSystemTest, FailuresToCompleteAnOutput) {
  const struct {
    const char* what;
    InjectedFaults faults;
    int number;  // 0: completed
    bool inPlace;
  } cases[] = {
      {"sync finds the disk full", {ENOSPC, 0, 0}, kDiskFull, false},
      {"sync fails", {EIO, 0, 0}, kPathFileAccessError, false},
      {"close finds the quota full", {0, EDQUOT, 0}, kDiskFull, false},
      {"rename refused", {0, 0, EACCES}, kPermissionDenied, false},
      {"rename fails", {0, 0, EIO}, kPathFileAccessError, false},
      {"a file mounted on its own", {0, 0, EBUSY}, 0, true},
      {"another file system", {0, 0, EXDEV}, 0, true},
      {"no fault", {0, 0, 0}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("report.txt", "yesterday's report, which is longer");
    struct stat before;
    ASSERT_EQ(::stat("report.txt", &before), 0);
    injected = c.faults;
    PosixFileSystem files(kInjectedCalls);
    std::unique_ptr<ByteSink> report = files.openReport("report.txt");
    report->write("today");
    EXPECT_EQ(errorOf([&] {
                report->finish();
                report->close();
              }),
              c.number);
    injected = {};
    EXPECT_EQ(readFile("report.txt"),
              c.number == 0 ? "today" : "yesterday's report, which is longer");
    struct stat after;
    ASSERT_EQ(::stat("report.txt", &after), 0);
    if (c.number == 0) {
      EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"report.txt"});
  }
  // The copy in place syncs the file too, and says when that fails.
  writeFile("report.txt", "yesterday");
  PosixFileSystem files(kInjectedCalls);
  std::unique_ptr<ByteSink> report = files.openReport("report.txt");
  report->write("today");
  report->finish();
  injected.renameError = EBUSY;
  injected.fsyncError = EIO;
  EXPECT_EQ(errorOf([&] { report->close(); }), kPathFileAccessError);
  injected = {};
  EXPECT_EQ(entries(), std::vector<std::string>{"report.txt"});
}

// Runs in a child process: two outputs finished, then put in place while
// SIGTERM is sent at the first rename. The signal is held until both are
// in place, and then ends the process.
[[noreturn]] void renameWhileSignalled() {
  injected = {};
  injected.raiseOnRename = true;
  PosixFileSystem files(kInjectedCalls);
  std::unique_ptr<ByteSink> first = files.openReport("first.txt");
  std::unique_ptr<ByteSink> second = files.openReport("second.txt");
  first->write("new first");
  second->write("new second");
  first->finish();
  second->finish();
  files.withEndingSignalsHeld([&] {
    first->close();
    second->close();
  });
  std::_Exit(injected.renames == 2 ? 3 : 4);  // not reached: the signal ends it
}

TEST_F(FileSystemTest, OutputsArePutInPlaceWithEndingSignalsHeld) {
  writeFile("first.txt", "old first");
  writeFile("second.txt", "old second");
  EXPECT_EXIT(renameWhileSignalled(), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(readFile("first.txt"), "new first");
  EXPECT_EQ(readFile("second.txt"), "new second");
  EXPECT_EQ(entries(), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// A file written in place (here one of two names) keeps what it held until
// the first byte of the new one: a run that fails before writing changes
// nothing.
TEST_F(FileSystemTest, FileWrittenInPlaceIsEmptiedAtItsFirstByte) {
  writeFile("report.txt", "yesterday");
  fs::create_hard_link("report.txt", "other.txt");
  files_.openReport("report.txt")->abandon();
  EXPECT_EQ(readFile("report.txt"), "yesterday");
  {
    std::unique_ptr<ByteSink> report = files_.openReport("report.txt");
    report->finish();
  }
  EXPECT_EQ(readFile("report.txt"), "");
  writeFile("report.txt", "yesterday");
  {
    std::unique_ptr<ByteSink> report = files_.openReport("report.txt");
    report->write("to");
    report->abandon();
  }
  EXPECT_EQ(readFile("other.txt"), "to");
}

// A symbolic link to nothing, or to another such link: the file at its end
// is made by the rename, so an output abandoned leaves nothing there.
TEST_F(FileSystemTest, DanglingLinkGetsItsTargetFromTheRename) {
  fs::create_directory("real");
  fs::create_symlink("real/report.txt", "link.txt");
  fs::create_symlink("link.txt", "chain.txt");
  for (const char* name : {"link.txt", "chain.txt"}) {
    SCOPED_TRACE(name);
    {
      std::unique_ptr<ByteSink> report = files_.openReport(name);
      report->write("half");
      EXPECT_FALSE(fs::exists("real/report.txt"));
    }
    EXPECT_FALSE(fs::exists("real/report.txt"));
    EXPECT_TRUE(fs::is_empty("real"));
    std::unique_ptr<ByteSink> report = files_.openReport(name);
    report->write("today");
    report->close();
    EXPECT_EQ(readFile("real/report.txt"), "today");
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    fs::remove("real/report.txt");
  }
  fs::create_symlink("loop.txt", "loop.txt");
  EXPECT_EQ(reportError("loop.txt"), kPathFileAccessError);
  fs::create_symlink("nodir/report.txt", "nowhere.txt");
  EXPECT_EQ(reportError("nowhere.txt"), kFileNotFound);
}

// Names of one file, however spelt, have one identity; standard output has
// one however it is named.
TEST_F(FileSystemTest, OutputIdentities) {
  writeFile("old.txt", "x");
  writeFile("Other.txt", "x");
  writeFile("other.txt", "y");
  fs::create_hard_link("old.txt", "hard.txt");
  fs::create_symlink("old.txt", "soft.txt");
  fs::create_symlink("new.txt", "dangling.txt");
  fs::create_directory("real");
  fs::create_directory_symlink("real", "alias");
  const auto same = [&](const std::string& a, const std::string& b) {
    const std::optional<FileIdentity> first = files_.identifyOutput(a);
    const std::optional<FileIdentity> second = files_.identifyOutput(b);
    return first && second && *first == *second;
  };
  const std::pair<std::string, std::string> one[] = {
      {"new.txt", "./new.txt"},
      {"new.txt", "NEW.TXT"},
      {"new.txt", (dir_ / "new.txt").string()},
      {"new.txt", "real/../new.txt"},
      {"new.txt", "C:.\\New.Txt"},
      {"new.txt", "dangling.txt"},
      {"old.txt", "OLD.TXT"},
      {"old.txt", "hard.txt"},
      {"old.txt", "soft.txt"},
      {"real/r.txt", "ALIAS/R.txt"},
      {"-", "/dev/stdout"},
      {"-", "/proc/self/fd/1"},
  };
  for (const auto& [a, b] : one) EXPECT_TRUE(same(a, b)) << a << " and " << b;
  const std::pair<std::string, std::string> two[] = {
      {"new.txt", "new2.txt"}, {"Other.txt", "other.txt"},  {"old.txt", "real/old.txt"},
      {"-", "old.txt"},        {"new.txt", "real/new.txt"},
  };
  for (const auto& [a, b] : two) EXPECT_FALSE(same(a, b)) << a << " and " << b;
  EXPECT_TRUE(files_.identifyOutput("-")->standardOutput);
  EXPECT_FALSE(files_.identifyOutput("old.txt")->standardOutput);
  EXPECT_EQ(files_.identifyOutput("a|b"), std::nullopt);
  EXPECT_EQ(files_.identifyOutput("nodir/r.txt"), std::nullopt);
  // Nothing was made by asking.
  EXPECT_EQ(entries().size(), 8u);
}

TEST_F(FileSystemTest, ReportInADirectoryWithoutWriteAccessIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any directory";
  fs::create_directory("locked");
  writeFile("locked/report.txt", "yesterday, longer than today");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  std::unique_ptr<ByteSink> report = files_.openReport("locked/report.txt");
  report->write("today");
  report->close();
  EXPECT_EQ(readFile("locked/report.txt"), "today");
}

// The log file reads at offsets counted from where its reads have come,
// without moving them, and sees bytes added meanwhile.
TEST_F(FileSystemTest, LogFileReadsAtOffsets) {
  writeFile("log.txt", "0123456789");
  std::unique_ptr<ByteSource> log = files_.openLog("log.txt");
  ASSERT_TRUE(log->readsAtOffsets());
  char buffer[16];
  ASSERT_EQ(log->readAt(3, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(log->readAt(8, buffer, sizeof buffer), 2u);
  EXPECT_EQ(log->readAt(10, buffer, sizeof buffer), 0u);
  ASSERT_EQ(log->read(buffer, 2), 2u);
  EXPECT_EQ(log->bytesLeft(), 8);
  ASSERT_EQ(log->readAt(0, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(log->bytesLeft(), 8);
  std::ofstream(dir_ / "log.txt", std::ios::app) << "ab";
  ASSERT_EQ(log->readAt(8, buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  ASSERT_EQ(log->read(buffer, sizeof buffer), 10u);
  EXPECT_EQ(std::string(buffer, 10), "23456789ab");
}

TEST_F(FileSystemTest, MissingFilesAndDirectories) {
  fs::create_directory("dir");
  writeFile("file.txt", "x");
  EXPECT_EQ(logError("absent.log"), kFileNotFound);
  EXPECT_EQ(logError("dir/absent.log"), kFileNotFound);
  EXPECT_EQ(logError("nodir/absent.log"), kPathNotFound);
  EXPECT_EQ(logError("NODIR\\DIR\\absent.log"), kPathNotFound);
  EXPECT_EQ(logError("file.txt/absent.log"), kPathNotFound);
  EXPECT_EQ(logError("FILE.TXT/absent.log"), kPathNotFound);
  EXPECT_EQ(logError("file.txt/"), kPathNotFound);
  EXPECT_EQ(logError("FILE.TXT/"), kPathNotFound);
  EXPECT_EQ(reportError("nodir/out.txt"), kPathNotFound);
  EXPECT_EQ(reportError("file.txt/out.txt"), kPathNotFound);
  EXPECT_FALSE(fs::exists("absent.log"));
  EXPECT_FALSE(fs::exists("nodir"));
}

TEST_F(FileSystemTest, DirectoriesAreNotFiles) {
  fs::create_directory("Dir");
  EXPECT_EQ(logError("Dir"), kPathFileAccessError);
  EXPECT_EQ(logError("DIR"), kPathFileAccessError);
  EXPECT_EQ(logError("."), kPathFileAccessError);
  EXPECT_EQ(reportError("Dir"), kPathFileAccessError);
  EXPECT_EQ(reportError("dir/"), kPathFileAccessError);
  EXPECT_EQ(reportError("C:\\"), kPathFileAccessError);
}

TEST_F(FileSystemTest, RefusesTheOpenLogAsReportHoweverSpelt) {
  const std::string bytes = "This callers log was started\r\nlogged off at 12:00\r\n";
  writeFile("Callers.log", bytes);
  fs::create_hard_link("Callers.log", "hard.log");
  fs::create_symlink("Callers.log", "soft.log");
  fs::create_directory("sub");
  std::unique_ptr<ByteSource> log = files_.openLog("callers.LOG");
  char first[4];
  ASSERT_EQ(log->read(first, sizeof first), 4u);
  const std::string names[] = {"Callers.log",   "CALLERS.LOG",
                               "./Callers.log", ".\\callers.log",
                               "hard.log",      "HARD.LOG",
                               "soft.log",      "sub/../Callers.log",
                               "C:Callers.log", (dir_ / "callers.log").string()};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reportError(name), kFileAlreadyOpen);
    EXPECT_EQ(readFile("Callers.log"), bytes);
  }
  // A read-only log cannot even be opened for writing: still the open log.
  fs::permissions("Callers.log", fs::perms::owner_read | fs::perms::group_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(reportError("CALLERS.LOG"), kFileAlreadyOpen);
  }
  EXPECT_EQ(readFile("Callers.log"), bytes);
  // The log reads on where it was.
  EXPECT_EQ(readAll(*log), bytes.substr(4));
  // Another file is fine.
  EXPECT_EQ(reportError("other.txt"), 0);
}

TEST_F(FileSystemTest, DeviceReports) {
  if (!fs::exists("/dev/full") || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/full";
  std::unique_ptr<ByteSink> full = files_.openReport("/dev/full");
  EXPECT_EQ(errorOf([&] { full->write("report line\r\n"); }), kDiskFull);
  // Closed by the failure: further writes are ignored, closing is harmless.
  EXPECT_EQ(errorOf([&] { full->write("more"); }), 0);
  full->close();
  full->close();

  std::unique_ptr<ByteSink> null = files_.openReport("/dev/null");
  EXPECT_EQ(errorOf([&] { null->write(std::string(1 << 20, 'x')); }), 0);
  null->close();
  null->close();
  EXPECT_EQ(errorOf([&] { null->write("after close"); }), 0);
}

// Runs in a child process: limits the file size, so the disk takes the
// first 1000 bytes of a write and then refuses the rest.
[[noreturn]] void writePastFileSizeLimit(FileSystem& files) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 1000;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::unique_ptr<ByteSink> report = files.openReport("big.txt");
  int number = 0;
  try {
    report->write(std::string(3000, 'x'));
  } catch (const RunError& error) {
    number = error.number();
  }
  // The failure gave the sink up: the old report is as it was.
  std::ifstream in("big.txt", std::ios::binary);
  const std::string old(std::istreambuf_iterator<char>(in), {});
  std::_Exit(number == kDiskFull && old == "old" && entries().size() == 1 ? 0 : 1);
}

TEST_F(FileSystemTest, FileSizeLimitIsDiskFull) {
  writeFile("big.txt", "old");
  EXPECT_EXIT(writePastFileSizeLimit(files_), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileSystemTest, RefusedAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any file";
  writeFile("secret.log", "x");
  fs::permissions("secret.log", fs::perms::none);
  EXPECT_EQ(logError("secret.log"), kPermissionDenied);
  EXPECT_EQ(logError("SECRET.LOG"), kPermissionDenied);
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(reportError("locked/out.txt"), kPermissionDenied);
  EXPECT_EQ(reportError("secret.log"), kPermissionDenied);
}

// Runs in a child process: standard input is a terminal (a new pseudo
// terminal), which cannot be the callers log.
[[noreturn]] void openLogFromTerminal() {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) std::_Exit(2);
  const int follower = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  if (follower < 0 || ::dup2(follower, STDIN_FILENO) < 0) std::_Exit(2);
  PosixFileSystem files;
  try {
    files.openLog("-");
  } catch (const RunError& error) {
    std::_Exit(error.number() == kBadFileNameOrNumber &&
                       error.detail().find("terminal") != std::string::npos
                   ? 0
                   : 1);
  }
  std::_Exit(1);
}

TEST(StandardInputLogTest, TerminalIsRefused) {
  EXPECT_EXIT(openLogFromTerminal(), ::testing::ExitedWithCode(0), "");
}

TEST(OpenErrorNumberTest, MapsErrno) {
  const struct {
    int errnoValue;
    int number;
  } cases[] = {
      {ENOENT, kFileNotFound},       {ENOTDIR, kPathNotFound},       {EACCES, kPermissionDenied},
      {EPERM, kPermissionDenied},    {EMFILE, kTooManyFiles},        {ENFILE, kTooManyFiles},
      {ENAMETOOLONG, kBadFileName},  {EISDIR, kPathFileAccessError}, {EIO, kPathFileAccessError},
      {ELOOP, kPathFileAccessError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openErrorNumber(c.errnoValue), c.number) << "errno " << c.errnoValue;
  }
}

}  // namespace
}  // namespace talwik
