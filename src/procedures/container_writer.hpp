// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds firmware containers: the packer tool, the tests, the emulator and the demo all make
// their containers here, so every container the project handles has one layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "procedures/container.hpp"

namespace zr {

// The extended record of one block of the block-update kind. Offset and length are filled in
// from the block.
struct extended_info {
  std::int32_t block_type = 0;
  bool version_check = false;
  std::array<std::int32_t, 5> version{};  // major, minor, kind, third, build
  std::string file_name;                  // at most kExtendedFileNameMax bytes
};

struct block_spec {
  std::vector<std::uint8_t> bytes;
  std::optional<extended_info> extended;
  std::array<std::uint8_t, 8> entry_prefix{};  // entry bytes 0-7, not read by the updater
};

struct container_spec {
  std::uint32_t product_id = 0;
  bool with_magic = true;  // false writes a version-1 container
  std::vector<block_spec> blocks;
  // Written when any block has extended info; blocks without it get a record that holds only
  // their offset and length.
  bool force_extended_table = false;
  std::array<std::uint8_t, 24> header_prefix{};  // header bytes 0-23, not read by the updater
};

// Header, block table, extended records (if any), then the blocks in order, each with its
// offset, length and MD5. Returns an empty vector when the layout is impossible (more than
// 2^31 - 1 blocks, a container beyond 4 GiB, a file name too long).
std::vector<std::uint8_t> build_container(const container_spec& spec);

// Plain post-editing for deliberately broken containers in tests. put_u32_le grows the
// bytes with zeros when the field lies past their end.
void put_u32_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
inline void set_header_magic(std::vector<std::uint8_t>& c, std::uint32_t v) { put_u32_le(c, 24, v); }
inline void set_header_product_id(std::vector<std::uint8_t>& c, std::uint32_t v) { put_u32_le(c, 28, v); }
inline void set_header_block_count(std::vector<std::uint8_t>& c, std::uint32_t v) { put_u32_le(c, 32, v); }
inline void set_entry_offset(std::vector<std::uint8_t>& c, std::size_t i, std::uint32_t v) {
  put_u32_le(c, static_cast<std::size_t>(block_entry_offset(i)) + 8, v);
}
inline void set_entry_length(std::vector<std::uint8_t>& c, std::size_t i, std::uint32_t v) {
  put_u32_le(c, static_cast<std::size_t>(block_entry_offset(i)) + 12, v);
}

}  // namespace zr
