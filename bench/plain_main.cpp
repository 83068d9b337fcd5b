// talwik_plain: talwik with the plain scan engine of the tests. Built for
// the benchmark's plain row, so that the gain of the fast paths on a whole
// run can be seen; never installed.
#include <string>
#include <vector>

#include "comparison/interim_plain_engine.h"
#include "run/main_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return talwik::runFromMain(arguments, &talwik::comparison::plainScanEngine());
}
