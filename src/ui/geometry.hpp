// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The design space and palette in Qt's types.
#include <QColor>
#include <QRect>
#include <QSize>

#include "screens/design.hpp"

namespace zr::ui {

inline QColor qcolor(colour c) { return QColor(c.r, c.g, c.b, c.a); }
inline QRect qrect(const rect& r) { return QRect(r.x, r.y, r.w, r.h); }
inline rect from_qrect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A design rectangle inside a client area (see the plain map_rect).
inline QRect map_rect(int x, int y, int w, int h, QSize client) {
  return qrect(map_rect(x, y, w, h, client.width(), client.height()));
}

namespace colors {
inline const QColor kBackground = qcolor(palette::kBackground);
inline const QColor kButtonBar = qcolor(palette::kButtonBar);
inline const QColor kAccent = qcolor(palette::kAccent);
inline const QColor kText = qcolor(palette::kText);
inline const QColor kDarkText = qcolor(palette::kDarkText);
inline const QColor kListHighlight = qcolor(palette::kListHighlight);
inline const QColor kSecondary = qcolor(palette::kSecondary);
inline const QColor kDigits = qcolor(palette::kDigits);
inline const QColor kBarTrack = qcolor(palette::kBarTrack);
inline const QColor kBoxFrame = qcolor(palette::kBoxFrame);
}  // namespace colors

}  // namespace zr::ui
