/*
 * Checks the soft limit, the one the kernel enforces.
 */
#include "platform/process_limits.h"

#include <sys/resource.h>

namespace talwik {

bool addressSpaceLimited() {
  struct rlimit limit;
  // A failed query counts as unlimited.
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace talwik
