// SPDX-License-Identifier: GPL-3.0-or-later
// Interrupts of zr-updater-cli as a user sends them: the real program on the demo, a signal
// before, during and after the writing, and what it ends with. The waits are bounded real-time
// polls of the program's output: this is a process test, the device runs on its own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/headless_update.hpp"
#include "cli/interrupt.hpp"
#include "emulator/server/loopback_server.hpp"
#include "online/fetch.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// A text in the output; "Applying firmware" with then_done also needs the dots the procedure
// prints while it waits and the "done" after them.
struct marker {
  std::string text;
  bool then_done = false;
  bool in(const std::string& s) const {
    for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) {
      if (!then_done) return true;
      std::size_t end = s.find_first_not_of('.', at + text.size());
      if (end != std::string::npos && s.compare(end, 4, "done") == 0) return true;
    }
    return false;
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private folder that is removed at the end.
struct temp_folder {
  fs::path path;
  temp_folder() {
    std::string t = (fs::temp_directory_path() / "zr-interrupt-test-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~temp_folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The program running with its own TMPDIR, its output in files beside it.
class running_cli {
 public:
  explicit running_cli(const std::vector<std::string>& args) {
    tmp_ = root_.path / "tmp";
    fs::create_directories(tmp_);
    out_ = root_.path / "out.txt";
    err_ = root_.path / "err.txt";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TMPDIR", tmp_.c_str(), 1);
      ::setenv("XDG_STATE_HOME", (root_.path / "state").c_str(), 1);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      std::string path = ZR_CLI_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~running_cli() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string out() const { return read_all(out_); }
  std::string err() const { return read_all(err_); }
  std::string history() const { return read_all(root_.path / "state" / "zr-updater" / "history.jsonl"); }

  // Waits until standard output or standard error matches, or the limit passes.
  bool wait_for(const marker& m, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = clock_type::now() + limit;
    while (clock_type::now() < end) {
      if (m.in(out()) || m.in(err())) return true;
      if (ended()) return m.in(out()) || m.in(err());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void send(int signo) { ::kill(pid_, signo); }

  // The exit status once the program has ended within the limit; empty otherwise (or when a
  // signal ended it).
  std::optional<int> wait_end(std::chrono::milliseconds limit) {
    const auto end = clock_type::now() + limit;
    while (!ended() && clock_type::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  // How the program ended, for a failure message.
  std::string how_it_ended() {
    if (!ended()) return "still running";
    if (WIFSIGNALED(*status_)) return "killed by signal " + std::to_string(WTERMSIG(*status_));
    return "exit status " + std::to_string(WEXITSTATUS(*status_));
  }

  bool ended() {
    if (status_) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = raw;
    return status_.has_value();
  }

  // Whatever the program left in its temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_, ec)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  temp_folder root_;
  fs::path tmp_, out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string last_line(const std::string& text) {
  std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  std::size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end - start + 1);
}

std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string a; in >> a;) v.push_back(a);
  return v;
}

const marker kHeld{"Stopping now may leave the headset in its download mode"};
// The procedure's last step, written in pieces: "  Applying firmware.....done".
const marker kWritten{"Applying firmware", true};

struct interrupt_case {
  const char* name;
  const char* args;
  marker wait_for;  // the output that marks the phase to interrupt
  std::vector<int> signals;
  int status;
  const char* headset;  // the final object's "headset"
  const char* result;   // the final object's "result": the exit status, never 0
  bool held;            // the first signal is held: the writing goes on
  bool written;         // the procedure finished its writing
  const char* history;  // the recorded attempt's meaning; null: none was recorded
};

TEST(Interrupt, EndsWithTheHeadsetsStateAndLeavesNoTemporaryFile) {
  const interrupt_case cases[] = {
      // Before the writing: detection waiting for a headset, and a stalled download.
      {"detection",
       "update --demo --yes --json --demo-fault no-headset --timeout 600",
       {"\"phase\":\"detecting\""},
       {SIGINT},
       130,
       "unchanged",
       "130",
       false,
       false,
       nullptr},
      {"download",
       "update --demo --yes --json --demo-fault download-stalled",
       {"\"what\":\"download\""},
       {SIGTERM},
       143,
       "unchanged",
       "143",
       false,
       false,
       nullptr},
      // During: the first interrupt is held, the writing ends and the version wait is stopped.
      {"writing held",
       "update --demo --yes --json --demo-speed 5",
       {"Changing mode to download", true},
       {SIGINT},
       130,
       "written_not_confirmed",
       "130",
       true,
       true,
       "interrupted after the firmware was written, before its version was confirmed"},
      // During: a second interrupt stops the writing anyway.
      {"writing stopped",
       "update --demo --yes --json --demo-speed 5",
       {"Changing mode to download", true},
       {SIGINT, SIGINT},
       130,
       "may_be_in_download_mode",
       "130",
       true,
       false,
       "interrupted while the firmware was being written; the headset may be left in its download mode"},
      // After: the version wait of a headset that keeps its old version.
      {"version wait",
       "update --demo --yes --json --demo-speed 2 --demo-fault old-version",
       kWritten,
       {SIGHUP},
       129,
       "written_not_confirmed",
       "129",
       false,
       true,
       "interrupted after the firmware was written, before its version was confirmed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    running_cli cli(split_args(k.args));
    ASSERT_TRUE(cli.wait_for(k.wait_for)) << cli.how_it_ended() << "\n" << cli.out() << cli.err();
    ASSERT_FALSE(cli.ended()) << cli.out();
    const auto sent = clock_type::now();
    for (std::size_t i = 0; i < k.signals.size(); ++i) {
      cli.send(k.signals[i]);
      // The second waits until the first was seen: it is the user's answer to the warning.
      if (k.held && i == 0) {
        ASSERT_TRUE(cli.wait_for(kHeld, std::chrono::seconds(5))) << cli.out();
        EXPECT_FALSE(kWritten.in(cli.err())) << "the writing had ended before the interrupt";
      }
    }
    const std::optional<int> status = cli.wait_end(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "the program did not end by itself\n" << cli.out();
    EXPECT_EQ(*status, k.status);
    // A clean stop before or after the writing ends within about a second.
    if (!k.held) {
      EXPECT_LT(clock_type::now() - sent, std::chrono::milliseconds(3500));
    }

    const std::string out = cli.out();
    const std::string final_object = last_line(out);
    EXPECT_NE(final_object.find("\"outcome\":\"interrupted\""), std::string::npos) << final_object;
    EXPECT_NE(final_object.find(std::string("\"headset\":\"") + k.headset + "\""), std::string::npos) << final_object;
    EXPECT_NE(final_object.find(std::string("\"result\":") + k.result + ","), std::string::npos) << final_object;
    EXPECT_NE(final_object.find("\"event\":\"result\""), std::string::npos) << final_object;
    EXPECT_NE(final_object.find("un the update again"), std::string::npos) << final_object;
    EXPECT_EQ(out.find("interrupt_held") != std::string::npos, k.held) << out;
    EXPECT_EQ(kWritten.in(cli.err()), k.written) << cli.err();
    EXPECT_EQ(out.find("\"phase\":\"finished\""), std::string::npos) << out;
    EXPECT_TRUE(cli.leftovers().empty()) << cli.leftovers().front();
    // Every attempt that reached the headset is in the history, once, as interrupted.
    const std::string history = cli.history();
    if (!k.history) {
      EXPECT_EQ(history, "");
    } else {
      EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
      EXPECT_NE(history.find("\"outcome\":\"interrupted\""), std::string::npos) << history;
      EXPECT_NE(history.find(std::string("\"meaning\":\"") + k.history + "\""), std::string::npos) << history;
    }
  }
}

TEST(Interrupt, PlainOutputEndsWithTheInterruptedLine) {
  struct plain_case {
    const char* args;
    const char* wait_for;
    const char* final_text;
  };
  const plain_case cases[] = {
      {"update --demo --yes --demo-fault no-headset --timeout 600", "Detecting the headset",
       "Interrupted: nothing was written; the headset is unchanged. Run the update again"},
      {"check --demo --demo-fault no-headset --timeout 600", "Detecting the headset",
       "Interrupted: nothing was written; the headset is unchanged. Run the check again"},
      // Read-only commands that cannot stop by themselves end at once.
      {"info --demo --demo-fault no-headset --timeout 600", "Detecting the headset",
       "Interrupted: nothing was written; the headset is unchanged."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    running_cli cli(split_args(k.args));
    ASSERT_TRUE(cli.wait_for(marker{k.wait_for})) << cli.out();
    cli.send(SIGINT);
    // Generous: under ThreadSanitizer on a loaded machine the demo's teardown alone can take
    // seconds. The bound only keeps a hang from stalling the suite.
    const std::optional<int> status = cli.wait_end(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "the program did not end by itself\n" << cli.out() << cli.err();
    EXPECT_EQ(*status, 130);
    EXPECT_EQ(last_line(cli.out()).rfind(k.final_text, 0), 0u) << cli.out();
    EXPECT_TRUE(cli.leftovers().empty()) << cli.leftovers().front();
  }
}

// The gate between a stop request and the family procedure, as the update worker meets it.
TEST(Interrupt, StopIsHeldOnlyWhileTheProcedureWrites) {
  using stage = zr::headless_stop::stage;
  using answer = zr::headless_stop::answer;
  {
    zr::headless_stop stop;
    EXPECT_EQ(stop.request(), answer::stopping);
    EXPECT_FALSE(stop.procedure_starting()) << "a procedure must not start after a stop";
    EXPECT_EQ(stop.current(), stage::untouched);
  }
  {
    zr::headless_stop stop;
    ASSERT_TRUE(stop.procedure_starting());
    EXPECT_EQ(stop.request(), answer::held);
    EXPECT_EQ(stop.current(), stage::writing);
    stop.procedure_ended(-6);
    EXPECT_TRUE(stop.requested()) << "a held stop takes effect once the procedure returns";
    EXPECT_EQ(stop.current(), stage::written);
    EXPECT_EQ(stop.procedure_result(), -6);
    EXPECT_EQ(stop.request(), answer::stopping);
  }
}

// The final line of an interrupted flow for each place the stop left the headset in.
TEST(Interrupt, FinalLineSaysWhereTheHeadsetStands) {
  using stage = zr::headless_stop::stage;
  struct ending_case {
    stage at;
    int code;  // the procedure's result once it has returned
    const char* headset;
    const char* text;
  };
  const ending_case cases[] = {
      {stage::untouched, 0, "unchanged", "nothing was written"},
      {stage::written, 0, "written_not_confirmed", "the firmware was written"},
      // The procedure codes the controller takes as finished.
      {stage::written, -17, "written_not_confirmed", "the firmware was written"},
      {stage::written, -25, "written_not_confirmed", "the firmware was written"},
      {stage::written, -6, "may_be_in_download_mode", "the update had failed with result -6"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(k.at)) + " " + std::to_string(k.code));
    zr::headless_stop stop;
    if (k.at != stage::untouched) {
      ASSERT_TRUE(stop.procedure_starting());
      stop.procedure_ended(k.code);
    }
    // From the flow's own end, and from an ending at once.
    for (bool at_once : {false, true}) {
      zr::cli::terminal_output out(zr::cli::output_mode::json);
      std::string text, err;
      out.capture_for_test(&text, &err);
      if (at_once) {
        zr::cli::flow_interrupt_hooks(out, stop, "update").final_line(zr::interrupt_kind::hang_up);
      } else {
        zr::headless_result r{zr::headless_outcome::interrupted, k.at == stage::written ? k.code : 0, ""};
        zr::cli::report_flow_interrupted(out, r, stop, "update");
      }
      EXPECT_NE(text.find(std::string("\"headset\":\"") + k.headset + "\""), std::string::npos) << text;
      // 0 would read as success: without a failure of the procedure the result is the exit status
      // (none came in this process, so the flow's own end has only the failure status).
      const int result = k.code != 0 ? k.code : at_once ? 129 : 1;
      EXPECT_NE(text.find("\"result\":" + std::to_string(result) + ","), std::string::npos) << text;
      EXPECT_NE(text.find(k.text), std::string::npos) << text;
    }
  }
}

// A self-update interrupted in its download: the transfer is cancelled (within a second, also
// while the server sends nothing) and its partly written file is gone.
TEST(Interrupt, CancelledDownloadLeavesNoPartFile) {
  zr::loopback_server server;
  ASSERT_TRUE(server.running());
  zr::trust_ca_file_in_process(server.ca_file());
  server.serve_stalled("installer.bin", std::string(2000, 'x'), 1'000'000);
  temp_folder dir;
  zr::cli::interrupt_watch watch;
  zr::cli::interrupt_hooks hooks;
  hooks.request_stop = [] { return zr::cli::stop_reply::stopping; };
  zr::cli::interrupt_scope scope(std::move(hooks));
  zr::cli::interrupt_cancelling_http_client cancelling(zr::current_http_client());
  zr::scoped_http_client guard(cancelling);

  std::thread interrupter([&] {
    // Once the partly written file exists, as a user who presses Ctrl-C mid-download.
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < end && fs::is_empty(dir.path)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::raise(SIGINT);
  });
  const auto start = clock_type::now();
  const std::string got = zr::download_url_to_file(server.url("installer.bin"), (dir.path / "setup.bin").string());
  interrupter.join();
  EXPECT_EQ(got, "");
  EXPECT_EQ(zr::cli::first_interrupt(), zr::interrupt_kind::interrupt);
  EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(fs::is_empty(dir.path)) << fs::directory_iterator(dir.path)->path();
  zr::trust_ca_file_in_process("");
}

}  // namespace
