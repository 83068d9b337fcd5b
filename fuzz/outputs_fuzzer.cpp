// Fuzzes the JSON, HTML and CSV outputs and the bulletins on arbitrary
// callers-log bytes: the whole run, once with the report alone and once
// with every output, all in memory. A finding is a report that differs
// between the two, a JSON document that does not parse as one object with
// its members, a page in which a byte of the log became markup or a
// character reference, a CSV file without one line per user, a bulletin
// with an escape sequence other than a colour setting, a control byte
// other than CR LF, a line wider than 79 columns, or a plain bulletin that
// is not 7-bit text or not the ANSI one's lines, or any crash or sanitizer
// report.
#include <rapidjson/document.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_driver.h"
#include "base/byte_stream.h"
#include "base/clock.h"
#include "display/console.h"
#include "base/file_system.h"
#include "base/run_error.h"
#include "display/screen.h"

namespace {

using namespace talwik;

// A sink that writes into a string the file system keeps.
class Capture final : public ByteSink {
 public:
  explicit Capture(std::string& bytes) : bytes_(bytes) {}
  void write(std::string_view bytes) override {
    if (!closed_) bytes_.append(bytes);
  }
  void close() override { closed_ = true; }
  void abandon() override { closed_ = true; }

 private:
  std::string& bytes_;
  bool closed_ = false;
};

// The log "x" holding the fuzz input; every other name is a new file.
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string_view log) : log_(log) {}

  std::unique_ptr<ByteSource> openLog(std::string_view name) override {
    if (name != "x") throw RunError(kFileNotFound);
    return std::make_unique<MemorySource>(log_);
  }
  std::unique_ptr<ByteSink> openReport(std::string_view name) override {
    if (name == "x") throw RunError(kFileAlreadyOpen);
    std::string& bytes = files[std::string(name)];
    bytes.clear();
    return std::make_unique<Capture>(bytes);
  }

  std::map<std::string, std::string> files;

 private:
  std::string_view log_;
};

struct Outcome {
  int status;
  std::map<std::string, std::string> files;
};

Outcome run(std::string_view log, bool withOutputs) {
  MemoryFileSystem files(log);
  Screen screen;
  std::istringstream noInput;
  LineInput keyboard(noInput);
  NullDisplay display;
  Console console(screen, keyboard, display);
  FixedClock clock(ClockReading{1994, 12, 2, 23, 59, 59, 50});
  std::ostringstream errors;
  RunEnvironment environment{files, console, clock, errors};
  if (withOutputs) {
    environment.options.jsonFile = "j";
    environment.options.htmlFile = "h";
    environment.options.csvFile = "c";
    environment.options.htmlRoster = 50;
    environment.options.bulletinFile = "b";
    environment.options.plainBulletinFile = "p";
  }
  const int status = runTalwik({"/I", "x", "/O", "y"}, environment);
  return {status, std::move(files.files)};
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "outputs_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The tags the page writes; any other "<" would be the log's.
bool isOwnTag(std::string_view page, std::size_t at) {
  static constexpr std::string_view kTags[] = {
      "!DOCTYPE",   "html",  "head",    "meta",  "title", "style",   "body", "main", "header",
      "h1",         "h2",    "p",       "code",  "span",  "section", "dl",   "div",  "dt",
      "dd",         "table", "caption", "thead", "tbody", "tr",      "th",   "td",   "figure",
      "figcaption", "svg",   "desc",    "path",  "rect",  "h3",      "ol",   "li",   "details",
      "summary",    "footer", "time"};
  std::size_t from = at + 1;
  if (from < page.size() && page[from] == '/') ++from;
  for (std::string_view tag : kTags) {
    if (page.compare(from, tag.size(), tag) != 0) continue;
    const char next = from + tag.size() < page.size() ? page[from + tag.size()] : '\0';
    if (next == ' ' || next == '>' || next == '/') return true;
  }
  return false;
}

// The lines of a bulletin as the caller sees them: each line's colour
// settings taken out. A finding for any other escape or control byte, a
// line end other than CR LF, or a line wider than 79 columns.
std::vector<std::string> bulletinLines(const std::string& bulletin) {
  std::vector<std::string> lines(1);
  for (std::size_t at = 0; at < bulletin.size(); ++at) {
    const auto c = static_cast<unsigned char>(bulletin[at]);
    if (c == 0x1B) {
      std::size_t end = at + 1;
      if (end < bulletin.size() && bulletin[end] == '[') ++end;
      while (end < bulletin.size() &&
             (std::isdigit(static_cast<unsigned char>(bulletin[end])) || bulletin[end] == ';'))
        ++end;
      if (end == at + 1 || bulletin[at + 1] != '[' || end >= bulletin.size() ||
          bulletin[end] != 'm')
        finding("an escape sequence in a bulletin that is no colour setting",
                bulletin.substr(at, 20));
      at = end;
    } else if (c == '\r') {
      if (at + 1 >= bulletin.size() || bulletin[at + 1] != '\n')
        finding("a CR without its LF in a bulletin", lines.back());
      if (lines.back().size() > 79) finding("a bulletin line wider than 79 columns", lines.back());
      lines.emplace_back();
      ++at;
    } else if (c < 0x20 || c == 0x7F) {
      finding("a control byte in a bulletin", std::to_string(c));
    } else {
      lines.back() += static_cast<char>(c);
    }
  }
  if (!lines.back().empty()) finding("a bulletin that does not end with CR LF", lines.back());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const Outcome alone = run(log, false);
  const Outcome both = run(log, true);
  if (alone.status != both.status)
    finding("the outputs changed the exit status", std::to_string(both.status));
  if (alone.files.at("y") != both.files.at("y")) finding("the outputs changed the report", "");
  if (both.status != kExitCompleted) return 0;

  const std::string& json = both.files.at("j");
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) finding("a JSON document that does not parse", json);
  for (const char* member :
       {"schema", "program", "madeAt", "title", "log", "summary", "callNumbers", "users",
        "conferences", "messages", "bulletins", "doors", "downloads", "connectRates", "exceptions",
        "callsByHour", "callsByDate"})
    if (!doc.HasMember(member)) finding("a JSON document without a member", member);

  // A header and one line per user: no name breaks a line.
  const std::string& rows = both.files.at("c");
  std::size_t lines = 0;
  for (std::size_t at = rows.find('\n'); at != std::string::npos; at = rows.find('\n', at + 1)) {
    if (at == 0 || rows[at - 1] != '\r') finding("a CSV line that does not end in CR LF", rows);
    ++lines;
  }
  if (lines != doc["users"].Size() + 1) finding("a CSV file without a line per user", rows);

  const std::string& page = both.files.at("h");
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1))
    if (!isOwnTag(page, at))
      finding("markup in the page that the page did not write", page.substr(at, 80));
  for (std::size_t at = page.find('&'); at != std::string::npos; at = page.find('&', at + 1)) {
    const std::string_view rest = std::string_view(page).substr(at);
    if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
        !rest.starts_with("&quot;") && !rest.starts_with("&#39;"))
      finding("an unescaped ampersand in the page", page.substr(at, 80));
  }

  const std::vector<std::string> ansi = bulletinLines(both.files.at("b"));
  const std::vector<std::string> plain = bulletinLines(both.files.at("p"));
  if (ansi.size() != plain.size()) finding("bulletins of different lengths", "");
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i].size() != plain[i].size()) finding("bulletin lines that differ", plain[i]);
    for (char c : plain[i])
      if (static_cast<unsigned char>(c) >= 0x80) finding("a plain bulletin that is not ASCII", plain[i]);
  }
  return 0;
}
