// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each picture's art is: the PNG files keep the numbers the art was delivered with.
#include <span>
#include <string_view>

#include "screens/canvas.hpp"

namespace zr::ui {

// The number of the picture's file (res/png/<number>.png).
int picture_file(picture p);
// Its name in recorded drawing ("spinner").
std::string_view picture_name(picture p);
// The PNG file in res/png (the Qt resources and the Windows program's embedded copies).
std::string_view picture_file_name(picture p);
// Every picture, in declaration order.
std::span<const picture> all_pictures();

}  // namespace zr::ui
