// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "emulator/server/loopback_server.hpp"
#include "platform/signature.hpp"

namespace zr {
namespace {

// Checks the loopback server in a build whose server has no TLS, and the test signing key. Routes
// are first set on a running plain HTTP server, then fetched with a real HTTP client, so that
// status, body size and hit count are seen as a client sees them. The key test signs messages and
// hands them to the verifier with the right and the wrong public key.
TEST(WindowsLoopbackServer, HttpsDoesNotStartWithoutTlsAndPlainHttpDoes) {
  EXPECT_FALSE(loopback_server::has_tls());
  const loopback_server tls(loopback_server::scheme::https);
  EXPECT_FALSE(tls.running());
  const loopback_server plain(loopback_server::scheme::http);
  ASSERT_TRUE(plain.running());
  EXPECT_EQ(plain.origin(), "http://127.0.0.1:" + std::to_string(plain.port()));
  EXPECT_TRUE(plain.ca_file().empty());
  EXPECT_FALSE(plain.folder().empty());
}

TEST(WindowsLoopbackServer, EachRouteAnswersAsItWasSet) {
  loopback_server server(loopback_server::scheme::http);
  ASSERT_TRUE(server.running());
  server.serve("Firmware", "ZR1:v2.0:firmware/zr1.img\n");
  server.serve_generated("big.bin", 300000);
  server.serve_chunked("chunked.bin", std::string(40000, 'c'));
  server.serve_status("broken", 500);
  server.serve_redirect("moved", server.url("Firmware"));
  server.serve_cut_short("short.bin", "12345", 100);

  httplib::Client client("127.0.0.1", server.port());
  // Redirects must not be followed: the "moved" row expects the 302 itself, and a followed one
  // would come back as the 200 of "Firmware".
  client.set_follow_location(false);
  struct row {
    const char* path;
    int status;
    std::size_t size;
  };
  // Size is the body's length: the "Firmware" line is 26 bytes with its newline. "nothing" was
  // never set and so gets the 404.
  const row rows[] = {{"Firmware", 200, 26}, {"big.bin", 200, 300000}, {"chunked.bin", 200, 40000},
                      {"broken", 500, 10},   {"moved", 302, 0},        {"nothing", 404, 9}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    // Cutting the origin off the full URL leaves the absolute path that the client wants.
    const auto answer = client.Get(server.url(r.path).substr(server.origin().size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, r.status);
    if (r.status != 302) {
      EXPECT_EQ(answer->body.size(), r.size);
    }
    EXPECT_EQ(server.hits(r.path), 1u);
  }
  const auto big = client.Get("/halvobluetoothmanager/big.bin");
  ASSERT_TRUE(big);
  // The generated byte at i is (i * 31) % 251, so 250 gives 7750 % 251 = 220. 299999 is the last
  // byte of the body.
  for (std::size_t i : {std::size_t{0}, std::size_t{250}, std::size_t{262143}, std::size_t{299999}})
    EXPECT_EQ(static_cast<unsigned char>(big->body[i]), (i * 31) % 251) << i;
  EXPECT_EQ(client.Get("/halvobluetoothmanager/moved")->get_header_value("Location"), server.url("Firmware"));
  // A body cut short of its length is an error to the client, never a short success.
  EXPECT_FALSE(client.Get("/halvobluetoothmanager/short.bin"));
}

TEST(WindowsTestKey, SignsWhatTheInstalledVerifierAccepts) {
  const ed25519_test_key key;
  const ed25519_test_key other;
  ASSERT_TRUE(key.valid() && other.valid());
  const std::string pem = key.public_key_pem();
  EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA", 0), 0u) << pem;
  // 12 bytes of DER header and 32 of key make 44, which base64 pads to 60 characters.
  EXPECT_EQ(key.public_key_base64().size(), 60u);
  EXPECT_NE(key.public_key_base64(), other.public_key_base64());
  for (const std::string& message : {std::string(), std::string("installer"), std::string(5000, 'x')}) {
    SCOPED_TRACE(message.size());
    const auto signature = key.sign(message);
    ASSERT_EQ(signature.size(), kEd25519SignatureBytes);
    const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
    // The verifier takes the key as PEM text or as bare base64; both forms must accept the same
    // signature.
    EXPECT_TRUE(verify_publisher_signature(m, message.size(), signature.data(), signature.size(), pem));
    EXPECT_TRUE(
        verify_publisher_signature(m, message.size(), signature.data(), signature.size(), key.public_key_base64()));
    EXPECT_FALSE(
        verify_publisher_signature(m, message.size(), signature.data(), signature.size(), other.public_key_base64()));
  }
}

}  // namespace
}  // namespace zr
