// SPDX-License-Identifier: GPL-3.0-or-later
// Where no TLS library is built for the server (Windows): https does not start, plain http does.
#include <httplib.h>

#include "emulator/server/loopback_server.hpp"
#include "emulator/server/tls_server.hpp"

namespace zr::loopback {

std::unique_ptr<httplib::Server> make_tls_server(const std::filesystem::path&, std::string&) { return nullptr; }

}  // namespace zr::loopback

bool zr::loopback_server::has_tls() { return false; }
