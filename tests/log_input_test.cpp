// How the built binary reads callers logs that are not what their owner
// would expect: reading ends at the first Ctrl-Z, whatever follows it and
// whatever the log comes from; an empty log, a record that a double quote
// runs over many lines, and a record that outgrows the memory are said on
// standard error; a damaged compressed log says where in its compressed
// bytes.

// GCC 12 at -O1 (the sanitizer build) warns of maybe-uninitialized members
// of std::function inside libstdc++'s own <regex> automaton; not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

// A log of `calls` calls of distinct users, framed by its start and end.
std::string manyCallsLog(int calls) {
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  for (int i = 0; i < calls; ++i) {
    const std::string name = "USER NUMBER " + std::to_string(1000 + i);
    log += "CALLER #  " + std::to_string(i + 1) + "\r\n" + name +
           " called at 08:12 on 12/01/94\r\n" + name + " logged off at 08:31\r\n";
  }
  return log + "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";
}

std::size_t occurrences(const std::string& text, const std::string& pattern) {
  std::size_t count = 0;
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + pattern.size()))
    ++count;
  return count;
}

// A pipe whose writer the test keeps open while talwik runs; talwik gets
// the reading end on standard input, and not the writing end.
class HeldPipe {
 public:
  explicit HeldPipe(const std::string& bytes) {
    if (pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    if (write(ends_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the pipe");
  }
  ~HeldPipe() {
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  HeldPipe(const HeldPipe&) = delete;
  HeldPipe& operator=(const HeldPipe&) = delete;
  int reader() const { return ends_[0]; }
  void closeWriter() {
    close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2];
};

// Where the log comes from in a case below.
enum class From { kFile, kStandardInputFile, kPipeHeldOpen, kPipeClosed, kNamed };

struct LogCase {
  const char* what;
  std::string log;  // the file's or the pipe's bytes
  From from;
  std::string named = "";  // for kNamed: the name given to /I
};

// Runs talwik on the case's log; the report goes to report.txt.
Outcome runOn(const LogCase& c, TempDir& dir) {
  Launch how;
  std::string name = "callers.log";
  std::optional<HeldPipe> pipe;
  switch (c.from) {
    case From::kFile:
      dir.write(name, c.log);
      break;
    case From::kStandardInputFile:
      dir.write("in.log", c.log);
      how.in.path = "in.log";
      name = "-";
      break;
    case From::kPipeHeldOpen:
    case From::kPipeClosed:
      pipe.emplace(c.log);
      if (c.from == From::kPipeClosed) pipe->closeWriter();
      how.in.fd = pipe->reader();
      name = "-";
      break;
    case From::kNamed:
      name = c.named;
      break;
  }
  how.arguments = {"/I", name, "/O", "report.txt"};
  return launch(dir.path(), how);
}

void expectNoCrashOrHang(const Outcome& outcome, const std::string& what) {
  EXPECT_FALSE(outcome.hung) << what << ": still running after " << kHangLimitSeconds << " s";
  EXPECT_FALSE(outcome.signalled) << what << ": killed by signal " << outcome.exitStatus - 128;
  for (const char* word : {"Sanitizer", "runtime error:", "internal error"})
    EXPECT_EQ(outcome.errors.find(word), std::string::npos) << what << ":\n" << outcome.errors;
}

// Nothing after the first Ctrl-Z is read, whatever the log comes from and
// whatever follows the Ctrl-Z; the warning counts the bytes after it where
// the log is a regular file, and otherwise says the rest was not read.
TEST(LogInputEndToEnd, ReadingEndsAtTheFirstCtrlZ) {
  const std::string log(kOneCallLog);
  const std::string after = "more bytes that are never read\r\n";
  const std::string counted = "talwik: warning: NAME: the log ended at the Ctrl-Z at byte offset " +
                              std::to_string(log.size()) + "; the " +
                              std::to_string(after.size()) + " bytes after it were not read\n";
  const std::string notCounted =
      "talwik: warning: NAME: the log ended at the Ctrl-Z at byte offset " +
      std::to_string(log.size()) + "; the rest was not read\n";
  const std::string decompressed =
      "talwik: warning: NAME: the log ended at the Ctrl-Z at byte offset " +
      std::to_string(log.size()) + " of the decompressed log; the rest was not read\n";
  const std::string member = gzipped(log + "\x1a");
  std::string badCheck = member;
  badCheck[member.size() - 6] = static_cast<char>(badCheck[member.size() - 6] ^ 1);
  const std::string withRest = gzipped(log + "\x1a" + after);
  std::string damagedSecond = gzipped(manyCallsLog(50));
  damagedSecond[damagedSecond.size() / 2] ^= 0x55;

  struct Case {
    LogCase log;
    std::string errors;  // NAME stands for the log's name
  };
  const Case cases[] = {
      {{"a file", log + "\x1a" + after, From::kFile}, counted},
      {{"a file on standard input", log + "\x1a" + after, From::kStandardInputFile}, counted},
      {{"a file ending in its Ctrl-Z", log + "\x1a", From::kFile}, ""},
      {{"a pipe whose writer stays open", log + "\x1a" + after, From::kPipeHeldOpen},
       notCounted},
      {{"a pipe whose writer stays open after the Ctrl-Z", log + "\x1a", From::kPipeHeldOpen},
       ""},
      {{"a pipe", log + "\x1a" + after, From::kPipeClosed}, notCounted},
      {{"a compressed log with a bad check sum after its Ctrl-Z", badCheck, From::kFile}, ""},
      {{"a compressed log with bytes after its member", member + "trailing\r\n", From::kFile}, ""},
      {{"a compressed log with a damaged member after", withRest + damagedSecond, From::kFile},
       decompressed},
      {{"a compressed log, cut short after its Ctrl-Z", withRest.substr(0, withRest.size() - 5),
        From::kPipeHeldOpen},
       decompressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.what);
    TempDir dir;
    const Outcome outcome = runOn(c.log, dir);
    expectNoCrashOrHang(outcome, c.log.what);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::string name = c.log.from == From::kFile ? "callers.log" : "-";
    std::string errors = c.errors;
    if (const std::size_t at = errors.find("NAME"); at != std::string::npos)
      errors.replace(at, 4, name);
    EXPECT_EQ(outcome.errors, errors);
    EXPECT_NE(outcome.screen.find("Tallwick found that 1  users called     1 times!"),
              std::string::npos)
        << outcome.screen;
  }
}

// A device without end: the run ends at its first Ctrl-Z.
TEST(LogInputEndToEnd, EndlessDeviceEndsAtItsFirstCtrlZ) {
  TempDir dir;
  const Outcome outcome = runOn({"/dev/urandom", "", From::kNamed, "/dev/urandom"}, dir);
  expectNoCrashOrHang(outcome, "/dev/urandom");
  // Random records may well stop the run (a field cut before its record's
  // start), or complete it; either way it ends.
  if (outcome.exitStatus == 0) {
    EXPECT_NE(outcome.errors.find("talwik: warning: /dev/urandom: the log ended at the Ctrl-Z at "
                                  "byte offset "),
              std::string::npos)
        << outcome.errors;
    EXPECT_NE(outcome.errors.find("; the rest was not read\n"), std::string::npos)
        << outcome.errors;
  } else {
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.errors;
    EXPECT_NE(outcome.errors.find("talwik: run error "), std::string::npos) << outcome.errors;
  }
}

// A log with nothing in it completes with a report of no calls and says so.
TEST(LogInputEndToEnd, EmptyLogsAreSaidToBeEmpty) {
  const LogCase cases[] = {
      {"a file of 0 bytes", "", From::kFile},
      {"a file that begins with its Ctrl-Z", "\x1a", From::kFile},
      {"/dev/null", "", From::kNamed, "/dev/null"},
      {"a compressed log of 0 bytes", gzipped(""), From::kFile},
      {"an empty file on standard input", "", From::kStandardInputFile},
      {"an empty pipe, as from zcat missing.gz", "", From::kPipeClosed},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Outcome outcome = runOn(c, dir);
    expectNoCrashOrHang(outcome, c.what);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::string name = c.from == From::kFile    ? "callers.log"
                             : c.from == From::kNamed ? c.named
                                                      : "-";
    EXPECT_EQ(outcome.errors,
              "talwik: warning: " + name + ": is empty: the report describes no calls\n");
    EXPECT_TRUE(dir.exists("report.txt"));
  }
}

// One double quote at the start of a line makes one record of the lines
// up to the next double quote: said with the line it begins on, the lines
// and bytes it took in, and the "logged off at" in them.
TEST(LogInputEndToEnd, RecordThatAQuoteRunsOverManyLinesIsSaid) {
  const std::string log = manyCallsLog(400);
  const std::size_t lineStart = log.find("CALLER #  201\r\n");
  ASSERT_NE(lineStart, std::string::npos);
  const std::size_t line = occurrences(log.substr(0, lineStart), "\n") + 1;
  const std::size_t closeAt = log.find("CALLER #  211\r\n") - 2;  // before the line end
  struct Case {
    const char* what;
    std::string log;
    std::size_t lines;
    std::string inside;  // the bytes it took in, quotes included
  };
  std::string toTheEnd = log;
  toTheEnd.insert(lineStart, "\"");
  std::string closed = log;
  closed.insert(closeAt, "\"");
  closed.insert(lineStart, "\"");
  const Case cases[] = {
      {"an open quote to the end of the log", toTheEnd,
       occurrences(log.substr(lineStart), "\n") + 1, toTheEnd.substr(lineStart)},
      {"a quote closed ten calls later", closed, 30,
       closed.substr(lineStart, closeAt - lineStart + 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Outcome outcome = runOn({c.what, c.log, From::kFile}, dir);
    expectNoCrashOrHang(outcome, c.what);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::size_t calls = occurrences(c.inside, "logged off at");
    EXPECT_NE(outcome.errors.find(
                  "talwik: warning: callers.log: the record that begins with a double quote on "
                  "line " +
                  std::to_string(line) + " takes in " + std::to_string(c.lines) + " lines (" +
                  std::to_string(c.inside.size()) +
                  " bytes) up to the next double quote, so the calls in them were not counted "
                  "(\"logged off at\" stands " +
                  std::to_string(calls) + " times in it)\n"),
              std::string::npos)
        << outcome.errors;
  }
}

// A record that grows until the memory runs out: run error 7, which names
// the record and the line it began on, its size so far and why nothing
// ended it. Run under a limit of the address space, which the sanitizer
// build cannot run under.
TEST(LogInputEndToEnd, RecordThatOutgrowsTheMemoryIsARunErrorSayingWhy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a limit of the address space";
#else
  constexpr std::size_t kLogSize = 56 << 20;
  constexpr long long kLimit = 64 << 20;
  const std::string start = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  const auto repeated = [&](const std::string& head, const std::string& line) {
    std::string log = head;
    while (log.size() < kLogSize) log += line;
    return log;
  };
  struct Case {
    const char* what;
    std::string log;
    std::string why;
  };
  const Case cases[] = {
      {"lines that end in a line feed alone",
       repeated(start, "JOHN DOE logged off at 08:31\n"),
       "its lines end in a line feed without a carriage return, so they run together into one "
       "record"},
      {"an open quote", repeated(start + "\"", "JOHN DOE logged off at 08:31\r\n"),
       "it begins with a double quote, so it takes in every line up to the next double quote"},
  };
  const std::regex said(
      "talwik: run error 7 \\(Out of memory\\) reading record 2 \\(line 2\\) of the callers log "
      "\"callers\\.log\": the record had grown to ([0-9]+) bytes over ([0-9]+) lines when memory "
      "ran out: (.*)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", c.log);
    Launch how;
    how.arguments = {"/I", "callers.log", "/O", "report.txt"};
    how.addressSpaceLimit = kLimit;
    const Outcome outcome = launch(dir.path(), how);
    expectNoCrashOrHang(outcome, c.what);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.screen.find("Unrecognized Error!"), std::string::npos) << outcome.screen;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(outcome.errors, parts, said)) << outcome.errors;
    const long long size = std::stoll(parts[1]);
    EXPECT_GT(size, 1 << 20);
    EXPECT_LT(size, kLimit);
    EXPECT_GT(std::stoll(parts[2]), size / 40);  // lines of some 30 bytes
    EXPECT_EQ(parts[3], c.why);
    EXPECT_FALSE(dir.exists("report.txt"));
  }
#endif
}

// A damaged compressed log ends the run with run error 75, saying the
// record it was reading, its line, and the offset in the compressed bytes
// where the damage was found.
TEST(LogInputEndToEnd, DamagedCompressedLogSaysWhereInTheCompressedBytes) {
  const std::string log = manyCallsLog(6000);
  const std::string member = gzipped(log);
  const std::size_t late = member.size() * 3 / 4;
  std::string flipped = member;
  flipped[late] = static_cast<char>(flipped[late] ^ 0x55);
  std::string badCheck = member;
  badCheck[member.size() - 6] = static_cast<char>(badCheck[member.size() - 6] ^ 1);
  struct Case {
    const char* what;
    std::string compressed;
    std::size_t damageAt;  // the offset said is at or after it
    bool firstRecord;      // the damage is met before the first record is read
  };
  const Case cases[] = {
      {"damaged data late in the log", flipped, late, false},
      {"a bad check sum", badCheck, member.size() - 6, false},
      {"cut short", member.substr(0, late), late, false},
      {"bytes after the member", member + "junk\r\n", member.size(), false},
      {"a damaged header", std::string("\x1f\x8b\x07\x00", 4) + member.substr(4), 2, true},
  };
  const std::regex said(
      "talwik: run error 75 \\(Path/File access error\\) reading record ([0-9]+) \\(line "
      "([0-9]+)\\) of the callers log \"callers\\.log\": compressed log: .* \\(at compressed "
      "byte offset ([0-9]+)\\)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Outcome outcome = runOn({c.what, c.compressed, From::kFile}, dir);
    expectNoCrashOrHang(outcome, c.what);
    EXPECT_EQ(outcome.exitStatus, 1);
    // Data damaged into other data may make records with problems first.
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(outcome.errors, parts, said)) << outcome.errors;
    const long long record = std::stoll(parts[1]);
    const long long line = std::stoll(parts[2]);
    const long long offset = std::stoll(parts[3]);
    if (c.firstRecord) {
      EXPECT_EQ(record, 1);
      EXPECT_EQ(line, 1);
    } else {
      EXPECT_GT(record, 1000);
      EXPECT_GT(line, 1000);
    }
    EXPECT_GE(offset, static_cast<long long>(c.damageAt));
    EXPECT_LE(offset, static_cast<long long>(c.compressed.size()));
  }
}

}  // namespace
}  // namespace talwik::e2e
