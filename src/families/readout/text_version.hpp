// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readout headsets' version reader (hd_42, hd_43): their version answer is a text.
#include <cstdint>

namespace zr {

// "v" and the text of the version answer. -1 when the device cannot be opened, otherwise the
// exchange's result; the buffer is written only on success.
int read_text_version(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
