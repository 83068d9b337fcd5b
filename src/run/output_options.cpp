/*
 * Splits the two output-file options from the other command-line words in a single pass, keeping
 * those others in their order for the caller.
 */
#include "run/output_options.h"

#include <string_view>

namespace talwik {

std::string takeOutputOptions(std::vector<std::string>& arguments, OutputOptions& options) {
  struct Option {
    std::string_view flag;
    std::string* value;
  };
  const Option known[] = {{"--json", &options.json}, {"--html", &options.html}};
  std::vector<std::string> rest;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded) {
      rest.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const Option* matched = nullptr;
    std::string value;
    bool hasValue = false;
    for (const Option& option : known) {
      if (argument == option.flag) {
        matched = &option;
        if (i + 1 < arguments.size()) {
          // The next word is taken whatever it looks like: "--json --html" names a file "--html".
          // Advancing i keeps it from being read again as an argument.
          value = arguments[++i];
          hasValue = true;
        }
      } else if (argument.size() > option.flag.size() && argument.starts_with(option.flag) &&
                 argument[option.flag.size()] == '=') {
        matched = &option;
        value = argument.substr(option.flag.size() + 1);
        hasValue = true;
      }
    }
    if (matched == nullptr) {
      rest.push_back(argument);
      continue;
    }
    const std::string flag(matched->flag);
    if (!hasValue || value.empty()) return flag + " needs a file name";
    // Empty names were refused just above, so a filled field marks a flag already seen; `options`
    // must therefore come in empty.
    if (!matched->value->empty()) return flag + " is given twice";
    *matched->value = value;
  }
  if (!options.json.empty() && options.json == options.html)
    return "--json and --html name the same file";
  // Reached only without an error: a failed call leaves `arguments` whole, though `options` may
  // already hold a name.
  arguments = std::move(rest);
  return {};
}

}  // namespace talwik
