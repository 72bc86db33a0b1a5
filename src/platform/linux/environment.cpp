// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.hpp"

#include <cstdlib>

namespace zr {

void set_environment_variable(const std::string& name, const std::string& value) {
  if (value.empty())
    ::unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): before any thread, as the header says
  else
    ::setenv(name.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace zr
