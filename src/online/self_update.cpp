#include "online/self_update.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "online/fetch.hpp"
#include "online/server.hpp"
#include "device/version.hpp"
#include "online/version_list.hpp"
#include "platform/signature.hpp"

namespace zr {

namespace {

// A detached signature is 64 bytes; anything much larger is not one.
constexpr std::uint64_t kSignatureSizeCap = 4096;

// Where the installer waits, beside the chosen file, until its signature checks out.
std::filesystem::path staging_path_for(const std::filesystem::path& target) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.unverified", static_cast<unsigned long long>(random()));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kFileSizeCap) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (size != 0) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return static_cast<bool>(in) && in.peek() == std::ifstream::traits_type::eof();
}

// Downloads to a staging file, checks the signature, and only then moves it to `target`.
bool download_checked_installer(const std::string& installer_url, const std::string& target,
                                const std::string& public_key) {
  std::vector<std::uint8_t> signature;
  fetch_options small;
  small.max_bytes = kSignatureSizeCap;
  if (!fetch_url_with(installer_url + kSignatureSuffix, signature, small)) return false;

  const std::filesystem::path staging = staging_path_for(target);
  if (download_url_to_file(installer_url, staging.string()).empty()) return false;
  bool ok = false;
  {
    std::vector<std::uint8_t> installer;
    ok = read_file(staging, installer) &&
         verify_publisher_signature(installer.data(), installer.size(), signature.data(), signature.size(), public_key);
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(staging, target, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(staging, ec);
  return ok;
}

// The list's file part may name a folder on the server; the user is offered its last component.
std::string proposed_installer_name(const std::string& file_part) {
  const auto slash = file_part.find_last_of('/');
  return slash == std::string::npos ? file_part : file_part.substr(slash + 1);
}

}  // namespace

self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui) {
  return check_for_new_updater(base_url, ui, self_update_settings{});
}

self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui,
                                          const self_update_settings& settings) {
  std::vector<std::uint8_t> body;
  if (!fetch_url(updater_list_url(base_url), body)) {
    ui.show_network_error();
    return self_update_outcome::network_error;
  }
  const updater_list_result entry = parse_updater_list(body, settings.updater_key);
  if (!entry.found || !is_newer_version(entry.version, settings.current_version)) return self_update_outcome::no_update;

  if (!ui.confirm_new_updater(entry.version)) {
    ui.end_process(0);
    return self_update_outcome::declined;
  }
  const std::optional<std::string> path =
      ui.choose_installer_path(proposed_installer_name(entry.file), settings.installer_filter,
                               settings.installer_extension);
  if (!path || path->empty()) {
    ui.end_process(0);
    return self_update_outcome::save_cancelled;
  }

  ui.begin_wait();
  bool ok = false;
  try {
    ok = download_checked_installer(file_url(base_url, entry.file), *path, settings.publisher_key);
  } catch (...) {
    ok = false;
  }
  ui.end_wait();
  if (!ok) {
    ui.show_download_failed();
    ui.end_process(0);
    return self_update_outcome::download_failed;
  }
  ui.open_file(*path);
  ui.end_process(0);
  return self_update_outcome::opened;
}

}  // namespace zr
