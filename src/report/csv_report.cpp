#include "report/csv_report.h"

namespace talwik {

void appendCsvField(std::string& out, std::string_view field) {
  const bool quoted = field.find_first_of("\",\r\n") != std::string_view::npos ||
                      (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quoted) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void writeCsvReport(const TallyStore& store, const ScanFacts&, ByteSink& out) {
  ChunkedSink sink(out);
  sink.put(kCsvHeader);
  sink.put("\r\n");
  const UserTable& table = store.userTable;
  // Both kept from row to row, so that no row costs an allocation.
  std::string row;
  std::string name;
  forEachRosterSlot(store, [&](int slot) {
    const std::size_t s = static_cast<std::size_t>(slot);
    row.clear();
    name.clear();
    appendLogTextAsUtf8(name, table.name[s]);
    appendCsvField(row, name);
    for (float value : {table.calls[s], table.hours[s], table.messages[s], table.uploads[s],
                        table.downloads[s], table.bulletins[s], table.doors[s], table.index[s]}) {
      char buffer[kShortestFloatSize];
      row += ',';
      row += shortestFloat(value, buffer);
    }
    row += "\r\n";
    sink.put(row);
  });
  // The names left out, when names were given: after the users, one row
  // each with the calls left out under it, no other figure, and "excluded"
  // where a user's index stands.
  for (const ExcludedNames::Entry& entry : store.excludedNames.entries()) {
    row.clear();
    appendCsvField(row, nameAsUtf8(entry.name));
    row += ',' + std::to_string(entry.calls) + ",,,,,,,excluded\r\n";
    sink.put(row);
  }
  sink.flush();
}

}  // namespace talwik
