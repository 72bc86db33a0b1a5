#pragma once
// SHA-256, streaming: the update history names the firmware it wrote by this digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zr {

class sha256 {
 public:
  sha256();
  void update(const void* data, std::size_t size);
  // The digest of everything given; the object starts over afterwards.
  std::array<std::uint8_t, 32> finish();
  // finish() as 64 lowercase hex digits.
  std::string finish_hex();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

std::string sha256_hex(const void* data, std::size_t size);

}  // namespace zr
