// SPDX-License-Identifier: GPL-3.0-or-later
// zr-updater-cli run as a user runs it: exit statuses, the final line, and every demo fault
// reported as its failure. The demo's clock runs 50 times faster than real time: a HID read
// then still waits 1.2 s of real time before it gives up, enough for a loaded machine.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/demo/demo.hpp"
#include "emulator/server/loopback_server.hpp"
#include "procedures/container_writer.hpp"
#include "support/hostile_files.hpp"
#include "support/run_command.hpp"

namespace {

using testing_run::run_result;

// The demo runs at 50 times the speed with a 120 s detection limit: the default 10 s would be
// 0.2 s of real time, which a loaded machine can miss before the headset answers.
// env: assignments put before the program; with_errors: standard error joins the output.
run_result run_cli(const std::string& args, const std::string& env = "", bool with_errors = false) {
  std::string command = env + " " + std::string(ZR_CLI_PATH) + " " + args + (with_errors ? " 2>&1" : " 2>/dev/null");
  return testing_run::run_command(command);
}

// Skips the newlines at the end, then cuts after the newline before that point. For "a\nb\n\n" end
// is 2, start is 1 and the result is "b"; with no earlier newline the line begins at 0.
std::string last_line(const std::string& text) {
  std::size_t end = text.find_last_not_of('\n');
  // Empty output, or newlines alone, gives an empty string, which still starts with an expected
  // text of "".
  if (end == std::string::npos) return {};
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Program, ExitStatuses) {
  struct exit_case {
    const char* args;
    int status;
    const char* final_text;
  };
  const exit_case cases[] = {
      {"update --demo --yes --demo-speed 50 --timeout 120", 0, "Result 0: the headset now runs firmware 2.0"},
      {"check --demo --demo-speed 50 --timeout 120", 10, "Result 0: an update is available"},
      {"check --demo --demo-speed 50 --timeout 120 --demo-fault list-without-product", 1,
       "Failed with result -12: the firmware list has no firmware for this headset"},
      {"info --demo --demo-speed 50 --timeout 120", 0, "Result 0: headset identified"},
      {"self-update --demo", 0, "Result 0: this updater"},
      {"update --no-such-option", 2, ""},
      {"update --yes --timeout 1 --demo-fault disconnect", 2, ""},  // a fault without --demo is no real update
      {"update --demo --demo-fault no-such-fault", 2, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    run_result r = run_cli(k.args);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
  }
}

// At the fastest demo speed the default 10 s limit is 10 ms of real time, less than detection
// takes; the limit keeps 2 s of real time, so these detect, and no headset still ends in time.
TEST(Program, TheFastestDemoDetectsWithTheDefaultTimeout) {
  struct fast_case {
    const char* args;
    int status;
    const char* final_text;
    int runs;  // a detection that misses its limit did so in every run before
  };
  const std::string products = std::string("--products ") + ZR_DEMO_PRODUCTS_FILE;
  const fast_case cases[] = {
      {"info --demo --demo-speed 1000", 0, "Result 0: headset identified", 3},
      {"info --demo=MESHRIDER20 --demo-speed 1000", 0, "Result 0: headset identified", 3},
      {"update --yes --demo=MESHRIDER20 --demo-speed 1000", 0, "Result 0: the headset now runs firmware 2.0", 3},
      // --timeout 0.5: a limit under the floor is kept as given in real time.
      {"update --yes --demo --demo-speed 1000 --timeout 0.5 --demo-fault no-headset", 1, "Failed with result -1", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    for (int run = 0; run < k.runs; ++run) {
      run_result r = run_cli(std::string(k.args) + " " + products);
      EXPECT_EQ(r.status, k.status) << r.out;
      EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
    }
  }
}

TEST(Program, EveryDemoFaultIsReportedAsItsFailure) {
  for (const auto& f : zr::demo::fault_catalogue()) {
    if (std::string(f.name) == "download-stalled") continue;  // ends by the 30 s real-time stall limit
    if (!zr::demo::fault_offered(f, "ZR1")) continue;         // a part the default product lacks
    SCOPED_TRACE(f.name);
    run_result r =
        run_cli(std::string("update --demo --yes --json --demo-speed 50 --timeout 120 --demo-fault ") + f.name);
    const std::string result = last_line(r.out);
    EXPECT_NE(result.find(std::string("\"outcome\":\"") + zr::outcome_id(f.expected) + "\""), std::string::npos)
        << result;
    EXPECT_NE(result.find("\"result\":" + std::to_string(f.expected_code) + ","), std::string::npos) << result;
    const bool success = f.expected == zr::headless_outcome::updated;
    EXPECT_EQ(r.status, success ? 0 : 1);
  }
}

// Usage errors name what is wrong in a sentence and end with status 2; --version and list
// --json answer as documented.
TEST(Program, CommandLineAsPeopleExpectIt) {
  struct usage_case {
    const char* env;
    const char* args;
    int status;
    const char* text;  // the first line of the output starts so
  };
  const usage_case cases[] = {
      {"", "--version", 0, "zr-updater-cli 1."},
      {"", "bogus", 2,
       "zr-updater-cli: unknown command 'bogus'; the commands are list, info, check, update, self-update"},
      {"", "--bogus", 2,
       "zr-updater-cli: unknown option '--bogus'; the options before a command are --help, --version (--help "
       "describes them)"},
      {"", "-V", 2, "zr-updater-cli: unknown option '-V'; the options before a command are --help, --version"},
      {"", "--bogus=1 update", 2, "zr-updater-cli: unknown option '--bogus=1'"},
      {"", "update --demo --demo-fault nope", 2, "--demo-fault: unknown fault 'nope'; --demo-fault help lists them"},
      {"", "update --timeout 1e16", 2, "--timeout expects a number of seconds from 0.1 to 86400, not '1e16'"},
      {"", "info --timeout 0", 2, "--timeout expects a number of seconds from 0.1 to 86400, not '0'"},
      {"", "check --timeout abc", 2, "--timeout expects a number of seconds"},
      {"", "update --demo --demo-speed 1001", 2, "--demo-speed expects a speed factor from 0.1 to 1000, not '1001'"},
      {"", "update --demo --demo-speed nan", 2, "--demo-speed expects a speed factor"},
      {"", "update --firmware ''", 2, "--firmware expects the name of a firmware file"},
      {"", "info --demo=nope", 2,
       "--demo: unknown demo product 'nope'; the demo products are ZR1, ZR2, ZR4, ZRR, ZR1V2"},
      {"", "info --demo=zr4v2 --demo-speed 50 --timeout 120", 0, "Demo: an emulated ZR4V2 at firmware 1.0"},
      {"ZR_UPDATER_BASE_URL=http://example.com/x/", "check --timeout 0.5", 2,
       "ZR_UPDATER_BASE_URL 'http://example.com/x/' is refused: plain http:// is accepted only for a loopback host"},
      {"ZR_UPDATER_BASE_URL=https://me@example.com/", "self-update", 2,
       "ZR_UPDATER_BASE_URL 'https://me@example.com/' is refused: it holds user information"},
      {"ZR_UPDATER_CA_FILE=/nonexistent/ca.pem", "update --yes", 2,
       "ZR_UPDATER_CA_FILE '/nonexistent/ca.pem' is refused: it cannot be used (No such file or directory)"},
      {"ZR_UPDATER_CA_FILE=/", "check", 2, "ZR_UPDATER_CA_FILE '/' is refused: it is not a regular file"},
      // The demo brings its own server and CA.
      {"ZR_UPDATER_CA_FILE=/nonexistent/ca.pem", "check --demo --demo-speed 50 --timeout 120", 10,
       "Demo: an emulated ZR1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    run_result r = run_cli(k.args, k.env, true);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(r.out.rfind(k.text, 0), 0u) << r.out;
  }

  run_result help = run_cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;

  run_result listed = run_cli("list --demo --json");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.rfind("{\"event\":\"interface\",\"product_id\":\"0x5410\"", 0), 0u) << listed.out;
  EXPECT_NE(last_line(listed.out).find("\"outcome\":\"listed\",\"count\":3,\"event\":\"result\",\"result\":0"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("\"port\":\"emu-1\""), std::string::npos) << listed.out;
  // Each headset's port, where the emulated bus plugged it.
  run_result table = run_cli("list --demo");
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find(" PORT "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(" emu-1 "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(" emu-2 "), std::string::npos) << table.out;
}

// --products reads the sample products file in place of the one beside the program, before
// --demo looks its product up (on either side of it), so the demo runs a product of every
// family; a file that cannot be used is a usage error that names it.
TEST(Program, ProductsFileBringsEveryFamilyToTheDemo) {
  // This path goes unquoted into the commands below. It must also contain a slash, because the
  // last row cuts it at the last one to get a directory that exists.
  const std::string file = ZR_DEMO_PRODUCTS_FILE;
  struct products_case {
    std::string args;
    int status;
    std::string text;  // the last line, or with status 2 the first line, starts so
  };
  // SUMMIT35 is tried without the file and must be unknown, while the rows with the file get
  // further names such as TRAILTALK14 in the list of demo products. Mixed spellings such as
  // cruiser26 and TrailTalk14 show that the case of a name does not have to match.
  const products_case cases[] = {
      // One product of each demo family, updated as a user would.
      {"update --yes --demo-speed 50 --timeout 120 --demo=ZR1 --products " + file, 0,
       "Result 0: the headset now runs firmware 2.0"},
      {"update --yes --demo-speed 50 --timeout 120 --demo=cruiser26 --products " + file, 0,
       "Result 0: the headset now runs firmware 2.0"},
      {"update --yes --demo-speed 50 --timeout 120 --products " + file + " --demo=TrailTalk14", 0,
       "Result 0: the headset now runs firmware 2.0"},
      {"update --yes --demo-speed 50 --timeout 120 --products " + file + " --demo=SUMMIT36", 0,
       "Result 0: the headset now runs firmware 2.0"},
      {"update --yes --demo-speed 50 --timeout 120 --products " + file + " --demo=SUMMITCAM39", 0,
       "Result 0: the headset now runs firmware 2.0"},
      {"info --demo-speed 50 --timeout 120 --demo=summitcam40 --products " + file, 0, "Result 0: headset identified"},
      {"update --yes --demo-speed 50 --timeout 120 --products " + file +
           " --demo=TRAILTALK17 --demo-fault apply-failed",
       1,
       "Failed with result 1: the demo could not start: the fault apply-failed cannot happen on a headset of the "
       "classic two-image family (TRAILTALK17)"},
      {"info --demo=SUMMIT35", 2, "--demo: unknown demo product 'SUMMIT35'; the demo products are ZR1, ZR2"},
      {"info --demo=nope --products " + file, 2,
       "--demo: unknown demo product 'nope'; the demo products are ZR1, ZR2, ZR4, ZRR, ZR1V2, ZR2V2, ZR4V2, "
       "TRAILTALK14, RIDGE15,"},
      {"info --demo --products /nonexistent/products.json", 2,
       "--products: the products file /nonexistent/products.json cannot be used: it is not a readable regular file"},
      // A directory.
      {"info --demo --products " + file.substr(0, file.rfind('/')), 2, "--products: the products file "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    // A usage error is looked for at the start of the joined output, so standard error is needed
    // for status 2. The other rows look at the last line of standard output, where messages on
    // standard error must not interfere.
    run_result r = run_cli(k.args, "", k.status == 2);
    EXPECT_EQ(r.status, k.status) << r.out;
    const std::string shown = k.status == 2 ? r.out : last_line(r.out);
    EXPECT_EQ(shown.rfind(k.text, 0), 0u) << r.out;
  }
}

// A finished update that left a part behind ends with status 0, and its last line and JSON
// object say what was left and what to do; an update of the same product made whole says
// nothing of it. A fault of a part the product lacks cannot be asked for.
TEST(Program, FinishedUpdateThatLeftAPartBehindSaysSoLast) {
  const std::string file = ZR_DEMO_PRODUCTS_FILE;
  struct warning_case {
    std::string product;
    std::string fault;
    std::string warning;  // a piece of the warning's text; empty: none
  };
  const warning_case cases[] = {
      {"VOICEMESH05", "voice-trigger-not-loaded", "voice trigger's (IM501) firmware did not load"},
      {"REPORTMESH08", "voice-trigger-not-loaded", "voice trigger's (IM501) firmware did not load"},
      {"TWINCHIP01", "secondary-kept-version", "headset's secondary module still reports its old firmware version"},
      {"TWINCHIP01", "", ""},
  };
  for (const auto& k : cases) {
    const std::string args = "update --yes --demo-speed 50 --timeout 120 --products " + file + " --demo=" + k.product +
                             (k.fault.empty() ? "" : " --demo-fault " + k.fault);
    SCOPED_TRACE(args);
    run_result plain = run_cli(args);
    EXPECT_EQ(plain.status, 0) << plain.out;
    const std::string line = last_line(plain.out);
    EXPECT_EQ(line.rfind("Result 0: the headset now runs firmware 2.0", 0), 0u) << plain.out;
    EXPECT_EQ(line.find("Warning") != std::string::npos, !k.warning.empty()) << line;
    if (!k.warning.empty()) {
      EXPECT_NE(line.find(". Warning: The " + k.warning), std::string::npos) << line;
      EXPECT_NE(line.find("run the update again"), std::string::npos) << line;
    }
    run_result json = run_cli(args + " --json");
    EXPECT_EQ(json.status, 0) << json.out;
    const std::string object = last_line(json.out);
    EXPECT_NE(object.find("\"outcome\":\"updated\""), std::string::npos) << object;
    EXPECT_NE(object.find("\"result\":0,"), std::string::npos) << object;
    EXPECT_EQ(object.find("\"warning\":") != std::string::npos, !k.warning.empty()) << object;
    if (!k.warning.empty()) {
      EXPECT_NE(object.find("\"warning\":\"The " + k.warning), std::string::npos) << object;
    }
  }
  for (const char* refused :
       {"--demo=ZR1 --demo-fault voice-trigger-not-loaded", "--demo=MESHLINK02 --demo-fault voice-trigger-not-loaded",
        "--demo=PWXONE19 --demo-fault secondary-kept-version"}) {
    SCOPED_TRACE(refused);
    run_result r = run_cli("update --yes --demo-speed 50 --timeout 120 --products " + file + " " + refused);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(last_line(r.out).rfind("Failed with result 1: the demo could not start: the fault ", 0), 0u) << r.out;
  }
}

// Nothing reaches the headset when the command line can tell in advance that it would fail or
// is not wanted, and the final line says why.
TEST(Program, RefusedBeforeAnythingIsWritten) {
  struct refusal_case {
    const char* args;
    const char* stdin_text;  // null: standard input closed
    int status;
    const char* final_text;
  };
  // The first two rows pass --yes, so it is the option's mismatch with the list that stops them,
  // with status 2. The others lack --yes and get no consent, which gives status 1 although the
  // result code is 0.
  const refusal_case cases[] = {
      {"update --demo --demo-speed 50 --timeout 120 --expect-version 3.0 --yes", nullptr, 2,
       "Failed with result -12: --expect-version 3.0 differs from the version the list entry installs (2.0)"},
      {"update --demo --demo-speed 50 --timeout 120 --language Klingon --yes", nullptr, 2,
       "Failed with result -12: --language Klingon: the list has no such entry for this headset (it has Unified)"},
      {"update --demo --demo-speed 50 --timeout 120", nullptr, 1, "Result 0: the update was not started"},
      {"update --demo --demo-speed 50 --timeout 120", "n", 1, "Result 0: the update was not started"},
      {"update --demo --demo-speed 50 --timeout 120", "", 1, "Result 0: the update was not started"},
      {"update --demo --demo-speed 50 --timeout 120 --json", nullptr, 1, "{\"outcome\":\"declined\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.args) + " / " + (k.stdin_text ? k.stdin_text : "closed"));
    // This goes into run_cli's env parameter, which puts it in front of the program. echo adds a
    // newline, so "" sends an empty line, while a null text becomes a redirect from /dev/null,
    // where the question meets the end of input at once.
    const std::string input = k.stdin_text ? std::string("echo '") + k.stdin_text + "' | " : "";
    run_result r = run_cli(k.args + std::string(k.stdin_text ? "" : " </dev/null"), input);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
    // The status would be the same if the refusal came too late; the absence of both progress
    // texts shows that neither the download nor the update had started.
    EXPECT_EQ(r.out.find("Updating the firmware"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Downloading the firmware"), std::string::npos) << r.out;
  }
}

// Writes firmware files into a scratch directory and hands back their paths for the command line,
// so a test can damage a container's bytes before the program sees them.
class LocalFirmware : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<std::uint8_t>& b) {
    return scratch_.bytes(name, b).string();
  }
  // Block i holds 2000 + 100 * i bytes of the value i + 1: two blocks are 2000 bytes of 1 and 2100
  // bytes of 2. Without magic the result is a container in the old format.
  static std::vector<std::uint8_t> container(std::uint32_t product, int blocks, bool magic = true) {
    zr::container_spec spec;
    spec.product_id = product;
    spec.with_magic = magic;
    for (int i = 0; i < blocks; ++i)
      spec.blocks.push_back({std::vector<std::uint8_t>(2000 + 100 * i, static_cast<std::uint8_t>(i + 1)), {}, {}});
    return zr::build_container(spec);
  }
  zr::testing_files::scratch_dir scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(LocalFirmware, EachFaultIsNamedBeforeTheUpdateStarts) {
  auto good = container(0x5410, 2);
  // The two blocks alone take 2000 + 2100 = 4100 bytes, so the first 3000 bytes of the file cannot
  // hold them.
  auto cut = std::vector<std::uint8_t>(good.begin(), good.begin() + 3000);
  auto damaged = good;
  // The last byte belongs to the second block. The expected message calls it block 1 of 2 because
  // it counts from 0.
  damaged.at(damaged.size() - 1) ^= 1;
  std::vector<std::uint8_t> random(5000);
  // A fixed formula in place of a random source keeps a failure repeatable.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 131 + 17);
  struct file_case {
    const char* product;
    std::string path;
    const char* final_text;
    bool detected;  // the refusal needs the headset's product
  };
  // The rows follow the order of the checks: what the file alone reveals is refused without
  // looking for a headset, while the product, the number of blocks needed and the format accepted
  // depend on the headset found.
  const file_case cases[] = {
      {"ZR1", write("cut.bin", cut),
       "Failed with result -12: the container is truncated at byte 3000 (its blocks reach byte ", false},
      {"ZR1", write("random.bin", random), "Failed with result -12: the file is not a firmware container", false},
      {"ZR1", write("damaged.bin", damaged), "Failed with result -12: block 1 of 2 is damaged", false},
      {"ZR1", dir_.string(), "Failed with result -11: the firmware file is not a regular file (it is a directory)",
       false},
      {"ZR1", (dir_ / "missing.bin").string(), "Failed with result -11: the firmware file cannot be read (No such file",
       false},
      {"ZR1", write("zr2.bin", container(0x5412, 2)),
       "Failed with result -13: the container is made for product 0x5412, not for this headset (0x5410)", true},
      {"ZR1", write("one.bin", container(0x5410, 1)),
       "Failed with result -12: the container has 1 block, too few for this headset's update, which reads 2", true},
      {"ZR1V2", write("v1.bin", container(0x3350, 2, false)),
       "Failed with result -13: the container has no container marker (the old format)", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    run_result r = run_cli(std::string("update --yes --demo-speed 50 --timeout 120 --demo=") + k.product +
                           " --firmware " + k.path);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
    EXPECT_NE(last_line(r.out).find("; nothing was written to the headset"), std::string::npos) << r.out;
    // Compared in both directions: a file that is bad by itself must be refused before detection,
    // and the other rows must have got as far as detection.
    EXPECT_EQ(r.out.find("Detecting the headset") != std::string::npos, k.detected) << r.out;
    EXPECT_EQ(r.out.find("Updating the firmware"), std::string::npos) << r.out;
  }
  // cases[0] is the truncated file, so the JSON form must carry the same -12 as the text form.
  run_result json = run_cli("update --yes --json --demo --demo-speed 50 --timeout 120 --firmware " + cases[0].path);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(last_line(json.out).rfind("{\"outcome\":\"firmware_refused\",\"event\":\"result\",\"result\":-12,", 0), 0u)
      << json.out;
  // The undamaged container must go through, which shows that the refusals above come from the
  // faults and not from how container() builds its files.
  run_result fine = run_cli("update --yes --demo --demo-speed 50 --timeout 120 --firmware " + write("good.bin", good));
  EXPECT_EQ(fine.status, 0) << fine.out;
}

// A failed update's last line: the library's text, what it means there, what to do.
TEST(Program, FailedUpdateSaysWhatToDo) {
  struct failure_case {
    const char* product;
    const char* fault;
    const char* final_text;
  };
  // The text depends on the product as well as the fault: other-product-container is a product
  // mismatch on ZR1, but on ZR2V2 the message cannot tell a foreign container from a damaged one.
  const failure_case cases[] = {
      {"ZR1", "disconnect",
       "Failed with result -6: Unable to read (the headset stopped answering); reconnect the headset and try again"},
      {"ZR1", "other-product-container",
       "Failed with result -13: Product mismatch (the firmware is made for another headset)"},
      {"ZR1V2", "corrupt-container", "Failed with result -13: the container is not for this headset or is damaged"},
      {"ZR2V2", "other-product-container",
       "Failed with result -13: the container is not for this headset or is damaged"},
  };
  for (const auto& k : cases) {
    // Both parts are named because a fault appears here with more than one product.
    SCOPED_TRACE(std::string(k.product) + " " + k.fault);
    run_result r = run_cli(std::string("update --yes --demo-speed 50 --timeout 120 --demo=") + k.product +
                           " --demo-fault " + k.fault);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out).rfind(k.final_text, 0), 0u) << r.out;
  }
}

// With --json every way a run ends leaves exactly one result object, the last line, with the
// outcome and a result that is 0 only for a success.
TEST(Program, JsonRunsEndWithOneResultObject) {
  struct json_case {
    const char* args;
    int status;
    const char* outcome;
    const char* result;
  };
  const json_case cases[] = {
      {"update --demo --yes --json --demo-speed 50 --timeout 120", 0, "updated", "0"},
      {"update --demo --yes --json --demo-speed 50 --timeout 120 --demo-fault disconnect", 1, "update_failed", "-6"},
      {"update --json --no-such-option", 2, "usage_error", "2"},
      {"update --json --timeout 0", 2, "usage_error", "2"},
      {"update --demo --json --demo-fault nope", 2, "usage_error", "2"},
      {"update --json --yes --demo-fault disconnect", 2, "usage_error", "2"},
      {"--json --bogus", 2, "usage_error", "2"},
      {"bogus --json", 2, "usage_error", "2"},
      {"update --demo --json --products /nonexistent/products.json", 2, "usage_error", "2"},
      {"update --json --demo=TRAILTALK17 --demo-fault apply-failed --products " ZR_DEMO_PRODUCTS_FILE, 1, "demo_failed",
       "1"},
      {"self-update --json --demo --demo-fault nope", 2, "usage_error", "2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    run_result r = run_cli(k.args);
    EXPECT_EQ(r.status, k.status) << r.out;
    std::size_t objects = 0;
    for (std::size_t at = r.out.find("\"event\":\"result\""); at != std::string::npos;
         at = r.out.find("\"event\":\"result\"", at + 1))
      ++objects;
    EXPECT_EQ(objects, 1u) << r.out;
    const std::string last = last_line(r.out);
    EXPECT_NE(last.find(std::string("\"outcome\":\"") + k.outcome + "\""), std::string::npos) << last;
    EXPECT_NE(last.find(std::string("\"result\":") + k.result + ","), std::string::npos) << last;
  }
}

// A failed fetch names the host and why, and --verbose the URL.
TEST(Program, NetworkFailuresNameTheHostAndTheCause) {
  zr::loopback_server stranger;  // its CA is not trusted
  ASSERT_TRUE(stranger.running());
  stranger.serve("Software", "ZRUpdater:V9.0:x.deb\n");
  const std::string host = "127.0.0.1:" + std::to_string(stranger.port());
  struct network_case {
    std::string env;
    std::string args;
    std::string final_text;
  };
  const network_case cases[] = {
      {"", "check --demo --demo-speed 50 --timeout 120 --demo-fault list-unreachable",
       "Failed with result -1: the firmware version list could not be fetched from 127.0.0.1:"},
      {"", "check --demo --demo-speed 50 --timeout 120 --demo-fault list-unreachable", ": HTTP 500"},
      {"", "update --yes --demo --demo-speed 50 --timeout 120 --demo-fault container-404",
       "Failed with result -12: the firmware could not be downloaded from 127.0.0.1:"},
      {"", "update --yes --demo --demo-speed 50 --timeout 120 --demo-fault container-404 --verbose",
       ": HTTP 404 (https://127.0.0.1:"},
      {"ZR_UPDATER_BASE_URL=" + stranger.base_url(), "self-update",
       "Failed with result 1: the updater's version list could not be fetched from " + host +
           ": certificate not trusted"},
      {"ZR_UPDATER_BASE_URL=" + stranger.base_url(), "self-update --verbose",
       "certificate not trusted (" + stranger.base_url() + "Software)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    run_result r = run_cli(k.args, k.env);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string last = last_line(r.out);
    if (k.final_text.rfind("Failed", 0) == 0) {
      EXPECT_EQ(last.rfind(k.final_text, 0), 0u) << r.out;
    } else {
      EXPECT_NE(last.find(k.final_text), std::string::npos) << r.out;
    }
  }
  // Nothing listens on a port just closed.
  int port = 0;
  {
    zr::loopback_server gone;
    port = gone.port();
  }
  run_result refused = run_cli("self-update", "ZR_UPDATER_BASE_URL=https://127.0.0.1:" + std::to_string(port) + "/x/");
  EXPECT_NE(last_line(refused.out).find(": connection refused"), std::string::npos) << refused.out;
}

// The shell completions are written by hand: each one must offer every command and every long
// option that the commands' --help lists.
TEST(Program, ShellCompletionsOfferEveryCommandAndOption) {
  const std::string commands[] = {"list", "info", "check", "update", "self-update", "history", "replay"};
  struct shell {
    const char* file;
    std::string (*option)(const std::string& name);  // how the script spells --name
  };
  const shell shells[] = {
      {"zr-updater-cli.bash", [](const std::string& n) { return "--" + n; }},
      {"_zr-updater-cli", [](const std::string& n) { return "--" + n; }},
      {"zr-updater-cli.fish", [](const std::string& n) { return "-l " + n; }},
  };
  for (const shell& sh : shells) {
    SCOPED_TRACE(sh.file);
    std::ifstream in(std::string(ZR_COMPLETIONS_DIR) + "/" + sh.file);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    EXPECT_NE(script.find(sh.option("version")), std::string::npos);
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      EXPECT_NE(script.find(command), std::string::npos);
      const std::string help = run_cli(command + " --help").out;
      ASSERT_NE(help.find("Options:"), std::string::npos) << help;
      for (std::size_t at = help.find("\n  "); at != std::string::npos; at = help.find("\n  ", at + 1)) {
        const std::size_t dashes = help.find("--", at);
        if (dashes == std::string::npos || dashes > help.find('\n', at + 1)) continue;
        const std::size_t end = help.find_first_of(" =,\n", dashes);
        const std::string name = help.substr(dashes + 2, end - dashes - 2);
        EXPECT_NE(script.find(sh.option(name)), std::string::npos) << name;
      }
    }
  }
}

TEST(Program, FaultHelpListsEveryFault) {
  // help works without --demo, unlike a real fault name, which is refused with status 2 in
  // ExitStatuses.
  run_result r = run_cli("update --demo-fault help");
  EXPECT_EQ(r.status, 0);
  for (const auto& f : zr::demo::fault_catalogue()) EXPECT_NE(r.out.find(f.name), std::string::npos) << f.name;
}

}  // namespace
