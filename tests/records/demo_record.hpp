// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record of one demo product's successful update, made on the virtual clock with small
// images, so that it is small and the same on every run: the records kept in the tree, and
// the tests that need a fresh one.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zr::records {

inline constexpr std::size_t kRecordFirmwareBytes = 2500;  // three long-framing chunks
inline constexpr std::size_t kRecordPromptBytes = 1100;

// The demo products that have a kept record: every one (the sample products file loaded first
// gives its products too) but the camera families', whose update also writes the camera's
// disk, which a replay of HID calls cannot give back.
std::vector<std::string> recorded_products();

// Writes dir/PRODUCT.jsonl and the container it names, dir/PRODUCT.zrfw. False with a message
// when the demo cannot start or its update does not succeed.
bool make_demo_record(const std::string& product, const std::filesystem::path& dir, std::string& error);

}  // namespace zr::records
