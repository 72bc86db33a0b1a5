// The loopback server where its TLS library is not built (Windows, until it has one): it never
// runs, so the demo and the tests that need it say that the server did not start, and the
// test keys sign nothing.
#include "emulator/server/loopback_server.hpp"

#include "platform/environment.hpp"
#include "platform/http_client.hpp"

namespace zr {

struct loopback_server::impl {};

loopback_server::loopback_server(scheme) {}
loopback_server::~loopback_server() = default;

bool loopback_server::running() const { return false; }
int loopback_server::port() const { return 0; }
std::string loopback_server::origin() const { return {}; }
std::string loopback_server::base_url() const { return {}; }
std::string loopback_server::url(std::string_view) const { return {}; }
std::string loopback_server::ca_file() const { return {}; }
void loopback_server::serve(std::string_view, std::string) {}
void loopback_server::serve(std::string_view, const std::vector<std::uint8_t>&) {}
void loopback_server::serve_generated(std::string_view, std::uint64_t) {}
void loopback_server::serve_chunked(std::string_view, std::string) {}
void loopback_server::serve_status(std::string_view, int) {}
void loopback_server::serve_cut_short(std::string_view, std::string, std::uint64_t) {}
void loopback_server::serve_stalled(std::string_view, std::string, std::uint64_t) {}
void loopback_server::serve_redirect(std::string_view, std::string) {}
void loopback_server::remove(std::string_view) {}
std::size_t loopback_server::hits(std::string_view) const { return 0; }

void trust_ca_file_in_process(const std::string& ca_file) { set_environment_variable(kCaFileVariable, ca_file); }

ed25519_test_key::ed25519_test_key() = default;
ed25519_test_key::~ed25519_test_key() = default;
std::string ed25519_test_key::public_key_pem() const { return {}; }
std::string ed25519_test_key::public_key_base64() const { return {}; }
std::vector<std::uint8_t> ed25519_test_key::sign(const std::uint8_t*, std::size_t) const { return {}; }
std::vector<std::uint8_t> ed25519_test_key::sign(std::string_view) const { return {}; }

}  // namespace zr
