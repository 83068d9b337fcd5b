// The options that ask for the JSON document and the HTML page besides the
// report: "--json FILE" and "--html FILE", taken wherever they stand.
#ifndef TALWIK_RUN_OUTPUT_OPTIONS_H_
#define TALWIK_RUN_OUTPUT_OPTIONS_H_

#include <string>
#include <vector>

namespace talwik {

struct OutputOptions {
  std::string json;  // empty when not asked for
  std::string html;
};

// Takes "--json FILE" and "--html FILE" (also "--json=FILE") out of
// `arguments`, wherever they stand up to a "--", which ends the options
// and is dropped. Returns an empty text, or what is wrong with them: an
// option without its file, one given twice, or both naming one file.
std::string takeOutputOptions(std::vector<std::string>& arguments, OutputOptions& options);

}  // namespace talwik

#endif  // TALWIK_RUN_OUTPUT_OPTIONS_H_
