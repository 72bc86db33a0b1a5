// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/container_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "device/result_codes.hpp"
#include "platform/open_file.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container.hpp"

namespace zr {

namespace {

// Table entries are read in bounded slices: a header may claim millions of blocks.
constexpr std::uint64_t kEntriesPerSlice = 4096;

// Pairs the cause with the result code that callers return for it. Every other field keeps its
// default, so block stays -1 until a caller names a block.
container_finding found(container_problem p, int code) {
  container_finding f;
  f.problem = p;
  f.code = code;
  return f;
}

// Gives the words that describe() puts after "it is", so each string has to fit that sentence.
// Kinds without a case of their own, unknown ones included, get the default text.
const char* file_kind(std::filesystem::file_type t) {
  switch (t) {
    case std::filesystem::file_type::directory: return "a directory";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

// Opens, kind and size of a file source; none when it may be read.
container_finding check_file(const char* path, std::uint64_t& size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path name = utf8_path(path);
  // status() follows symbolic links, so a link to a regular file passes. The error_code overload
  // reports a missing file or a denied directory through ec instead of throwing.
  fs::file_status st = fs::status(name, ec);
  if (ec) {
    container_finding f = found(container_problem::cannot_open, kErrFileNotFound);
    f.system_error = ec.message();
    return f;
  }
  // The kind is tested before the open because opening a FIFO for reading can block until a writer
  // appears, and some platforms let a directory be opened for reading.
  if (st.type() != fs::file_type::regular) {
    container_finding f = found(container_problem::not_regular_file, kErrFileNotFound);
    f.system_error = file_kind(st.type());
    return f;
  }
  // Opening is itself the test that the file may be read. Nothing is read through this handle,
  // which closes when the function returns.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(open_file(name, "rb"), &std::fclose);
  if (!file) {
    container_finding f = found(container_problem::cannot_open, kErrFileNotFound);
    // errno still has to hold the failed open's reason here, so put no call that may change it
    // between the open and this line.
    f.system_error = std::generic_category().message(errno);
    return f;
  }
  // size gets its value only here, after the other checks have passed. On an error it holds no
  // usable length, and the caller must look at the finding first.
  size = fs::file_size(name, ec);
  if (ec) {
    container_finding f = found(container_problem::cannot_open, kErrFileNotFound);
    f.system_error = ec.message();
    return f;
  }
  return {};
}

}  // namespace

// Works from cheap checks to costly ones: source and size, header, table bounds, summed lengths,
// and the digests last. Each step relies on the ones before it, so the first fault found is the
// one reported. A finding that passes carries the size, block count and product that
// check_container_for goes on to use.
container_finding check_container(const firmware_source& source) {
  std::uint64_t size = 0;
  // A path takes precedence when both a path and data are set. With neither, the finding keeps
  // size 0, which describe() words as a file shorter than the header.
  if (source.file_path) {
    container_finding f = check_file(source.file_path, size);
    if (!f.ok()) return f;
  } else if (source.data) {
    size = source.size;
  } else {
    return found(container_problem::not_a_container, kErrInvalidFirmware);
  }
  if (size > kContainerSizeLimit) {
    container_finding f = found(container_problem::too_large, kErrInvalidFirmware);
    f.size = size;
    return f;
  }

  container_header h;
  // The size test comes first, so the header reader is not called for a source that cannot hold a
  // header.
  if (size < kContainerHeaderSize || read_container_header(&source, h) != kOk) {
    container_finding f = found(container_problem::not_a_container, kErrInvalidFirmware);
    f.size = size;
    f.needed = kContainerHeaderSize;
    return f;
  }
  const bool marked = h.magic == kContainerMagic;
  // Without the marker there is no sign that the bytes were meant as a container, so every fault
  // reported through here becomes not_a_container. With it, the specific problem is kept. The size
  // and block count go along for the message.
  auto broken = [&](container_problem if_marked, std::uint64_t needed) {
    container_finding f = found(marked ? if_marked : container_problem::not_a_container, kErrInvalidFirmware);
    f.size = size;
    f.needed = needed;
    f.block_count = h.block_count;
    return f;
  };
  // The count must be shown to be non-negative before the cast below: -1 would turn into a huge
  // unsigned number and give a meaningless table end.
  if (h.block_count < 0 || (marked && h.product_id > 0x7FFFFFFFu)) return broken(container_problem::bad_header, 0);
  const std::uint64_t count = static_cast<std::uint64_t>(h.block_count);
  // The offset of the entry one past the last is where the table ends.
  const std::uint64_t table_end = block_entry_offset(count);
  if (table_end > size) return broken(container_problem::truncated, table_end);

  // The blocks' ranges first: a truncated file is named so, not as a damaged block.
  std::vector<block_entry> entries;
  entries.reserve(static_cast<std::size_t>(std::min(count, kEntriesPerSlice)));
  // Tracks the furthest byte that the table or a block reaches. Starting at table_end makes it
  // right for zero blocks too.
  std::uint64_t needed = table_end;
  std::uint64_t lengths = 0;  // at most 2^31 entries of at most 2^32 bytes: no wrap
  std::vector<std::uint8_t> raw;
  for (std::uint64_t first = 0; first < count; first += kEntriesPerSlice) {
    // The last slice is shorter: 5000 entries are read as 4096 and then 904.
    const std::uint64_t n = std::min(kEntriesPerSlice, count - first);
    raw.resize(static_cast<std::size_t>(n * kBlockEntrySize));
    if (read_container_bytes(&source, block_entry_offset(first), raw.size(), raw.data()) != kOk)
      return broken(container_problem::truncated, table_end);
    for (std::uint64_t i = 0; i < n; ++i) {
      block_entry e = decode_block_entry(raw.data() + i * kBlockEntrySize);
      // The offset is widened before the addition, since two 32-bit values can add up to more than
      // 32 bits hold. In a 1000-byte file, a block at 900 with length 200 makes needed 1100, which
      // is reported as truncated.
      needed = std::max(needed, std::uint64_t{e.offset} + e.length);
      lengths += e.length;
    }
  }
  if (needed > size) return broken(container_problem::truncated, needed);
  // The verification refuses such a table before it hashes anything (entries that share bytes
  // would multiply the digest's work), so it is named from the table alone.
  if (lengths > size) return broken(container_problem::blocks_overrun, lengths);
  if (count == 0 && !source.file_path) {
    // The memory readers take no empty container.
    container_finding f = found(container_problem::too_few_blocks, kErrInvalidFirmware);
    f.blocks_needed = 1;
    return f;
  }

  // The verification itself says which block is bad: hashing the blocks again to find it would
  // double the work.
  int damaged = -1;
  const int verdict = verify_container_blocks(&source, damaged);
  if (verdict == kErrFileNotFound) return found(container_problem::cannot_open, kErrFileNotFound);
  // The version-1 result counts as a pass here, because whether a headset takes that format is
  // decided in check_container_for.
  if (verdict >= 0 || verdict == kErrFileVersion1) {
    container_finding f;
    f.size = size;
    f.block_count = h.block_count;
    f.container_product = h.product_id;
    return f;
  }
  if (!marked) return broken(container_problem::not_a_container, 0);
  // damaged keeps its -1 unless the verification names a block. A marked container refused without
  // a named block falls through to bad_header.
  if (damaged >= 0) {
    container_finding f = broken(container_problem::block_damaged, 0);
    f.block = damaged;
    return f;
  }
  return broken(container_problem::bad_header, 0);
}

// Runs check_container first, then applies the family's rules in an order that decides which code
// comes back. needs is a copy, so adjusting min_blocks leaves the caller's value alone.
container_finding check_container_for(const firmware_source& source, std::uint16_t product_id, container_needs needs) {
  if (needs.first_block_only_product && product_id == needs.first_block_only_product) needs.min_blocks = 1;
  // Comes after the first-block rule so that it wins: a product matching both needs two blocks.
  if (needs.module_block && needs.module_block(product_id) != 0) needs.min_blocks = 2;
  container_finding f = check_container(source);
  f.headset_product = product_id;
  // Changes only the problem and the code, so the details already in f survive for describe().
  // With every_failure_is_mismatch even a file that cannot be opened yields kErrProductMismatch.
  auto refuse = [&](container_problem p, int code) {
    f.problem = p;
    f.code = needs.every_failure_is_mismatch ? kErrProductMismatch : code;
    return f;
  };
  if (!f.ok()) return refuse(f.problem, f.code);
  // Bypasses refuse(), so the code stays kErrFileNotFound even for families that turn other
  // failures into a mismatch.
  if (!needs.has_procedure) {
    f.problem = container_problem::no_procedure;
    f.code = kErrFileNotFound;
    return f;
  }
  if (!needs.few_blocks_invalid && f.block_count < needs.min_blocks) {
    f.blocks_needed = needs.min_blocks;
    return refuse(container_problem::too_few_blocks, kErrInvalidFirmware);
  }
  container_header h;
  // The header is read again because the finding does not carry the marker.
  if (read_container_header(&source, h) != kOk) return refuse(container_problem::not_a_container, kErrInvalidFirmware);
  if (h.magic != kContainerMagic) {
    if (!needs.accepts_version1) return refuse(container_problem::version1_refused, kErrProductMismatch);
    // An accepted container without the marker skips the product, exact-count and record checks
    // below.
    return f;
  }
  const std::uint32_t wanted = needs.fixed_product ? needs.fixed_product : product_id;
  // With low16_product, a header value of 0x00010A2B matches product 0x0A2B. Without it, the upper
  // 16 bits must be zero, since wanted comes from a 16-bit value.
  const bool same = needs.low16_product ? static_cast<std::uint16_t>(h.product_id) == wanted : h.product_id == wanted;
  if (!same) return refuse(container_problem::wrong_product, kErrProductMismatch);
  if (needs.few_blocks_invalid && f.block_count < needs.min_blocks) {
    // These updates count the blocks only after the product check, and too few is not a mismatch.
    f.blocks_needed = needs.min_blocks;
    f.problem = container_problem::too_few_blocks;
    f.code = kErrInvalidFirmware;
    return f;
  }
  const auto layout_refused = [&](container_problem p) {
    if (!needs.exact_blocks) return refuse(p, kErrInvalidFirmware);
    f.problem = p;
    f.code = kErrInvalidFirmware;
    return f;
  };
  if (needs.exact_blocks && f.block_count != needs.exact_blocks) {
    f.blocks_needed = needs.exact_blocks;
    return layout_refused(container_problem::inexact_blocks);
  }
  if (needs.reads_extended_records && f.block_count > 0) {
    // These blocks are sent from where their records say, not from the block table.
    const auto count = static_cast<std::uint64_t>(f.block_count);
    // The offset one past the last record is where the records end. block stays -1 here, which
    // describe() reads as records that are missing, not as one that points outside.
    if (extended_record_offset(count, count) > f.size) return layout_refused(container_problem::bad_records);
    std::vector<std::uint8_t> raw(kExtendedRecordSize);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (read_container_bytes(&source, extended_record_offset(count, i), raw.size(), raw.data()) != kOk)
        return layout_refused(container_problem::bad_records);
      const extended_record r = decode_extended_record(raw.data());
      // Summed in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
      // pass.
      if (std::uint64_t{r.offset} + r.length > f.size) {
        f.block = static_cast<int>(i);
        return layout_refused(container_problem::bad_records);
      }
    }
  }
  return f;
}

// Each case relies on the fields the checks fill for that problem, so a new problem needs both its
// case here and the fields its sentence uses.
std::string describe(const container_finding& f) {
  auto num = [](std::uint64_t v) { return std::to_string(v); };
  auto hex = [](std::uint32_t v) {
    char buf[16];
    // Values up to 0xFFFF print as four digits, such as 0x0A2B, and larger ones as eight. The
    // longest result takes 11 bytes with its terminator.
    std::snprintf(buf, sizeof buf, v > 0xFFFF ? "0x%08X" : "0x%04X", v);
    return std::string(buf);
  };
  auto blocks = [](int n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); };
  switch (f.problem) {
    case container_problem::none: return "the container is valid";
    case container_problem::cannot_open:
      return "the firmware file cannot be read (" +
             (f.system_error.empty() ? std::string("it cannot be opened") : f.system_error) + ")";
    case container_problem::not_regular_file:
      return "the firmware file is not a regular file (it is " + f.system_error + ")";
    case container_problem::too_large:
      return "the file has " + num(f.size) + " bytes, more than the 256 MiB a firmware container may have";
    case container_problem::not_a_container:
      if (f.size < kContainerHeaderSize)
        return "the file is not a firmware container (" + num(f.size) + " bytes, shorter than the 36-byte header)";
      return "the file is not a firmware container (no container marker, and no block table that fits it)";
    case container_problem::bad_header:
      return "the container's header is damaged (it gives " + std::to_string(f.block_count) + " blocks)";
    case container_problem::truncated:
      return "the container is truncated at byte " + num(f.size) + " (its blocks reach byte " + num(f.needed) + ")";
    case container_problem::blocks_overrun:
      return "the container's block table is damaged (its blocks add up to " + num(f.needed) +
             " bytes, more than the " + num(f.size) + " the container holds)";
    case container_problem::block_damaged:
      return "block " + std::to_string(f.block) + " of " + std::to_string(f.block_count) +
             " is damaged (its MD5 digest does not match its bytes)";
    case container_problem::too_few_blocks:
      return "the container has " + blocks(f.block_count) + ", too few for this headset's update, which reads " +
             std::to_string(f.blocks_needed);
    case container_problem::inexact_blocks:
      return "the container has " + blocks(f.block_count) + "; this headset's update reads its records after a " +
             "table of exactly " + blocks(f.blocks_needed);
    case container_problem::wrong_product:
      return "the container is made for product " + hex(f.container_product) + ", not for this headset (" +
             hex(f.headset_product) + ")";
    case container_problem::version1_refused:
      return "the container has no container marker (the old format), which this headset's update does not take";
    case container_problem::no_procedure: return "there is no update procedure for this headset";
    case container_problem::bad_records:
      if (f.block < 0)
        return "the container lacks the block records (312 bytes per block, after the block table) that this "
               "headset's update reads";
      return "the record of block " + std::to_string(f.block) + " points outside the container";
  }
  // Reached only for a value outside the listed cases. The switch has no default, which lets
  // compilers warn when a new problem is left out.
  return "the container is refused";
}

}  // namespace zr
