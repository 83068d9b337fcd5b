/*
 * Maps error numbers to fixed names through one switch, which RunError::what() also uses. The
 * names are string literals, so what() allocates nothing and its pointer stays valid after the
 * exception is gone.
 */
#include "base/run_error.h"

namespace talwik {

std::string_view runErrorName(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kDivisionByZero:
      return "Division by zero";
    case kTypeMismatch:
      return "Type mismatch";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kFileAlreadyOpen:
      return "File already open";
    case kDiskFull:
      return "Disk full";
    case kInputPastEndOfFile:
      return "Input past end of file";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kPermissionDenied:
      return "Permission denied";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
  }
  // Reached for a number outside the enumeration, such as 54, since RunError accepts any int.
  return "Unknown error";
}

// The detail is not part of this text; a handler gets it from detail().
const char* RunError::what() const noexcept {
  // Every name is a string literal, so the view is NUL-terminated.
  return runErrorName(number_).data();
}

}  // namespace talwik
