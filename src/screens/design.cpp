// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/design.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zr::ui {

// Turns design lengths into pixels, either through the global g_scale or by proportion to a client
// area.
double g_scale = 1.0;

// The tighter side wins: 1920 x 1040 gives min(1.204, 1.56) = 1.204.
double scale_for_work_area(int width, int height) {
  if (width <= 0 || height <= 0) return 1.0;
  return std::min(height * 25.0 / 36.0 / 600.0, width * 0.65 / 800.0);
}

int scaled(double n) { return static_cast<int>(std::lround(n * g_scale)); }

int scaled_trunc(double n) { return static_cast<int>(std::trunc(n * g_scale)); }

// Adding half the divisor before dividing rounds the magnitude, and the sign is put back last: 5 x
// 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3. A zero divisor returns -1.
int mul_div(int n, int num, int den) {
  if (den == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(n) * num;
  std::int64_t half = std::llabs(den) / 2;
  bool negative = (p < 0) != (den < 0);
  std::int64_t q = (std::llabs(p) + half) / std::llabs(den);
  return static_cast<int>(negative ? -q : q);
}

rect map_rect(int x, int y, int w, int h, int client_w, int client_h) {
  return {mul_div(x, client_w, kDesignWidth), mul_div(y, client_h, kDesignHeight), mul_div(w, client_w, kDesignWidth),
          mul_div(h, client_h, kDesignHeight)};
}

}  // namespace zr::ui
