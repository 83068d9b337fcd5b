// The six activity sections of the report file. Each begins at the start
// of a line and leaves the report at the start of a new line.
#ifndef TALWIK_REPORT_ACTIVITY_SECTIONS_H_
#define TALWIK_REPORT_ACTIVITY_SECTIONS_H_

#include <vector>

#include "analysis/tally_store.h"
#include "format/text_sink.h"

namespace talwik {

// The download slots listed in the top downloads: every slot with a count,
// the most downloaded first, equal counts in the order of their first
// download.
std::vector<int> rankDownloads(const DownloadTable& table);

void writeConferenceSection(const TallyStore& store, TextSink& report);
void writeBulletinSection(const TallyStore& store, TextSink& report);
void writeDoorSection(const TallyStore& store, TextSink& report);
void writeDownloadSection(const TallyStore& store, TextSink& report);
void writeBaudRateSection(const TallyStore& store, TextSink& report);
void writeExceptionSection(const TallyStore& store, TextSink& report);

}  // namespace talwik

#endif  // TALWIK_REPORT_ACTIVITY_SECTIONS_H_
