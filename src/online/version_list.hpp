// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's plain-text version lists: "Firmware" (every product) and "Software" (this
// program). One line per file, key:version:file or key:version:language:file; a line with the
// key and no file carries a build number added to the version. The parsers never fail.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

struct firmware_list_entry {
  std::string language;  // "Unified" for a line without a language
  std::string file;      // relative to the base URL
  std::string version;   // with ".<build>" when the list has a build number for the key
};

struct firmware_list_result {
  bool found = false;                        // at least one file line for the key
  std::string version;                       // of the first file line
  std::string file;                          // of the first file line
  bool files_differ = false;                 // the file lines do not all name the same file
  std::vector<firmware_list_entry> entries;  // every file line for the key, in list order
};

struct updater_list_result {
  bool found = false;
  std::string version;  // of the last file line, always with a build part ("0" by default)
  std::string file;     // of the last file line
};

// `body` is the list as fetched (8-bit text, read up to its first 0 byte); the key is
// compared trimmed and without regard to letter case. Text in the results is display text.
firmware_list_result parse_firmware_list(std::string_view body, std::string_view product_name);
firmware_list_result parse_firmware_list(const std::vector<std::uint8_t>& body, std::string_view product_name);

updater_list_result parse_updater_list(std::string_view body, std::string_view key);
updater_list_result parse_updater_list(const std::vector<std::uint8_t>& body, std::string_view key);

}  // namespace zr
