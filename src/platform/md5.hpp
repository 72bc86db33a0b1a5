// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5 digests (RFC 1321) for the container's block check. The platform installs a fast
// library-backed provider; a portable one stands in until then, so the core never needs a
// third-party header and gives the same value either way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/service.hpp"

namespace zr {

using md5_digest = std::array<std::uint8_t, 16>;

// One running digest. Not thread-safe; use one stream per thread.
class md5_stream {
 public:
  virtual ~md5_stream() = default;
  virtual void update(const std::uint8_t* data, std::size_t len) = 0;
  // Returns the digest of everything given since creation (or the last finish) and starts over.
  virtual md5_digest finish() = 0;
};

class md5_provider {
 public:
  virtual ~md5_provider() = default;
  // Thread-safe; never returns null.
  virtual std::unique_ptr<md5_stream> create() = 0;
};

// The standard library's own implementation: the fallback until a platform provider is installed.
class portable_md5_provider final : public md5_provider {
 public:
  std::unique_ptr<md5_stream> create() override;
};

md5_provider& current_md5();
md5_provider* set_md5_provider(md5_provider* provider);

using scoped_md5_provider = scoped_service<md5_provider, set_md5_provider>;

inline std::unique_ptr<md5_stream> make_md5_stream() { return current_md5().create(); }

// One-shot digest of a buffer.
md5_digest md5(const std::uint8_t* data, std::size_t len);

}  // namespace zr
