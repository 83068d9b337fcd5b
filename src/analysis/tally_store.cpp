#include "analysis/tally_store.h"

#include <utility>

#include "textio/run_error.h"

namespace talwik {

int UserTable::addUser(const std::string& newName) {
  const int slot = size();
  name.push_back(newName);
  for (auto* column : {&calls, &hours, &messages, &uploads, &downloads, &bulletins, &doors, &index})
    column->push_back(0);
  slotOf[newName] = slot;
  return slot;
}

int UserTable::find(const std::string& someName) const {
  const int* slot = slotOf.find(someName);
  return slot == nullptr ? 0 : *slot;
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

void failStoredOverflow() { throw RunError(kOverflow); }

}  // namespace talwik
