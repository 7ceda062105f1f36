// The case table that every door runs alike (tests/cases/passes.tsv).
#ifndef DETOKEN_TESTS_DOOR_CASES_H_
#define DETOKEN_TESTS_DOOR_CASES_H_

#include <string>
#include <vector>

namespace detoken_testing {

struct DoorCase {
  std::string language;
  std::string style;
  std::string form;  // the subword form, "" for none (- in the table)
  std::string input;
  std::string expected;
  int line = 0;  // in the table, for messages
};

// The rows of the table at path, their escapes undone; throws when a row
// does not have five fields or an escape is malformed.
std::vector<DoorCase> ReadDoorCases(const std::string& path);

}  // namespace detoken_testing

#endif  // DETOKEN_TESTS_DOOR_CASES_H_
