// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/container_writer.hpp"

#include <cstring>
#include <limits>

#include "platform/md5.hpp"

namespace zr {

// Lays out a firmware container in memory from a list of blocks. The whole size is worked out and
// checked first, then one zeroed buffer is allocated and filled in place, so each field is written
// at a computed offset. Integers go in little-endian through a helper that also grows a vector
// when the field lies past its end.
void put_u32_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // Comparing at with the size first keeps the subtraction from wrapping. Writing at 34 in a
  // 36-byte vector leaves 2 bytes, so it grows to 38.
  if (at > bytes.size() || bytes.size() - at < 4) bytes.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> build_container(const container_spec& spec) {
  const std::uint64_t n = spec.blocks.size();
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return {};
  bool extended = spec.force_extended_table;
  for (const auto& b : spec.blocks) {
    if (b.extended) {
      // One block with extended info gives every block a record, since records are located by
      // block index.
      extended = true;
      if (b.extended->file_name.size() > kExtendedFileNameMax) return {};
    }
  }
  const std::uint64_t data_start = extended ? extended_record_offset(n, n) : block_entry_offset(n);
  std::uint64_t total = data_start;
  for (const auto& b : spec.blocks) total += b.bytes.size();
  // Offsets and lengths are stored in 32 bits, so this limit is what makes the narrowing casts
  // below lossless.
  if (total > std::numeric_limits<std::uint32_t>::max()) return {};

  // Fields not written later stay zero, such as the record fields of a block without extended
  // info.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total), 0);
  std::memcpy(out.data(), spec.header_prefix.data(), spec.header_prefix.size());
  put_u32_le(out, 24, spec.with_magic ? kContainerMagic : 0);
  put_u32_le(out, 28, spec.product_id);
  put_u32_le(out, 32, static_cast<std::uint32_t>(n));

  // One stream serves all blocks, so the loop relies on finish() leaving it ready for the next
  // block.
  auto digest = make_md5_stream();
  std::uint64_t at = data_start;
  for (std::size_t i = 0; i < spec.blocks.size(); ++i) {
    const block_spec& b = spec.blocks[i];
    const auto offset = static_cast<std::uint32_t>(at);
    const auto length = static_cast<std::uint32_t>(b.bytes.size());
    const auto entry = static_cast<std::size_t>(block_entry_offset(i));
    std::memcpy(out.data() + entry, b.entry_prefix.data(), b.entry_prefix.size());
    put_u32_le(out, entry + 8, offset);
    put_u32_le(out, entry + 12, length);
    digest->update(b.bytes.data(), b.bytes.size());
    const md5_digest d = digest->finish();
    std::memcpy(out.data() + entry + 16, d.data(), d.size());
    if (extended) {
      const auto rec = static_cast<std::size_t>(extended_record_offset(n, i));
      put_u32_le(out, rec + 8, offset);
      put_u32_le(out, rec + 12, length);
      if (b.extended) {
        const extended_info& x = *b.extended;
        put_u32_le(out, rec + 0, static_cast<std::uint32_t>(x.block_type));
        put_u32_le(out, rec + 4, x.version_check ? 1u : 0u);
        for (std::size_t k = 0; k < x.version.size(); ++k)
          put_u32_le(out, rec + 16 + 4 * k, static_cast<std::uint32_t>(x.version[k]));
        std::memcpy(out.data() + rec + kExtendedFileNameOffset, x.file_name.data(), x.file_name.size());
      }
    }
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!b.bytes.empty()) std::memcpy(out.data() + at, b.bytes.data(), b.bytes.size());
    at += b.bytes.size();
  }
  return out;
}

}  // namespace zr
