/*
 * Runs the scan loop for the comparison and draws its panel. Each record is copied, padded,
 * recognized and then folded into the tally store, while the recognizer's state is carried from
 * one record to the next. The fold is handed the observer, and the panel's callbacks draw the
 * store's figures from two tables of screen positions. The caller's ScanPlace is updated as
 * records go by, so it still names the last record reached when a RunError ends the scan.
 */
#include "comparison/interim_plain_engine.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/line_recognizer.h"
#include "analysis/tally_fold.h"
#include "textio/log_reader.h"
#include "textio/log_record.h"
#include "textio/number_picture.h"
#include "textio/run_error.h"

namespace talwik::comparison {

namespace {

struct Item {
  int row;
  int column;
  std::string_view label;
  // A pointer to member lets the constant tables name a figure without having a store; paint()
  // joins the two.
  float TallyStore::*value;
  const NumberPicture* picture;
};

const Item kUpper[] = {
    {3, 4, "Processing Call Number: ", &TallyStore::callsProcessed, &PIC_COUNT},
    {3, 40, "System Call Number: ", &TallyStore::currentCallNumber, &PIC_CALLNO},
    {4, 2, " Unduplicated User Count: ", &TallyStore::userCount, &PIC_COUNT},
};

const Item kLower[] = {
    {8, 3, "Total Logon Hours: ", &TallyStore::totalHours, &PIC_HOURS},
    {8, 33, "New Messages: ", &TallyStore::totalMessages, &PIC_3},
    {8, 58, "Uploads: ", &TallyStore::totalUploads, &PIC_3},
    {10, 10, "Door Usage: ", &TallyStore::totalDoors, &PIC_3},
    {10, 31, "Bulletins Read: ", &TallyStore::totalBulletins, &PIC_3},
    {10, 56, "Downloads: ", &TallyStore::totalDownloads, &PIC_3},
};

void paint(Console& console, const TallyStore& store, const Item& item, int labelColour) {
  console.moveCursor(item.row, item.column);
  console.setColour(labelColour, 0);
  console.text(item.label);
  console.setColour(15, 0);
  console.number(store.*item.value, *item.picture);
}

class PlainScanEngine final : public ScanEngine {
 public:
  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
    return std::make_unique<FullPaintPanel>(console);
  }

  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override {
    LogReader reader(log, "logged off at");
    TallyFold fold(store, observer);
    std::string copy;
    std::string padded;
    RecognizerState state;
    RecordMeaning meaning;
    // Starts true so that the first record is read without asking atEnd(). An empty log therefore
    // reaches the failing readRecord() and, with firstRecord still set, noRecords().
    bool readAtOnce = true;
    std::int64_t records = 0;
    try {
      for (;;) {
        if (!readAtOnce && reader.atEnd()) break;
        if (!reader.readRecord(copy)) {
          if (state.firstRecord) fold.noRecords();
          break;
        }
        // The view gets the length without the slack: an 80-byte record makes a string of 80 +
        // kSlack bytes but is passed as 80. It looks into `padded`, so a record is good only until
        // the next pass.
        padded = copy;
        padded.append(PaddedRecordView::kSlack, '\0');
        const LogRecord record{PaddedRecordView::of(padded, copy.size()), ++records,
                               reader.lineOfRecord()};
        // Set before recognizing and folding, so an error from either is placed at this record.
        place = {record.recordNumber, record.lineNumber};
        recognizeRecord(record.text, state, meaning);
        fold.apply(record, meaning);
        state = meaning.next;
        readAtOnce = meaning.readNextAtOnce;
      }
    } catch (const RunError&) {
      place.failedReadLine = reader.lineOfFailedRead();
      throw;
    }
    return reader.finish();
  }
};

}  // namespace

void FullPaintPanel::callClosing(const TallyStore& store) {
  for (const Item& item : kUpper) paint(console_, store, item, 14);
  console_.moveCursor(5, 20);
  console_.setColour(14, 0);
  console_.text("Caller: ");
  console_.setColour(15, 0);
  const float slot = store.lastCallerSlot;
  const UserTable& users = store.userTable;
  // Tested while still a float, since converting a negative or oversized value to an index is
  // undefined. With 3 users, slot 2 picks name[2], while 3, -1 or NaN picks name[0].
  const bool inTable = slot >= 0 && slot < static_cast<float>(users.size());
  console_.text(users.name[inTable ? static_cast<std::size_t>(slot) : 0]);
  // Blanks out the tail of a longer name painted earlier.
  console_.text("                    ");
}

void FullPaintPanel::callClosed(const TallyStore& store) {
  for (const Item& item : kLower) paint(console_, store, item, 12);
  console_.present();
}

ScanEngine& plainScanEngine() {
  static PlainScanEngine engine;
  return engine;
}

}  // namespace talwik::comparison
