// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/classic/classic_update.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "device/answer.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "families/classic/packets.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

// Runs the classic update for four handler keys through one routine, run_classic_update, steered
// by a constant table entry per key. The container is opened first, then the device; both images
// are downloaded, the button check follows where the product needs it, and only then is the apply
// command sent and the restarted headset awaited. A failing step ends the run with its code. The
// version reader at the end stands apart and opens the device for itself.
inline constexpr std::optional<prompt_button> kNoPrompt;

// What sets one member of the family apart.
struct classic_member {
  bool (*button_check_runs)(std::uint16_t product_id);
  // Consulted only when button_check_runs says yes, so an entry may name a button here even for
  // products that skip the check.
  std::optional<prompt_button> (*prompt_for)(std::uint16_t product_id);  // kNoPrompt: none
  bool done_regardless;           // posts the prompt-done message whether or not it is showing
  std::int64_t restart_sleep_ms;  // after the apply, before polling for the headset
  std::int64_t settle_sleep_ms;   // after the headset is back
};

template <std::size_t N>
bool listed(const std::uint16_t (&ids)[N], std::uint16_t product_id) {
  // The array length is deduced from the argument, so a product list can grow or shrink without a
  // change here.
  return std::find(std::begin(ids), std::end(ids), product_id) != std::end(ids);
}

// 0x3050 skips the check, 0x5520 gets the check with the minus prompt, and a product in neither
// list gets the check with the console line alone.
const classic_member kHd18{
    [](std::uint16_t p) { return !listed(kHd18NoButton, p); },
    [](std::uint16_t p) { return p == kHd18Prompted ? std::optional(prompt_button::minus) : kNoPrompt; }, false, 65'000,
    0};
// The prompt function answers phone for any product, yet 0x5534 and 0x5538 show none because their
// check is skipped. This is the only entry with a settle wait, 8 seconds after the headset is
// back.
const classic_member kHd17{[](std::uint16_t p) { return !listed(kHd17NoButton, p); },
                           [](std::uint16_t) { return std::optional(prompt_button::phone); }, true, 60'000, 8'000};
const classic_member kHd16{
    [](std::uint16_t) { return true; },
    [](std::uint16_t p) { return listed(kHd16Prompted, p) ? std::optional(prompt_button::minus) : kNoPrompt; }, false,
    65'000, 0};
const classic_member kHd14{[](std::uint16_t) { return true; }, [](std::uint16_t) { return kNoPrompt; }, false, 5'000,
                           0};

int button_check(hid_handle handle) {
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(handle, COMMAND_GET_BUTTON_STATE, 0, answer);
  // One return covers two cases: a failed query gives its error, and a button already held gives
  // kOk without asking the user.
  if (r != kOk || button_held(answer)) return r;
  log_printf("  Press and hold the \"-\" button.");
  r = wait_for_button_hold(handle);
  if (r != kOk) return r;
  log_printf(" OK. Please hold it until update completes\n");
  return kOk;
}

int run_classic_update(const classic_member& member, std::uint16_t product_id, const firmware_source* source) {
  const bool check = member.button_check_runs(product_id);
  // Tying the prompt to the check means the later tests of button alone are enough to keep a
  // skipped product free of prompts.
  const std::optional<prompt_button> button = check ? member.prompt_for(product_id) : kNoPrompt;

  two_block_container blocks;
  // Opened before the device, so a container that is refused ends the run with nothing sent to the
  // headset.
  int r = open_two_block_container(source, product_id, true, blocks);
  if (r < 0) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  device_prompt prompt;

  log_printf("  Downloading...\n");
  r = download_two_images(device.get(), source, blocks);
  if (r != kOk) return r;

  // Comes after the download, so the user need not hold the button during the long transfer, but
  // before the apply, which is not sent if the check fails.
  if (check) {
    if (button) prompt.show(*button);
    r = button_check(device.get());
    if (r != kOk) return r;
  }

  log_printf("  Applying firmware...");
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(device.get(), ENTER_LOADER_MODE, 0, answer);
  if (r != kOk) return r;

  // With done_regardless the message goes out even when no prompt was shown, as for hd_17's
  // 0x5534; the other keys just hide theirs.
  if (member.done_regardless)
    prompt.post_done();
  else
    prompt.hide();
  // The callback captures locals by reference, so it may run only during this call. It brings back
  // the prompt put away just above, and the block after the wait ends it again.
  r = reconnect_after_restart(device, product_id, member.restart_sleep_ms, [&] {
    if (button) prompt.show(*button);
  });
  if (r != kOk) return r;

  log_printf("done\n");
  if (member.done_regardless)
    prompt.post_done();
  else
    prompt.hide();
  sleep_ms(member.settle_sleep_ms);
  return kOk;
}

}  // namespace

int update_firmware_hd14(std::uint16_t product_id, const firmware_source* source) {
  return run_classic_update(kHd14, product_id, source);
}
int update_firmware_hd16(std::uint16_t product_id, const firmware_source* source) {
  return run_classic_update(kHd16, product_id, source);
}
int update_firmware_hd17(std::uint16_t product_id, const firmware_source* source) {
  return run_classic_update(kHd17, product_id, source);
}
int update_firmware_hd18(std::uint16_t product_id, const firmware_source* source) {
  return run_classic_update(kHd18, product_id, source);
}

int read_version_hd17(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), COMMAND_GET_VERSION, 0, answer);
  // buf is written only on success, so a caller must look at the result before reading it. Major
  // 1, minor 4 and third 2 give "1.4.2", or "1.4" when has_third is false.
  if (r == kOk) {
    const auto v = classic_packets::version_answer::of(answer);
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor);
    if (v.has_third()) text += "." + std::to_string(v.third);
    write_text_slot(text, buf, size);
  }
  return r;
}

}  // namespace zr
