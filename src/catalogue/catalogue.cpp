// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/catalogue.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/products_file.hpp"
#include "catalogue/registry.hpp"
#include "families/zr/family.hpp"
#include "families/zr_v2/family.hpp"
#include "platform/executable_path.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

// The row with ID 0 ends the search in find_builtin_product, so it must stay last. A V2 product
// has its own name but the model text of the plain one: 0x3350 is "ZR1V2" with model "ZR1".
const product_record kBuiltinProducts[8] = {
    {0x5410, "ZR1", &handlers::hd_03, "ZR1"},   {0x5412, "ZR2", &handlers::hd_03, "ZR2"},
    {0x5414, "ZR4", &handlers::hd_03, "ZR4"},   {0x5418, "ZRR", &handlers::hd_03, "ZRR"},
    {0x3350, "ZR1V2", &handlers::hd_25, "ZR1"}, {0x3360, "ZR2V2", &handlers::hd_25, "ZR2"},
    {0x3370, "ZR4V2", &handlers::hd_25, "ZR4"}, {0, nullptr, nullptr, nullptr},
};

namespace {

// Written once while the controller registers the handlers, before any worker runs; only read
// afterwards. The mutex only keeps a second caller from racing the first load.
struct loaded_catalogue {
  std::mutex load_mutex;
  std::atomic<bool> load_attempted{false};
  std::vector<loaded_product> entries;  // owns the names the rows point into
  std::vector<product_record> rows;
};

loaded_catalogue& loaded() {
  static loaded_catalogue state;
  return state;
}

// Why content was not adopted, or empty.
std::string adopt(std::string_view content) {
  if (content.empty()) return "it is empty";
  if (content.size() > kProductsFileMaxSize) return "it is larger than 1 MiB";
  std::optional<std::vector<loaded_product>> entries = scan_products_text(content);
  if (!entries) return "it has no \"products\" array";
  loaded_catalogue& state = loaded();
  // Rows go first, so none is left pointing at a name that the next line frees.
  state.rows.clear();
  state.entries = std::move(*entries);
  state.rows.reserve(state.entries.size());
  for (const loaded_product& e : state.entries) {
    // The name pointer stays good only while entries is left alone. The null model name means that
    // the device is asked for it.
    state.rows.push_back(product_record{e.product_id, e.name.c_str(), e.handler, nullptr});
  }
  return {};
}

// Why the file was not adopted, or empty.
std::string read_file(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path name = utf8_path(path);
  if (!std::filesystem::is_regular_file(name, ec)) return "it is not a readable regular file";
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return "it cannot be opened";
  std::streamoff length = in.tellg();
  // Refused before reading, so an oversized file is never loaded into memory.
  if (length <= 0) return "it is empty";
  if (static_cast<std::uintmax_t>(length) > kProductsFileMaxSize) return "it is larger than 1 MiB";
  std::string content(static_cast<std::size_t>(length), '\0');
  in.seekg(0);
  in.read(content.data(), length);
  content.resize(static_cast<std::size_t>(in.gcount()));
  return adopt(content);
}

// False when an earlier call had loaded already (load did not run).
template <class Load>
bool load_once(Load&& load) {
  // The load must not call load_once again, directly or through find_product: the flag is still
  // clear then and the mutex is not recursive.
  loaded_catalogue& state = loaded();
  // The acquire pairs with the release store below, so a caller that sees true also sees the
  // finished rows.
  if (state.load_attempted.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(state.load_mutex);
  // Another thread may have loaded while this one waited for the lock.
  if (state.load_attempted.load(std::memory_order_relaxed)) return false;
  load();
  // The flag is set even when the file was refused, so a failed load is not tried again.
  state.load_attempted.store(true, std::memory_order_release);
  return true;
}

}  // namespace

const product_record* find_builtin_product(std::uint16_t product_id) {
  if (product_id == 0) return nullptr;
  for (const product_record* r = kBuiltinProducts; r->product_id != 0; ++r) {
    if (r->product_id == product_id) return r;
  }
  return nullptr;
}

const product_record* find_product(std::uint16_t product_id) {
  if (product_id == 0) return nullptr;
  // Looking here first keeps a file entry from replacing a built-in product, and a built-in ID
  // never causes the file to be read.
  if (const product_record* r = find_builtin_product(product_id)) return r;
  load_products_file();
  for (const product_record& r : loaded().rows) {
    if (r.product_id == product_id) return &r;
  }
  return nullptr;
}

std::string products_file_path() {
  std::string path = executable_directory();
  // Without the program's directory there is no "beside the program" to look in.
  if (path.empty()) return path;
  for (std::string_view part : {std::string_view("Config"), std::string_view("products.json")}) {
    // The separator is added only where it is lacking: with '/', both "/opt/zr" and "/opt/zr/"
    // give "/opt/zr/Config/products.json".
    if (!path.empty() && path.back() != kPathSeparator) path.push_back(kPathSeparator);
    path.append(part);
  }
  return path;
}

void load_products_file() {
  load_once([] {
    std::string path = products_file_path();
    // The reason for a refusal is dropped here because this file is optional; the rows just stay
    // empty.
    if (!path.empty()) read_file(path);
  });
}

bool load_products_file_at(const std::string& path, std::string& error) {
  std::string why;
  // This must be tested before why, which is also empty when the load did not run.
  if (!load_once([&] { why = read_file(path); })) {
    error = "the products file " + path + " comes too late: the catalogue is loaded already";
    return false;
  }
  if (why.empty()) return true;
  error = "the products file " + path + " cannot be used: " + why;
  return false;
}

const std::vector<product_record>& loaded_products() {
  load_products_file();
  return loaded().rows;
}

namespace catalogue_testing {

void reset() {
  loaded_catalogue& state = loaded();
  std::lock_guard<std::mutex> lock(state.load_mutex);
  state.rows.clear();
  state.entries.clear();
  state.load_attempted.store(false, std::memory_order_release);
}

void load_products_file_from(const std::string& path) {
  load_once([&] { read_file(path); });
}

void load_products_bytes(std::string_view bytes) {
  load_once([&] { adopt(bytes); });
}

// Unlike loaded_products, this does not start a load.
std::size_t loaded_product_count() { return loaded().rows.size(); }

}  // namespace catalogue_testing

}  // namespace zr
