// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/registry.hpp"

#include <array>
#include <cstddef>

#include "catalogue/catalogue.hpp"
#include "catalogue/handler_tables.hpp"

namespace zr {

namespace {

struct keyed_table {
  std::string_view key;
  const device_handler* table;
};

constexpr std::array<keyed_table, kHandlerKeyCount> kTables = {{
    {"hd_01", &handlers::hd_01}, {"hd_02", &handlers::hd_02}, {"hd_03", &handlers::hd_03}, {"hd_04", &handlers::hd_04},
    {"hd_05", &handlers::hd_05}, {"hd_06", &handlers::hd_06}, {"hd_07", &handlers::hd_07}, {"hd_08", &handlers::hd_08},
    {"hd_09", &handlers::hd_09}, {"hd_10", &handlers::hd_10}, {"hd_11", &handlers::hd_11}, {"hd_12", &handlers::hd_12},
    {"hd_13", &handlers::hd_13}, {"hd_14", &handlers::hd_14}, {"hd_15", &handlers::hd_15}, {"hd_16", &handlers::hd_16},
    {"hd_17", &handlers::hd_17}, {"hd_18", &handlers::hd_18}, {"hd_19", &handlers::hd_19}, {"hd_20", &handlers::hd_20},
    {"hd_21", &handlers::hd_21}, {"hd_22", &handlers::hd_22}, {"hd_23", &handlers::hd_23}, {"hd_24", &handlers::hd_24},
    {"hd_25", &handlers::hd_25}, {"hd_26", &handlers::hd_26}, {"hd_27", &handlers::hd_27}, {"hd_28", &handlers::hd_28},
    {"hd_29", &handlers::hd_29}, {"hd_30", &handlers::hd_30}, {"hd_31", &handlers::hd_31}, {"hd_32", &handlers::hd_32},
    {"hd_33", &handlers::hd_33}, {"hd_34", &handlers::hd_34}, {"hd_35", &handlers::hd_35}, {"hd_36", &handlers::hd_36},
    {"hd_37", &handlers::hd_37}, {"hd_38", &handlers::hd_38}, {"hd_39", &handlers::hd_39}, {"hd_40", &handlers::hd_40},
    {"hd_41", &handlers::hd_41}, {"hd_42", &handlers::hd_42}, {"hd_43", &handlers::hd_43},
}};

}  // namespace

const device_handler* handler_for_key(std::string_view key) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  if (key.size() != kTables[0].key.size()) return nullptr;
  char lower[8] = {};
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(lower, key.size());
  for (const keyed_table& t : kTables)
    if (t.key == folded) return t.table;
  return nullptr;
}

std::string_view handler_key(int order) {
  if (order < 1 || order > kHandlerKeyCount) return {};
  return kTables[static_cast<std::size_t>(order - 1)].key;
}

void register_handlers() { load_products_file(); }

}  // namespace zr
