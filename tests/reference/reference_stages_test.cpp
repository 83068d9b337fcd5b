// The stages of the reference engine set against the program's own, one by
// one, on inputs made to reach their hard cases: records that end at the
// reader's block edges, quotes, NULs and line feeds in every order, texts
// longer than the screen. Whole runs of both engines are compared in
// tests/comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/call_date.h"
#include "analysis/download_table.h"
#include "analysis/excluded_names.h"
#include "analysis/line_recognizer.h"
#include "analysis/tally_store.h"
#include "reference/plain_record_reader.h"
#include "reference/reference_engine.h"
#include "base/byte_stream.h"
#include "loginput/log_reader.h"
#include "loginput/log_record.h"
#include "base/run_error.h"
#include "display/screen.h"

namespace talwik::reference {
namespace {

// Hands out at most `maxRead` bytes a read, as a pipe may.
class ShortReads final : public ByteSource {
 public:
  ShortReads(std::string_view bytes, std::size_t maxRead) : bytes_(bytes), maxRead_(maxRead) {}
  // Copies the smallest of the buffer, the cap and what is left, then drops those bytes from the
  // front of the view. Once the view is empty it returns 0, which stands for the end of the log. A
  // cap of npos leaves only the buffer's size to limit a read.
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t got = std::min({size, maxRead_, bytes_.size()});
    bytes_.copy(buffer, got);
    bytes_.remove_prefix(got);
    return got;
  }

 private:
  // A view, not a copy: the log handed in must outlive the source.
  std::string_view bytes_;
  std::size_t maxRead_;
};

std::string escapedText(std::string_view bytes) {
  std::string out;
  // Taken as unsigned char so that bytes from 80h up print as two hex digits, not as a
  // sign-extended int. The backslash is escaped too, so a real one cannot be mistaken for the
  // start of an escape.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

constexpr std::size_t kBlock = 64 * 1024;

// Logs whose records end right at the reader's block edge, or one byte
// either side of it, by each byte that can end a record, with an empty
// line after.
std::vector<std::string> blockEdgeLogs() {
  std::vector<std::string> logs;
  const std::string_view enders[] = {"\r\n", ",", "\r", "\n", "\r\n\r\n", " \r\n", "\"\r\n"};
  for (std::size_t edge : {kBlock, 2 * kBlock}) {
    for (std::string_view end : enders) {
      for (int shift = -2; shift <= 2; ++shift) {
        std::string log;
        while (log.size() + 40 < edge) log += "Read Bulletin No. 3\r\n";
        // The filler lines are 21 bytes long and stop between 40 and 20 bytes short of the edge.
        // With a shift of -2 there is thus still room for at least 17 x's, and the unsigned
        // subtraction below cannot wrap.
        const std::size_t stop = static_cast<std::size_t>(static_cast<long>(edge) + shift);
        // Filling up to stop - 1 bytes puts the first byte of the ender at byte number `stop`,
        // counted from 1. With shift 0 the CR of a CR LF is the last byte of the block and its LF
        // the first of the next; with shift -1 the pair just fits.
        log += std::string(stop - log.size() - 1, 'x');
        log += end;
        log += "\r\nJOHN DOE logged off at 08:30   \r\n\r\n";
        logs.push_back(log);
      }
    }
    // A quoted record across the edge, and a Ctrl-Z on it.
    std::string quoted(edge - 10, 'q');
    quoted += "\r\n\"across\r\nthe edge\" , next\r\n";
    logs.push_back(quoted);
    // One byte short of the edge, so that the Ctrl-Z is the last byte of the block and the text
    // after it starts the next.
    std::string ctrlZ(edge - 1, 'z');
    ctrlZ += "\x1a never read\r\n";
    logs.push_back(ctrlZ);
  }
  return logs;
}

// Logs of bytes drawn from those the record rule treats apart.
std::vector<std::string> drawnLogs() {
  std::vector<std::string> logs;
  const std::string_view pieces[] = {"a",  "bc",   " ",  "  ", "\t",  ",",    "\r",
                                     "\n", "\r\n", "\"", "\0", "x y", "\n\r", "\r\r", "logged off at"};
  // A xorshift generator with a fixed start, so a failing log comes up again on the next run. The
  // start must not be zero, as the shifts would then yield zero for ever.
  std::uint64_t state = 88172645463325252ULL;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 400; ++i) {
    std::string log;
    // Counts pieces, not bytes: 0 to 299 of them, so an empty log can be drawn too.
    const std::size_t length = next() % 300;
    for (std::size_t k = 0; k < length; ++k) {
      const std::string_view piece = pieces[next() % std::size(pieces)];
      log.append(piece.data(), piece == std::string_view("\0", 1) ? 1 : piece.size());
    }
    // About one log in ten goes on past a Ctrl-Z. The literal is in two parts because the "a" and
    // "f" of "after" would otherwise be read as further hex digits of the escape.
    if (next() % 10 == 0)
      log +=
          "\x1a"
          "after";
    logs.push_back(log);
  }
  return logs;
}

// Both readers the same way: the end tested before every other read.
void expectSameRecords(const std::string& log, std::size_t maxRead) {
  // A source is used up as it is read, so the two readers need one each over the same log.
  ShortReads programBytes(log, maxRead);
  ShortReads plainBytes(log, maxRead);
  LogReader program(programBytes, "logged off at");
  PlainRecordReader plain(plainBytes, "logged off at");
  std::string got;
  std::string want;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("record " + std::to_string(n) + " of a log of " + std::to_string(log.size()) +
                 " bytes beginning \"" + escapedText(log.substr(0, 60)) + "\", reads of " +
                 std::to_string(maxRead));
    // Asking for the end before even records only covers both ways of use: a read straight after
    // another read, and a read after the end test, which must not lose or change the next record.
    // Either a true end test or a failed read closes the loop.
    if (n % 2 == 0) {
      const bool ended = plain.atEnd();
      ASSERT_EQ(program.atEnd(), ended);
      if (ended) break;
    }
    const bool read = plain.read(want);
    ASSERT_EQ(program.readRecord(got), read);
    if (!read) break;
    ASSERT_EQ(escapedText(got), escapedText(want));
    // The line is compared after the read, for the record just handed out.
    ASSERT_EQ(program.lineOfRecord(), plain.lineOfRecord());
  }
  // Taken only after both readers have reached the end, so the totals cover the whole log.
  const LogReader::Statistics a = program.finish();
  const LogReader::Statistics b = plain.finish();
  EXPECT_EQ(a.bareLineFeeds, b.bareLineFeeds) << escapedText(log);
  EXPECT_EQ(a.bytesAfterCtrlZ, b.bytesAfterCtrlZ) << escapedText(log);
  EXPECT_EQ(a.ctrlZOffset, b.ctrlZOffset) << escapedText(log);
  EXPECT_EQ(a.bytesNotRead, b.bytesNotRead) << escapedText(log);
  EXPECT_EQ(a.bytesRead, b.bytesRead) << escapedText(log);
  EXPECT_EQ(a.restCounted, b.restCounted) << escapedText(log);
  EXPECT_EQ(a.decompressed, b.decompressed) << escapedText(log);
  const auto same = [](const LogReader::Statistics::SpanningRecord& x,
                       const LogReader::Statistics::SpanningRecord& y) {
    return x.line == y.line && x.lines == y.lines && x.bytes == y.bytes && x.phrases == y.phrases;
  };
  // An assertion rather than an expectation, as the loop below indexes both lists by the length of
  // the first.
  ASSERT_EQ(a.spanningRecords.size(), b.spanningRecords.size()) << escapedText(log);
  for (std::size_t i = 0; i < a.spanningRecords.size(); ++i)
    EXPECT_TRUE(same(a.spanningRecords[i], b.spanningRecords[i])) << i << ": " << escapedText(log);
  EXPECT_TRUE(same(a.spanningTotal, b.spanningTotal)) << escapedText(log);
}

TEST(PlainRecordReaderTest, RecordsAtTheBlockEdgesAsTheProgramCutsThem) {
  // Reads of 4093 bytes do not line up with the blocks: sixteen of them make 65,488 bytes, 48
  // short of 65,536. The uncapped run fills whatever buffer the reader offers.
  for (const std::string& log : blockEdgeLogs())
    for (std::size_t maxRead : {std::size_t{4093}, std::string::npos})
      expectSameRecords(log, maxRead);
}

TEST(PlainRecordReaderTest, QuotesNulsAndLineEndsInEveryOrder) {
  // One byte a read parts a CR from its LF and a quote from what follows it, wherever they stand
  // in the log.
  for (const std::string& log : drawnLogs())
    for (std::size_t maxRead : {std::size_t{1}, std::size_t{5}, std::string::npos})
      expectSameRecords(log, maxRead);
}

// A source that fails once `readable` bytes have been read, as a bad disk
// would.
class FailingReads final : public ByteSource {
 public:
  FailingReads(std::string_view bytes, std::size_t readable, std::size_t maxRead)
      : bytes_(bytes), left_(readable), maxRead_(maxRead) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // Fails only while bytes remain; a log read to its end gives 0 like any other source. A read
    // that would pass the limit is first cut short by `left_`, and the next one throws, so the
    // readers receive all the good bytes before the failure.
    if (left_ == 0 && !bytes_.empty()) throw RunError(kPathFileAccessError);
    const std::size_t got = std::min({size, left_, maxRead_, bytes_.size()});
    bytes_.copy(buffer, got);
    bytes_.remove_prefix(got);
    left_ -= got;
    return got;
  }

 private:
  std::string_view bytes_;
  std::size_t left_;
  std::size_t maxRead_;
};

// Where a read fails, both readers name the same line.
TEST(PlainRecordReaderTest, AFailedReadIsNamedByTheLineItBeganOn) {
  const std::string log = "A\r\nB,C\r\n\"quoted\r\nrecord\"\r\n\r\n  \r\nlast line\r\n";
  // Stays below the log's size, so some bytes are always left unread behind the point of failure.
  for (std::size_t readable = 0; readable < log.size(); ++readable) {
    for (std::size_t maxRead : {std::size_t{1}, std::size_t{3}, std::string::npos}) {
      FailingReads programBytes(log, readable, maxRead);
      FailingReads plainBytes(log, readable, maxRead);
      LogReader program(programBytes);
      PlainRecordReader plain(plainBytes);
      std::string got;
      std::string want;
      int programFailedAt = -1;
      int plainFailedAt = -1;
      // Twenty steps are more than the seven records of the log, and bound the loop should a
      // reader never report an end. The end test comes before odd steps, and a failure in it or in
      // the read counts as the same step n.
      for (int n = 0; n < 20 && programFailedAt < 0; ++n) {
        try {
          if (n % 2 == 1 && program.atEnd()) break;
          if (!program.readRecord(got)) break;
        } catch (const RunError&) {
          programFailedAt = n;
        }
      }
      // The same steps as for the program's reader, so that the two step numbers can be compared;
      // -1 means that no read failed.
      for (int n = 0; n < 20 && plainFailedAt < 0; ++n) {
        try {
          if (n % 2 == 1 && plain.atEnd()) break;
          if (!plain.read(want)) break;
        } catch (const RunError&) {
          plainFailedAt = n;
        }
      }
      SCOPED_TRACE("readable " + std::to_string(readable) + ", reads of " + std::to_string(maxRead));
      EXPECT_EQ(programFailedAt, plainFailedAt);
      EXPECT_EQ(program.lineOfFailedRead(), plain.lineOfFailedRead());
    }
  }
}

// The record rule by itself, where the program might agree with a wrong
// reference.
TEST(PlainRecordReaderTest, TheRecordRule) {
  // The expected lists also fix how many records there are: a line end closes the last record and
  // adds no empty one after it. The case with a NUL gives its length, 6, since a view made from
  // the bare literal would stop at the NUL.
  const struct {
    std::string_view log;
    std::vector<std::string> records;
  } cases[] = {
      {"A, B\r\n", {"A", "B"}},
      {"   \r\nx", {"", "x"}},
      {"\t\"in quotes\" after\r\n", {"in quotes"}},
      {"\"a,b\r\nc\" , d\r\n", {"a,b\r\nc", "d"}},
      {"one\ntwo\r\n", {"onetwo"}},
      {"a\n\rb\r\n", {"ab"}},
      {"tail   \r\n", {"tail"}},
      {std::string_view("n\0ul\r\n", 6), {"nul"}},
      {"end\x1a"
       "gone\r\n",
       {"end"}},
  };
  for (const auto& c : cases) {
    ShortReads bytes(c.log, std::string::npos);
    PlainRecordReader reader(bytes);
    std::vector<std::string> records;
    std::string record;
    while (reader.read(record)) records.push_back(record);
    EXPECT_EQ(records, c.records) << escapedText(c.log);
  }
}

TEST(PlainScreenTest, LongTextsScrollAsOnTheProgramsScreen) {
  // The lengths stand one below, on and one above 80 and 24 x 80 = 1920, where a row or a
  // screenful is just filled; the last two scroll many times over.
  for (std::size_t length : {79u, 80u, 81u, 1919u, 1920u, 1921u, 5000u, 100003u}) {
    for (int startRow : {1, 12, 24, 25}) {
      Screen screen;
      PlainScreen plain;
      std::string text;
      // Runs through the 90 characters from '!' to 'z', with no blank among them. As 90 is not a
      // multiple of 80, a row of 80 differs from the one above it, and a scroll that is one row
      // out shows.
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('!' + i % 90);
      // Both are driven through the base class, so the virtual putText picks the byte-by-byte one
      // for the plain screen. The second text shows whether the cursor and the new colours carry
      // on properly after the long one.
      for (Screen* s : {static_cast<Screen*>(&screen), static_cast<Screen*>(&plain)}) {
        s->setColour(3, 1);
        s->moveCursor(startRow, 7);
        s->putText(text);
        s->setColour(4, 2);
        s->putText("after");
      }
      EXPECT_EQ(screen.dump(), plain.dump()) << length << " from row " << startRow;
      EXPECT_EQ(screen.row(), plain.row());
      EXPECT_EQ(screen.column(), plain.column());
      for (int row = 1; row <= Screen::kRows; ++row)
        for (int column = 1; column <= Screen::kColumns; ++column)
          ASSERT_EQ(screen.cell(row, column), plain.cell(row, column))
              << length << " from row " << startRow << ", cell " << row << "," << column;
    }
  }
}

// The last twelve characters, " via ZMODEM.", are cut off by count and not by content. "Downloaded
// via ZMODEM." has 22, so nothing is left between them and character 11. In "DL C:\FILEXY.ZIP" the
// first ten characters end at "FILE", which leaves "XY.ZIP" with no separator. Two blanks before
// "via" leave a blank last, hence an empty name.
TEST(ReferenceStagesTest, DownloadNames) {
  const struct {
    std::string_view record;
    std::string_view name;
  } cases[] = {
      {"Downloaded C:\\FILES\\UTIL\\PKZ204G.EXE via ZMODEM.", "PKZ204G.EXE"},
      {"Downloaded FOO BAR.ZIP via ZMODEM.", "BAR.ZIP"},
      {"Downloaded FOO.ZIP  via ZMODEM.", ""},
      {"Downloaded via ZMODEM.", ""},
      {"Downloaded via ZMODEM", ""},
      {"DL C:\\FILEXY.ZIP via ZMODEM.", "XY.ZIP"},
      // Trailing blanks count among the last twelve characters.
      {"Downloaded C:\\FILES\\GAMES\\DOOM.ZIP via ZMODEM.   ", "vi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadName(c.record), c.name) << c.record;
    EXPECT_EQ(downloadNameOf(c.record), c.name) << c.record;
  }
}

TEST(ReferenceStagesTest, FieldCutsAndProblems) {
  bool clipped = false;
  EXPECT_EQ(cutField("abcdef", 2, 3, clipped), "bcd");
  EXPECT_FALSE(clipped);
  EXPECT_EQ(cutField("abcdef", 5, 9, clipped), "ef");
  // A window wholly past the end gives an empty field but does not count as clipped; only the
  // start of the record matters for that.
  EXPECT_EQ(cutField("abcdef", 7, 2, clipped), "");
  EXPECT_FALSE(clipped);
  // The window covers positions -1, 0 and 1, of which only 1 lies in the record.
  EXPECT_EQ(cutField("abcdef", -1, 3, clipped), "a");
  EXPECT_TRUE(clipped);

  TallyStore store;
  store.recordNumber = 4;
  // 9E99 is past the largest float, about 3.4E38, so the value is 0 and a problem is noted. The
  // next field reads as 12, its blanks skipped, and notes nothing.
  EXPECT_EQ(fieldNumber(store, "9E99", "call number", 7), 0);
  EXPECT_EQ(fieldNumber(store, " 1 2", "call number", 7), 12);
  // The record number is still 4, so this joins the first entry. Only the change to 5 below starts
  // a second one, which is why three problems count as 2.
  noteProblem(store, "second", 7);
  store.recordNumber = 5;
  noteProblem(store, "third", 9);
  ASSERT_EQ(store.fieldProblems.size(), 2u);
  EXPECT_EQ(store.fieldProblems[0].what, "call number beyond the number range; second");
  EXPECT_EQ(store.fieldProblems[0].lineNumber, 7);
  EXPECT_EQ(store.fieldProblems[1].recordNumber, 5);
  EXPECT_EQ(store.fieldProblemCount, 2);
}

// Every month 00 to 13, day 00 to 32 and two-digit year, in both forms and
// with the separators mixed, and caller lines cut before, on and after
// the date's last character: the reference's date is the program's.
TEST(ReferenceStagesTest, CallerLineDatesOfEveryMonthDayAndYear) {
  const auto two = [](int value) {
    // Braces make a string of these two characters; parentheses would pick the constructor that
    // takes a count and a character. Good for 0 to 99 only.
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  // The program's recognizer, handed the record as its caller line.
  const auto programs = [](std::string_view record) {
    // The slack after the record is there for the padded view, while the size passed on stays that
    // of the record itself. The padded string has to live until the recognizer is done with the
    // view.
    const std::string padded = std::string(record) + std::string(PaddedRecordView::kSlack, '\0');
    // A fresh state for each record, so that no date or flag carries over from the one before.
    RecognizerState state;
    state.firstRecord = false;
    state.awaitingCallerLine = true;
    state.startKnown = true;
    RecordMeaning meaning;
    recognizeRecord(PaddedRecordView::of(padded, record.size()), state, meaning);
    return meaning.callDate;
  };
  int dated = 0;
  for (int year = 0; year <= 99; ++year) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        for (std::string_view separators : {"//", "--", "/-"}) {
          const std::string record = "JOHN DOE called at 08:12 on " + two(month) + separators[0] +
                                     two(day) + separators[1] + two(year);
          const std::int32_t date = callDate(record, findPhrase(record, "called"));
          ASSERT_EQ(date, programs(record)) << record;
          // Counts the dates accepted, so that two engines refusing everything alike would not
          // pass.
          dated += date != kNoDate;
        }
      }
    }
  }
  // 1969 to 2068, 36,525 days, in two forms.
  EXPECT_EQ(dated, 2 * 36525);
  const std::string line = "A called at 08:00 on 02/29/96";
  // Cuts the 29-character line at every length. Odd lengths end there, the full date among them;
  // even ones go on with other text, as in "02/29/9 and more". Below 8 characters "called" is not
  // complete, and the position passed on is 0.
  for (std::size_t size = 0; size <= line.size(); ++size) {
    const std::string record = line.substr(0, size) + (size % 2 ? "" : " and more");
    ASSERT_EQ(callDate(record, findPhrase(record, "called")), programs(record)) << record;
  }
  EXPECT_EQ(callDate(line, findPhrase(line, "called")), 19960229);
}

// A caller name falls under a name left out in the reference as in the
// program: letter case, blanks and tabs at the ends, code page 437 and
// UTF-8, names that only look alike.
TEST(ReferenceStagesTest, NamesLeftOut) {
  // The second name is UTF-8: C3 96 is the capital O with umlaut, 99h in code page 437. 94h is the
  // small one, and since only a to z are raised, "J\x94RG BERG" does not match while "j\x99rg
  // berg" does.
  const std::string_view given[] = {"guest", " J\xC3\x96RG BERG\t", "Sysop Two", "\x94ZAL",
                                    "A\xFF"};
  const std::string_view callers[] = {
      "GUEST",        "guest ",       "  Guest\t",    "GUESTS",     "GUE ST",  "J\x99RG BERG",
      "J\x94RG BERG", "j\x99rg berg", "SYSOP TWO\t ", "Sysop  Two", "\x94zal", "\x94ZAL",
      "\x99ZAL",      "A\xFF",        "a\xff",        "A?",         "",        "\t",
  };
  ExcludedNames names;
  for (std::string_view name : given) names.add(name);
  // The index of an entry is what the two sides compare, so none of the names may be dropped or
  // merged on the way in.
  ASSERT_EQ(names.entries().size(), std::size(given));
  int matched = 0;
  for (std::string_view caller : callers) {
    // The first entry that matches wins, and -1 stands for none, as in the program's match.
    int plain = -1;
    for (std::size_t entry = 0; entry < names.entries().size(); ++entry)
      if (plain < 0 && sameCallerName(names.entries()[entry].name, caller))
        plain = static_cast<int>(entry);
    EXPECT_EQ(plain, names.match(caller)) << escapedText(caller);
    matched += plain >= 0;
  }
  // Three spellings of guest, two of the UTF-8 name, one of Sysop Two, two of 94h ZAL and two of A
  // FFh. The fixed total keeps two engines that err alike from passing.
  EXPECT_EQ(matched, 10);
}

}  // namespace
}  // namespace talwik::reference
