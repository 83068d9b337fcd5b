// What the process's standard streams are connected to.
#ifndef TALWIK_PLATFORM_STANDARD_STREAMS_H_
#define TALWIK_PLATFORM_STANDARD_STREAMS_H_

namespace talwik {

// Whether standard input is a terminal, so that answers are typed there.
bool standardInputIsTerminal();

}  // namespace talwik

#endif  // TALWIK_PLATFORM_STANDARD_STREAMS_H_
