// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets and removes variables of this process's environment, as the programs it starts inherit
// them. Not thread-safe: call while the process sets itself up, before any worker reads one.
#include <optional>
#include <string>

namespace zr {

// The empty value removes the variable.
void set_environment_variable(const std::string& name, const std::string& value);

// A variable's value as UTF-8 text (Windows' narrow getenv() gives it in the ANSI code page);
// nothing when it is unset.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace zr
