// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// zr-fwpack: builds firmware containers from a manifest and inspects them.
#include <iosfwd>
#include <string>

namespace zr::fwpack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // invalid container, unreadable input, bad manifest
inline constexpr int kExitUsage = 2;

// Writes the container that manifest_path describes to out_path. Problems go to err.
int run_build(const std::string& manifest_path, const std::string& out_path, std::ostream& out, std::ostream& err);

// Prints the header, every block with its digest check and the extended records.
int run_inspect(const std::string& path, bool json, std::ostream& out, std::ostream& err);

// The whole command line (argv[0] is the program), as the program runs it.
int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zr::fwpack
