// What the operating system limits this process to, where the program
// adapts to it.
#ifndef TALWIK_PLATFORM_PROCESS_LIMITS_H_
#define TALWIK_PLATFORM_PROCESS_LIMITS_H_

namespace talwik {

// Whether the process's address space is limited (ulimit -v): every thread
// started then takes a share of it for its stack and its memory pool.
bool addressSpaceLimited();

}  // namespace talwik

#endif  // TALWIK_PLATFORM_PROCESS_LIMITS_H_
