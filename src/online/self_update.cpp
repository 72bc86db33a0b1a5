// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/self_update.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "device/version.hpp"
#include "online/fetch.hpp"
#include "online/server.hpp"
#include "online/version_list.hpp"
#include "platform/code_signature.hpp"
#include "platform/json_text.hpp"
#include "platform/log.hpp"
#include "platform/output_file.hpp"
#include "platform/signature.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

// A detached signature is 64 bytes; anything much larger is not one.
constexpr std::uint64_t kSignatureSizeCap = 4096;

// Where the installer waits, beside the chosen file, until its signature checks out.
std::filesystem::path staging_path_for(const std::filesystem::path& target) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // The suffix takes 28 characters (a dot, 16 zero-padded hex digits and ".unverified") plus the
  // terminator, so 32 is enough. Target "setup.bin" gives ".setup.bin.<16 digits>.unverified" in
  // the same folder.
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.unverified", static_cast<unsigned long long>(random()));
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  return target.parent_path() / name;
}

// Succeeds only when the file holds exactly the number of bytes file_size reported; on failure
// `bytes` may already be resized or partly filled.
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kFileSizeCap) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // An empty file skips the read, as data() may be null then; the peek below still meets the end,
  // so it counts as read.
  if (size != 0) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after file_size fails the read, and one that grew shows another byte at the
  // peek. Either way the result is false.
  return static_cast<bool>(in) && in.peek() == std::ifstream::traits_type::eof();
}

// Empty text counts as blank too, because the search then finds nothing.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// `signature_refused` is kept for an installer that was read and then rejected by a check.
// Network, file and read trouble are all `failed`, so the caller can choose the matching message.
enum class installer_fetch { ok, failed, signature_refused };

// Downloads to a staging file, checks the signature, and only then writes the checked bytes
// to `target` with the project's output writer (a symbolic link is followed; a directory, a
// device or a FIFO is refused before anything is fetched).
installer_fetch download_checked_installer(const std::string& installer_url, const std::string& target,
                                           const self_update_settings& settings, fetch_failure& failure) {
  // Checked first but created last: the target is not written until verification has passed, so a
  // refused installer leaves an existing file there alone.
  output_file out;
  if (!out.check(utf8_path(target))) return installer_fetch::failed;
  std::vector<std::uint8_t> signature;
  fetch_options small;
  small.max_bytes = kSignatureSizeCap;
  small.failure = &failure;
  // The small signature is fetched before the installer, so a missing one ends the attempt without
  // the large download.
  if (!fetch_url_with(installer_url + kSignatureSuffix, signature, small)) return installer_fetch::failed;

  // Built from out.target(), not from `target`, so that the staging file lies beside the file the
  // writer has settled on.
  const std::filesystem::path staging = staging_path_for(out.target());
  fetch_options whole;
  whole.failure = &failure;
  if (download_url_to_file_with(installer_url, utf8_text(staging), whole).empty()) return installer_fetch::failed;
  std::vector<std::uint8_t> installer;
  const bool read = read_file(staging, installer);
  // The check covers the bytes in memory, and the same buffer is written to the target below. A
  // change to the staging file after the read therefore cannot reach the target.
  bool verified = read && verify_publisher_signature(installer.data(), installer.size(), signature.data(),
                                                     signature.size(), settings.publisher_key);
  // The system's own check reads the file, so it runs on the staged bytes before they go in place.
  if (verified && !blank(settings.publisher_identity)) {
    std::string why;
    // An additional condition: it can turn a verified installer into a refused one, never the
    // reverse. With a blank identity the publisher key's signature alone decides.
    verified = current_code_signature_check().signed_by(utf8_text(staging), settings.publisher_identity, why);
    if (!verified) debug_printf("self-update: the installer's code signature was refused: %s\n", why.c_str());
  }
  std::error_code ec;
  // Comes after signed_by, which still needs the file, and before the returns below, so success
  // and refusal alike pass through the removal. The error_code form keeps a failed removal from
  // throwing.
  std::filesystem::remove(staging, ec);
  // Tested before `verified`, which is also false after a failed read; the other order would
  // report a read error as a bad signature.
  if (!read) return installer_fetch::failed;
  if (!verified) return installer_fetch::signature_refused;
  return out.create() && out.write(installer.data(), installer.size()) && out.commit() ? installer_fetch::ok
                                                                                       : installer_fetch::failed;
}

// Compares plain ASCII ranges, independent of the locale. Spaces, quotes, backslashes and the
// bytes of non-ASCII UTF-8 letters are all rejected.
bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '+' || c == '~';
}

}  // namespace

std::string installer_file_name(const std::string& file_part) {
  // "win/setup-1.2.bin" gives "setup-1.2.bin", while "win/" leaves nothing after the slash and is
  // refused. A name with one bad character is refused whole, not repaired.
  const auto slash = file_part.find_last_of('/');
  std::string name = slash == std::string::npos ? file_part : file_part.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name)
    if (!is_name_character(c)) return {};
  return name;
}

self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui) {
  return check_for_new_updater(base_url, ui, self_update_settings{});
}

self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui,
                                          const self_update_settings& settings) {
  std::vector<std::uint8_t> body;
  fetch_failure failure;
  fetch_options list_options;
  list_options.max_bytes = kListSizeCap;
  list_options.failure = &failure;
  if (!fetch_url_with(updater_list_url(base_url), body, list_options)) {
    debug_printf("self-update: the updater's version list was not fetched: %s\n", describe(failure, true).c_str());
    ui.fetch_failed(failure);
    ui.show_network_error();
    return self_update_outcome::network_error;
  }
  const updater_list_result entry = parse_updater_list(body, settings.updater_key);
  // An entry that is missing or not newer ends the check without a word to the user, and the
  // program goes on.
  if (!entry.found || !is_newer_version(entry.version, settings.current_version)) return self_update_outcome::no_update;
  // Must come before the confirmation: from that prompt on every path ends the process, whereas
  // here the program is to continue.
  if (blank(settings.publisher_key)) {
    debug_printf(
        "self-update: updater %s is listed, but this build has no publisher key to check its installer; "
        "not offered\n",
        entry.version.c_str());
    return self_update_outcome::no_publisher_key;
  }

  if (!ui.confirm_new_updater(entry.version)) {
    // The returns after end_process matter only for an implementation that comes back from it;
    // they also stop the flow from running on into the next step.
    ui.end_process(0);
    return self_update_outcome::declined;
  }
  const std::string name = installer_file_name(entry.file);
  // Only the proposed file name is reduced to the last component. The download below still uses
  // the whole entry.file, folders included.
  if (name.empty()) {
    debug_printf("self-update: the updater list names the installer %s, which is no safe file name; not downloaded\n",
                 json_quote(entry.file).c_str());
    ui.show_unsafe_installer_name(entry.file);
    ui.end_process(0);
    return self_update_outcome::unsafe_installer_name;
  }
  const std::optional<std::string> path =
      ui.choose_installer_path(name, settings.installer_filter, settings.installer_extension);
  if (!path || path->empty()) {
    ui.end_process(0);
    return self_update_outcome::save_cancelled;
  }

  ui.begin_wait();
  installer_fetch fetched = installer_fetch::failed;
  // An exception must not skip end_wait(), or the wait cursor would stay; it is turned into an
  // ordinary failure instead.
  try {
    fetched = download_checked_installer(file_url(base_url, entry.file), *path, settings, failure);
  } catch (...) {
    fetched = installer_fetch::failed;
  }
  ui.end_wait();
  // The cause stays empty when no fetch failed, for instance when the target was refused or the
  // final write failed. Only the general download message follows then.
  if (fetched == installer_fetch::failed && !failure.cause.empty()) {
    debug_printf("self-update: the installer was not downloaded: %s\n", describe(failure, true).c_str());
    ui.fetch_failed(failure);
  }
  if (fetched != installer_fetch::ok) {
    const bool signature = fetched == installer_fetch::signature_refused;
    if (signature)
      ui.show_signature_failed();
    else
      ui.show_download_failed();
    ui.end_process(0);
    return signature ? self_update_outcome::signature_failed : self_update_outcome::download_failed;
  }
  // Reached only with fully checked bytes in place. The result is kept because end_process must
  // come after the opener has been given the file.
  const bool opened = ui.open_file(*path);
  ui.end_process(0);
  return opened ? self_update_outcome::opened : self_update_outcome::open_failed;
}

}  // namespace zr
