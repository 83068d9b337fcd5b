#include "report/report_writer.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/chunked_scan.h"
#include "base/helper_thread_signals.h"
#include "base/kept_arena.h"
#include "base/thread_handoff.h"
#include "format/number_picture.h"
#include "report/activity_sections.h"
#include "report/output_values.h"

namespace talwik {

namespace {

constexpr double kTitleWidth = 80;
constexpr std::string_view kDottedLine =
    "  ..................................................................";

struct Placed {
  double column;
  std::string_view text;
};

constexpr Placed kRosterHeading1[] = {
    {27, "Logon"}, {34, "Message"}, {42, "Upload"}, {49, "Download"}, {58, "Bulltns"}, {67, "Door"},
};
constexpr Placed kRosterHeading2[] = {
    {1, "User Name"}, {20, "Calls"}, {27, "Hours"}, {35, "Count"}, {43, "Count"},
    {51, "Count"},    {59, "Read"},  {67, "Usage"}, {73, "Index"},
};
constexpr Placed kRosterHeading3[] = {
    {1, "------------------"},
    {20, "-----"},
    {27, "-----"},
    {35, "-----"},
    {43, "-----"},
    {51, "-----"},
    {59, "----"},
    {67, "-----"},
    {73, "-----"},
};

// One cell of a roster row: the column where it starts and its picture.
// Each right edge lines up with the right edge of its heading word. Every
// picture fits renderOrdinary, and a cell of its picture's width ends left
// of the next cell's column.
struct RosterCell {
  double column;
  std::vector<float> UserTable::*values;
  const NumberPicture* picture;
};

constexpr RosterCell kRosterCells[] = {
    {22, &UserTable::calls, &PIC_3},     {26, &UserTable::hours, &PIC_HOURS},
    {37, &UserTable::messages, &PIC_3},  {45, &UserTable::uploads, &PIC_3},
    {53, &UserTable::downloads, &PIC_3}, {60, &UserTable::bulletins, &PIC_3},
    {69, &UserTable::doors, &PIC_3},     {75, &UserTable::index, &PIC_3},
};
static_assert(fitsOrdinaryPicture(PIC_3) && fitsOrdinaryPicture(PIC_HOURS));

// The six sections, each announced on the console before it is written.
struct Section {
  std::string_view consoleLine;
  void (*write)(const TallyStore&, TextSink&);
};

constexpr Section kSections[] = {
    {"Doing Conference Message Count Report", &writeConferenceSection},
    {"Doing Bulletin Report", &writeBulletinSection},
    {"Processing Door Usage", &writeDoorSection},
    {"Finding Top Downloads", &writeDownloadSection},
    {"Processing Baud Rate Report", &writeBaudRateSection},
    {"Doing Misc. and Exception Report", &writeExceptionSection},
};

template <std::size_t N>
void writePlacedLine(TextSink& report, const Placed (&items)[N]) {
  for (const Placed& item : items) report.tab(item.column).text(item.text);
  report.lineEnd();
}

void writeBlankLine(TextSink& report) { report.text(" ").lineEnd(); }

void writeSummary(const TallyStore& store, TextSink& report, Clock& clock) {
  report.text(" TALWIK found that").number(store.userCount, PIC_COUNT);
  report.text(" users called ").number(store.callsProcessed, PIC_COUNT);
  report.text(" times from ").text(store.logStartText).lineEnd();

  report.text(" through ");
  if (!store.logEndText.empty()) {
    report.text(store.logEndText);
  } else {
    // A log still being written has no end marker: the period runs to now.
    const ClockReading now = clock.now();
    report.text(timeText(now)).text(" on ").text(dateText(now));
  }
  report.text(".").text(" Total logon time was ").number(store.totalHours, PIC_HOURS);
  report.text(" hours.").lineEnd();
}

// The numbers 0 to 999 right-aligned in three columns, and 0 to 99 as two
// digits.
struct DigitTexts {
  char threeWide[1000][3];
  char twoDigits[100][2];
};

constexpr DigitTexts makeDigitTexts() {
  DigitTexts texts{};
  for (int n = 0; n < 1000; ++n) {
    texts.threeWide[n][0] = n >= 100 ? static_cast<char>('0' + n / 100) : ' ';
    texts.threeWide[n][1] = n >= 10 ? static_cast<char>('0' + n / 10 % 10) : ' ';
    texts.threeWide[n][2] = static_cast<char>('0' + n % 10);
  }
  for (int n = 0; n < 100; ++n) {
    texts.twoDigits[n][0] = static_cast<char>('0' + n / 10);
    texts.twoDigits[n][1] = static_cast<char>('0' + n % 10);
  }
  return texts;
}

constexpr DigitTexts kDigitTexts = makeDigitTexts();

// Writes `value` through a picture of kBefore places before the point and
// kPlaces after it (no point when kPlaces is -1) into `out`, exactly as many
// bytes as the picture has, when it is an ordinary value of the roster, a
// number from 0 up that fits the picture, and tells whether it did. For a
// float below 1000, value * 100 is exact in double, and so is the half
// added to it unless the value is too small to reach the next whole number,
// so rounding half up at the last place is one truncation.
template <int kBefore, int kPlaces>
bool renderOrdinaryAs(float value, char* out) {
  static_assert((kBefore == 2 || kBefore == 3) && (kPlaces == -1 || kPlaces == 2));
  constexpr int kScale = kPlaces == 2 ? 100 : 1;
  constexpr int kLimit = (kBefore == 3 ? 1000 : 100) * kScale;
  // False for NaN; negative zero renders as zero.
  if (!(value >= 0 && value < 1000)) return false;
  const double scaled = static_cast<double>(value) * kScale + 0.5;
  if (!(scaled < kLimit)) return false;
  const int rounded = static_cast<int>(scaled);
  // The whole part, a single 0 when it is 0, right-aligned in blanks.
  const int whole = rounded / kScale;
  const char* wholeText = kDigitTexts.threeWide[whole] + 3 - kBefore;
  for (int i = 0; i < kBefore; ++i) out[i] = wholeText[i];
  if constexpr (kPlaces >= 0) {
    out[kBefore] = '.';
    const int fraction = rounded - whole * kScale;
    out[kBefore + 1] = kDigitTexts.twoDigits[fraction][0];
    out[kBefore + 2] = kDigitTexts.twoDigits[fraction][1];
  }
  return true;
}

// renderOrdinaryAs for `picture`, which fitsOrdinaryPicture.
bool renderOrdinary(const NumberPicture& picture, float value, char* out) {
  if (picture.hasPoint()) {
    return picture.before == 3 ? renderOrdinaryAs<3, 2>(value, out)
                               : renderOrdinaryAs<2, 2>(value, out);
  }
  return picture.before == 3 ? renderOrdinaryAs<3, -1>(value, out)
                             : renderOrdinaryAs<2, -1>(value, out);
}

// An ordinary row from the first cell's column on: blanks between the
// cells, the cells' places and the line end; a row fills the places.
struct RowTail {
  char bytes[80];
  std::size_t size;
  std::size_t offsets[std::size(kRosterCells)];
};

constexpr RowTail makeRowTail() {
  RowTail tail{};
  int column = static_cast<int>(kRosterCells[0].column);
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(kRosterCells); ++i) {
    for (; column < static_cast<int>(kRosterCells[i].column); ++column) tail.bytes[at++] = ' ';
    tail.offsets[i] = at;
    for (std::size_t k = 0; k < kRosterCells[i].picture->text.size(); ++k, ++column)
      tail.bytes[at++] = ' ';
  }
  tail.bytes[at++] = '\r';
  tail.bytes[at++] = '\n';
  tail.size = at;
  return tail;
}

constexpr RowTail kRowTail = makeRowTail();

}  // namespace

bool renderOrdinaryNumber(const NumberPicture& picture, float value, std::string& out) {
  char digits[8];
  if (!fitsOrdinaryPicture(picture) || !renderOrdinary(picture, value, digits)) return false;
  out.append(digits, picture.text.size());
  return true;
}

void writeRosterRowItemByItem(const UserTable& table, int slot, TextSink& report) {
  report.text(table.name[slot]);
  for (const RosterCell& cell : kRosterCells) {
    report.tab(cell.column).number((table.*cell.values)[slot], *cell.picture);
  }
  report.lineEnd();
}

namespace {

// The cells of an ordinary row rendered into `tail`, a copy of kRowTail,
// cell I on: each picture known as the code is compiled.
template <std::size_t I = 0>
bool renderOrdinaryCells(const UserTable& table, std::size_t slot, char* tail) {
  if constexpr (I == std::size(kRosterCells)) {
    return true;
  } else {
    constexpr RosterCell kCell = kRosterCells[I];
    constexpr int kBefore = kCell.picture->before;
    constexpr int kPlaces = kCell.picture->fraction;
    return renderOrdinaryAs<kBefore, kPlaces>((table.*kCell.values)[slot],
                                              tail + kRowTail.offsets[I]) &&
           renderOrdinaryCells<I + 1>(table, slot, tail);
  }
}

// The longest ordinary row: a name that ends just before the first cell,
// the cells and the line end.
constexpr std::size_t kLongestOrdinaryRow =
    static_cast<std::size_t>(kRosterCells[0].column) - 1 + kRowTail.size;

// Writes the row of `slot`, starting at `column`, at `out` (room for
// kLongestOrdinaryRow bytes) when it is an ordinary row (a name of bytes of
// code 32 and up that ends before the first cell, numbers that fit their
// pictures) and returns its size; otherwise 0.
std::size_t renderOrdinaryRow(const UserTable& table, int slot, int column, char* out) {
  const std::string& name = table.name[static_cast<std::size_t>(slot)];
  const int firstColumn = static_cast<int>(kRosterCells[0].column);
  const int blanks = firstColumn - column - static_cast<int>(name.size());
  bool ordinary = blanks >= 0;
  for (std::size_t i = 0; ordinary && i < name.size(); ++i)
    ordinary = static_cast<unsigned char>(name[i]) >= 32;
  if (!ordinary) return 0;
  char* at = out;
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  std::memset(at, ' ', static_cast<std::size_t>(blanks));
  at += blanks;
  std::memcpy(at, kRowTail.bytes, kRowTail.size);
  if (!renderOrdinaryCells(table, static_cast<std::size_t>(slot), at)) return 0;
  return static_cast<std::size_t>(at - out) + kRowTail.size;
}

// A piece of the roster: the rows of the users of slots `first` to `last`
// whose index is `index`, in slot order, rendered into `bytes`.
class RosterPiece {
 public:
  void cover(float index, int first, int last) {
    index_ = index;
    first_ = first;
    last_ = last;
  }

  // Renders the piece's rows: an ordinary row in one piece, any other item
  // by item through a sink of the piece's own. Every row ends its line, so
  // each starts at column 1.
  void render(const UserTable& table) {
    size_ = 0;
    for (int slot = first_; slot <= last_; ++slot) {
      if (table.index[static_cast<std::size_t>(slot)] != index_) continue;
      if (bytes_.size() - size_ < kLongestOrdinaryRow) grow(kLongestOrdinaryRow);
      if (const std::size_t size = renderOrdinaryRow(table, slot, 1, bytes_.data() + size_)) {
        size_ += size;
      } else {
        ReportSink& sink = rowSink();
        writeRosterRowItemByItem(table, slot, sink);
        sink.flush();
      }
    }
  }

  std::string_view bytes() const { return std::string_view(bytes_.data(), size_); }

 private:
  // Where the rows written item by item go: at the end of the piece.
  class Appender final : public ByteSink {
   public:
    explicit Appender(RosterPiece& piece) : piece_(piece) {}
    void write(std::string_view bytes) override {
      piece_.grow(bytes.size());
      std::memcpy(piece_.bytes_.data() + piece_.size_, bytes.data(), bytes.size());
      piece_.size_ += bytes.size();
    }
    void close() override {}
    void abandon() override {}

   private:
    RosterPiece& piece_;
  };

  void grow(std::size_t room) {
    if (bytes_.size() - size_ >= room) return;
    bytes_.resize(std::max(bytes_.size() * 2, size_ + room));
  }

  ReportSink& rowSink() {
    if (!rowSink_) {
      appender_ = std::make_unique<Appender>(*this);
      rowSink_ = std::make_unique<ReportSink>(*appender_);
    }
    return *rowSink_;
  }

  float index_ = 0;
  int first_ = 1;
  int last_ = 0;
  std::vector<char> bytes_;
  std::size_t size_ = 0;
  std::unique_ptr<Appender> appender_;
  std::unique_ptr<ReportSink> rowSink_;
};

// The pieces of a roster in its order: for each index from 7 down to 0,
// the slots from 1 up in blocks of `slotsPerPiece`.
class RosterPieces {
 public:
  RosterPieces(int bound, int slotsPerPiece)
      : bound_(bound), slotsPerPiece_(std::max(slotsPerPiece, 1)) {}

  // Sets `piece` to cover the next piece; false after the last.
  bool next(RosterPiece& piece) {
    if (index_ < 0 || bound_ < 1) return false;
    const int last = first_ + std::min(slotsPerPiece_ - 1, bound_ - first_);
    piece.cover(static_cast<float>(index_), first_, last);
    first_ = last + 1;
    if (first_ > bound_) {
      first_ = 1;
      --index_;
    }
    return true;
  }

 private:
  int bound_;
  int slotsPerPiece_;
  int index_ = 7;
  int first_ = 1;
};

int rosterBound(const TallyStore& store) {
  return std::min(static_cast<int>(store.userCount), store.userTable.size() - 1);
}

// Fast path: the roster's pieces rendered one after another on this
// thread, each handed to the sink as one text; without it a whole run on a
// million users of one call each takes 1.38 times as long (on 100,000
// users, 40% of the instructions).
void writeRosterInPieces(const TallyStore& store, TextSink& report, int slotsPerPiece) {
  RosterPieces pieces(rosterBound(store), slotsPerPiece);
  RosterPiece piece;
  while (pieces.next(piece)) {
    piece.render(store.userTable);
    report.text(piece.bytes());
  }
}

// Parallel form: the pieces rendered on `threads` threads, at most two a
// thread in flight, and written in the roster's order as each is ready; a
// million users of one call each on 7 processors take 0.94 of the time.
void writeRosterOnThreads(const TallyStore& store, TextSink& report, int threads,
                          int slotsPerPiece) {
  const UserTable& table = store.userTable;
  RosterPieces pieces(rosterBound(store), slotsPerPiece);
  const std::size_t inFlight = static_cast<std::size_t>(threads) * 2;
  // A piece is taken again only after the piece taken inFlight pieces
  // before it is written: the last filter runs in order, so the pieces in
  // flight are the last inFlight taken.
  std::vector<RosterPiece> ring(inFlight);
  std::size_t taken = 0;
  tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  // The pipeline orders its filters where the race detector cannot see it.
  handOver(&pieces);
  handOver(&report);
  handOver(&table);
  keptArena(ArenaUse::kRoster, threads).execute([&] {
    tbb::parallel_pipeline(
        inFlight,
        tbb::make_filter<void, RosterPiece*>(tbb::filter_mode::serial_in_order,
                                             [&](tbb::flow_control& control) -> RosterPiece* {
                                               takeOver(&pieces);
                                               RosterPiece* piece = &ring[taken % inFlight];
                                               takeOver(piece);
                                               const bool more = pieces.next(*piece);
                                               ++taken;
                                               handOver(piece);
                                               handOver(&pieces);
                                               if (!more) control.stop();
                                               return more ? piece : nullptr;
                                             }) &
            tbb::make_filter<RosterPiece*, RosterPiece*>(tbb::filter_mode::parallel,
                                                         [&](RosterPiece* piece) {
                                                           takeOver(&table);
                                                           takeOver(piece);
                                                           piece->render(table);
                                                           handOver(piece);
                                                           return piece;
                                                         }) &
            tbb::make_filter<RosterPiece*, void>(tbb::filter_mode::serial_in_order,
                                                 [&](RosterPiece* piece) {
                                                   takeOver(&report);
                                                   takeOver(piece);
                                                   report.text(piece->bytes());
                                                   handOver(piece);
                                                   handOver(&report);
                                                 }));
  });
  takeOver(&report);
  takeOver(&pieces);
  for (RosterPiece& piece : ring) takeOver(&piece);
}

// As many as the scan chooses, or as asked for, up to kMaxThreads.
int rosterThreads(const ReportSettings& settings) {
  if (settings.threads <= 0) return scanThreads();
  return std::min(settings.threads, ReportSettings::kMaxThreads);
}

}  // namespace

bool writesOutputsBesideTheReport(const TallyStore& store, const ReportSettings& settings) {
  return !settings.plain && rosterThreads(settings) > 1 &&
         store.userCount >= static_cast<float>(settings.severalThreadsFrom);
}

// Parallel form: the outputs on threads of their own beside the report; a
// million users with --json, --html and --csv on 7 processors take 0.80 of
// the time. Standard threads, not the pool's tasks: a thread's start and
// join order its work for the race detector as well as for the program,
// and a few threads for a whole report cost nothing worth counting.
void writeBesideTheReport(const ReportSettings& settings, const std::function<void()>& report,
                          const std::vector<std::function<void()>>& outputs,
                          std::vector<std::exception_ptr>& failures) {
  failures.assign(outputs.size(), nullptr);
  // Each thread takes the next output not yet taken, and the calling
  // thread too once the report is written.
  std::atomic<std::size_t> next{0};
  const auto writeOutputs = [&outputs, &failures, &next] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < outputs.size();) {
      try {
        outputs[i]();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::exception_ptr reportFailure;
  {
    const std::size_t writers = std::min(
        outputs.size(), static_cast<std::size_t>(std::max(rosterThreads(settings) - 1, 1)));
    std::vector<std::jthread> threads;
    threads.reserve(writers);
    try {
      while (threads.size() < writers)
        threads.emplace_back([&writeOutputs] {
          leaveEndingSignalsToTheMainThread();
          writeOutputs();
        });
    } catch (const std::system_error&) {
      // Fewer threads: the calling thread writes what they leave.
    }
    try {
      report();
    } catch (...) {
      reportFailure = std::current_exception();
    }
    writeOutputs();
  }
  if (reportFailure) std::rethrow_exception(reportFailure);
}

void writeRosterRow(const UserTable& table, int slot, TextSink& report) {
  char row[kLongestOrdinaryRow];
  if (const std::size_t size = renderOrdinaryRow(table, slot, report.column(), row)) {
    report.text(std::string_view(row, size));
  } else {
    writeRosterRowItemByItem(table, slot, report);
  }
}

void writeRoster(const TallyStore& store, TextSink& report, const ReportSettings& settings) {
  // The pieces' rows start at column 1, as every row after the heading does.
  if (settings.plain || report.column() != 1) {
    forEachRosterSlot(store,
                      [&](int slot) { writeRosterRowItemByItem(store.userTable, slot, report); });
    return;
  }
  const int threads = rosterThreads(settings);
  if (threads > 1 && store.userCount >= static_cast<float>(settings.severalThreadsFrom)) {
    writeRosterOnThreads(store, report, threads, settings.slotsPerPiece);
  } else {
    writeRosterInPieces(store, report, settings.slotsPerPiece);
  }
}

void writeRosterHeading(TextSink& report) {
  writePlacedLine(report, kRosterHeading1);
  writePlacedLine(report, kRosterHeading2);
  writePlacedLine(report, kRosterHeading3);
}

void writeSectionSeparator(TextSink& report) {
  writeBlankLine(report);
  report.text(kDottedLine).lineEnd();
  writeBlankLine(report);
}

void writeReport(const TallyStore& store, TextSink& report, Console& console, Clock& clock,
                 const ReportSettings& settings) {
  // (80 - 44) / 2 is 18; the tab makes any half a whole column.
  report.tab((kTitleWidth - static_cast<double>(kReportTitle.size())) / 2)
      .text(kReportTitle)
      .lineEnd();
  writeBlankLine(report);
  writeSummary(store, report, clock);
  writeBlankLine(report);

  writeRosterHeading(report);
  writeRoster(store, report, settings);
  writeSectionSeparator(report);

  report.tab(11).text("Report For System Call Numbers ");
  report.number(store.lowestCallNumber, PIC_CALLNO).text(" Through ");
  report.number(store.highestCallNumber, PIC_CALLNO).lineEnd();
  writeSectionSeparator(report);

  for (const Section& section : kSections) {
    console.text(section.consoleLine).lineEnd();
    section.write(store, report);
    writeSectionSeparator(report);
  }
}

}  // namespace talwik
