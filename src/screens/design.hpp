// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 800 x 600 design space every screen is laid out in, its mapping to pixels, and the
// palette the screens share.
#include "screens/canvas.hpp"

namespace zr::ui {

inline constexpr int kDesignWidth = 800;
inline constexpr int kDesignHeight = 600;

// Design pixels to screen pixels; 1.0 until start-up computes it.
extern double g_scale;

// g_scale for a work area: 1.0 when either side is not positive.
double scale_for_work_area(int width, int height);

// A design length (window sizes, pens, radii, fonts): lround(n x g_scale).
int scaled(double n);
// A popup offset: trunc(n x g_scale).
int scaled_trunc(double n);

// n x num / den with a 64-bit product, rounded to the nearest integer (halves away from zero).
int mul_div(int n, int num, int den);

// A design rectangle inside a client area of client_w x client_h pixels. The size is mapped on
// its own, so right is left + map(w), not map(x + w).
rect map_rect(int x, int y, int w, int h, int client_w, int client_h);

namespace palette {
inline constexpr colour kBackground{224, 227, 231};
inline constexpr colour kButtonBar{244, 246, 247};
inline constexpr colour kAccent{179, 45, 38};
inline constexpr colour kText{34, 34, 34};
inline constexpr colour kDarkText{24, 24, 24};
inline constexpr colour kListHighlight{251, 244, 244};
inline constexpr colour kSecondary{108, 113, 113};
inline constexpr colour kDigits{70, 70, 70};
inline constexpr colour kBarTrack{213, 216, 219};
inline constexpr colour kBoxFrame{200, 200, 200};
inline constexpr colour kWhite{255, 255, 255};
inline constexpr colour kBlack{0, 0, 0};
}  // namespace palette

}  // namespace zr::ui
