// Fuzzes the JSON, HTML and CSV outputs on arbitrary callers-log bytes:
// the whole run, once with the report alone and once with the three
// outputs, all in memory. A finding is a report that differs between the
// two, a JSON document that does not parse as one object with its members,
// a page in which a byte of the log became markup or a character
// reference, a CSV file without one line per user, or any crash or
// sanitizer report.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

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
  return 0;
}
