// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shell command run as a user runs it: its standard output (with what the command itself
// redirects there) and its exit status.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_run {

struct run_result {
  int status = -1;  // the exit status; -1 when it could not run or ended by a signal
  std::string out;
};

inline run_result run_command(const std::string& command) {
  run_result r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

}  // namespace testing_run
