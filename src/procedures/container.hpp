// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware container: a 36-byte header, a table of 32-byte block entries, for the
// block-update families a table of 312-byte extended records, and the blocks' bytes, each
// block with its MD5. Numbers are little-endian.
//
// Every reader exists for a file path, for bytes in memory, and for a firmware_source, which
// picks one of the two. They return 0 (or the product ID) or a result code:
//   -11 the file cannot be opened; -12 invalid (null source, too short, a block outside the
//   container, a digest mismatch, a failed seek or short read); -14 intact but without magic.
// The file and memory forms differ where noted. No reader touches a byte outside the
// container, whatever the header and table claim.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/md5.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr std::uint32_t kContainerMagic = 0xE6C52819;
inline constexpr std::size_t kContainerHeaderSize = 36;
inline constexpr std::size_t kBlockEntrySize = 32;
inline constexpr std::size_t kExtendedRecordSize = 312;
inline constexpr std::size_t kExtendedFileNameOffset = 168;
inline constexpr std::size_t kExtendedFileNameMax = 143;  // characters, before the 0 byte
// The largest container the updater takes (inclusive), downloaded or from a file. A file
// path that names anything but a regular file within it reads as an empty file.
inline constexpr std::uint64_t kContainerSizeLimit = 256ull << 20;

struct container_header {
  std::array<std::uint8_t, 24> prefix{};  // written by the packer, not interpreted
  std::uint32_t magic = 0;
  std::uint32_t product_id = 0;
  std::int32_t block_count = 0;
};

struct block_entry {
  std::array<std::uint8_t, 8> prefix{};  // not interpreted
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  md5_digest digest{};
};

struct extended_record {
  std::int32_t block_type = 0;
  std::int32_t version_check = 0;  // 1: compare the device's version before downloading
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  // The block's version in the five-part form of the device's version answers.
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t kind = 0;
  std::int32_t third = 0;
  std::int32_t build = 0;
  std::string file_name;  // up to the first 0 byte, at most kExtendedFileNameMax characters
  std::array<std::uint8_t, kExtendedRecordSize> raw{};  // the whole record as stored
};

// Offsets of the tables, in 64 bits so that no block count can wrap them.
constexpr std::uint64_t block_entry_offset(std::uint64_t index) {
  return kContainerHeaderSize + kBlockEntrySize * index;
}
constexpr std::uint64_t extended_record_offset(std::uint64_t block_count, std::uint64_t index) {
  return kContainerHeaderSize + kBlockEntrySize * block_count + kExtendedRecordSize * index;
}

// Decoders of the stored forms; they read exactly one header, entry or record.
container_header decode_container_header(const std::uint8_t* bytes);
block_entry decode_block_entry(const std::uint8_t* bytes);
extended_record decode_extended_record(const std::uint8_t* bytes);

// The header's product ID when the container is valid, -14 when it is intact but has no
// magic, else -12 (-11: cannot open). A product ID above 0x7FFFFFFF is invalid, since the
// result could not tell it from a failure. A digest mismatch wins over a missing magic.
// A file whose header says N = 0 is valid; the same bytes in memory are not.
int verify_container_file(const char* path);
int verify_container_memory(const std::uint8_t* data, std::size_t size);
int verify_container(const firmware_source* source);

// verify_container, and the index of the first block whose bytes do not match its digest (or
// cannot be read) in damaged_block, else -1. The same work as verify_container: a caller that
// must say which block is bad needs no second pass over the blocks.
int verify_container_blocks(const firmware_source* source, int& damaged_block);

// Reads count entries from the block table. From a file, entries that the file does not
// hold are zero and the result is 0; from memory the whole table must be there.
int read_block_table_file(const char* path, block_entry* entries, int count);
int read_block_table_memory(const std::uint8_t* data, std::size_t size, block_entry* entries, int count);
int read_block_table(const firmware_source* source, block_entry* entries, int count);

// Reads count extended records, which follow a block table of count entries. Short files
// and memory behave as for the block table.
int read_extended_table_file(const char* path, extended_record* records, int count);
int read_extended_table_memory(const std::uint8_t* data, std::size_t size, extended_record* records, int count);
int read_extended_table(const firmware_source* source, extended_record* records, int count);

// Copies exactly length bytes from offset; a range outside the container is -12 and leaves
// out untouched. Memory shorter than a header holds no container (-12).
int read_container_bytes_file(const char* path, std::uint64_t offset, std::uint64_t length, std::uint8_t* out);
int read_container_bytes_memory(const std::uint8_t* data, std::size_t size, std::uint64_t offset, std::uint64_t length,
                                std::uint8_t* out);
int read_container_bytes(const firmware_source* source, std::uint64_t offset, std::uint64_t length, std::uint8_t* out);

// A block's bytes into buffer (resized to its length): read_container_bytes' codes.
int read_block(const firmware_source* source, const block_entry& entry, std::vector<std::uint8_t>& buffer);

// The container as an update that counts its blocks reads it: -13 unless it verifies for
// product_id; -12 when the header holds fewer than blocks_needed blocks (an entry it does not
// hold would read as zeros or as another block's bytes); then the first `entries` entries of
// the block table, with read_block_table's codes.
int read_counted_block_table(const firmware_source* source, std::uint16_t product_id, int blocks_needed, int entries,
                             block_entry* table);

// Reads the 36-byte header as it stands (nothing else is checked): 0, -12 when there are
// fewer than 36 bytes, -11.
int read_container_header_file(const char* path, container_header& out);
int read_container_header_memory(const std::uint8_t* data, std::size_t size, container_header& out);
int read_container_header(const firmware_source* source, container_header& out);

// Stores the low byte of the header's block count (258 gives 2). A file that cannot be
// opened prints "err: <system text>" and gives -11.
int read_block_count_file(const char* path, std::uint8_t* count_out);
int read_block_count_memory(const std::uint8_t* data, std::size_t size, std::uint8_t* count_out);
int read_block_count(const firmware_source* source, std::uint8_t* count_out);

// The bytes [offset, offset + length) of a memory container, or null when they do not lie
// inside it; lets a procedure send a block without copying it.
const std::uint8_t* container_span(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                   std::uint64_t length);

}  // namespace zr
