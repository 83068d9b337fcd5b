#include "platform/signals.h"

#include <csignal>

namespace talwik {

void ignoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace talwik
