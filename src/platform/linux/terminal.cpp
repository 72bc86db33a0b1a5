/*
 * Tells whether standard output is a terminal; an isatty error counts as no.
 */
#include "platform/terminal.hpp"

#include <unistd.h>

namespace zr {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace zr
