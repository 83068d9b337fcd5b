// A plain scan engine for the whole-run comparison, until the reference
// engine takes its place: records copied out of the reader, and the
// progress panel painted in full at every close-out. The recognizer and the
// fold are the program's own.
#ifndef TALWIK_TESTS_COMPARISON_INTERIM_PLAIN_ENGINE_H_
#define TALWIK_TESTS_COMPARISON_INTERIM_PLAIN_ENGINE_H_

#include "analysis/scan_observer.h"
#include "analysis/tally_store.h"
#include "run/scan_engine.h"
#include "textio/console.h"

namespace talwik::comparison {

// The progress panel as it is defined: at every close-out the upper rows
// in full before the fold, the lower rows in full after it, then
// Console::present().
class FullPaintPanel final : public ScanObserver {
 public:
  // `console` must outlive the panel.
  explicit FullPaintPanel(Console& console) : console_(console) {}
  void callClosing(const TallyStore& store) override;
  void callClosed(const TallyStore& store) override;

 private:
  Console& console_;
};

// The plain engine.
ScanEngine& plainScanEngine();

}  // namespace talwik::comparison

#endif  // TALWIK_TESTS_COMPARISON_INTERIM_PLAIN_ENGINE_H_
