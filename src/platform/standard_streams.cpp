#include "platform/standard_streams.h"

#include <unistd.h>

namespace talwik {

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace talwik
