// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product catalogue: seven built-in products and the entries of the optional products file
// beside the program, which may add products but never change a built-in one. Every device
// operation starts from the product_record of the connected headset's product ID.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/device_handler.hpp"

namespace zr {

struct product_record {
  std::uint16_t product_id = 0;             // never 0 in a real row
  const char* name = nullptr;               // 8-bit; the key of the firmware version list
  const device_handler* handler = nullptr;  // never null in a catalogue row
  const char* model_name = nullptr;         // null: the model text is asked from the device
};

// The built-in rows in lookup order, ended by a row whose product ID is 0.
extern const product_record kBuiltinProducts[8];

// The built-in row of product_id, or null (0 matches nothing).
const product_record* find_builtin_product(std::uint16_t product_id);

// The built-in row of product_id, else the first loaded entry with it (loading the products
// file first if that has not happened yet), else null. 0 matches nothing.
const product_record* find_product(std::uint16_t product_id);

// Loads Config/products.json beside the program. Only the first call in a process reads
// anything, whether or not that read succeeds; later calls return at once.
void load_products_file();

// Where load_products_file looks.
std::string products_file_path();

// Loads the products file at path in place of the one beside the program (a front end's option,
// before the first load): the same once-only rule, limits and scanner. Unlike the file beside
// the program, a file that cannot be read, is empty or above the size limit, or has no
// "products" array is an error, and so is a catalogue loaded already: false with the reason.
bool load_products_file_at(const std::string& path, std::string& error);

// The rows the products file added, in file order (loading it first if that has not happened).
const std::vector<product_record>& loaded_products();

// Test-only access to the once-loaded state. Production code never calls these.
namespace catalogue_testing {

// Forgets the loaded entries and clears the load-once flag. Records returned before are gone.
void reset();

// load_products_file with another path: the same once-only rule, size limits and scanner.
void load_products_file_from(const std::string& path);

// As if the file held exactly these bytes (the same size limits apply); sets the flag.
void load_products_bytes(std::string_view bytes);

// The number of loaded entries.
std::size_t loaded_product_count();

}  // namespace catalogue_testing

}  // namespace zr
