// zr-updater-cli run as a user runs it: exit statuses, the final line, and every demo fault
// reported as its failure. The demo's clock runs 50 times faster than real time: a HID read
// then still waits 1.2 s of real time before it gives up, enough for a loaded machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "emulator/demo/demo.hpp"

namespace {

struct run_result {
  int status = -1;
  std::string out;
};

run_result run_cli(const std::string& args) {
  run_result r;
  std::string command = std::string(ZR_CLI_PATH) + " " + args + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

std::string last_line(const std::string& text) {
  std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Program, ExitStatuses) {
  struct exit_case {
    const char* args;
    int status;
    const char* final_text;
  };
  const exit_case cases[] = {
      {"update --demo --yes --demo-speed 50", 0, "Result 0: the headset now runs firmware 2.0"},
      {"check --demo --demo-speed 50", 10, "Result 0: an update is available"},
      {"check --demo --demo-speed 50 --demo-fault list-without-product", 1,
       "Failed with result -12: the firmware list has no firmware for this headset"},
      {"info --demo --demo-speed 50", 0, "Result 0: headset identified"},
      {"self-update --demo", 0, "Result 0: this updater"},
      {"update --no-such-option", 2, ""},
      {"update --yes --timeout 1 --demo-fault disconnect", 2, ""},  // a fault without --demo is no real update
      {"update --demo --demo-fault no-such-fault", 1, "Failed with result 1: the demo could not start"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    run_result r = run_cli(k.args);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
  }
}

TEST(Program, EveryDemoFaultIsReportedAsItsFailure) {
  for (const auto& f : zr::demo::fault_catalogue()) {
    if (std::string(f.name) == "download-stalled") continue;  // ends by the 30 s real-time stall limit
    SCOPED_TRACE(f.name);
    run_result r = run_cli(std::string("update --demo --yes --json --demo-speed 50 --demo-fault ") + f.name);
    const std::string result = last_line(r.out);
    EXPECT_NE(result.find(std::string("\"outcome\":\"") + zr::outcome_id(f.expected) + "\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"result\":" + std::to_string(f.expected_code) + ","), std::string::npos) << result;
    const bool success = f.expected == zr::headless_outcome::updated;
    EXPECT_EQ(r.status, success ? 0 : 1);
  }
}

TEST(Program, FaultHelpListsEveryFault) {
  run_result r = run_cli("update --demo-fault help");
  EXPECT_EQ(r.status, 0);
  for (const auto& f : zr::demo::fault_catalogue()) EXPECT_NE(r.out.find(f.name), std::string::npos) << f.name;
}

}  // namespace
