// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/open_file.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace fs = std::filesystem;

namespace {

// Loads a whole file into memory under a size limit and words each failure as a sentence starting
// "cannot read". check_input_file decides from the file's type and size without opening it;
// read_input_file calls it first, then opens the file and reads exactly the size it reported. The
// file may change between the two steps, so the read tests the length again.
std::string too_large(const fs::path& path, std::uint64_t size, std::uint64_t limit, const std::string& limit_text) {
  return "cannot read " + utf8_text(path) + ": " + std::to_string(size) + " bytes, more than " + limit_text + " (" +
         std::to_string(limit) + " bytes)";
}

}  // namespace

std::string check_input_file(const fs::path& path, std::uint64_t limit, const std::string& limit_text,
                             std::uint64_t& size_out) {
  // Stays 0 on every refusal; only a file that passes all tests sets it.
  size_out = 0;
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file is accepted.
  const fs::file_status st = fs::status(path, ec);
  const std::string head = "cannot read " + utf8_text(path) + ": ";
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
    return head + (ec ? ec.message() : error_text(ENOENT));
  if (st.type() == fs::file_type::directory) return head + error_text(EISDIR);
  if (st.type() != fs::file_type::regular) return head + describe_file_type(st.type()) + ", not a regular file";
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return head + ec.message();
  // The limit is inclusive: a file of exactly `limit` bytes passes.
  if (size > limit) return too_large(path, size, limit, limit_text);
  size_out = size;
  return {};
}

bool read_input_file(const fs::path& path, std::uint64_t limit, const std::string& limit_text,
                     std::vector<std::uint8_t>& bytes, std::string& error) {
  // Swapping with an empty vector frees the old storage, which clear() would keep, and drops the
  // caller's old content even when the check fails.
  std::vector<std::uint8_t>().swap(bytes);
  std::uint64_t size = 0;
  error = check_input_file(path, limit, limit_text, size);
  if (!error.empty()) return false;
  // Cleared so that a value left by an earlier call is not reported as the cause; EIO serves when
  // the open sets none.
  errno = 0;
  std::FILE* f = open_file(path, "rb");
  if (f == nullptr) {
    error = "cannot read " + utf8_text(path) + ": " + error_text(errno != 0 ? errno : EIO);
    return false;
  }
  bool ok = true;
  try {
    // Exactly the size seen, then one byte more: a file that grew in between is refused
    // rather than followed.
    bytes.resize(static_cast<std::size_t>(size));
    errno = 0;
    const std::size_t got = size == 0 ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    // Tested before the count, because fread also comes back short on an error. With 10 bytes
    // seen, getting 8 means the file shrank, and an 11th from fgetc means it grew.
    if (std::ferror(f)) {
      error = "cannot read " + utf8_text(path) + ": " + error_text(errno != 0 ? errno : EIO);
      ok = false;
    } else if (got < bytes.size() || std::fgetc(f) != EOF) {
      error = "cannot read " + utf8_text(path) + ": it changed while it was read";
      ok = false;
    }
  } catch (const std::bad_alloc&) {
    // Caught here so that the file is still closed below.
    error = "cannot read " + utf8_text(path) + ": " + error_text(ENOMEM);
    ok = false;
  }
  (void)std::fclose(f);  // read only: closing loses nothing
  if (!ok) std::vector<std::uint8_t>().swap(bytes);
  return ok;
}

}  // namespace zr
