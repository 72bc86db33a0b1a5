// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/pictures.hpp"

namespace zr::ui {

namespace {
// Ties each picture to its file number, its name in recordings and its PNG file name. The three
// accessors look up the same row through find(), so one table entry decides all of them.
struct row {
  picture p;
  int file;
  std::string_view name;
  std::string_view file_name;  // in res/png
};
constexpr row kRows[] = {
    {picture::close_button, 328, "close_button", "close_328.png"},
    {picture::logo, 317, "logo", "logo_317.png"},
    {picture::home_headset, 350, "home_headset", "home_350.png"},
    {picture::connect_steps, 322, "connect_steps", "connect_322.png"},
    {picture::steps, 323, "steps", "steps_323.png"},
    {picture::version_arrow, 326, "version_arrow", "version_arrow_326.png"},
    {picture::failure, 327, "failure", "failure_327.png"},
    {picture::spinner, 333, "spinner", "spinner_333.png"},
    {picture::dropdown_arrow, 338, "dropdown_arrow", "dropdown_338.png"},
};
// Kept by hand beside kRows: a new picture needs an entry in both, placed here in the enum's order
// because callers are promised that order.
constexpr picture kAll[] = {picture::close_button,  picture::logo,    picture::home_headset,
                            picture::connect_steps, picture::steps,   picture::version_arrow,
                            picture::failure,       picture::spinner, picture::dropdown_arrow};
// The reference stays valid because the rows are static. A picture without a row gets the first
// one, close_button, rather than an error.
const row& find(picture p) {
  for (const row& r : kRows)
    if (r.p == p) return r;
  return kRows[0];
}
}  // namespace

int picture_file(picture p) { return find(p).file; }
std::string_view picture_name(picture p) { return find(p).name; }
std::string_view picture_file_name(picture p) { return find(p).file_name; }
std::span<const picture> all_pictures() { return kAll; }

}  // namespace zr::ui
