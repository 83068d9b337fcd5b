// The progress panel of the scan: rows 3 to 10 of the console, showing the
// calls, users and run totals as each call is closed out.
#ifndef TALWIK_ANALYSIS_PROGRESS_PANEL_H_
#define TALWIK_ANALYSIS_PROGRESS_PANEL_H_

#include <array>
#include <cstddef>

#include "analysis/tally_store.h"
#include "textio/console.h"

namespace talwik {

// How the panel reaches the screen.
enum class PanelPainting {
  // Painted in full at every close-out, the upper rows before the fold and
  // the lower rows after it: the panel as it is defined, and the reference
  // for kWhenSeen.
  kEveryCloseOut,
  // Only the latest state, when it can be seen (see ProgressPanel).
  kWhenSeen,
};

// The panel: the upper rows (3 to 5) show the state before each close-out
// (the calls closed out before it, the system call number, the users known
// and the previous caller's name), the lower rows (8 and 10) the run totals
// after it. Each item is painted in full: its label at a fixed place in
// the label colour, then its value in bright white on black.
//
// A log has hundreds of thousands of calls and a terminal shows a few
// dozen frames a second, so most paints of the panel can never be seen.
// Painted kWhenSeen, a close-out only records the values the panel shows
// and holds the paint back on the console, which paints it (in full, as
// kEveryCloseOut would) when the display has a frame due and before
// anything else uses the console. Skipping the paints in between must
// leave no trace, so a close-out paints at once when its paint would not
// stay in its places (a caller name too long for its row), and paints what
// it held back first when the new paint would not cover it (a value or
// name that reached further right than the new one will). The screen is
// then, whenever anyone can see it or write to it, what painting at every
// close-out gives: cells, colours and cursor.
class ProgressPanel final : private HeldBackPaint {
 public:
  // `console` must outlive the panel.
  explicit ProgressPanel(Console& console, PanelPainting painting = PanelPainting::kEveryCloseOut);
  // Drops what is held back unpainted: flush() first if it must show.
  ~ProgressPanel();
  ProgressPanel(const ProgressPanel&) = delete;
  ProgressPanel& operator=(const ProgressPanel&) = delete;

  // The close-out of the call in `store` with the panel around it: the
  // length of the call (callMinutes), the upper rows, the fold (foldCall),
  // the lower rows, then Console::present(). A run error on the way leaves
  // the panel as painting at every close-out would have left it by then.
  void closeOut(TallyStore& store);

  // Paints what is held back now (at the end of the scan).
  void flush() { console_.settle(); }

  // The caller's name is painted with 20 blanks after it; a longer name
  // than this does not leave them on its row.
  static constexpr std::size_t kCallerRoom = 33;

 private:
  struct UpperRows {
    std::array<float, 3> numbers{};
    std::array<char, kCallerRoom> name{};
    std::size_t nameLength = 0;
  };
  struct LowerRows {
    std::array<float, 6> numbers{};
  };

  void showUpper(const TallyStore& store);
  void showLower(const TallyStore& store);
  // Whether painting `later` over the screen as it stands leaves it as
  // painting the held-back `earlier` and then `later` would.
  bool covers(const UpperRows& later, const UpperRows& earlier) const;
  void paintHeldBack() override;

  Console& console_;
  const PanelPainting painting_;
  // What is held back, and which of the two halves was recorded last.
  UpperRows upper_;
  LowerRows lower_;
  bool upperHeld_ = false;
  bool lowerHeld_ = false;
  bool upperLast_ = false;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_PROGRESS_PANEL_H_
