// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 800 x 600 design space and its mapping to pixels, and the palette shared by every screen.
#include <QColor>
#include <QRect>
#include <QSize>
#include <cstdint>

namespace zr::ui {

inline constexpr int kDesignWidth = 800;
inline constexpr int kDesignHeight = 600;

// Design pixels to screen pixels; 1.0 until start-up computes it.
extern double gScale;

// gScale for a work area: 1.0 when either side is not positive.
double scale_for_work_area(int width, int height);

// A design length (window sizes, pens, radii, fonts): lround(n x gScale).
int scaled(double n);
// A popup offset: trunc(n x gScale).
int scaled_trunc(double n);

// n x num / den with a 64-bit product, rounded to the nearest integer (halves away from zero).
int mul_div(int n, int num, int den);

// A design rectangle inside a client area. The size is mapped on its own, so right is
// left + map(w), not map(x + w).
QRect map_rect(int x, int y, int w, int h, QSize client);

namespace colors {
inline const QColor kBackground{224, 227, 231};
inline const QColor kButtonBar{244, 246, 247};
inline const QColor kAccent{179, 45, 38};
inline const QColor kText{34, 34, 34};
inline const QColor kDarkText{24, 24, 24};
inline const QColor kListHighlight{251, 244, 244};
inline const QColor kSecondary{108, 113, 113};
inline const QColor kDigits{70, 70, 70};
inline const QColor kBarTrack{213, 216, 219};
inline const QColor kBoxFrame{200, 200, 200};
}  // namespace colors

}  // namespace zr::ui
