// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

namespace zr {

namespace {

// Holds the slot for the volume service and the text handling that finds removable volumes in
// mountinfo. Each mountinfo line is split into fields, its device number parsed and its mount
// point unescaped. Until a service is installed, the slot holds one that lists no volumes and
// refuses to create files.
class no_volumes final : public volume_service {
 public:
  std::vector<std::string> removable_volumes() override { return {}; }
  bool directory_exists(const std::string&) override { return false; }
  std::unique_ptr<file_writer> create_file(const std::string&, int& error) override {
    // Callers get a system error code along with the null pointer, as from a real service.
    error = ENODEV;
    return nullptr;
  }
  bool remove_file(const std::string&) override { return false; }
};

no_volumes g_no_volumes;
service_slot<volume_service> g_volumes{&g_no_volumes};

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash; a shorter tail is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto octal = [](char c) { return c >= '0' && c <= '7'; };
      if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
        // "\040" gives 0, 4 and 0, so 4 << 3 = 32, a blank.
        out.push_back(
            static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
        // Stops on the last digit; the loop's own step moves past it.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Runs of blanks count as one separator, so no field is empty. The views point into the caller's
// text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

bool parse_device_number(std::string_view text, unsigned& major, unsigned& minor) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  auto parse = [](std::string_view digits, unsigned& out) {
    out = 0;
    for (char c : digits) {
      // The bound is tested before multiplying: at most 16777215 * 10 + 9 = 167772159, which fits
      // in 32 bits.
      if (c < '0' || c > '9' || out > 0xFFFFFFu) return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  return parse(text.substr(0, colon), major) && parse(text.substr(colon + 1), minor);
}

}  // namespace

volume_service& current_volumes() { return g_volumes.get(); }
volume_service* set_volume_service(volume_service* service) { return g_volumes.set(service); }

std::vector<std::string> removable_mounts_from_mountinfo(std::string_view mountinfo,
                                                         const std::function<bool(unsigned, unsigned)>& removable) {
  std::vector<std::string> mounts;
  std::set<std::pair<unsigned, unsigned>> seen;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::vector<std::string_view> fields = split_fields(mountinfo.substr(at, end - at));
    // Moves on before the checks below, since each of their `continue`s would otherwise read the
    // same line for ever.
    at = end + 1;
    // mount ID, parent ID, major:minor, root, mount point, ...
    if (fields.size() < 5) continue;
    unsigned major = 0, minor = 0;
    if (!parse_device_number(fields[2], major, minor)) continue;
    // A bind mount of a directory inside the volume is not its root.
    if (fields[3] != "/") continue;
    // Comes after the root check, so a bind mount listed first does not use up its device's place,
    // and before the predicate, which is thus asked once per device.
    if (!seen.insert({major, minor}).second) continue;
    if (!removable || !removable(major, minor)) continue;
    mounts.push_back(unescape_mount_field(fields[4]));
  }
  // Sorted after decoding, so the order follows the real path bytes and not the escapes.
  std::sort(mounts.begin(), mounts.end());
  return mounts;
}

std::string join_path(const std::string& path, const std::string& name) {
  // A '/' added to an empty path would turn a relative name into an absolute one.
  if (path.empty()) return name;
  if (path.back() == '/') return path + name;
#ifdef _WIN32
  // A drive's root, "E:\", ends in its separator already.
  if (path.back() == '\\') return path + name;
#endif
  return path + "/" + name;
}

}  // namespace zr
