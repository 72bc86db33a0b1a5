#pragma once
// Sets and removes variables of this process's environment, as the programs it starts inherit
// them. Not thread-safe: call while the process sets itself up, before any worker reads one.
#include <string>

namespace zr {

// The empty value removes the variable.
void set_environment_variable(const std::string& name, const std::string& value);

}  // namespace zr
