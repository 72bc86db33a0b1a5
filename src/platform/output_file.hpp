// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way this project replaces a file that a user named: the bytes go to a temporary file
// beside the target and are renamed onto it only once all of them are written, so a failure
// never leaves half a file and never touches what was there.
//
// What is at the target decides whether it may be replaced:
// - nothing, or a regular file: written;
// - a symbolic link: followed (also when it dangles), its final target is written and the link
//   stays;
// - a directory, a device node, a FIFO or a socket: refused, since a rename would destroy it;
// - the same file (device and inode) as one of the inputs the caller names: refused.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zr {

class output_file {
 public:
  output_file() = default;
  ~output_file();  // removes the temporary file unless commit() succeeded
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Resolves `path` and checks what is there; false with error() set when it may not be
  // replaced. Nothing is created.
  bool check(const std::filesystem::path& path, const std::vector<std::filesystem::path>& inputs = {});
  // Creates the temporary file beside the resolved target (after a successful check()).
  bool create();
  bool write(const void* data, std::size_t size);
  // Closes the temporary file, checks the target once more and renames the file onto it.
  bool commit();
  // Closes and removes the temporary file; the target stays as it was.
  void discard();

  // The path as the caller gave it, and the file that is actually written.
  const std::filesystem::path& requested() const { return requested_; }
  const std::filesystem::path& target() const { return target_; }
  // Why the last step failed: a whole sentence that names the path ("cannot write x: ...").
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& why);

  std::filesystem::path requested_;
  std::filesystem::path target_;
  std::vector<std::filesystem::path> inputs_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool checked_ = false;
  std::string error_;
};

// check(), create(), write() and commit() for bytes already in memory; error is set on failure.
bool write_output_file(const std::filesystem::path& path, const void* data, std::size_t size,
                       const std::vector<std::filesystem::path>& inputs, std::string& error);

// "a directory", "a FIFO", "a character device", ... for a type that is not a regular file.
std::string describe_file_type(std::filesystem::file_type type);

}  // namespace zr
