// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One trusted HTTPS loopback server for the suite (plain http where the build has no TLS for
// it), and a scratch directory per test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emulator/server/loopback_server.hpp"

namespace zr::testing_http {

// Gives the tests repeatable bodies, file helpers that work on raw bytes, and a fixture that ties
// a server to the suite and a directory to the single test. The server is started and its CA file
// registered before the first test, and both are undone after the last. Paths and hit counts on it
// therefore carry over between tests.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed = 7) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed) % 256);
  return v;
}

inline std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline std::string read_text(const std::filesystem::path& p) {
  // A file that cannot be opened gives an empty text, not an error.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class http_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new loopback_server();
    // On failure this returns at once, so the CA file is not registered.
    ASSERT_TRUE(server_->running());
    trust_ca_file_in_process(server_->ca_file());
  }
  static void TearDownTestSuite() {
    trust_ca_file_in_process("");
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    std::random_device seed;
    // Two random numbers keep the directories of parallel runs apart.
    dir_ = std::filesystem::temp_directory_path() / ("zr-http-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(dir_, ec);
  }

  // Every file name in the scratch directory, temporary ones included.
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting makes comparison with fixed lists possible.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is null otherwise.
  static loopback_server& server() { return *server_; }
  std::filesystem::path dir_;

 private:
  static inline loopback_server* server_ = nullptr;
};

}  // namespace zr::testing_http
