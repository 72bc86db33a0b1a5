// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The TLS half of the loopback server, built where its TLS library is (OpenSSL on Linux):
// an https server presenting a certificate for 127.0.0.1 and localhost, issued by a CA made
// here whose certificate is written to `ca_file` in `folder`. Null where no TLS library is
// built (Windows) or when the identity cannot be made: the server then does not start.
#include <filesystem>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace zr::loopback {

std::unique_ptr<httplib::Server> make_tls_server(const std::filesystem::path& folder, std::string& ca_file);

}  // namespace zr::loopback
