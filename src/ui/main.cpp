#include <cstdio>
#include <cstdlib>

#include "ui/app.hpp"

int main(int argc, char** argv) {
  // ZR_UPDATER_TRACE_SCREENS=1 prints each screen change, for scripted runs of the program.
  std::function<void(int)> trace;
  if (const char* v = std::getenv("ZR_UPDATER_TRACE_SCREENS"); v && *v && *v != '0')
    trace = [](int id) { std::fprintf(stderr, "screen %d\n", id), std::fflush(stderr); };
  return zr::ui::run_program(argc, argv, trace);
}
