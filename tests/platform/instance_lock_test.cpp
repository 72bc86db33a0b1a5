// SPDX-License-Identifier: GPL-3.0-or-later
// The one-updater lock: a second holder, in this process or another, is refused until the first
// lets go or its process ends; its file is never one that someone else put in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/instance_lock.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

using testing_files::scratch_dir;
using result = instance_lock::result;

// A child process that takes the lock at `file`, says so through a pipe and then waits until
// it is told to end (or is killed).
class lock_holder {
 public:
  explicit lock_holder(const std::filesystem::path& file) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(go_[1]);
      instance_lock lock;
      std::string error;
      const char said = lock.try_take_at(file, error) == result::taken ? 'y' : 'n';
      [[maybe_unused]] ssize_t w = ::write(ready_[1], &said, 1);
      char c;
      [[maybe_unused]] ssize_t r = ::read(go_[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
  }
  ~lock_holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(ready_[0]);
    ::close(go_[1]);
  }
  // Blocks until the child has tried; true when it holds the lock.
  bool holds() {
    char c = 0;
    return ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  void end(bool killed) {
    if (killed) {
      ::kill(pid_, SIGKILL);
    } else {
      const char c = 'x';
      [[maybe_unused]] ssize_t w = ::write(go_[1], &c, 1);
    }
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(InstanceLock, ASecondHolderInThisProcessWaitsForTheFirst) {
  scratch_dir dir;
  const auto file = dir / "zr-updater.lock";
  std::string error;
  instance_lock first, second;
  ASSERT_EQ(first.try_take_at(file, error), result::taken) << error;
  EXPECT_EQ(first.try_take_at(file, error), result::taken) << "taking a held lock again";
  // flock locks belong to an open file, so a second open of it in this process is refused too.
  EXPECT_EQ(second.try_take_at(file, error), result::busy);
  EXPECT_FALSE(second.held());
  instance_lock moved = std::move(first);
  EXPECT_FALSE(first.held());
  EXPECT_EQ(second.try_take_at(file, error), result::busy) << "the moved lock is still held";
  moved.release();
  EXPECT_EQ(second.try_take_at(file, error), result::taken) << error;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, AnotherProcessHoldsItUntilItEndsOrIsKilled) {
  scratch_dir dir;
  const auto file = dir / "zr-updater.lock";
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    lock_holder other(file);
    ASSERT_TRUE(other.holds());
    std::string error;
    instance_lock mine;
    EXPECT_EQ(mine.try_take_at(file, error), result::busy);
    other.end(killed);
    EXPECT_EQ(mine.try_take_at(file, error), result::taken) << error;
    // Held here now: another process is refused in turn.
    lock_holder later(file);
    EXPECT_FALSE(later.holds());
  }
}

TEST(InstanceLock, AFileThatIsNotItsOwnIsNeverUsed) {
  scratch_dir dir;
  std::string error;
  instance_lock lock;
  // A link in the lock's place, to a file that does not exist yet or does.
  dir.link("dangling.lock", (dir / "made-by-the-link").string());
  EXPECT_EQ(lock.try_take_at(dir / "dangling.lock", error), result::failed);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "made-by-the-link"));
  dir.file("target", "keep");
  dir.link("link.lock", (dir / "target").string());
  EXPECT_EQ(lock.try_take_at(dir / "link.lock", error), result::failed);
  std::filesystem::create_directories(dir / "folder.lock");
  EXPECT_EQ(lock.try_take_at(dir / "folder.lock", error), result::failed);
  ASSERT_FALSE(dir.fifo("fifo.lock").empty());
  EXPECT_EQ(lock.try_take_at(dir / "fifo.lock", error), result::failed);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_EQ(lock.try_take_at(dir / "missing" / "zr-updater.lock", error), result::failed);
  EXPECT_FALSE(lock.held());
}

TEST(InstanceLock, LivesInTheRuntimeFolderElseInTmpWithTheUsersId) {
  scratch_dir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = old ? old : "";
  const std::string fallback = "/tmp/zr-updater-" + std::to_string(::geteuid()) + ".lock";
  struct path_case {
    const char* runtime;  // null: unset
    std::string expected;
  };
  const std::string folder = dir.path().string();
  const path_case cases[] = {
      {folder.c_str(), folder + "/zr-updater.lock"},
      {nullptr, fallback},
      {"", fallback},
      {"relative", fallback},
      {"/no/such/folder", fallback},
  };
  for (const auto& k : cases) {
    k.runtime ? ::setenv("XDG_RUNTIME_DIR", k.runtime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instance_lock_path().string(), k.expected) << (k.runtime ? k.runtime : "(unset)");
  }
  old ? ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace zr
