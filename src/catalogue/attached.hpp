// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the maker's headsets are plugged in. The procedures open a product by its ID, not
// a path, so a front end that updates must know there is exactly one headset of that ID.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace zr {

struct attached_headset {
  std::uint16_t product_id = 0;
  int count = 0;                           // interfaces with the vendor collection: 2 means two headsets
  const product_record* record = nullptr;  // null: a product the catalogue does not know
};

// One row per product ID that has the vendor collection, in the order of enumeration. Companion
// modules are left out, and so is the second module of a two-module headset whose first
// module is present, since both belong to one headset.
std::vector<attached_headset> list_attached_headsets();

struct headset_choice {
  enum class verdict {
    one_or_none,  // go on: detection finds it or waits for one
    several,      // different headsets: one must be picked
    same_twice,   // two (or more) of one product ID: they cannot be told apart
  };
  verdict v = verdict::one_or_none;
  std::uint16_t product_id = 0;  // the one to work on; 0: whichever detection finds
  std::string headsets;          // several / same_twice: the headsets concerned, "0x5410 ZR1, 0x3350 ZR1V2"
  int count = 0;                 // how many headsets that is
};

// wanted 0: every headset counts; wanted given: only that product does.
headset_choice choose_headset(const std::vector<attached_headset>& attached, std::uint16_t wanted);

// "0x5410 ZR1", or "0x1234 (not a supported product)".
std::string describe_headset(const attached_headset& h);

}  // namespace zr
