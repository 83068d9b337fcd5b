// Runs the built talwik binary for end-to-end tests: in a fresh temporary
// folder, without a terminal, with given standard input, capturing
// standard output, standard error and the exit status.
#ifndef TALWIK_TESTS_E2E_SUPPORT_H_
#define TALWIK_TESTS_E2E_SUPPORT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talwik::e2e {

struct RunResult {
  int exitStatus = -1;    // the exit status, or 128 + signal number
  std::string screen;     // standard output (the final screen as text)
  std::string errors;     // standard error
};

// A fresh empty folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs TALWIK_BINARY with `arguments` in `workingDir`, feeding `input` on
// standard input. Standard output and error are pipes, never a terminal.
RunResult runTalwik(const std::string& workingDir, const std::vector<std::string>& arguments,
                    const std::string& input = "");

// Where one of a launched talwik's standard streams goes: an open
// descriptor, or a file opened in the working folder (for writing: created
// and emptied, as the shell's ">" does), or else, for output, a memory
// file read back afterwards, and for input /dev/null.
struct Stream {
  int fd = -1;
  std::string path = "";
  bool closed = false;  // the descriptor is closed when talwik starts
};

struct Launch {
  std::vector<std::string> arguments = {};
  Stream in = {}, out = {}, err = {};
  long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, or -1 for none
  long long cpuSeconds = -1;         // RLIMIT_CPU, soft and hard, or -1 for none
  long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes, or -1 for none
  bool asNobody = false;             // drop root to uid and gid 65534 first
  // Called with the child's pid while it runs; it may signal the child.
  std::function<void(int pid)> whileRunning = nullptr;
  // Called in the child just before talwik is started (mounts in a mount
  // namespace of its own, say); when it returns false the child ends with
  // kNotLaunched instead.
  std::function<bool()> inChild = nullptr;
};

struct Outcome {
  int exitStatus = -1;  // exit status, or 128 + signal number
  bool signalled = false;
  bool hung = false;   // still running after the hang limit, then killed
  std::string screen;  // standard output, when kept in memory
  std::string errors;  // standard error, when kept in memory
};

// Runs TALWIK_BINARY in `workingDir` as `how` says, without a terminal;
// kills it when it runs longer than kHangLimit (generous, since the suite
// also runs in the slower sanitizer build).
inline constexpr int kHangLimitSeconds = 120;
inline constexpr int kNotLaunched = 125;
Outcome launch(const std::string& workingDir, const Launch& how);

// Reads a file of the source tree (path relative to its root).
std::string readSourceFile(const std::string& relativePath);

// `bytes` compressed as one gzip member, as gzip -6 writes it.
std::string gzipped(const std::string& bytes);

// The line of dots, between blank lines, that ends every complete report.
inline constexpr std::string_view kReportSeparator =
    " \r\n"
    "  ..................................................................\r\n"
    " \r\n";

// A whole log of one call, framed by its start and end records.
inline constexpr std::string_view kOneCallLog =
    "This callers log was started 12/01/94 at 08:00:13. <<<\r\n"
    "CALLER #  1021\r\n"
    "JOHN DOE called at 08:12 on 12/01/94\r\n"
    "JOHN DOE logged off at 08:31\r\n"
    "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";

// Line `row` (from 1) of a screen dump, or "" beyond its end.
std::string screenRow(const std::string& screen, int row);

}  // namespace talwik::e2e

#endif  // TALWIK_TESTS_E2E_SUPPORT_H_
