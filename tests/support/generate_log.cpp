// talwik_generate_log: writes a seeded, realistic callers log of a given
// size for benchmarks and robustness runs.
//
//   talwik_generate_log --size 300M --seed 1 --out callers.log
//
// The same options give the same bytes on every platform. The log is built
// call by call and streamed out through one large buffer, so memory use
// does not grow with the size asked for.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/log_generator.h"

namespace {

// Four MiB: writeLog hands its buffer over once it holds at least this much. The buffer goes out
// whole, so a chunk can run past this by part of a call.
constexpr std::size_t kChunk = 4 << 20;

void printUsage(std::FILE* to) {
  std::fputs(
      "usage: talwik_generate_log [options]\n"
      "  --size N[K|M|G]   largest size of the log in bytes, K/M/G = 2^10/2^20/2^30\n"
      "                    (default 1M); the log ends with its last whole call\n"
      "  --seed N          seed of the generator (default 1)\n"
      "  --out FILE        where to write it; - or none for standard output\n"
      "  --users N         distinct callers besides the sysop (default 250)\n"
      "  --files N         distinct file names offered for download (default 400)\n"
      "  --no-start        leave out the \"This callers log was started\" record\n"
      "  --no-end          leave out the \"This callers log was ended\" record\n"
      "  --no-node         leave out the \"using Node\" records\n"
      "  --commas          let some lines go on after a comma\n"
      "  --lf              end lines with a line feed alone instead of CR LF\n"
      "  --long-record N   add one record of N bytes after the first call\n"
      "  --ctrl-z          follow the end record with a Ctrl-Z and bytes never read\n"
      "  --duration-step N every call lasts a whole number of N minutes (1 to 1440)\n"
      "  --odd-fields      now and then write a field oddly (blanks, signs, fractions),\n"
      "                    keep blanks at a record's end, add empty and long lines\n"
      "  --dates           now and then jump to an edge of the calendar or write an odd\n"
      "                    date on a caller line\n"
      "  --left-out        now and then a call under a spelling of a name the tests\n"
      "                    leave out (GUEST, JÖRG BERG, SYSOP TWO) or close to one\n",
      to);
}

// Reads plain digits with an optional K, M or G at the end, so "300M" gives 300 * 1048576 =
// 314572800. On failure `value` keeps what it held, which leaves a default in place.
bool parseCount(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t multiplier = 1;
  switch (text.back()) {
    case 'k': case 'K': multiplier = 1ULL << 10; break;
    case 'm': case 'M': multiplier = 1ULL << 20; break;
    case 'g': case 'G': multiplier = 1ULL << 30; break;
    default: break;
  }
  // A suffix on its own, such as "M", leaves an empty text here, which from_chars then reports as
  // an error.
  if (multiplier != 1) text.remove_suffix(1);
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number has to use up the whole text: "12x" and "1.5M" stop early and are refused. Signs
  // and leading blanks fail too, since from_chars takes neither for an unsigned type.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  // Dividing first finds an overflow without causing one; with G the largest number let through is
  // 17179869183.
  if (number > UINT64_MAX / multiplier) return false;
  value = number * multiplier;
  return true;
}

// Takes the same suffixes as parseCount, so "2K" is 2048, while "1M" is 1048576 and falls above
// the limit. The limit also keeps the cast to int exact.
bool parseInt(std::string_view text, int& value) {
  std::uint64_t number = 0;
  if (!parseCount(text, number) || number > 1000000) return false;
  value = static_cast<int>(number);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
  talwik::support::LogOptions options;
  std::uint64_t size = 1ULL << 20;
  std::string out = "-";

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // read it as an option. Whatever comes next is taken, even if it starts with dashes: "--out
    // --lf" names a file "--lf".
    auto value = [&](std::string_view& text) {
      if (i + 1 >= argc) return false;
      text = argv[++i];
      return true;
    };
    std::string_view text;
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    } else if (arg == "--size") {
      ok = value(text) && parseCount(text, size);
    } else if (arg == "--seed") {
      ok = value(text) && parseCount(text, options.seed);
    } else if (arg == "--out") {
      ok = value(text) && !text.empty();
      out = std::string(text);
    } else if (arg == "--users") {
      // Zero is allowed and leaves the sysop as the only regular user. The generator has 40 * 40 =
      // 1600 names to draw from and cuts larger numbers down to that.
      ok = value(text) && parseInt(text, options.users);
    } else if (arg == "--files") {
      ok = value(text) && parseInt(text, options.files) && options.files > 0;
    } else if (arg == "--long-record") {
      std::uint64_t bytes = 0;
      ok = value(text) && parseCount(text, bytes);
      // The long record belongs to the first call, which writeLog writes whatever the size, so a
      // large value here can carry the log past --size.
      options.longRecord = static_cast<std::size_t>(bytes);
    } else if (arg == "--duration-step") {
      // The upper bound is one day in minutes. With a step of 15, a drawn 22 minutes becomes 15
      // and 23 becomes 30.
      ok = value(text) && parseInt(text, options.durationStep) && options.durationStep >= 1 &&
           options.durationStep <= 1440;
    } else if (arg == "--no-start") {
      options.startRecord = false;
    } else if (arg == "--no-end") {
      options.endRecord = false;
    } else if (arg == "--no-node") {
      options.nodeRecords = false;
    } else if (arg == "--commas") {
      options.commas = true;
    } else if (arg == "--lf") {
      options.lineEnd = "\n";
    } else if (arg == "--odd-fields") {
      options.oddFields = true;
    } else if (arg == "--ctrl-z") {
      options.ctrlZ = true;
    } else if (arg == "--dates") {
      options.dates = true;
    } else if (arg == "--left-out") {
      options.leftOutCallers = true;
    } else {
      // Command line mistakes exit with 2; a file that cannot be created or written exits with 1.
      std::fprintf(stderr, "talwik_generate_log: unknown option '%s'\n", argv[i]);
      printUsage(stderr);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "talwik_generate_log: bad or missing value for %.*s\n",
                   static_cast<int>(arg.size()), arg.data());
      printUsage(stderr);
      return 2;
    }
  }

  bool toStdout = out == "-";
  // Stays empty for standard output, so stdout is never closed through it.
  std::unique_ptr<std::FILE, FileCloser> owned;
  std::FILE* file = stdout;
  if (!toStdout) {
    // Binary mode keeps the C library from translating line ends on Windows, which would change
    // the bytes that --lf and the default CR LF promise.
    owned.reset(std::fopen(out.c_str(), "wb"));
    if (!owned) {
      std::fprintf(stderr, "talwik_generate_log: cannot create %s: %s\n", out.c_str(),
                   std::strerror(errno));
      return 1;
    }
    file = owned.get();
  }
  // The generator hands over large chunks; the stdio buffer would only copy
  // them once more.
  std::setvbuf(file, nullptr, _IONBF, 0);

  int writeError = 0;
  // Returning false makes writeLog stop at once. Its byte count is not used here; `writeError`
  // alone carries a failure out of the callback.
  talwik::support::writeLog(options, size, kChunk, [&](std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
      // `errno` may still be 0 after a short write, and a zero `writeError` would read as success,
      // hence EIO.
      writeError = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  });
  if (writeError == 0 && std::fflush(file) != 0) writeError = errno != 0 ? errno : EIO;
  // Closing can be the first point where a failed write shows up, so its result counts, but an
  // earlier error is kept. The release comes first so that FileCloser does not close the file
  // again, and the close runs even after a failed write, before the file is removed below.
  if (owned && std::fclose(owned.release()) != 0 && writeError == 0)
    writeError = errno != 0 ? errno : EIO;
  if (writeError != 0) {
    std::fprintf(stderr, "talwik_generate_log: cannot write %s: %s\n",
                 toStdout ? "standard output" : out.c_str(), std::strerror(writeError));
    // A cut-off log would pass for a whole one in a later run. Only a plain
    // file goes: --out may name a device such as /dev/full.
    std::error_code ignored;
    if (!toStdout && std::filesystem::is_regular_file(out, ignored))
      std::filesystem::remove(out, ignored);
    return 1;
  }
  return 0;
}
