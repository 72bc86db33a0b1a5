// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The removable disks a camera exposes while it is on, and the file writes that put firmware
// on them. The platform lists the mount points of removable block devices in a stable order
// (standing in for drive letters); the emulator stands in with test directories.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.hpp"

namespace zr {

// One file being written. Destroying it without finish() closes it as it stands.
class file_writer {
 public:
  virtual ~file_writer() = default;
  // Writes up to n bytes: the count written (possibly fewer, or 0), or -1 with error set to
  // the system's code. Interrupted calls are retried inside.
  virtual long long write(const std::uint8_t* data, std::size_t n, int& error) = 0;
  // Flushes the file to the medium and closes it; false with error set when either fails (the
  // file is closed either way). Called at most once.
  virtual bool finish(int& error) = 0;
};

class volume_service {
 public:
  virtual ~volume_service() = default;
  // Root directories of the mounted removable volumes, one per device, sorted bytewise. Read
  // anew on every call.
  virtual std::vector<std::string> removable_volumes() = 0;
  virtual bool directory_exists(const std::string& path) = 0;
  // Creates (or truncates) a regular file for writing; a symbolic link at path is refused.
  // Null with error set on failure.
  virtual std::unique_ptr<file_writer> create_file(const std::string& path, int& error) = 0;
  virtual bool remove_file(const std::string& path) = 0;
};

// The installed service, or one without volumes whose file creation fails.
volume_service& current_volumes();
volume_service* set_volume_service(volume_service* service);
using scoped_volume_service = scoped_service<volume_service, set_volume_service>;

inline std::vector<std::string> removable_volumes() { return current_volumes().removable_volumes(); }

// The platform's own service; install_platform_services() installs it.
volume_service& system_volume_service();

// The mount points that /proc/self/mountinfo text lists for devices the predicate calls
// removable (asked with the device's major and minor number): octal escapes such as "\040"
// decoded, the first mount of each device only, sorted bytewise.
std::vector<std::string> removable_mounts_from_mountinfo(std::string_view mountinfo,
                                                         const std::function<bool(unsigned, unsigned)>& removable);

// path joined with name by one '/' (none after a trailing separator).
std::string join_path(const std::string& path, const std::string& name);

}  // namespace zr
