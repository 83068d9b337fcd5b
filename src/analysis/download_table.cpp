#include "analysis/download_table.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace talwik {

namespace {

// The name stands between the first 10 and the last 12 characters of a
// download record, wherever "Downloaded" is.
constexpr std::size_t kDroppedAtStart = 10;
constexpr std::size_t kDroppedAtEnd = 12;
constexpr int kEmptyNameSlot = 1;

}  // namespace

void recordDownload(TallyStore& store) {
  cutDownloadName(store);
  countDownload(store);
}

void cutDownloadName(TallyStore& store) {
  const std::string_view record = store.logLine;
  // A record shorter than the two dropped ends leaves nothing between
  // them: the name is empty.
  std::string_view name;
  const bool clipped = record.size() < kDroppedAtStart + kDroppedAtEnd;
  if (!clipped) name = record.substr(kDroppedAtStart, record.size() - kDroppedAtStart - kDroppedAtEnd);
  // The part after the last backslash, and of that the part after the last
  // blank.
  if (std::size_t slash = name.rfind('\\'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  if (std::size_t blank = name.rfind(' '); blank != std::string_view::npos)
    name.remove_prefix(blank + 1);
  store.downloadName.assign(name);
  if (clipped) {
    store.noteFieldProblem("download record of " + std::to_string(record.size()) +
                           " characters, too short for a file name");
  }
}

void countDownload(TallyStore& store) {
  DownloadTable& table = store.downloadTable;
  const std::string& name = store.downloadName;
  if (name.empty()) {
    addTo(table.count[kEmptyNameSlot], 1);
    return;
  }
  if (const int* found = table.slotOf.find(name)) {
    addTo(table.count[*found], 1);
    return;
  }
  // A new name takes the next slot; the table keeps every name.
  const int slot = static_cast<int>(table.fileName.size());
  table.fileName.push_back(name);
  table.count.push_back(1);
  table.slotOf[name] = slot;
  table.lastSlot = static_cast<float>(slot);
}

}  // namespace talwik
