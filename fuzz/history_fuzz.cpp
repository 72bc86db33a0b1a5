// SPDX-License-Identifier: GPL-3.0-or-later
// The history reader over arbitrary lines: an entry it accepts must survive being written and
// read again unchanged, and the flat JSON reader must hold to its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update_history.hpp"
#include "platform/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (zr::parse_flat_json_object(text, 16) && size > 16) std::abort();
  auto e = zr::parse_history_line(text);
  if (!e) return 0;
  auto again = zr::parse_history_line(zr::history_line(*e));
  if (!again || again->time != e->time || again->product_id != e->product_id || again->model != e->model ||
      again->source != e->source || again->result != e->result || again->meaning != e->meaning ||
      again->sha256 != e->sha256 || again->duration_ms != e->duration_ms || again->demo != e->demo)
    std::abort();
  return 0;
}
