#pragma once

#include <string>

namespace trellmoor::test {

// How many child processes of this process run the program `name` right now (finished ones not yet
// reaped included).
int childProcessCount(const std::string& name);

} // namespace trellmoor::test
