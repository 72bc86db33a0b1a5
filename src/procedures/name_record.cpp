// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/name_record.hpp"

#include <cstring>
#include <string_view>

#include "device/link.hpp"

namespace zr {

bool decode_name_record(const std::uint8_t* answer, char* out, std::size_t out_size) {
  const std::size_t count = answer[4];
  if (count == 0) return false;
  if (out_size == 0) return true;
  std::memset(out, 0, out_size);
  // The low bytes of the text from answer byte 8, as far as the answer reaches.
  std::size_t n = 0;
  for (; n + 1 < count && n + 1 < out_size && 8 + 2 * n < kLongAnswerSize; ++n)
    out[n] = static_cast<char>(answer[8 + 2 * n]);

  // A trailing version (" v" and a digit) is not part of the name; the last such " v" counts.
  std::string_view text(out, strnlen(out, n));
  for (std::size_t at = text.rfind(" v"); at != std::string_view::npos;
       at = at ? text.rfind(" v", at - 1) : std::string_view::npos) {
    if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') {
      std::memset(out + at, 0, out_size - at);
      break;
    }
  }
  return true;
}

}  // namespace zr
