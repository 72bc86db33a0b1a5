// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "online/self_update.hpp"
#include "online_http/http_fixture.hpp"
#include "platform/code_signature.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"
#include "platform/utf8_path.hpp"

namespace zr::testing_http {
namespace {

using events = std::vector<std::string>;

// Stands in for the shell: records what it was asked to open.
struct recording_opener final : file_opener {
  std::vector<std::string> opened;
  bool open_file(const std::string& path, std::string&) override {
    opened.push_back(path);
    return true;
  }
};

// The front end's part as the command line plays it: the installer goes to the opener service.
class opener_ui final : public updater_ui {
 public:
  std::string save_path;
  events seen;
  void show_network_error() override { seen.push_back("network_error"); }
  bool confirm_new_updater(const std::string& version) override {
    seen.push_back("new_updater " + version);
    return true;
  }
  std::optional<std::string> choose_installer_path(const std::string& proposed, const std::string& filter,
                                                   const std::string& extension) override {
    seen.push_back("save " + proposed + " | " + filter + " | " + extension);
    return save_path;
  }
  void begin_wait() override {}
  void end_wait() override {}
  void show_download_failed() override { seen.push_back("download_failed"); }
  void show_signature_failed() override { seen.push_back("signature_failed"); }
  bool open_file(const std::string& path) override {
    std::string error;
    return open_with_desktop(path, error);
  }
  void end_process(int code) override { seen.push_back("exit " + std::to_string(code)); }
};

class windows_self_update_test : public http_test {
 protected:
  void SetUp() override {
    http_test::SetUp();
    ASSERT_TRUE(key_.valid());
    // The build's own settings, but for the key the test signs with.
    settings_.publisher_key = key_.public_key_base64();
    base_ = server().url(std::string("win-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/");
    ui_.save_path = utf8_text(dir_ / "zr-updater-setup-9.0.0.exe");
  }
  std::string rel(const std::string& name) const { return base_.substr(server().origin().size()) + name; }
  self_update_outcome run() { return check_for_new_updater(base_, ui_, settings_); }

  ed25519_test_key key_;
  self_update_settings settings_;
  opener_ui ui_;
  recording_opener opener_;
  scoped_file_opener opener_guard_{opener_};
  std::string base_;
};

// The Windows entry offers the setup program under its own name, with the setup filter; only a
// correctly signed one is saved and handed to the opener, and an older or equal version, or the
// Linux entry, offers nothing.
TEST_F(windows_self_update_test, TheWindowsEntryIsOfferedSavedAndOpenedOnlyWhenSigned) {
  const std::string body = "MZ the setup program";
  ed25519_test_key other;
  using o = self_update_outcome;
  struct row {
    const char* name;
    std::string list;
    const char* signature;  // "good", "other", "none"
    o outcome;
  };
  const row rows[] = {
      {"newer, signed", "HalvoZRUpdaterForWindows:9.0.0:updater/zr-updater-setup-9.0.0.exe\n", "good", o::opened},
      {"newer, signed by another key", "HalvoZRUpdaterForWindows:9.0.0:updater/zr-updater-setup-9.0.0.exe\n", "other",
       o::signature_failed},
      {"newer, no signature", "HalvoZRUpdaterForWindows:9.0.0:updater/zr-updater-setup-9.0.0.exe\n", "none",
       o::download_failed},
      {"older", "HalvoZRUpdaterForWindows:0.9.9:updater/zr-updater-setup-9.0.0.exe\n", "good", o::no_update},
      {"equal", std::string("HalvoZRUpdaterForWindows:") + kUpdaterVersion + ":updater/zr-updater-setup-9.0.0.exe\n",
       "good", o::no_update},
      {"only the Linux entry", "HalvoZRUpdaterForLinux:9.0.0:updater/zr-updater_9.0.0_amd64.deb\n", "good",
       o::no_update},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    std::filesystem::remove(utf8_path(ui_.save_path), ec);
    ui_.seen.clear();
    opener_.opened.clear();
    server().serve(rel("Software"), r.list);
    server().serve(rel("updater/zr-updater-setup-9.0.0.exe"), body);
    const std::string sig = rel("updater/zr-updater-setup-9.0.0.exe.sig");
    if (std::string(r.signature) == "good")
      server().serve(sig, key_.sign(body));
    else if (std::string(r.signature) == "other")
      server().serve(sig, other.sign(body));
    else
      server().serve_status(sig, 404);
    EXPECT_EQ(run(), r.outcome);
    if (r.outcome == o::no_update) {
      EXPECT_TRUE(ui_.seen.empty());
      continue;
    }
    ASSERT_GE(ui_.seen.size(), 2u);
    EXPECT_EQ(ui_.seen[1], "save zr-updater-setup-9.0.0.exe | Application Setup (*.exe) | exe");
    if (r.outcome == o::opened) {
      EXPECT_EQ(opener_.opened, events{ui_.save_path});
      EXPECT_EQ(read_text(utf8_path(ui_.save_path)), body);
    } else {
      EXPECT_TRUE(opener_.opened.empty());
      EXPECT_TRUE(files_in_dir().empty());
    }
    EXPECT_EQ(ui_.seen.back(), "exit 0");
  }
}

// With a publisher identity, Windows' own check must accept the file too: an installer that
// carries no code signature is refused and deleted though its Ed25519 signature is good.
TEST_F(windows_self_update_test, AnIdentityRefusesAnInstallerWithoutACodeSignature) {
  const std::string body = "MZ the setup program";
  server().serve(rel("Software"), "HalvoZRUpdaterForWindows:9.0.0:zr-updater-setup-9.0.0.exe\n");
  server().serve(rel("zr-updater-setup-9.0.0.exe"), body);
  server().serve(rel("zr-updater-setup-9.0.0.exe.sig"), key_.sign(body));
  settings_.publisher_identity = "ZR Headsets Ltd";
  EXPECT_EQ(run(), self_update_outcome::signature_failed);
  EXPECT_TRUE(opener_.opened.empty());
  EXPECT_TRUE(files_in_dir().empty());
}

// Refused: what carries no code signature, and a signature by another publisher than the one
// the build names. (A program signed by a made-up certificate is refused on Windows for its
// root alone; Wine checks no root, so there the name decides.)
TEST(authenticode_test, FilesWithoutATrustedSignatureOfThePublisherAreRefused) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr-authenticode-test";
  std::filesystem::create_directories(dir);
  write_text(dir / "plain.exe", "not a program");
  const std::filesystem::path sample = utf8_path(std::string(ZR_SIGNED_SAMPLE));
  struct row {
    const char* name;
    std::filesystem::path file;
    const char* publisher;
    const char* says;
  };
  std::vector<row> rows = {
      {"not a program", dir / "plain.exe", "ZR Headsets Test", "no program that can carry a code signature"},
      {"an unsigned program", sample.parent_path() / "test_windows_self_update.exe", "ZR Headsets Test",
       "no code signature"},
      {"a missing file", dir / "missing.exe", "ZR Headsets Test", ""},
  };
  ASSERT_TRUE(std::filesystem::exists(sample)) << "osslsigncode and openssl make it (scripts/setup installs them)";
  rows.push_back({"signed by another publisher", sample, "ZR Headsets Ltd", ""});
  rows.push_back({"signed, name differs in case", sample, "zr headsets test", ""});
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string error;
    EXPECT_FALSE(current_code_signature_check().signed_by(utf8_text(r.file), r.publisher, error));
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
    EXPECT_FALSE(error.empty());
  }
  // The right name: accepted, or refused for a reason of its own (the root, on Windows).
  std::string error;
  const bool ok = current_code_signature_check().signed_by(utf8_text(sample), "ZR Headsets Test", error);
  EXPECT_EQ(ok, error.empty()) << error;
  if (!ok) {
    EXPECT_EQ(error.find("signed by"), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zr::testing_http
