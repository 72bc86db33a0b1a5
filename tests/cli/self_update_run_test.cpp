// SPDX-License-Identifier: GPL-3.0-or-later
// self-update --run as a user runs it, with a stand-in for the desktop's opener first on PATH
// that records how it was called. A list that names its installer with shell syntax must not
// start anything; a plain name reaches the opener as one argument, and an opener that fails
// or is missing is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.hpp"
#include "zr/build_config.hpp"

namespace {

namespace fs = std::filesystem;

// The demo's newer updater is a Debian package, named as the package build names it.
const std::string kNewerPackage = std::string("zr-updater_9.0.0_") + zr::build::kPackageArchitecture + ".deb";

using testing_run::run_result;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SelfUpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zr-self-update-run-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "out");
    log_ = root_ / "opener.log";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // An xdg-open that records its arguments, one per line, and exits with `status`.
  void install_opener(int status) {
    const fs::path opener = root_ / "bin" / "xdg-open";
    std::ofstream(opener)
        << "#!/bin/sh\necho call >> \"$ZR_STUB_LOG\"\nprintf '%s\\n' \"$@\" >> \"$ZR_STUB_LOG\"\nexit " << status
        << "\n";
    fs::permissions(opener, fs::perms::owner_all);
  }

  run_result run(const std::string& fault, bool with_opener_on_path = true) {
    const std::string path = with_opener_on_path ? (root_ / "bin").string() + ":/usr/bin:/bin" : "/nonexistent";
    const std::string command = "cd '" + (root_ / "cwd").string() + "' && ZR_STUB_LOG='" + log_.string() + "' PATH='" +
                                path + "' " + ZR_CLI_PATH + " self-update --demo --demo-fault " + fault +
                                " --run --output '" + (root_ / "out").string() + "' 2>&1";
    return testing_run::run_command(command);
  }

  // Every file below the test's root whose name the hostile command would create.
  std::vector<std::string> pwned_files() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.path().filename().string().find("PWNED") != std::string::npos) found.push_back(e.path().string());
    return found;
  }

  fs::path root_;
  fs::path log_;
};

TEST_F(SelfUpdateRun, HostileListNameStartsNothing) {
  install_opener(0);
  const run_result r = run("hostile-updater-name");
  EXPECT_EQ(r.status, 1) << r.out;
  // Said as what it is, not as a failed download.
  EXPECT_NE(r.out.find(R"(names the installer "zr$(touch${IFS}PWNED).deb", which is not a safe file name)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Download failed."), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(log_)) << read_all(log_);
  EXPECT_TRUE(pwned_files().empty());
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(SelfUpdateRun, CheckedInstallerGoesToTheOpenerAsOneArgument) {
  install_opener(0);
  const run_result r = run("newer-updater");
  EXPECT_EQ(r.status, 0) << r.out;
  const fs::path installer = root_ / "out" / kNewerPackage;
  EXPECT_TRUE(fs::is_regular_file(installer)) << r.out;
  EXPECT_EQ(read_all(log_), "call\n" + installer.string() + "\n");
}

TEST_F(SelfUpdateRun, InstallerOfAnotherKeyIsNamedAsSuchAndNeverOpened) {
  install_opener(0);
  const run_result r = run("updater-signed-by-another-key");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the signature did not verify"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Download failed."), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(SelfUpdateRun, OpenerThatFailsOrIsMissingIsReported) {
  const struct {
    const char* name;
    bool on_path;
    const char* says;
  } rows[] = {
      {"opener fails", true, "could not open the file (exit status 3)"},
      {"no opener", false, "could not be started"},
  };
  install_opener(3);
  for (const auto& k : rows) {
    SCOPED_TRACE(k.name);
    const run_result r = run("newer-updater", k.on_path);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("The installer could not be opened"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(root_ / "out" / kNewerPackage));
  }
}

}  // namespace
