// A seeded generator of realistic Spitfire callers logs, for the tests, the
// benchmarks and robustness runs. Header-only, standard C++ only: the log
// generator tool, the whole-run comparison, the fuzzers' seeds and the
// micro-benchmarks all include it.
//
// The same options (seed included) give the same bytes on every platform:
// the generator draws from its own splitmix64 stream and uses only integer
// arithmetic and exact double operations (no library random distributions,
// no transcendental functions). The stream of calls does not depend on the
// target size, so a smaller log is a prefix of a larger one up to its end
// record.
//
// Every record the recognizer knows appears with its fields at the offsets
// it reads them from:
//   ------------------------  CALLER #  1021  ------------------------
//   JOHN DOE called at 08:12 on 12/01/94
//   12/01/94 at 08:12:40 using Node 2
//   Connected at 2400 baud.           (or LOCAL LOG ON)
//   Read Bulletin No. 3
//   Public msg entered in Conference #1
//   Downloaded C:\FILES\GAMES\DOOM.ZIP via ZMODEM.
//   JOHN DOE logged off at 08:31
// between a start record ("This callers log was started 12/01/94 at
// 08:00:13. <<<") and an end record ("This callers log was ended 12/02/94
// 23:59:02!<<<<<<<<<<<<"). Records end in CR LF and hold no commas unless
// asked for.
#ifndef TALWIK_TESTS_SUPPORT_LOG_GENERATOR_H_
#define TALWIK_TESTS_SUPPORT_LOG_GENERATOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace talwik::support {

// splitmix64: tiny, fast and fully specified, so the stream is the same
// everywhere.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A whole number in [0, n). REQUIRES: 0 < n < 2^32.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

  // A whole number in [low, high].
  int between(int low, int high) {
    return low + static_cast<int>(below(static_cast<std::uint32_t>(high - low + 1)));
  }

  // A double in [0, 1) with 53 random bits; exact on every platform.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  bool chance(double p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

// Picks indices 0..n-1 with weights given up front (cumulative, so a pick
// is one binary search).
class WeightedPick {
 public:
  WeightedPick() = default;
  explicit WeightedPick(const std::vector<double>& weights) {
    double sum = 0;
    cumulative_.reserve(weights.size());
    for (double w : weights) {
      sum += w;
      cumulative_.push_back(sum);
    }
  }

  std::size_t pick(SplitMix64& random) const {
    double target = random.unit() * cumulative_.back();
    auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), target);
    std::size_t index = static_cast<std::size_t>(it - cumulative_.begin());
    return std::min(index, cumulative_.size() - 1);
  }

  // Weights 1, 1/2, 1/3, ...: a few users call (and a few files are
  // fetched) far more often than the rest, as on a real board.
  static WeightedPick zipf(std::size_t n) {
    std::vector<double> weights(n);
    for (std::size_t i = 0; i < n; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    return WeightedPick(weights);
  }

 private:
  std::vector<double> cumulative_;
};

struct LogOptions {
  std::uint64_t seed = 1;
  int users = 250;   // distinct callers besides the sysop
  int files = 400;   // distinct file names offered for download
  bool startRecord = true;   // the "This callers log was started" first record
  bool endRecord = true;     // the "This callers log was ended" last record
  bool nodeRecords = true;   // "using Node" records after some caller lines
  bool commas = false;       // some records followed by ", ..." on their line
  std::string_view lineEnd = "\r\n";  // or "\n"
  // When above 0: one record of this many bytes (no phrase in it) right
  // after the first call, to probe memory use on a very long record.
  std::size_t longRecord = 0;
  // When true, a Ctrl-Z and some bytes that must never be read follow the
  // end record.
  bool ctrlZ = false;
  // When above 1: every call lasts a whole number of these minutes (at
  // least one), the drawn duration rounded to the nearest, so that the
  // hours add up to whole and quarter numbers exactly (60, 15).
  int durationStep = 1;
  // When true, now and then a field is written oddly, as the number rule
  // and the record rule read it: blanks after, before and inside the
  // digits, signs, blanks only, fractions where a table slot is named;
  // download records that keep blanks at their end; empty lines between
  // records; caller names and lines longer than the screen.
  bool oddFields = false;
  // When true, the dates of the caller lines reach the calendar's hard
  // cases: now and then the clock jumps to late in the day before the end
  // of a month or year, to a leap day, to the ends of the two-digit year
  // window (00 and 68 after 99 and 69), or back to an earlier date, so that
  // calls span midnight into a new month or year and a user's first call
  // may come after their last in the log; and now and then a caller line's
  // date is odd: MM-DD-YY, a day or month that does not exist, a mixed
  // separator, one digit too few, four digits of year, no date at all.
  bool dates = false;
  // When true, now and then a call is made under a name that
  // excludedNames() leaves out, spelt as a caller might (letter case,
  // blanks at the ends, a tab at the end: the reader drops those before a
  // record; code page 437 letters), or under a name close to one that it
  // does not leave out.
  bool leftOutCallers = false;
};

// The names the tests leave out (--exclude) of a log made with
// leftOutCallers: one name twice in other spellings, one in UTF-8 whose
// log spelling is code page 437, and one that no call matches.
inline const std::vector<std::string>& excludedNames() {
  static const std::vector<std::string> names = {"guest", "J\xC3\x96RG BERG", " GUEST\t",
                                                 "Sysop Two", "NOBODY CALLS"};
  return names;
}

class LogGenerator {
 public:
  explicit LogGenerator(const LogOptions& options)
      : options_(options), random_(options.seed) {
    makeUsers();
    makeFiles();
    userPick_ = WeightedPick::zipf(users_.size());
    filePick_ = WeightedPick::zipf(files_.size());
    callNumber_ = 1000 + random_.between(0, 8999);
    // The log starts at 08:00:13 on the first of December 1994, or up to
    // three years later.
    year_ = 94 + random_.between(0, 3);
    month_ = 12;
    day_ = 1;
    minuteOfDay_ = 8 * 60;
    second_ = 13;
  }

  // The first record of the log (empty when the options leave it out).
  void appendStart(std::string& out) {
    if (!options_.startRecord) return;
    out += "This callers log was started ";
    appendStamp(out, second_);
    out += ". <<<";
    out += options_.lineEnd;
  }

  // One call, from its "CALLER #" record to its logoff record.
  void appendCall(std::string& out) {
    // A busy single-line board: the next caller is usually on within
    // minutes, now and then the line is quiet for hours.
    advanceClock(random_.between(0, 7) == 0 ? random_.between(10, 240)
                                            : random_.between(0, 6));
    if (options_.dates && random_.chance(0.03)) jumpToAnEdge();
    std::size_t userIndex = userPick_.pick(random_);
    std::string_view name = users_[userIndex];
    bool sysop = userIndex == sysopIndex_;
    if (options_.leftOutCallers && random_.chance(0.06)) {
      // A spelling of a name left out, or a near miss; none is a user of
      // the generator's own, so no first-call records follow.
      static constexpr std::string_view kSpellings[] = {
          "GUEST",       "guest",      "Guest ",        "GUEST\t",   "  gUeSt",
          "J\x94RG BERG", "j\x94rg berg", "SYSOP TWO",     "sysop two", "GUESTS",
          "GUE ST",      "J\x99RG BERG", "Sysop  Two",    "NOBODY",    "G\xA3" "EST"};
      name = kSpellings[random_.below(std::size(kSpellings))];
      sysop = false;
      userIndex = users_.size();
    }

    out += "------------------------  CALLER #";
    if (odd(0.05)) {
      static constexpr std::string_view kNumbers[] = {" 10 21", "  -102", "+00012", "      ",
                                                      "1 2 3 ", "   7  ", " 99.5 "};
      out += kNumbers[random_.below(std::size(kNumbers))];
    } else {
      appendRight(out, callNumber_, 6);
    }
    out += "  ------------------------";
    out += options_.lineEnd;
    callNumber_ = callNumber_ >= 999999 ? 1 : callNumber_ + 1;

    std::string longName;
    if (odd(0.003)) {
      // A name longer than the row it is shown on, or than the screen.
      longName = std::string(name) + ' ' + std::string(random_.between(40, 2500), static_cast<char>('a' + random_.below(26)));
    }
    if (longName.empty()) {
      out += name;
    } else {
      out += longName;
    }
    out += " called at ";
    appendOddClock(out, minuteOfDay_);
    if (options_.dates && random_.chance(0.08)) {
      appendOddDate(out);
    } else {
      out += " on ";
      appendDate(out);
    }
    out += options_.lineEnd;

    if (options_.nodeRecords && random_.chance(0.4)) {
      appendStamp(out, random_.between(0, 59));
      out += " using Node ";
      appendNumber(out, random_.between(1, 4));
      out += options_.lineEnd;
    }

    int rate = 0;
    if (sysop) {
      line(out, "LOCAL LOG ON");
    } else {
      static constexpr int kRates[] = {300, 1200, 2400, 9600, 14400, 19200, 28800};
      static const WeightedPick ratePick({3, 7, 30, 20, 25, 5, 10});
      rate = kRates[ratePick.pick(random_)];
      out += "Connected at ";
      if (odd(0.05)) {
        // Blanks inside and around the rate, and rates of five digits.
        static constexpr std::string_view kRates[] = {"960 0", "24 00", " 300", "1 200",
                                                      "19200", "+2400", "-9600", "  "};
        out += kRates[random_.below(std::size(kRates))];
      } else {
        appendNumber(out, rate);
      }
      out += " baud.";
      endRecord(out, ", ARQ/V42BIS");
    }

    bool firstCall = userIndex < users_.size() && !seen_[userIndex];
    if (firstCall) seen_[userIndex] = true;
    if (firstCall && !sysop) {
      line(out, "NEW USER ADDED");
      line(out, "Main questionnaire answered");
      if (random_.chance(0.5)) line(out, "ANSI Color selected");
    } else if (random_.chance(0.1)) {
      line(out, "ANSI Color selected");
    }

    int duration = 0;
    if (rate == 300 && random_.chance(0.5)) {
      line(out, "Caller denied access BECAUSE OF BAUD RATE");
      duration = random_.between(0, 2);
    } else {
      int events = random_.between(0, 3) + random_.between(0, 4) + random_.between(0, 6);
      for (int i = 0; i < events; ++i) appendEvent(out);
      duration = random_.between(1, 10) + random_.between(0, 20) + random_.between(0, 30);
    }

    if (options_.durationStep > 1) {
      const int step = options_.durationStep;
      duration = std::max(1, (duration + step / 2) / step) * step;
    }
    bool carrierLost = random_.chance(0.01);
    advanceClock(duration);
    if (carrierLost) {
      line(out, "Carrier lost");
    } else {
      if (longName.empty()) {
        out += name;
      } else {
        out += longName;
      }
      out += " logged off at ";
      // Blanks at the end of an odd time stay only with text after them.
      if (appendOddClock(out, minuteOfDay_)) out += " (hung up)";
      out += options_.lineEnd;
    }

    if (options_.longRecord > 0 && !longRecordDone_) {
      longRecordDone_ = true;
      for (std::size_t i = 0; i < options_.longRecord; ++i)
        out += static_cast<char>('A' + i % 26);
      out += options_.lineEnd;
    }
  }

  // The last record of the log (empty when the options leave it out), and
  // the Ctrl-Z tail when asked for.
  void appendEnd(std::string& out) {
    if (options_.endRecord) {
      out += "This callers log was ended ";
      appendDate(out);
      out += ' ';
      appendClock(out, minuteOfDay_);
      out += ':';
      appendTwo(out, second_);
      out += "!<<<<<<<<<<<<";
      out += options_.lineEnd;
    }
    if (options_.ctrlZ) {
      out += '\x1A';
      out += "CALLER #  9999  never read\r\n";
    }
  }

  // The size in bytes of what appendEnd writes; the same whenever called.
  std::size_t endSize() const {
    std::size_t size = 0;
    if (options_.endRecord) size += 27 + 17 + 13 + options_.lineEnd.size();
    if (options_.ctrlZ) size += 1 + 28;
    return size;
  }

  const std::vector<std::string>& users() const { return users_; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  void line(std::string& out, std::string_view text) {
    out += text;
    endRecord(out, ", more follows");
  }

  // Ends a record; with the commas option now and then the line goes on
  // after a comma with a record that holds no phrase.
  void endRecord(std::string& out, std::string_view afterComma) {
    if (options_.commas && random_.chance(0.05)) out += afterComma;
    out += options_.lineEnd;
  }

  void appendEvent(std::string& out) {
    enum Kind {
      kBulletin, kMessage, kDownload, kUpload, kDoor, kNoise, kJoin, kDeleted,
      kNetMail, kComment, kChat, kBatch, kExternal, kExtension, kIncorrect,
      kDenied, kImproper, kDoorPassword, kSecondPassword, kListing, kDos,
      kPassword, kKinds
    };
    static const WeightedPick kindPick({
        12,  // kBulletin
        10,  // kMessage
        14,  // kDownload
        3,   // kUpload
        6,   // kDoor
        10,  // kNoise
        3,   // kJoin
        2,   // kDeleted
        1,   // kNetMail
        1,   // kComment
        1,   // kChat
        1.5, // kBatch
        0.5, // kExternal
        1,   // kExtension
        0.8, // kIncorrect
        0.3, // kDenied
        0.3, // kImproper
        0.3, // kDoorPassword
        0.2, // kSecondPassword
        0.2, // kListing
        0.2, // kDos
        0.3, // kPassword
    });
    static constexpr std::string_view kNoiseLines[] = {
        "Time limit is 60 minutes",
        "File listing viewed in Area 3",
        "Message base scanned for new mail",
        "Questionnaire skipped",
        "Time bank balance 120 minutes",
        "Who is online displayed",
    };
    static constexpr std::string_view kProtocols[] = {"ZMODEM", "ZMODEM", "ZMODEM",
                                                      "YMODEM", "XMODEM", "KERMIT"};
    switch (static_cast<Kind>(kindPick.pick(random_))) {
      case kBulletin:
        out += "Read Bulletin No. ";
        if (odd(0.15)) {
          out += oddSlotField();
          out += " (page 2)";
        } else {
          appendNumber(out, random_.chance(0.9) ? random_.between(1, 20) : random_.between(0, 99));
        }
        endRecord(out, ", page 2");
        break;
      case kMessage: {
        int visibility = random_.between(0, 9);
        if (visibility < 6) {
          out += "Public ";
        } else if (visibility < 9) {
          out += "Non-Public ";
        }
        out += "msg entered in Conference #";
        if (odd(0.15)) {
          out += oddSlotField();
          out += " (Main)";
        } else {
          appendNumber(out, random_.chance(0.8) ? random_.between(0, 9) : random_.between(0, 50));
        }
        endRecord(out, ", reply");
        break;
      }
      case kDownload:
        out += "Downloaded ";
        if (random_.chance(0.95)) {
          out += "C:\\FILES\\";
          out += kAreas[random_.below(std::size(kAreas))];
          out += '\\';
        }
        out += files_[filePick_.pick(random_)];
        out += " via ";
        out += kProtocols[random_.below(std::size(kProtocols))];
        out += '.';
        if (odd(0.1)) {
          // Blanks the record keeps at its end: before a tab, or inside
          // quotes. They count among the last twelve characters.
          if (random_.chance(0.5)) {
            out += std::string(random_.between(1, 13), ' ');
            out += '\t';
          } else {
            out.insert(out.rfind("Downloaded "), 1, '"');
            out += std::string(random_.between(1, 13), ' ');
            out += '"';
          }
        }
        out += options_.lineEnd;
        break;
      case kUpload:
        out += "Uploaded C:\\UPLOADS\\";
        out += files_[random_.below(static_cast<std::uint32_t>(files_.size()))];
        out += " via ";
        out += kProtocols[random_.below(std::size(kProtocols))];
        out += '.';
        out += options_.lineEnd;
        break;
      case kDoor:
        out += "Executed Door ";
        out += static_cast<char>('A' + (random_.chance(0.8) ? random_.between(0, 5)
                                                          : random_.between(0, 25)));
        endRecord(out, ", returned");
        break;
      case kNoise:
        line(out, kNoiseLines[random_.below(std::size(kNoiseLines))]);
        break;
      case kJoin:
        out += "Joined Conference #";
        appendNumber(out, random_.between(0, 20));
        out += options_.lineEnd;
        break;
      case kDeleted:
        out += "Message #";
        appendNumber(out, random_.between(1, 9999));
        out += " deleted";
        out += options_.lineEnd;
        break;
      case kNetMail:
        out += "Net-Mail message sent to 1:";
        appendNumber(out, random_.between(100, 399));
        out += '/';
        appendNumber(out, random_.between(1, 99));
        out += options_.lineEnd;
        break;
      case kComment: line(out, "Comment left for the sysop"); break;
      case kChat: line(out, "Requested CHAT with the sysop"); break;
      case kBatch: line(out, "Batch transfer started"); break;
      case kExternal: line(out, "External file transfer protocol selected"); break;
      case kExtension:
        out += "EXTENSION menu selection ";
        appendNumber(out, random_.between(1, 9));
        out += options_.lineEnd;
        break;
      case kIncorrect: line(out, "Incorrect password entered"); break;
      case kDenied: line(out, "Caller denied access to Conference 13"); break;
      case kImproper: line(out, "Improper return from door"); break;
      case kDoorPassword: line(out, "Password failure returning from door"); break;
      case kSecondPassword: line(out, "Second password failure"); break;
      case kListing: line(out, "BBS name added to BBS listing"); break;
      case kDos: line(out, "Caller DROPPED TO DOS"); break;
      case kPassword: line(out, "Changed password"); break;
      case kKinds: break;
    }
    if (odd(0.02)) out += options_.lineEnd;  // an empty record
    if (odd(0.003)) {
      // A line longer than the screen, holding no phrase.
      const int length = random_.between(81, 3000);
      for (int i = 0; i < length; ++i) out += static_cast<char>('a' + i % 26);
      out += options_.lineEnd;
    }
  }

  // Draws only when the option asks for odd fields, so that without it the
  // log is the same as it always was.
  bool odd(double p) { return options_.oddFields && random_.chance(p); }

  // A two-character field naming a table slot, written oddly.
  std::string_view oddSlotField() {
    static constexpr std::string_view kFields[] = {"5 ", " 5", "-3", "+4", "  ", ".6",
                                                   ".5", "1.", "9 ", " 0", "7", "2e"};
    return kFields[random_.below(std::size(kFields))];
  }

  // "HH:MM", or with the odd fields now and then with blanks, signs or a
  // fraction in its hour or minute; true for the odd ones.
  bool appendOddClock(std::string& out, int minuteOfDay) {
    if (!odd(0.05)) {
      appendClock(out, minuteOfDay);
      return false;
    }
    static constexpr std::string_view kClocks[] = {" 8:05", "8 :05", "08:5 ", "08: 5",
                                                   "1 :3 ", "-1:30", "+9:+5", "  :  ", "08:.5"};
    out += kClocks[random_.below(std::size(kClocks))];
    return true;
  }

  void makeUsers() {
    static constexpr std::string_view kFirst[] = {
        "JOHN", "MARY", "BOB", "ALICE", "CAROL", "DAVID", "SUSAN", "MIKE", "LINDA", "JAMES",
        "KAREN", "PAUL", "NANCY", "MARK", "LISA", "STEVE", "BETTY", "KEVIN", "DONNA", "BRIAN",
        "SANDRA", "GARY", "RUTH", "LARRY", "SHARON", "FRANK", "LAURA", "SCOTT", "AMY", "ERIC",
        "ANNA", "PETER", "JOYCE", "DENNIS", "DIANE", "WALTER", "JULIE", "ROGER", "KELLY", "TERRY"};
    static constexpr std::string_view kLast[] = {
        "DOE", "SMITH", "JONES", "BROWN", "WHITE", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR",
        "ANDERSON", "THOMAS", "JACKSON", "HARRIS", "MARTIN", "THOMPSON", "GARCIA", "CLARK",
        "LEWIS", "WALKER", "HALL", "ALLEN", "YOUNG", "KING", "WRIGHT", "SCOTT", "GREEN", "BAKER",
        "ADAMS", "NELSON", "HILL", "CAMPBELL", "MITCHELL", "ROBERTS", "CARTER", "PHILLIPS",
        "EVANS", "TURNER", "TORRES", "PARKER"};
    constexpr std::size_t kNames = std::size(kFirst) * std::size(kLast);
    std::size_t wanted = static_cast<std::size_t>(std::clamp<long long>(options_.users, 0, kNames));
    std::vector<bool> taken(kNames, false);
    while (users_.size() < wanted) {
      std::uint32_t k = random_.below(static_cast<std::uint32_t>(kNames));
      if (taken[k]) continue;
      taken[k] = true;
      std::string name(kFirst[k % std::size(kFirst)]);
      name += ' ';
      name += kLast[k / std::size(kFirst)];
      users_.push_back(std::move(name));
    }
    // Users are in the order of how often they call; the sysop calls about
    // as often as a middling regular.
    sysopIndex_ = std::min<std::size_t>(7, users_.size());
    users_.insert(users_.begin() + static_cast<std::ptrdiff_t>(sysopIndex_), "SYSOP");
    seen_.assign(users_.size(), false);
  }

  void makeFiles() {
    static constexpr std::string_view kStems[] = {
        "DOOM", "PKZ", "QWK", "TETRIS", "WOLF", "BBS", "ARJ", "LHA", "TELIX", "PROCOMM",
        "QMODEM", "SCAN", "VSHLD", "NAV", "QEDIT", "LIST", "4DOS", "DESQ", "GIF", "FRACT",
        "CHESS", "POKER", "TREK", "DUNE", "ELITE", "NUKE", "MODEM", "FIDO", "NODE", "ZIP"};
    static constexpr std::string_view kExtensions[] = {"ZIP", "ZIP", "ZIP", "EXE", "ARJ",
                                                       "LZH", "TXT", "GIF"};
    std::size_t wanted = static_cast<std::size_t>(std::max(options_.files, 1));
    std::unordered_set<std::string> known;
    while (files_.size() < wanted) {
      std::string name(kStems[random_.below(std::size(kStems))]);
      int digits = random_.between(0, static_cast<int>(std::min<std::size_t>(3, 8 - name.size())));
      for (int i = 0; i < digits; ++i) name += static_cast<char>('0' + random_.below(10));
      std::string_view extension = kExtensions[random_.below(std::size(kExtensions))];
      // A taken name becomes F and a serial number, which no stem makes,
      // so any number of files can be asked for.
      name += '.';
      name += extension;
      if (known.count(name) > 0) {
        name.assign(1, 'F');
        name += std::to_string(files_.size());
        name += '.';
        name += extension;
      }
      known.insert(name);
      files_.push_back(std::move(name));
    }
  }

  // Late on a day before an edge of the calendar, or back to an earlier
  // date; years count from 1900, as year_ does.
  void jumpToAnEdge() {
    struct Edge {
      int year, month, day;
    };
    static constexpr Edge kEdges[] = {
        {96, 2, 28},  {97, 2, 28},  {100, 2, 28}, {200, 2, 28}, {99, 12, 31},
        {168, 12, 31}, {95, 4, 30}, {95, 6, 30},  {98, 9, 30},  {101, 11, 30},
        {94, 1, 31},  {93, 3, 1},   {104, 2, 29}, {98, 12, 31}, {96, 12, 31},
    };
    const Edge& edge = kEdges[random_.below(std::size(kEdges))];
    year_ = edge.year;
    month_ = edge.month;
    day_ = edge.day;
    minuteOfDay_ = 23 * 60 + random_.between(0, 59);
  }

  // A caller line's date that does not read as one, or reads oddly.
  void appendOddDate(std::string& out) {
    switch (random_.below(12)) {
      case 0:  // the other separator
        out += " on ";
        appendTwo(out, month_);
        out += '-';
        appendTwo(out, day_);
        out += '-';
        appendTwo(out, year_ % 100);
        break;
      case 1:
        out += " on 02/30/96";
        break;
      case 2:
        out += " on 13/01/95";
        break;
      case 3:
        out += " on 00/10/95";
        break;
      case 4:
        out += " on 12/00/95";
        break;
      case 5:
        out += " on 12/01-95";
        break;
      case 6:
        out += " on 1/5/95";
        break;
      case 7:  // four digits of year: the first two read as the year
        out += " on ";
        appendTwo(out, month_);
        out += '/';
        appendTwo(out, day_);
        out += "/19";
        appendTwo(out, year_ % 100);
        break;
      case 8:  // no date
        break;
      case 9:
        out += " on ";
        break;
      case 10:
        out += " on 02/29/97";  // not a leap year
        break;
      default:
        out += "  on 12/01/94";
        break;
    }
  }

  void advanceClock(int minutes) {
    minuteOfDay_ += minutes;
    while (minuteOfDay_ >= 24 * 60) {
      minuteOfDay_ -= 24 * 60;
      nextDay();
    }
  }

  void nextDay() {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int fullYear = 1900 + year_;
    bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
    int days = kDays[month_ - 1] + (month_ == 2 && leap ? 1 : 0);
    if (++day_ > days) {
      day_ = 1;
      if (++month_ > 12) {
        month_ = 1;
        ++year_;
      }
    }
  }

  static void appendTwo(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
  }

  static void appendNumber(std::string& out, int value) { out += std::to_string(value); }

  static void appendRight(std::string& out, int value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), ' ');
    out += digits;
  }

  void appendDate(std::string& out) const {
    appendTwo(out, month_);
    out += '/';
    appendTwo(out, day_);
    out += '/';
    appendTwo(out, year_ % 100);
  }

  static void appendClock(std::string& out, int minuteOfDay) {
    appendTwo(out, minuteOfDay / 60);
    out += ':';
    appendTwo(out, minuteOfDay % 60);
  }

  // The 20-character time stamp of the start and "using Node" records:
  // 12/01/94 at 08:00:13
  void appendStamp(std::string& out, int second) const {
    appendDate(out);
    out += " at ";
    appendClock(out, minuteOfDay_);
    out += ':';
    appendTwo(out, second);
  }

  static constexpr std::string_view kAreas[] = {"GAMES", "UTIL", "TEXT", "COMM", "GRAPHICS",
                                                "DOS", "VIRUS", "BBS", "EDITORS", "NEW"};

  LogOptions options_;
  SplitMix64 random_;
  std::vector<std::string> users_;  // most frequent caller first
  std::vector<bool> seen_;
  std::vector<std::string> files_;
  std::size_t sysopIndex_ = 0;
  WeightedPick userPick_;
  WeightedPick filePick_;
  int callNumber_ = 0;
  int year_ = 0;
  int month_ = 0;
  int day_ = 0;
  int minuteOfDay_ = 0;
  int second_ = 0;
  bool longRecordDone_ = false;
};

// Writes a log of at most `size` bytes (at least the start record, one call
// and the end record) through `flush`, which is called with chunks of about
// `chunk` bytes and returns false to stop. Returns the number of bytes
// handed to `flush`.
template <typename Flush>
std::uint64_t writeLog(const LogOptions& options, std::uint64_t size, std::size_t chunk,
                       Flush flush) {
  LogGenerator generator(options);
  std::string buffer;
  buffer.reserve(chunk + 64 * 1024);
  std::string call;
  std::uint64_t written = 0;
  generator.appendStart(buffer);
  std::uint64_t reserve = generator.endSize();
  bool first = true;
  for (;;) {
    call.clear();
    generator.appendCall(call);
    if (!first && written + buffer.size() + call.size() + reserve > size) break;
    first = false;
    buffer += call;
    if (buffer.size() >= chunk) {
      if (!flush(std::string_view(buffer))) return written;
      written += buffer.size();
      buffer.clear();
    }
  }
  generator.appendEnd(buffer);
  if (!flush(std::string_view(buffer))) return written;
  return written + buffer.size();
}

// The whole log in memory (for the micro-benchmarks and tests).
inline std::string generateLog(const LogOptions& options, std::uint64_t size) {
  std::string log;
  log.reserve(static_cast<std::size_t>(size) + 4096);
  writeLog(options, size, 1 << 20, [&log](std::string_view chunk) {
    log += chunk;
    return true;
  });
  return log;
}

}  // namespace talwik::support

#endif  // TALWIK_TESTS_SUPPORT_LOG_GENERATOR_H_
