// The process's signal dispositions.
#ifndef TALWIK_PLATFORM_SIGNALS_H_
#define TALWIK_PLATFORM_SIGNALS_H_

namespace talwik {

// A report written to a closed pipe, or past the file-size limit, is a
// failed write that the run reports, not a reason to die silently: SIGPIPE
// and SIGXFSZ are ignored, so the write fails with EPIPE or EFBIG instead.
void ignoreOutputSignals();

}  // namespace talwik

#endif  // TALWIK_PLATFORM_SIGNALS_H_
