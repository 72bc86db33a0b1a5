// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256, streaming: the update history and the HID records name a container by this digest.
// The platform installs a library-backed provider (the CPU's SHA instructions); a portable one
// stands in until then and gives the same digests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/service.hpp"

namespace zr {

using sha256_digest = std::array<std::uint8_t, 32>;

// One running digest. Not thread-safe; use one stream per thread.
class sha256_stream {
 public:
  virtual ~sha256_stream() = default;
  virtual void update(const void* data, std::size_t size) = 0;
  // The digest of everything given since creation (or the last finish); starts over.
  virtual sha256_digest finish() = 0;
};

class sha256_provider {
 public:
  virtual ~sha256_provider() = default;
  // Thread-safe; never returns null.
  virtual std::unique_ptr<sha256_stream> create() = 0;
};

// The project's own implementation: the fallback until a platform provider is installed.
class portable_sha256_provider final : public sha256_provider {
 public:
  std::unique_ptr<sha256_stream> create() override;
};

sha256_provider& current_sha256();
sha256_provider* set_sha256_provider(sha256_provider* provider);

using scoped_sha256_provider = scoped_service<sha256_provider, set_sha256_provider>;

// A digest on the provider installed when it was made.
class sha256 {
 public:
  sha256();
  void update(const void* data, std::size_t size) { stream_->update(data, size); }
  // The digest of everything given; the object starts over afterwards.
  sha256_digest finish() { return stream_->finish(); }
  // finish() as 64 lowercase hex digits.
  std::string finish_hex();

 private:
  std::unique_ptr<sha256_stream> stream_;
};

std::string sha256_hex(const void* data, std::size_t size);

}  // namespace zr
