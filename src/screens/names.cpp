// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/names.hpp"

#include <map>

namespace zr::ui {

// Maps the screen and caption enums to fixed numbers and strings, and English language names to
// native ones. The functions keep no changing state, and each has a defined answer for input it
// doesn't know.
int trace_number(screen_name s) {
  switch (s) {
    case screen_name::none: return 0;
    case screen_name::home: return 312;
    case screen_name::connect_instructions: return 313;
    case screen_name::connecting: return 318;
    case screen_name::connection_failed: return 315;
    case screen_name::versions: return 316;
    case screen_name::up_to_date: return 317;
    case screen_name::update_complete: return 9;
    case screen_name::download: return 320;
    case screen_name::update: return 321;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return 0;
}

const char* caption_text(button_caption c) {
  switch (c) {
    case button_caption::none: return "";
    case button_caption::start: return "Start";
    case button_caption::next: return "Next";
    case button_caption::ok: return "OK";
    case button_caption::close: return "Close";
    case button_caption::apply: return "Apply";
    case button_caption::done: return "Done";
  }
  return "";
}

std::string native_language_name(const std::string& name) {
  // Built once, on the first call, and only read afterwards.
  static const std::map<std::string, std::string> table = {
      {"English", "English"},  {"French", "Français"},      {"German", "Deutsch"},  {"Spanish", "Español"},
      {"Italian", "Italiano"}, {"Portuguese", "Português"}, {"Russian", "Русский"}, {"Finnish", "Suomi"},
      {"Japanese", "日本語"},  {"Korean", "한국어"},        {"Chinese", "中文"},    {"Dutch", "Nederlands"},
      {"Polish", "Polski"},    {"Czech", "Čeština"},
  };
  // The match is exact and case-sensitive: "German" gives "Deutsch", while "german" comes back
  // unchanged.
  auto it = table.find(name);
  return it == table.end() ? name : it->second;
}

}  // namespace zr::ui
