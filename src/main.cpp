// talwik: reads a BBS callers log and writes an activity report.
#include <string>
#include <vector>

#include "run/main_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return talwik::runFromMain(arguments);
}
