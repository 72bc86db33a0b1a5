// SPDX-License-Identifier: GPL-3.0-or-later
// The memory-form container readers on arbitrary bytes: none may read outside the input or
// report a container valid that is not, whatever its header and tables claim.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/result_codes.hpp"
#include "platform/platform_services.hpp"
#include "procedures/container.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (zr::install_platform_services(), true);
  (void)installed;
  // Copy into an exact-size heap buffer so the sanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();

  const int verdict = zr::verify_container_memory(p, size);
  check(verdict >= 0 || verdict == zr::kErrInvalidFirmware || verdict == zr::kErrFileVersion1);

  zr::container_header h;
  const int hr = zr::read_container_header_memory(p, size, h);
  check(hr == zr::kOk || hr == zr::kErrInvalidFirmware);
  if (verdict >= 0)
    check(hr == zr::kOk && h.magic == zr::kContainerMagic && static_cast<std::uint32_t>(verdict) == h.product_id);

  std::uint8_t count8 = 0;
  const int cr = zr::read_block_count_memory(p, size, &count8);
  check(cr == hr);
  if (hr != zr::kOk) return 0;

  // Tables sized for what the input can hold at most: a count beyond that must be refused
  // before anything is written.
  const std::size_t capacity = size / zr::kBlockEntrySize + 1;
  const int count = h.block_count;
  std::vector<zr::block_entry> entries(capacity);
  const int tr = zr::read_block_table_memory(p, size, entries.data(), count);
  if (count < 0 || static_cast<std::size_t>(count) > capacity) check(tr == zr::kErrInvalidFirmware);
  std::vector<zr::extended_record> records(size / zr::kExtendedRecordSize + 1);
  const int er = zr::read_extended_table_memory(p, size, records.data(), count);
  if (count < 0 || static_cast<std::size_t>(count) > records.size()) check(er == zr::kErrInvalidFirmware);
  if (verdict >= 0 || verdict == zr::kErrFileVersion1) check(tr == zr::kOk);

  if (tr == zr::kOk) {
    for (int i = 0; i < count; ++i) {
      const auto& e = entries[static_cast<std::size_t>(i)];
      const std::uint8_t* span = zr::container_span(p, size, e.offset, e.length);
      check(span != nullptr || verdict < 0);
      if (span == nullptr) {
        check(zr::read_container_bytes_memory(p, size, e.offset, e.length, nullptr) == zr::kErrInvalidFirmware);
        continue;
      }
      std::vector<std::uint8_t> block(e.length);
      check(zr::read_container_bytes_memory(p, size, e.offset, e.length, block.data()) == zr::kOk);
      if (verdict >= 0 || verdict == zr::kErrFileVersion1) check(zr::md5(block.data(), block.size()) == e.digest);
    }
  }
  return 0;
}
