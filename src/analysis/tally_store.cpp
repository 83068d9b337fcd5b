#include "analysis/tally_store.h"

#include <cmath>
#include <limits>
#include <utility>

#include "textio/run_error.h"

namespace talwik {

int UserTable::addUser(const std::string& newName) {
  const int slot = size();
  name.push_back(newName);
  for (auto* column : {&calls, &hours, &messages, &uploads, &downloads, &bulletins, &doors, &index})
    column->push_back(0);
  slotOf.emplace(newName, slot);
  return slot;
}

int UserTable::find(const std::string& someName) const {
  auto it = slotOf.find(someName);
  return it == slotOf.end() ? 0 : it->second;
}

void TallyStore::noteFieldProblem(std::string what) {
  if (recordNumber == lastProblemRecord) {
    if (!fieldProblems.empty() && fieldProblems.back().recordNumber == recordNumber) {
      fieldProblems.back().what += "; ";
      fieldProblems.back().what += what;
    }
    return;
  }
  lastProblemRecord = recordNumber;
  ++fieldProblemCount;
  if (fieldProblems.size() < kMaxListedProblems)
    fieldProblems.push_back({recordNumber, std::move(what)});
}

void addTo(float& counter, double delta) {
  const double sum = static_cast<double>(counter) + delta;
  const float stored = static_cast<float>(sum);
  if (std::isinf(stored) || std::isnan(stored)) throw RunError(kOverflow);
  counter = stored;
}

}  // namespace talwik
