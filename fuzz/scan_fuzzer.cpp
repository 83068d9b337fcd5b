// Fuzzes the whole run on arbitrary callers-log bytes: the log is held in
// memory, the report goes to memory, the screen is the virtual one and the
// clock is fixed. A run error is a normal end of a run; a crash, a
// sanitizer report, a leak, an exception that escapes the run or one that
// the trap had to take as an internal error is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_driver.h"
#include "textio/byte_stream.h"
#include "textio/clock.h"
#include "textio/console.h"
#include "textio/file_system.h"
#include "textio/run_error.h"
#include "textio/screen.h"

namespace {

using namespace talwik;

constexpr std::string_view kLogName = "x";
constexpr std::string_view kReportName = "y";

// A report sink that hands its bytes back to the file system when it dies,
// so the target can look at them after the run.
class ReportCapture final : public ByteSink {
 public:
  explicit ReportCapture(std::string& bytes) : bytes_(bytes) {}
  void write(std::string_view bytes) override {
    if (!closed_) bytes_.append(bytes);
  }
  void close() override { closed_ = true; }
  void abandon() override { closed_ = true; }

 private:
  std::string& bytes_;
  bool closed_ = false;
};

// Two files: the log "x" holding the fuzz input, and the report "y".
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string_view log) : log_(log) {}

  std::unique_ptr<ByteSource> openLog(std::string_view name) override {
    if (name != kLogName) throw RunError(kFileNotFound);
    return std::make_unique<MemorySource>(log_);
  }
  std::unique_ptr<ByteSink> openReport(std::string_view name) override {
    if (name == kLogName) throw RunError(kFileAlreadyOpen);
    if (name != kReportName) throw RunError(kPathNotFound);
    report.clear();
    reportOpened = true;
    return std::make_unique<ReportCapture>(report);
  }

  std::string report;
  bool reportOpened = false;

 private:
  std::string_view log_;
};

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "scan_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  MemoryFileSystem files(log);
  Screen screen;
  std::istringstream noInput;
  LineInput keyboard(noInput);
  NullDisplay display;
  Console console(screen, keyboard, display);
  FixedClock clock(ClockReading{1994, 12, 2, 23, 59, 59, 50});
  std::ostringstream errors;
  RunEnvironment environment{files, console, clock, errors};

  const int status = runTalwik({"/I", "x", "/O", "y"}, environment);

  const std::string said = errors.str();
  if (said.find("internal error") != std::string::npos) finding("internal error", said);
  if (status != kExitCompleted && status != kExitTrapped)
    finding("unexpected exit status", std::to_string(status));
  if (log != std::string_view(reinterpret_cast<const char*>(data), size))
    finding("the log changed", "");
  if (status == kExitTrapped) {
    if (said.find("talwik: run error ") == std::string::npos)
      finding("a trapped run without its run error on standard error", said);
    // A log in memory cannot fail to be read or written, so a trapped run
    // means that some record stopped the scan: worth a look, though not a
    // crash. Said once per kind of explanation.
    static std::set<std::string> noted;
    const std::string kind = said.substr(0, said.find(" at record"));
    if (noted.insert(kind).second) std::fprintf(stderr, "scan_fuzzer: note: %s", said.c_str());
  }
  if (status == kExitCompleted) {
    if (screen.dump().find("Your BBS System Report is Completed!") == std::string::npos)
      finding("a completed run without the completion line", screen.dump());
    if (!files.reportOpened || files.report.size() < 2 ||
        files.report.compare(files.report.size() - 2, 2, "\r\n") != 0)
      finding("a completed run whose report does not end with a line end", files.report);
  }
  return 0;
}
