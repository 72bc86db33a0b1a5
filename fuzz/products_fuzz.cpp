// SPDX-License-Identifier: GPL-3.0-or-later
// The products file scanner over arbitrary bytes: it must never read outside its input, what it
// accepts must satisfy the acceptance rules, and the catalogue must find every accepted entry.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "catalogue/products_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  // The helpers on their own, over the same bytes.
  (void)zr::parse_product_id(content);
  (void)zr::products_string_value(content, "deviceName");
  (void)zr::products_id_text(content);
  if (!content.empty()) (void)zr::find_matching_bracket(content, 0, content[0], ']');

  auto entries = zr::scan_products_text(content);
  if (!entries) return 0;
  std::bitset<0x10000> seen;
  for (const zr::loaded_product& e : *entries) {
    if (e.product_id == 0 || !e.handler || zr::find_builtin_product(e.product_id) || seen.test(e.product_id)) {
      std::abort();
    }
    seen.set(e.product_id);
  }
  zr::catalogue_testing::reset();
  zr::catalogue_testing::load_products_bytes(content);
  if (size > 0 && size <= zr::kProductsFileMaxSize) {
    if (zr::catalogue_testing::loaded_product_count() != entries->size()) std::abort();
    for (const zr::loaded_product& e : *entries) {
      const zr::product_record* r = zr::find_product(e.product_id);
      if (!r || r->handler != e.handler || std::strcmp(r->name, e.name.c_str()) != 0) std::abort();
    }
  }
  zr::catalogue_testing::reset();
  return 0;
}
