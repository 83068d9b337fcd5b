// Run errors: every failing primitive throws a RunError carrying the
// numbered condition; the run driver's error trap is the one place that
// catches it.
#ifndef TALWIK_TEXTIO_RUN_ERROR_H_
#define TALWIK_TEXTIO_RUN_ERROR_H_

#include <exception>
#include <string>
#include <string_view>

namespace talwik {

// The numbers of the run errors the program can raise.
enum RunErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The details of run error 55: the report must not share its file with the
// callers log, nor with the screen or the messages written after the run.
inline constexpr std::string_view kReportWouldOverwriteLog =
    "the report would overwrite the callers log";
inline constexpr std::string_view kReportWouldOverwriteScreen =
    "the report is the file standard output goes to, where the screen would overwrite it";
inline constexpr std::string_view kReportWouldOverwriteMessages =
    "the report is the file standard error goes to, where the messages would overwrite it";

// The name of a run error number, for instance "Overflow" for 6; "Unknown
// error" for a number that is not one of the above.
std::string_view runErrorName(int number);

class RunError : public std::exception {
 public:
  explicit RunError(int number) : number_(number) {}
  // `detail` says what the error concerns where the number alone would
  // leave the user guessing ("the report would overwrite the callers
  // log"); the trap adds it to its explanation.
  RunError(int number, std::string_view detail) : number_(number), detail_(detail) {}

  int number() const { return number_; }
  // The error's name (runErrorName).
  const char* what() const noexcept override;
  // The detail given when it was raised, or the empty text.
  const std::string& detail() const { return detail_; }

 private:
  int number_;
  std::string detail_;
};

}  // namespace talwik

#endif  // TALWIK_TEXTIO_RUN_ERROR_H_
