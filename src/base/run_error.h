// Run errors: every failing primitive throws a RunError carrying the
// numbered condition; the run driver's error trap is the one place that
// catches it.
#ifndef TALWIK_BASE_RUN_ERROR_H_
#define TALWIK_BASE_RUN_ERROR_H_

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace talwik {

// The numbers of the run errors the program can raise.
enum RunErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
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

// The name of a run error number, for instance "Overflow" for 6; "Unknown
// error" for a number that is not one of the above.
std::string_view runErrorName(int number);

class RunError : public std::exception {
 public:
  explicit RunError(int number) : number_(number) {}
  // With a few words on what went wrong beyond the number, for the
  // explanation on standard error (which character a file name may not
  // hold, which file an output would overwrite, zlib's message for a damaged
  // compressed log).
  RunError(int number, std::string detail) : number_(number), detail_(std::move(detail)) {}

  int number() const { return number_; }
  const std::string& detail() const { return detail_; }
  // The error's name (runErrorName).
  const char* what() const noexcept override;

 private:
  int number_;
  std::string detail_;
};

}  // namespace talwik

#endif  // TALWIK_BASE_RUN_ERROR_H_
