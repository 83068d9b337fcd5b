// talwik_plain: talwik with the reference engine of the tests, which shares
// none of the program's fast paths. Built for the benchmark's plain row, so
// that the gain of the fast paths on a whole run can be seen; never
// installed.
#include <string>
#include <vector>

#include "reference/reference_engine.h"
#include "run/main_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return talwik::runFromMain(arguments, &talwik::reference::referenceEngine());
}
