// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scratch folder with the kinds of file a user may hand in or name as an output: FIFOs,
// device nodes, links, sparse files. Removed with everything in it.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zr::testing_files {

class scratch_dir {
 public:
  scratch_dir() {
    std::random_device seed;
    path_ =
        std::filesystem::temp_directory_path() / ("zr-files-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  std::filesystem::path file(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }
  std::filesystem::path bytes(const std::string& name, const std::vector<std::uint8_t>& data) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path_ / name;
  }
  // Windows has neither FIFOs nor device nodes in a folder: there both give the empty path.
  std::filesystem::path fifo(const std::string& name) const {
#ifdef _WIN32
    (void)name;
    return {};
#else
    const auto p = path_ / name;
    return ::mkfifo(p.c_str(), 0600) == 0 ? p : std::filesystem::path();
#endif
  }
  // A node like /dev/null (character device 1:3); empty when not permitted (not root).
  std::filesystem::path null_device(const std::string& name) const {
#ifdef _WIN32
    (void)name;
    return {};
#else
    const auto p = path_ / name;
    return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? p : std::filesystem::path();
#endif
  }
  // A file of `size` bytes that holds no data on disk.
  std::filesystem::path sparse(const std::string& name, std::uint64_t size) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary).flush();
    std::filesystem::resize_file(p, size);
    return p;
  }
  std::filesystem::path link(const std::string& name, const std::filesystem::path& to) const {
    const auto p = path_ / name;
    std::filesystem::create_symlink(to, p);
    return p;
  }
  std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return path_ / name;
  }

  // Every name in the folder, temporary files included.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(path_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zr::testing_files
