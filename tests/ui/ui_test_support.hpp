// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the GUI tests: the application object, the scale and fonts, pixels.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <functional>

namespace zr::ui::test {

// The scale for the next widgets, with the program's fonts registered at it. false when the
// font files are missing.
bool use_scale(double scale);
bool fonts_available();

// Sends a mouse move / press / release straight to a widget (no window system involved).
void mouse_move(QWidget* w, QPoint p);
void click(QWidget* w, QPoint p);

// Processes events until pred holds or real_ms of real time have passed.
bool wait_until(const std::function<bool()>& pred, int real_ms = 10000);

// Counts the pixels of a colour (exact) inside a rectangle of an image.
int count_color(const QImage& img, const QRect& r, QColor c, int tolerance = 0);
bool all_color(const QImage& img, const QRect& r, QColor c);

QImage grab(QWidget& w);

}  // namespace zr::ui::test
