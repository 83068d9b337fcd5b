// What the process's standard streams are connected to.
#ifndef TALWIK_PLATFORM_STANDARD_STREAMS_H_
#define TALWIK_PLATFORM_STANDARD_STREAMS_H_

namespace talwik {

// Whether standard input is a terminal, so that answers are typed there.
bool standardInputIsTerminal();

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the run opens takes one of those numbers and is then taken
// for standard input, output or error (a report would be refused as the
// messages' file, or the messages written into it). Called first thing.
void openClosedStandardDescriptors();

// Whether descriptor `fd` (0, 1 or 2) was closed when
// openClosedStandardDescriptors() ran.
bool standardDescriptorWasClosed(int fd);

}  // namespace talwik

#endif  // TALWIK_PLATFORM_STANDARD_STREAMS_H_
