// The progress panel of the scan: rows 3 to 10 of the console, showing the
// calls, users and run totals as each call is closed out.
#ifndef TALWIK_RUN_PROGRESS_PANEL_H_
#define TALWIK_RUN_PROGRESS_PANEL_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "analysis/scan_observer.h"
#include "display/console.h"

namespace talwik {

// The panel: the upper rows (3 to 5) show the state before each close-out
// (the calls closed out before it, the system call number, the users known
// and the previous caller's name), the lower rows (8 and 10) the run totals
// after it. Each item is painted in full: its label at a fixed place in
// the label colour, then its value in bright white on black.
//
// Only the latest state is painted, when it can be seen: a close-out
// records what the panel shows and holds the paint back on the console,
// which paints it before anything else uses the console or the display
// draws a frame. The screen is then, whenever anyone can see it or write
// to it, what painting at every close-out gives: cells, colours and cursor.
class ProgressPanel final : public ScanObserver, private HeldBackPaint {
 public:
  // `console` must outlive the panel.
  explicit ProgressPanel(Console& console);
  // Drops what is held back unpainted: flush() first if it must show.
  ~ProgressPanel();
  ProgressPanel(const ProgressPanel&) = delete;
  ProgressPanel& operator=(const ProgressPanel&) = delete;

  // The upper rows with the values before the close-out.
  void callClosing(const CallShown& shown) override;
  // The lower rows with the values after it, then Console::present().
  void callClosed(const TotalsShown& shown) override;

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

  void showUpper(const CallShown& shown);
  void showLower(const TotalsShown& shown);
  // Whether painting `numbers` and `name` over the screen as it stands
  // leaves it as painting the held-back `earlier` and then them would.
  bool covers(const std::array<float, 3>& numbers, std::string_view name,
              const UpperRows& earlier) const;
  void paintHeldBack() override;

  Console& console_;
  // What is held back, and which of the two halves was recorded last.
  UpperRows upper_;
  LowerRows lower_;
  bool upperHeld_ = false;
  bool lowerHeld_ = false;
  bool upperLast_ = false;
};

}  // namespace talwik

#endif  // TALWIK_RUN_PROGRESS_PANEL_H_
