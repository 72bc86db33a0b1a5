// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An MD5 provider that counts what the digests are given, over the one installed before it: a
// test bounds the work a hostile container costs by bytes hashed and digests taken, never by
// the seconds it takes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/md5.hpp"

namespace testing_support {

class counting_md5 final : public zr::md5_provider {
 public:
  std::unique_ptr<zr::md5_stream> create() override { return std::make_unique<stream>(*this, inner_.create()); }

  std::uint64_t bytes() const { return bytes_.load(); }
  std::uint64_t digests() const { return digests_.load(); }  // finish() calls
  void reset() {
    bytes_ = 0;
    digests_ = 0;
  }

 private:
  class stream final : public zr::md5_stream {
   public:
    stream(counting_md5& owner, std::unique_ptr<zr::md5_stream> inner) : owner_(owner), inner_(std::move(inner)) {}
    void update(const std::uint8_t* data, std::size_t len) override {
      owner_.bytes_ += len;
      inner_->update(data, len);
    }
    zr::md5_digest finish() override {
      ++owner_.digests_;
      return inner_->finish();
    }

   private:
    counting_md5& owner_;
    std::unique_ptr<zr::md5_stream> inner_;
  };

  zr::md5_provider& inner_ = zr::current_md5();
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> digests_{0};
};

// Installs a counting_md5 for the scope.
struct scoped_counting_md5 {
  counting_md5 counter;
  zr::scoped_md5_provider installed{counter};
};

}  // namespace testing_support
