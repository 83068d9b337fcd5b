// The program on the real platform: the file system, the clock, and the
// live terminal or, without one, the screen printed as text at the end.
#ifndef TALWIK_RUN_MAIN_ENTRY_H_
#define TALWIK_RUN_MAIN_ENTRY_H_

#include <string>
#include <vector>

#include "run/run_driver.h"

namespace talwik {

// Runs talwik for main() on the arguments after the program name and
// returns the exit status. `engine` scans the log when given (a benchmark
// build's), else the program's own. Once per process, which ends right
// after: the run's tables are left to the process's end (leaveForExit).
int runFromMain(const std::vector<std::string>& arguments, ScanEngine* engine = nullptr);

}  // namespace talwik

#endif  // TALWIK_RUN_MAIN_ENTRY_H_
