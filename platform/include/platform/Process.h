#pragma once

#include <string>
#include <vector>

namespace plat {

// Both run argv[0] (searched in PATH when it has no slash) with the given
// arguments exactly as they are: no shell comes between.

// Waits for the program. Its exit status (0..255), 128 + the signal number
// when a signal ended it, or -1 when it could not be started.
int runProgram(const std::vector<std::string>& argv);

// Starts the program and returns at once; it is reaped when it ends. False
// when it could not be started.
bool startProgram(const std::vector<std::string>& argv);

} // namespace plat
