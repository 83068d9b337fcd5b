// The clock of the system.
#ifndef TALWIK_PLATFORM_SYSTEM_CLOCK_H_
#define TALWIK_PLATFORM_SYSTEM_CLOCK_H_

#include "base/clock.h"

namespace talwik {

// The local time of the system.
class SystemClock final : public Clock {
 public:
  ClockReading now() override;
};

}  // namespace talwik

#endif  // TALWIK_PLATFORM_SYSTEM_CLOCK_H_
