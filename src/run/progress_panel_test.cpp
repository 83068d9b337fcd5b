#include "run/progress_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/call_closeout.h"
#include "analysis/tally_fold.h"
#include "base/run_error.h"
#include "display/screen.h"
#include "format/number_picture.h"
#include "reference/reference_engine.h"

namespace talwik {
namespace {

// A display whose frames fall due at chosen presents (counted from 0); it
// keeps every screen it is handed, the final one included.
class FrameDisplay final : public Display {
 public:
  explicit FrameDisplay(std::function<bool(int)> due) : due_(std::move(due)) {}
  bool frameDue() override { return due_(asked_++); }
  void update(const Screen& screen) override { frames.push_back(screen); }
  void finish(const Screen& screen) override { frames.push_back(screen); }

  std::vector<Screen> frames;

 private:
  std::function<bool(int)> due_;
  int asked_ = 0;
};

// The panel, or the panel as it is defined, painted in full at every
// close-out (the tests' plain panel), which it must look like.
enum class PanelPainting { kEveryCloseOut, kWhenSeen };

// A console with a panel painted one way or the other, and the store of
// the calls it shows.
struct PanelRig {
  PanelRig(PanelPainting painting, std::function<bool(int)> due)
      : display(std::move(due)), console(screen, keyboard, display) {
    if (painting == PanelPainting::kWhenSeen) {
      panel = std::make_unique<ProgressPanel>(console);
    } else {
      panel = reference::referenceEngine().makeProgressPanel(console);
    }
  }

  // The close-out of the call in `store` as the fold makes it: the length
  // of the call, the panel told before and after the fold.
  void closeOutOnly(TallyStore& calls) {
    const float minutes = callMinutes(calls.callInProgress);
    panel->callClosing(callShownOf(calls));
    foldCall(calls, minutes);
    panel->callClosed(totalsShownOf(calls));
  }
  // The same, counting the call after.
  void closeOut() {
    closeOutOnly(store);
    store.callsProcessed += 1;
  }

  Screen screen;
  std::istringstream noInput;
  LineInput keyboard{noInput};
  FrameDisplay display;
  Console console;
  std::unique_ptr<ScanObserver> panel;
  TallyStore store;
};

std::string cellText(const Cell& cell) {
  return "'" + std::string(1, static_cast<char>(cell.ch)) + "' " + std::to_string(cell.foreground) +
         "/" + std::to_string(cell.background);
}

// What tells two screens apart (cursor, colours, the first cell that
// differs), or the empty text.
std::string differenceOf(const Screen& got, const Screen& want) {
  if (got.row() != want.row() || got.column() != want.column())
    return "cursor " + std::to_string(got.row()) + "," + std::to_string(got.column()) +
           " instead of " + std::to_string(want.row()) + "," + std::to_string(want.column());
  if (got.foreground() != want.foreground() || got.background() != want.background())
    return "colours " + std::to_string(got.foreground()) + "/" + std::to_string(got.background()) +
           " instead of " + std::to_string(want.foreground()) + "/" +
           std::to_string(want.background());
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      if (got.cell(row, column) != want.cell(row, column))
        return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": " +
               cellText(got.cell(row, column)) + " instead of " + cellText(want.cell(row, column)) +
               "\n" + got.dump() + "-- instead of --\n" + want.dump();
    }
  }
  return "";
}

void setCall(TallyStore& store, std::string name, float onHour, float onMinute, float offHour,
             float offMinute) {
  CallInProgress& call = store.callInProgress;
  call.takeCallerName(name);
  call.logonHour = onHour;
  call.logonMinute = onMinute;
  call.logoffHour = offHour;
  call.logoffMinute = offMinute;
}

// ---------------------------------------------------------------------------
// The panel's items, painted either way.

const PanelPainting kBothPaintings[] = {PanelPainting::kEveryCloseOut, PanelPainting::kWhenSeen};

std::string paintingName(PanelPainting painting) {
  return painting == PanelPainting::kEveryCloseOut ? "every close-out" : "when seen";
}

bool never(int) { return false; }

TEST(ProgressPanelTest, FirstCloseOutShowsTheStateBeforeIt) {
  for (PanelPainting painting : kBothPaintings) {
    SCOPED_TRACE(paintingName(painting));
    PanelRig rig(painting, never);
    rig.store.currentCallNumber = 1021;
    setCall(rig.store, "JOHN DOE", 8, 12, 8, 31);
    CallInProgress& call = rig.store.callInProgress;
    call.messages = 2;
    call.uploads = 1;
    call.downloads = 3;
    call.bulletins = 4;
    call.doors = 5;
    rig.closeOutOnly(rig.store);
    rig.console.settle();

    const Screen& screen = rig.screen;
    EXPECT_EQ(screen.rowText(3),
              "   Processing Call Number:     0       System Call Number:   1,021");
    EXPECT_EQ(screen.rowText(4), "  Unduplicated User Count:     0");
    EXPECT_EQ(screen.rowText(5), "                   Caller:");
    EXPECT_EQ(screen.rowText(6), "");
    EXPECT_EQ(screen.rowText(8),
              "  Total Logon Hours:   0.32     New Messages:   2        Uploads:   1");
    EXPECT_EQ(screen.rowText(10),
              "         Door Usage:   5      Bulletins Read:   4      Downloads:   3");

    struct Colour {
      int row, column, foreground;
    };
    const Colour colours[] = {{3, 4, 14},  {3, 27, 14},  {3, 28, 15},  {3, 40, 14},  {3, 60, 15},
                              {4, 2, 14},  {4, 28, 15},  {5, 20, 14},  {5, 28, 15},  {5, 47, 15},
                              {8, 3, 12},  {8, 22, 15},  {8, 33, 12},  {8, 47, 15},  {8, 58, 12},
                              {8, 67, 15}, {10, 10, 12}, {10, 22, 15}, {10, 31, 12}, {10, 56, 12},
                              {10, 69, 15}};
    for (const Colour& c : colours) {
      EXPECT_EQ(screen.cell(c.row, c.column).foreground, c.foreground)
          << "row " << c.row << ", column " << c.column;
      EXPECT_EQ(screen.cell(c.row, c.column).background, 0);
    }
    // Bright white on black, the cursor after the last value.
    EXPECT_EQ(screen.foreground(), 15);
    EXPECT_EQ(screen.background(), 0);
    EXPECT_EQ(screen.row(), 10);
    EXPECT_EQ(screen.column(), 70);
  }
}

TEST(ProgressPanelTest, LaterCloseOutNamesThePreviousCaller) {
  for (PanelPainting painting : kBothPaintings) {
    SCOPED_TRACE(paintingName(painting));
    PanelRig rig(painting, never);
    TallyStore& store = rig.store;
    store.currentCallNumber = 1021;
    setCall(store, "A VERY LONG CALLER NAME", 8, 0, 9, 0);
    rig.closeOut();
    store.currentCallNumber = 123456;
    setCall(store, "JOHN DOE", 9, 30, 10, 0);
    store.callInProgress.uploads = 1000;
    rig.closeOut();
    setCall(store, "MARY SMITH", 23, 50, 0, 10);
    rig.closeOutOnly(store);
    rig.console.settle();

    EXPECT_EQ(rig.screen.rowText(3),
              "   Processing Call Number:     2       System Call Number: 123,456");
    EXPECT_EQ(rig.screen.rowText(4), "  Unduplicated User Count:     2");
    // The 20 blanks after the name wipe the rest of the longer name before.
    EXPECT_EQ(rig.screen.rowText(5), "                   Caller: JOHN DOE");
    // 60 + 30 + 20 minutes; 1000 uploads overflow their picture.
    EXPECT_EQ(rig.screen.rowText(8),
              "  Total Logon Hours:   1.83     New Messages:   0        Uploads: %1000");
    EXPECT_EQ(store.userCount, 3);
    EXPECT_EQ(store.lastCallerSlot, 3);
  }
}

// Whole-hour and quarter-hour calls add up to whole hours, which the panel
// shows as the report does.
TEST(ProgressPanelTest, HoursOnThePanelAreTheTotalOfTheCalls) {
  struct Case {
    std::vector<std::pair<float, float>> logoffs;  // each call logged on at 0:00
    const char* row8;
  };
  const Case cases[] = {
      {{{0, 0}, {3, 0}}, "  Total Logon Hours:   3.00"},
      {{{0, 45}, {0, 15}, {1, 0}}, "  Total Logon Hours:   2.00"},
      {{{6, 0}, {6, 0}, {6, 0}, {6, 0}}, "  Total Logon Hours:  24.00"},
      {{{0, 15}, {0, 15}, {0, 15}, {0, 15}}, "  Total Logon Hours:   1.00"},
      {{{999, 45}, {0, 15}}, "  Total Logon Hours: %1000.00"},
  };
  for (PanelPainting painting : kBothPaintings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(paintingName(painting) + " " + c.row8);
      PanelRig rig(painting, never);
      for (const auto& [hour, minute] : c.logoffs) {
        setCall(rig.store, "A", 0, 0, hour, minute);
        rig.closeOut();
      }
      rig.console.settle();
      // What the report shows: the total through the same picture.
      const std::string report =
          "  Total Logon Hours: " + renderPicture(PIC_HOURS, rig.store.totalHours);
      EXPECT_EQ(report, c.row8);
      EXPECT_EQ(rig.screen.rowText(8).substr(0, report.size()), report);
    }
  }
}

// ---------------------------------------------------------------------------
// Painted when seen, the panel must show at every frame, and at the end,
// what painting it at every close-out shows.

// A sequence of calls: before close-out `i` of `count`, `setUp` puts the
// call in progress (and anything else) into the store.
struct CallSequence {
  const char* name;
  int count;
  std::function<void(TallyStore&, int)> setUp;
};

std::string nameOfLength(std::size_t length, char letter) {
  std::string name(length, letter);
  for (std::size_t i = 0; i < length; i += 7) name[i] = static_cast<char>('a' + i % 26);
  return name;
}

std::uint32_t scramble(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

const std::vector<CallSequence>& callSequences() {
  static const std::vector<CallSequence> sequences = {
      {"whole hours", 40,
       [](TallyStore& store, int i) {
         const float on = static_cast<float>(i % 24);
         setCall(store, i % 3 == 0 ? "JOHN DOE" : "MARY SMITH", on, 0,
                 static_cast<float>((i % 24 + i % 5) % 24), 0);
         store.currentCallNumber = static_cast<float>(1000 + i);
       }},
      {"quarter hours", 120,
       [](TallyStore& store, int i) {
         setCall(store, "Q", 0, 0, 0, static_cast<float>(15 * (i % 4 + 1)));
         store.callInProgress.messages = static_cast<float>(i % 2);
       }},
      // Onto 1, 10, 100 and 1000 hours, past them and back below, and
      // below zero (a logon after the logoff, both outside the day).
      {"totals onto whole hours", 16,
       [](TallyStore& store, int i) {
         static const float logoffs[][4] = {
             {0, 0, 0, 45},   {0, 0, 0, 15},   {0, 0, 9, 0},    {0, 0, 90, 0},
             {0, 0, 900, 0},  {25, 0, 0, 30},  {0, 0, 0, 30},   {0, 0, 0, 0},
             {0, 0, 8999, 0}, {0, 0, 0, 59},   {1000, 0, 0, 0}, {9000, 0, 0, 0},
             {0, 0, 0, 0},    {2000, 0, 0, 0}, {0, 0, 0, 30},   {0, 0, 99999, 0}};
         const float* call = logoffs[i];
         setCall(store, "H", call[0], call[1], call[2], call[3]);
       }},
      {"counts past 9,999", 60,
       [](TallyStore& store, int i) {
         if (i == 0) {
           store.callsProcessed = 9970;
           store.userCount = 9990;
         }
         setCall(store, "U" + std::to_string(i), 1, 0, 2, 0);
         CallInProgress& call = store.callInProgress;
         call.messages = 97;
         call.uploads = 1;
         call.downloads = i == 30 ? 123456789.0f : 250;
         call.bulletins = i == 40 ? -2000000 : 3;
         call.doors = i % 10 == 9 ? -1000 : 90;
       }},
      {"users past 10,000", 40,
       [](TallyStore& store, int i) {
         if (i == 0) store.userCount = 9980;
         setCall(store, "USER " + std::to_string(i), 0, 0, 0, 1);
       }},
      {"call numbers", 12,
       [](TallyStore& store, int i) {
         static const float numbers[] = {5,        999999,  1000000,  5,   -1,   -999999,
                                         -1000000, 9999999, 12345678, 123, 0.5f, 999999.5f};
         setCall(store, "C", 0, 0, 0, 1);
         store.currentCallNumber = numbers[i];
       }},
      // Names that stay on their row, overrun it (the blanks wrap, the fit
      // rule moves the name to the next row) or scroll the whole screen,
      // longer and shorter than the one before by more and less than the
      // 20 blanks.
      {"caller names", 34,
       [](TallyStore& store, int i) {
         static const std::size_t lengths[] = {
             0,  5,  33, 34, 40, 53, 54, 80,    255, 256, 300, 2000, 5,  33, 12, 13, 0,
             33, 10, 32, 1,  20, 21, 54, 20000, 3,   33,  33,  12,   31, 0,  40, 8,  100003};
         setCall(store, nameOfLength(lengths[i], static_cast<char>('A' + i % 26)), 0, 0, 0, 1);
       }},
      {"everything at random", 600,
       [](TallyStore& store, int i) {
         const std::uint32_t r = scramble(static_cast<std::uint32_t>(i) + 17);
         static const std::size_t lengths[] = {0, 4, 9, 13, 20, 25, 33, 34, 60};
         setCall(store, nameOfLength(lengths[r % 9], static_cast<char>('A' + r % 3)),
                 static_cast<float>(r % 26), static_cast<float>(15 * (r / 26 % 4)),
                 static_cast<float>(r / 104 % 26), static_cast<float>(15 * (r / 2704 % 5)));
         CallInProgress& call = store.callInProgress;
         call.messages = static_cast<float>(r % 7 == 0 ? 400 : r % 3);
         call.uploads = static_cast<float>(r % 2);
         call.downloads = r % 97 == 0 ? -5000.0f : static_cast<float>(r % 5);
         call.bulletins = static_cast<float>(r % 4);
         call.doors = r % 50 == 0 ? -30.0f : 1.0f;
         if (r % 5 != 0) store.currentCallNumber = static_cast<float>(r % 2000000) - 1000;
       }},
  };
  return sequences;
}

struct FramePattern {
  const char* name;
  bool (*due)(int);
};

const FramePattern kFramePatterns[] = {
    {"never", [](int) { return false; }},
    {"always", [](int) { return true; }},
    {"every 2nd", [](int n) { return n % 2 == 1; }},
    {"every 3rd", [](int n) { return n % 3 == 2; }},
    {"every 7th", [](int n) { return n % 7 == 3; }},
    {"at random", [](int n) { return scramble(static_cast<std::uint32_t>(n)) % 5 == 0; }},
};

// Writes of the rest of the program between close-outs: a line of text, a
// scroll of the print area, a colour set without a write.
void writeBetween(Console& console, int i) {
  if (i % 9 == 4) {
    console.moveCursor(13, 1);
    console.setColour(4, 0);
    console.text("Reading LOG, Please Wait");
  } else if (i % 13 == 6) {
    console.moveCursor(24, 1);
    console.lineEnd();
  } else if (i % 17 == 8) {
    console.setColour(3, 5);
  }
}

// The frames both displays were handed since the last call, which must be
// the same; they are dropped after.
void expectSameFrames(PanelRig& seen, PanelRig& every, const std::string& when) {
  std::vector<Screen>& got = seen.display.frames;
  std::vector<Screen>& want = every.display.frames;
  ASSERT_EQ(got.size(), want.size()) << when;
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(differenceOf(got[k], want[k]), "") << when;
  got.clear();
  want.clear();
}

TEST(ProgressPanelTest, PaintedWhenSeenShowsWhatPaintingAtEveryCloseOutShows) {
  for (const CallSequence& sequence : callSequences()) {
    for (const FramePattern& pattern : kFramePatterns) {
      for (bool others : {false, true}) {
        SCOPED_TRACE(std::string(sequence.name) + ", frames " + pattern.name +
                     (others ? ", other writes" : ""));
        PanelRig every(PanelPainting::kEveryCloseOut, pattern.due);
        PanelRig seen(PanelPainting::kWhenSeen, pattern.due);
        for (PanelRig* rig : {&every, &seen}) {
          rig->console.setColour(10, 0);
          rig->console.clearScreen();
        }
        for (int i = 0; i < sequence.count; ++i) {
          for (PanelRig* rig : {&every, &seen}) {
            sequence.setUp(rig->store, i);
            rig->closeOut();
            if (others) writeBetween(rig->console, i);
          }
          ASSERT_NO_FATAL_FAILURE(expectSameFrames(seen, every, "close-out " + std::to_string(i)));
        }
        for (PanelRig* rig : {&every, &seen}) {
          rig->console.settle();
          rig->console.finish();
        }
        ASSERT_NO_FATAL_FAILURE(expectSameFrames(seen, every, "at the end"));
      }
    }
  }
}

// A run error in the middle of a close-out, after the upper rows: the
// error trap's lines find the panel as painting at every close-out left
// it. So they do after a failure before the upper rows.
TEST(ProgressPanelTest, RunErrorInACloseOutLeavesThePanelAsPaintingEveryCloseOutDoes) {
  enum Failure { kAfterTheUpperRows, kBeforeTheUpperRows };
  for (Failure failure : {kAfterTheUpperRows, kBeforeTheUpperRows}) {
    for (const FramePattern& pattern : kFramePatterns) {
      SCOPED_TRACE(std::string(failure == kAfterTheUpperRows ? "after" : "before") +
                   " the upper rows, frames " + pattern.name);
      PanelRig every(PanelPainting::kEveryCloseOut, pattern.due);
      PanelRig seen(PanelPainting::kWhenSeen, pattern.due);
      for (PanelRig* rig : {&every, &seen}) {
        TallyStore& store = rig->store;
        for (int i = 0; i < 5; ++i) {
          setCall(store, nameOfLength(static_cast<std::size_t>(30 - 6 * i), 'N'), 0, 0, 1, 0);
          store.callInProgress.messages = 400;
          rig->closeOut();
        }
        setCall(store, "LAST", 0, 0, 0, 30);
        if (failure == kAfterTheUpperRows) {
          store.totalMessages = FLT_MAX;
          store.callInProgress.messages = 1e38f;
        } else {
          store.callInProgress.logoffHour = 3e38f;
        }
        try {
          rig->closeOutOnly(store);
          ADD_FAILURE() << "no run error";
        } catch (const RunError& error) {
          EXPECT_EQ(error.number(), kOverflow);
        }
        rig->console.lineEnd();
        rig->console.tab(10).text("Unrecognized Error!").lineEnd();
        rig->console.finish();
      }
      const Screen last = seen.display.frames.back();
      ASSERT_NO_FATAL_FAILURE(expectSameFrames(seen, every, "after the error"));
      EXPECT_EQ(last.rowText(3).substr(0, 32), failure == kAfterTheUpperRows
                                                   ? "   Processing Call Number:     5"
                                                   : "   Processing Call Number:     4");
      EXPECT_EQ(last.rowText(8).substr(0, 27), "  Total Logon Hours:   5.00");
    }
  }
}

// Painted when seen, a log's close-outs paint nothing while no frame is
// due and nothing else uses the console.
TEST(ProgressPanelTest, PaintedWhenSeenPaintsOnlyWhenTheScreenIsUsed) {
  PanelRig rig(PanelPainting::kWhenSeen, never);
  for (int i = 0; i < 100; ++i) {
    setCall(rig.store, "JOHN DOE", 0, 0, 0, static_cast<float>(i));
    rig.closeOut();
  }
  EXPECT_EQ(rig.screen.dump(), "");
  EXPECT_EQ(rig.console.column(), 70);  // asking settles
  EXPECT_NE(rig.screen.rowText(8).find("Total Logon Hours:  82.50"), std::string::npos);
}

// ---------------------------------------------------------------------------
// What the panel painted when seen relies on: a value's rendering through
// its picture never runs into the next item on its row, and never gets
// shorter as the value grows in magnitude or turns negative.

TEST(ProgressPanelTest, RenderingsStayInTheirPlacesAndGrowWithTheirValues) {
  struct Item {
    const NumberPicture* picture;
    std::size_t room;  // columns up to the next item on the row
  };
  const Item items[] = {
      {&PIC_COUNT, 12},  // calls processed, row 3, columns 28 to 39
      {&PIC_CALLNO, 21}, {&PIC_COUNT, 53}, {&PIC_HOURS, 11},  // 22 to 32
      {&PIC_3, 11},      {&PIC_3, 9},                         // row 10, 22 to 30 and 47 to 55
  };
  std::vector<float> magnitudes = {0, FLT_MIN, FLT_MAX, 1e-45f};
  for (double power = 1e-3; power < 1e38; power *= 10) {
    for (double near : {power, power / 2, power * 0.9999, power * 1.0001}) {
      const float value = static_cast<float>(near);
      magnitudes.insert(magnitudes.end(),
                        {value, std::nextafter(value, 0.0f), std::nextafter(value, FLT_MAX)});
    }
  }
  for (float x = 0.001f; x < 1e9f; x *= 1.013f) magnitudes.push_back(x);
  std::sort(magnitudes.begin(), magnitudes.end());
  for (const Item& item : items) {
    std::size_t previousPositive = 0;
    std::size_t previousNegative = 0;
    for (float magnitude : magnitudes) {
      const std::size_t positive = renderPicture(*item.picture, magnitude).size();
      const std::size_t negative = renderPicture(*item.picture, -magnitude).size();
      ASSERT_LE(negative, item.room) << item.picture->text << " " << -magnitude;
      ASSERT_GE(negative, positive) << item.picture->text << " " << magnitude;
      ASSERT_GE(positive, previousPositive) << item.picture->text << " " << magnitude;
      ASSERT_GE(negative, previousNegative) << item.picture->text << " " << -magnitude;
      previousPositive = positive;
      previousNegative = negative;
    }
  }
}

}  // namespace
}  // namespace talwik
