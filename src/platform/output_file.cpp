// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/open_file.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace fs = std::filesystem;

namespace {

// As the system resolves a path: a longer chain is a loop.
constexpr int kMaxLinkHops = 40;

std::string quoted(const fs::path& p) { return utf8_text(p); }

}  // namespace

// The phrases follow "is" in a message. The default also covers the values that stand for no file,
// an unreadable status or an unknown type.
std::string describe_file_type(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::symlink: return "a symbolic link";
    case fs::file_type::regular: return "a regular file";
    default: return "not a regular file";
  }
}

// After a successful commit() the handle is null and the temporary name empty, so this does
// nothing then.
output_file::~output_file() { discard(); }

// Shared failure exit: builds the message from requested_, drops the temporary file and returns
// false, so a step can end with "return fail(...)". It leaves checked_ alone, so after a failed
// write() create() can start again on the same target.
bool output_file::fail(const std::string& why) {
  error_ = "cannot write " + quoted(requested_) + ": " + why;
  discard();
  return false;
}

bool output_file::check(const fs::path& path, const std::vector<fs::path>& inputs) {
  // An object may be used again: a temporary file from an earlier round goes first, and checked_
  // stays false until the very end, so an early return leaves create() refusing.
  discard();
  checked_ = false;
  // Set before the first fail(), which puts this path in its message.
  requested_ = path;
  inputs_ = inputs;
  error_.clear();
  if (path.empty()) return fail("no file named");

  // Follow the links ourselves: a dangling one still names the file to create.
  fs::path p = path;
  std::error_code ec;
  // Follows at most 40 links: hops 0 to 39 each resolve one, and a link still found at hop 40 is
  // reported as ELOOP.
  for (int hop = 0;; ++hop) {
    const fs::file_status st = fs::symlink_status(p, ec);
    // "none" means that the status could not be read. A missing file is not_found instead and
    // leaves the loop as a valid end of the chain.
    if (st.type() == fs::file_type::none) return fail(ec.message());
    if (st.type() != fs::file_type::symlink) break;
    if (hop == kMaxLinkHops) return fail(error_text(ELOOP));
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return fail(ec.message());
    // A relative link counts from the folder that holds it, not from the working directory: /a/b/l
    // pointing to ../c becomes /a/b/../c.
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  target_ = p;
  // Start of the messages below: "it is a directory" for a direct path, "it links to y, which is a
  // directory" when links were followed.
  const std::string subject = p == path ? std::string("it") : "it links to " + quoted(p) + ", which";
  const fs::file_status st = fs::symlink_status(p, ec);
  switch (st.type()) {
    case fs::file_type::not_found: {
      const fs::path name = p.filename();
      // Nothing exists here yet, so only the spelling can tell: "out/" has an empty filename and
      // could not be created as a file.
      if (name.empty() || name == "." || name == "..") return fail(subject + " names a directory");
      break;
    }
    case fs::file_type::regular:
      for (const fs::path& input : inputs) {
        std::error_code same_ec;
        // Compares the files themselves, so another spelling or a hard link of an input is caught
        // too. An input that cannot be examined counts as different.
        if (fs::equivalent(input, p, same_ec) && !same_ec)
          return fail(subject + " is the same file as the input " + quoted(input));
      }
      break;
    case fs::file_type::directory: return fail(subject + " is a directory");
    default: return fail(subject + " is " + describe_file_type(st.type()) + ", not a regular file");
  }
  checked_ = true;
  return true;
}

bool output_file::create() {
  if (!checked_) return false;
  // A second create() without a commit() in between gives up the first temporary file.
  discard();
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path dir = target_.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    // The text takes 22 characters (a dot, 16 digits and ".part") plus the terminator, which fits
    // the 24 bytes.
    std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
    // Joined as paths: a name's text on the way would be lossy where the narrow encoding is
    // not UTF-8.
    fs::path name(".");
    // For out.bin the name becomes .out.bin.<16 hex digits>.part. It lies in the target's own
    // folder, so the final rename does not cross file systems.
    name += target_.filename();
    name += suffix;
    const fs::path candidate = dir / name;
    // Cleared so that the test below sees this attempt's error, not an older one.
    errno = 0;
    // "x": never take over a file that is already there.
    if (std::FILE* f = open_file(candidate, "wbx")) {
      file_ = f;
      temporary_ = candidate;
      return true;
    }
    // Only a name already taken is worth another random number; a missing folder or a lack of
    // permission would fail all 16 times.
    if (errno != EEXIST) break;
  }
  // Saved before the message is put together, since the calls in between may change errno.
  const int error = errno != 0 ? errno : EEXIST;
  // Unlike a failed write(), this asks for a new check() before the next create().
  checked_ = false;
  error_ = "cannot write " + quoted(requested_) + ": cannot create a file in " +
           quoted(dir.empty() ? fs::path(".") : dir) + ": " + error_text(error);
  return false;
}

bool output_file::write(const void* data, std::size_t size) {
  if (file_ == nullptr) return false;
  // Returns before fwrite, so an empty buffer may come with a null pointer.
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) == size) return true;
  // A short write need not set errno; EIO then stands in, so that the message does not report
  // success.
  const int error = errno != 0 ? errno : EIO;
  return fail(error_text(error));
}

bool output_file::commit() {
  if (file_ == nullptr) return false;
  errno = 0;
  // Buffered bytes may reach the system only here, so a full disk can show up now although every
  // write() succeeded.
  const bool flushed = std::fflush(file_) == 0;
  int error = errno;
  const bool closed = std::fclose(file_) == 0;
  // The flush error is the first cause and wins; the close error counts only when there was none.
  if (error == 0) error = errno;
  // fclose ends the handle even when it fails. It must be null before fail(), whose discard()
  // would close it a second time.
  file_ = nullptr;
  if (!flushed || !closed) return fail(error_text(error != 0 ? error : EIO));
  // What was checked may have changed while the bytes were written.
  std::error_code ec;
  const fs::file_type now = fs::symlink_status(target_, ec).type();
  if (now != fs::file_type::not_found && now != fs::file_type::regular)
    return fail(quoted(target_) + " is now " + describe_file_type(now) + ", not a regular file");
  fs::rename(temporary_, target_, ec);
  // temporary_ is still set at this point, so fail() removes the file that could not be renamed.
  if (ec) return fail(ec.message());
  // The name no longer belongs to this object once the rename is done; clearing it leaves
  // discard() nothing to remove. Another round needs a new check().
  temporary_.clear();
  checked_ = false;
  return true;
}

// Can be called at any time and repeatedly. The file is closed before it is removed, because
// Windows may refuse to delete an open one; a failed removal is ignored.
void output_file::discard() {
  if (file_ != nullptr) {
    (void)std::fclose(file_);  // the temporary file is removed below
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    temporary_.clear();
  }
}

bool write_output_file(const fs::path& path, const void* data, std::size_t size, const std::vector<fs::path>& inputs,
                       std::string& error) {
  output_file out;
  // The first step that fails stops the chain, and the destructor of the local object then removes
  // any temporary file.
  const bool ok = out.check(path, inputs) && out.create() && out.write(data, size) && out.commit();
  error = ok ? std::string() : out.error();
  return ok;
}

}  // namespace zr
