// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Emulated removable volumes: directories of a test that appear and vanish as mounted disks on
// the process clock, standing in for the platform's volume service. The camera model mounts
// its volume when the camera comes on and unmounts it when the camera restarts. File creation,
// writes past a byte count and the final flush can be made to fail.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/volumes.hpp"

namespace zr::emu {

class emulated_volumes final : public volume_service {
 public:
  // Adds a volume at an existing directory; returns its index.
  int add(std::string root, bool removable = true, bool mounted = true);
  // Mounted from at_ms on (the process clock); unmounted at once.
  void mount(int index, std::int64_t at_ms);
  void unmount(int index);
  bool is_mounted(int index) const;
  const std::string& root(int index) const;

  // Faults of the file calls: the next creations fail with this error; writes fail with EIO
  // once this many bytes of one file are written; the flush fails with this error. Writes take
  // at most write_limit bytes per call (0: all), to exercise short writes.
  int create_error = 0;
  long long fail_after_bytes = -1;
  int finish_error = 0;
  std::size_t write_limit = 0;

  // What the procedure did.
  int files_created() const;
  int files_removed() const;
  std::vector<std::size_t> write_sizes() const;  // the size asked of each write call

  // volume_service
  std::vector<std::string> removable_volumes() override;
  bool directory_exists(const std::string& path) override;
  std::unique_ptr<file_writer> create_file(const std::string& path, int& error) override;
  bool remove_file(const std::string& path) override;

 private:
  friend class emulated_file;
  struct volume {
    std::string root;
    bool removable = true;
    std::int64_t mounted_from = -1;  // -1: not mounted
  };
  bool mounted_locked(const volume& v) const;
  // False when path lies on a volume that is not mounted now.
  bool reachable_locked(const std::string& path) const;

  mutable std::mutex mutex_;
  std::vector<volume> volumes_;
  int created_ = 0;
  int removed_ = 0;
  std::vector<std::size_t> write_sizes_;
};

}  // namespace zr::emu
