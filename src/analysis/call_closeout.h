// The close-out of a call: its values folded into the user table and the
// run totals, with the progress panel painted on the console.
#ifndef TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
#define TALWIK_ANALYSIS_CALL_CLOSEOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "analysis/tally_store.h"
#include "textio/console.h"
#include "textio/number_picture.h"

namespace talwik {

// The progress panel of the scan, rows 3 to 10 of the console, painted at
// every close-out. Each item is its label at a fixed place and its value
// after it (see call_closeout.cpp).
//
// A large log has hundreds of thousands of calls, and from one close-out to
// the next most items keep their value. So the panel remembers what it
// painted: while nothing else has written to the screen since its last
// paint, an item whose value is unchanged is still on the screen cell for
// cell and is left as it is, and only the values that changed are written
// again. The screen, its cursor and its colours end exactly as painting
// every item in full leaves them.
class ProgressPanel {
 public:
  // `console` must outlive the panel.
  explicit ProgressPanel(Console& console) : console_(console) {}
  ProgressPanel(const ProgressPanel&) = delete;
  ProgressPanel& operator=(const ProgressPanel&) = delete;

  // Rows 3 to 5: the calls and users counted so far, the system call number
  // and the previous caller's name.
  void paintUpper(const TallyStore& store);
  // Rows 8 and 10: the run totals.
  void paintLower(const TallyStore& store);

  Console& console() { return console_; }

  static constexpr int kUpperValues = 3;
  static constexpr int kLowerValues = 6;
  static constexpr std::size_t kValueCells = 24;  // the longest value remembered

 private:
  // What a number item shows: its value's bits, the column after it and,
  // when it is no longer than kValueCells, its characters (in the value
  // colour).
  struct Shown {
    std::uint32_t bits = 0;
    int end = 0;
    std::size_t length = 0;
    // A whole count below 2^24 whose rendering ends in its units digit and
    // is kept in `text`: see raise() in call_closeout.cpp.
    bool raisable = false;
    // A rendering of renderFixedPoint, from `scaled`: the value times 10^F
    // rounded, F the picture's fraction places.
    bool fixed = false;
    std::uint64_t scaled = 0;
    std::array<char, kValueCells> text{};
  };

  // Remembers what a number item shows after the cursor went from column
  // `from` to `to` writing `value`.
  void remember(Shown& shown, float value, int row, int from, int to) const;
  // Writes a changed count that only its units digit tells from the one
  // shown; false when it is not such a count.
  bool raiseUnits(Shown& shown, float value, int row, int column);
  // Writes a changed fixed-point value that differs from the one shown only
  // in its digits; false when it is not such a value.
  bool raiseFixed(Shown& shown, float value, int row, int column, const NumberPicture& picture);
  // Writes a changed value of a number item through its picture; false
  // when it does not fit its place.
  bool writeChange(Shown& shown, float value, int row, int column, int limit,
                   const NumberPicture& picture);

  // Forgets both halves when something else has written to the screen.
  void checkScreen();
  void paintUpperInFull(const TallyStore& store);
  void paintLowerInFull(const TallyStore& store);
  // Writes the values that changed; false when one no longer stays in its
  // place, so the half must be painted in full.
  bool paintUpperChanges(const TallyStore& store);
  bool paintLowerChanges(const TallyStore& store);
  template <typename Items, typename Limits, typename Memory>
  bool paintNumbersInFull(const TallyStore& store, const Items& items, const Limits& limits,
                          Memory& shown, int labelColour);
  // The number items of a half (see call_closeout.cpp).
  template <typename Items, typename Limits, typename Memory>
  bool paintNumberChanges(const TallyStore& store, const Items& items, const Limits& limits,
                          Memory& shown);
  // After painting a half: the screen's state, and whether the half was
  // painted in its places (`regular`); otherwise nothing is known.
  void painted(bool& known, bool regular);

  Console& console_;
  std::array<Shown, kUpperValues> upper_{};
  std::array<Shown, kLowerValues> lower_{};
  std::string item_;  // a value's rendering, kept for its capacity
  bool upperKnown_ = false;
  bool lowerKnown_ = false;
  std::uint64_t generation_ = 0;  // of the screen after the last paint
};

// Paints the upper panel rows (before the call is counted), folds the call
// into the caller's UserTable slot (found or added by exact name) and the
// run totals, clears the five per-call counters and paints the lower rows.
// Does not count the call in callsProcessed; the recognizer does that after.
void closeOutCall(TallyStore& store, ProgressPanel& panel);
// The same with every item of the panel painted in full.
void closeOutCall(TallyStore& store, Console& console);

// The rendering of `value` through `picture` as appendPicture makes it, into
// `text`, for a picture with a point and without groups and a value from
// 0 up to below 10^9 whose whole part has at most four digits more than the
// picture's places before the point; returns its length, or 0 when the
// value or picture is not of that kind or `text` is too short.
std::size_t renderFixedPoint(const NumberPicture& picture, float value, std::span<char> text);

// The panel rows 3 to 5, and rows 8 and 10, every item painted in full.
void paintUpperPanel(const TallyStore& store, Console& console);
void paintLowerPanel(const TallyStore& store, Console& console);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
