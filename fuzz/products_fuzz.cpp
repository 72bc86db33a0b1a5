// The products file scanner over arbitrary bytes: it must never read outside its input, and
// what it accepts must satisfy the acceptance rules.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "catalogue/products_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  auto entries = zr::scan_products_text(content);
  if (!entries) return 0;
  std::bitset<0x10000> seen;
  for (const zr::loaded_product& e : *entries) {
    if (e.product_id == 0 || !e.handler || zr::find_builtin_product(e.product_id) || seen.test(e.product_id)) {
      std::abort();
    }
    seen.set(e.product_id);
  }
  // The helpers on their own, over the same bytes.
  (void)zr::parse_product_id(content);
  (void)zr::products_string_value(content, "deviceName");
  (void)zr::products_id_text(content);
  if (!content.empty()) (void)zr::find_matching_bracket(content, 0, content[0], ']');
  return 0;
}
