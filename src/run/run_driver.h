// The run: file names from the command line or the prompts, the start
// screen, the read loop over the callers log, the end-of-scan lines, the
// report and the completion line, with the one error trap around it all.
#ifndef TALWIK_RUN_RUN_DRIVER_H_
#define TALWIK_RUN_RUN_DRIVER_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/file_system.h"
#include "display/console.h"
#include "loginput/gzip_source.h"
#include "run/command_line.h"
#include "run/scan_engine.h"

namespace talwik {

// The product line: the start screen shows it, --version prints it.
inline constexpr std::string_view kProductLine = "ZVK BBS Tallwick 3.1";

// Exit statuses of a run.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitTrapped = 1;
inline constexpr int kExitUsage = 2;

// What a run works with. All must outlive the run.
struct RunEnvironment {
  FileSystem& files;
  Console& console;
  Clock& clock;
  std::ostream& errors;  // the one-line explanations after the screen
  // What scans the callers log: the program's own engine unless a test
  // brings another.
  ScanEngine& scanEngine = programScanEngine();
  // Called when the report turns out to go to standard output ("-", or the
  // file standard output is): from then on nothing may be drawn or printed
  // there. May be empty.
  std::function<void()> standardOutputTaken = nullptr;
  RunOptions options = {};  // what the options of the command line ask
  // How a compressed callers log is inflated: ahead of the scan on a
  // thread of its own, or on the thread that reads it.
  Inflating inflating = Inflating::kOnItsOwnThread;
  // When set, the run's tables are not freed but left to the process's end
  // (leaveForExit), for a process that ends right after the run: a million
  // users' tables take long to free block by block.
  bool tablesLeftForExit = false;
};

// Runs talwik on the words of the command tail (the arguments after the
// program name, the options taken out by parseArguments) and returns the
// exit status. The console's display is finished before the explanations
// are written to `errors`.
int runTalwik(const std::vector<std::string>& tailWords, RunEnvironment& environment);

}  // namespace talwik

#endif  // TALWIK_RUN_RUN_DRIVER_H_
