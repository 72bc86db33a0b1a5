// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's opener on Linux: xdg-open, found on PATH and started with an argument vector.
// It usually hands the file on and ends at once; one that keeps running (a desktop without a
// launcher service runs the program itself) is left to run after a short look at its status.
#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/text.hpp"

extern char** environ;

namespace zr {

namespace {

constexpr const char* kOpener = "xdg-open";
// How long the opener's own verdict is waited for (real time: this is the desktop's pace).
constexpr int kVerdictWaitMs = 5000;
constexpr int kPollMs = 20;

class xdg_opener final : public file_opener {
 public:
  bool open_file(const std::string& path, std::string& error) override {
    // Absolute, so that no name can read as an option ("-x") or as a URL ("a:b").
    std::error_code ec;
    std::string argument = std::filesystem::absolute(path, ec).string();
    if (ec || argument.empty()) {
      error = "the installer's path could not be resolved";
      return false;
    }
    char* argv[] = {const_cast<char*>(kOpener), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
    if (spawned != 0) {
      error = std::string("the desktop's opener (") + kOpener + ") could not be started: " + error_text(spawned);
      return false;
    }
    for (int waited = 0; waited < kVerdictWaitMs; waited += kPollMs) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        error = std::string("the desktop's opener (") + kOpener + ") could not open the file";
        if (WIFEXITED(status)) error += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
      }
      if (r < 0 && errno != EINTR) return true;  // reaped elsewhere: nothing more to learn
      const timespec pause{0, kPollMs * 1000000L};
      ::nanosleep(&pause, nullptr);
    }
    return true;
  }
};

}  // namespace

file_opener& system_file_opener() {
  static xdg_opener opener;
  return opener;
}

}  // namespace zr
