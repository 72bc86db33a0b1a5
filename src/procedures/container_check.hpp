// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A firmware container judged before any of it reaches a headset: what is wrong with it, in
// terms a person can act on, instead of the one -12 the readers give for every fault. Reads
// through the container readers only and prints nothing, so any front end can show the finding.
#include <cstdint>
#include <string>
#include <string_view>

#include "procedures/container.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

enum class container_problem {
  none,
  cannot_open,       // system_error holds the reason (permission denied, no such file, ...)
  not_regular_file,  // a directory, a device, a FIFO
  too_large,         // above kContainerSizeLimit
  not_a_container,   // no container marker, and no header that describes blocks which fit
  bad_header,        // a marker, but a block count no container can have
  truncated,         // the file ends at `size`, the header and table reach `needed`
  blocks_overrun,    // the blocks' lengths add up to `needed`, more than the container's `size`
  block_damaged,     // `block`'s MD5 digest does not match its bytes
  too_few_blocks,    // `block_count` blocks, the headset's update reads `blocks_needed`
  wrong_product,     // made for `container_product`, the headset is `headset_product`
  version1_refused,  // no container marker, which this headset's update does not accept
  bad_records,       // the extended records the update reads are missing (`block` -1) or point outside
  inexact_blocks,    // `block_count` blocks, the update reads its records after exactly `blocks_needed`
  no_procedure,      // this headset's handler key has no update procedure
};

struct container_finding {
  container_problem problem = container_problem::none;
  int code = 0;  // the result code the refusal stands for (-11, -12, -13), 0 when none
  std::string system_error;
  std::uint64_t size = 0;
  std::uint64_t needed = 0;
  int block = -1;
  int block_count = 0;
  int blocks_needed = 0;
  std::uint32_t container_product = 0;
  std::uint16_t headset_product = 0;
  bool ok() const { return problem == container_problem::none; }
};

// What a family's update procedure asks of a container; each family's descriptor gives its own.
struct container_needs {
  int min_blocks = 0;               // the block entries (or records) the procedure reads
  bool accepts_version1 = false;    // a container without the marker is taken without a product check
  bool low16_product = false;       // the product field compares by its low 16 bits
  std::uint16_t fixed_product = 0;  // the container must name this product whatever is detected; 0: the headset's
  bool every_failure_is_mismatch = false;      // the procedure gives -13 for every refused container
  bool has_procedure = false;                  // set from the key's table by the registry, not by a descriptor
  bool reads_extended_records = false;         // one 312-byte record per block, after the block table
  bool few_blocks_invalid = false;             // too few blocks is -12 even where other refusals are -13
  std::uint16_t first_block_only_product = 0;  // this product's update sends block 0 alone
  // The mesh module's product beside a headset (0: none); a headset with one also sends the
  // module's block, so it needs a second block.
  std::uint16_t (*module_block)(std::uint16_t product_id) = nullptr;
  // The update reads its records after a table of exactly this many entries (0: no such rule),
  // checked after the product; a table or record it cannot use is then -12 even where every
  // other refusal is a mismatch.
  int exact_blocks = 0;
};

// The container as such: the file (open, a regular file, within the size limit), the header,
// the block table and every block's digest. Without a headset in view, so nothing about blocks
// a family reads or the product.
container_finding check_container(const firmware_source& source);

// The same, then whether an update with these needs would take it for `product_id`. The code is
// the one that update would return. (The registry gives the needs of a handler key.)
container_finding check_container_for(const firmware_source& source, std::uint16_t product_id, container_needs needs);

// One sentence without a final full stop: "block 1 is damaged (its MD5 digest does not match)".
std::string describe(const container_finding& finding);

}  // namespace zr
