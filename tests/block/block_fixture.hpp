// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block-versioned procedures on virtual time: the emulated bus, a camera volume in a
// directory of the test, the debug channel captured, and containers with extended records.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "catalogue/registry.hpp"
#include "emulator/camera_volume.hpp"
#include "families/block/block_update.hpp"
#include "families/block/model/block_headset.hpp"
#include "platform/volumes.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

namespace fs = std::filesystem;

using version5 = std::array<std::int32_t, 5>;

// The version fields are 32 bits wide although a device reports bytes, so a test can write 256 or
// -56, which no device answer equals. The file name stays empty unless a test needs one, as for a
// camera block.
inline block_spec typed_block(std::int32_t type, bool check, version5 version, std::vector<std::uint8_t> bytes,
                              std::string file_name = {}) {
  block_spec b;
  b.bytes = std::move(bytes);
  b.extended = extended_info{type, check, version, std::move(file_name)};
  return b;
}

// Asks for the extended table whatever the blocks are, because the block handlers take type,
// version and file name from its records.
inline std::vector<std::uint8_t> block_container(std::uint32_t product_id, std::vector<block_spec> blocks) {
  container_spec spec;
  spec.product_id = product_id;
  spec.blocks = std::move(blocks);
  spec.force_extended_table = true;
  return build_container(spec);
}

// A path that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison and not as an exception.
inline std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class block_test : public procedure_test {
 protected:
  void SetUp() override {
    register_handlers();
    std::random_device rd;
    // Two random numbers keep test processes that run at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("zr-blocks-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir / "cam" / "DCIM");
    // The volume is removable but not mounted yet; the index kept here lets the emulated headset
    // refer to it later.
    camera_volume = volumes.add((dir / "cam").string(), true, false);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed removal cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A headset at version 1.0 on every block, its camera on the test's volume.
  std::shared_ptr<emu::block_headset> headset(std::uint16_t pid) {
    auto h = plug<emu::block_headset>(pid);
    h->version = {1, 0, 2, 0, 0};
    h->version_after_update = {2, 0, 2, 0, 1};
    h->volumes = &volumes;
    h->camera_volume = camera_volume;
    return h;
  }

  std::shared_ptr<emu::headset_model> companion(version5 v = {3, 1, 2, 4, 5}) {
    auto c = std::make_shared<emu::long_framing_headset>(kVendorId, kBlockCompanionProductId, "emu/companion");
    c->version = {static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
                  static_cast<std::uint8_t>(v[3]), static_cast<std::uint8_t>(v[4])};
    c->address = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    bus.plug(c);
    return c;
  }

  int update(update_fn fn, std::uint16_t pid, const std::vector<std::uint8_t>& container) {
    auto source = memory_source(container);
    return fn(pid, &source);
  }

  fs::path camera_root() const { return dir / "cam"; }
  std::string debug_text() const { return debug.text(); }

  fs::path dir;
  emu::emulated_volumes volumes;
  // Each guard is declared after the object it installs, so it is destroyed first and the service
  // never outlives its target.
  scoped_volume_service volumes_guard{volumes};
  int camera_volume = -1;
  capture_log_sink debug;
  scoped_debug_sink debug_guard{debug};
};

}  // namespace zr::testing
