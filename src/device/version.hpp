// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Version texts reach the updater in many spellings (headset text, slash pairs, list entries).
// Firmware versions are compared only by equality of their normal forms; the updater's own
// version is compared numerically.
#include <array>
#include <string>
#include <string_view>

namespace zr {

// Normal form of a firmware version text: "v1.2rc3build5" -> "1.2.3", "v1.2build5/v0.9" -> "1.2".
// Texts outside the version grammar go through a cleanup that may leave other characters; the
// empty text means "no version". Safe to call from any thread.
std::string normalize_version(std::string_view text);

// True when two firmware version texts have the same normal form (exact, case-sensitive).
bool same_firmware_version(std::string_view a, std::string_view b);

// Up to four numbers of a dotted version; numbers too large for an int saturate at INT_MAX.
using version_numbers = std::array<int, 4>;

// Fills up to four slots of `numbers` from `text` (leading v/V removed, empty pieces skipped,
// a piece without leading digits gives 0). Slots after the last number read are left as the
// caller set them, normally 0.
void parse_version_numbers(std::string_view text, version_numbers& numbers);

// The four numbers of `text`, missing ones 0.
version_numbers version_numbers_of(std::string_view text);

// <0 when a is older than b, 0 when equal, >0 when a is newer: the first differing pair decides.
int compare_version_numbers(const version_numbers& a, const version_numbers& b);

// True when `candidate` is a newer numeric version than `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace zr
