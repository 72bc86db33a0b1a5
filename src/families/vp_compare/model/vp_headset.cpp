// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/vp_compare/model/vp_headset.hpp"

#include <utility>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "families/vp_compare/packets.hpp"
#include "procedures/container_writer.hpp"

namespace zr::emu {

// Models a headset that takes its images in separate update cycles, each with its own faults. The
// apply command looks the received image up among the registered ones and parks a match in
// applying_; on_image_applied then turns it into new versions and an installed_ entry. The cycle
// number follows the restart count, so the fault plan changes only with a restart. Commands not
// answered here go on to the ZR-V2 base.
vp_headset::vp_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : zr_v2_headset(vendor_id, product_id, path.empty() ? "emu/vp/" + std::to_string(product_id) : std::move(path)) {
  name = u"VP Headset";
}

void vp_headset::register_image(std::vector<std::uint8_t> bytes, image_effect effect) {
  registered_.emplace_back(std::move(bytes), effect);
}

cycle_fault_plan vp_headset::faults_now() const {
  const auto it = cycle_faults.find(cycle());
  // A cycle without a plan gets the defaults: no fault and result 1.
  return it == cycle_faults.end() ? cycle_fault_plan{} : it->second;
}

void vp_headset::on_image_applied() {
  if (!applying_) return;
  const image_effect& effect = applying_->second;
  if (effect.firmware) version = *effect.firmware;
  if (effect.voice_prompts) voice_prompts = *effect.voice_prompts;
  installed_.push_back(std::move(applying_->first));
  // Cleared last, because effect refers into applying_.
  applying_.reset();
}

reply vp_headset::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  const cycle_fault_plan faults = faults_now();
  switch (cmd[1]) {
    case COMMAND_GET_VERSION:
      return done(vp_packets::version_answer::reply(
          {version.major, version.minor, version.kind, version.third, version.build}, voice_prompts));
    case COMMAND_START_DOWNLOAD:
      if (faults.refuse_start) return refused();
      chunks_this_cycle_ = 0;
      break;
    case COMMAND_DOWNLOAD_DATA:
    case COMMAND_DOWNLOAD_DATA_LAST: {
      // Counted from 0, refused chunks included: with refuse_chunk 2 the third chunk fails, and a
      // resend counts as 3 and passes.
      const int chunk = chunks_this_cycle_++;
      if (chunk == faults.refuse_chunk) return refused();
      // With a value of 2, chunks 0 and 1 pass and the third finds the headset gone.
      if (faults.unplug_after_chunks >= 0 && chunk >= faults.unplug_after_chunks) {
        abandon_image();
        drop_off_bus();
        return reply{0, {}, true};
      }
      break;
    }
    case ENTER_LOADER_MODE: {
      if (!has_image(0)) break;  // refused as the family refuses it
      applying_.reset();
      // There is no break, so of two registrations with equal bytes the later one wins.
      for (const auto& known : registered_)
        if (known.first == images().at(0)) applying_ = known;
      apply_result = applying_ ? faults.result : kUnknownImageResult;
      // cycle() is restarts() + 1, the number of the restart still to come.
      if (faults.never_back) headset_faults().lost_at_restart = cycle();
      break;
    }
    case 0x0F:
      if (!mesh) return done();
      break;
    default: break;
  }
  return zr_v2_headset::on_long_command(cmd, len);
}

std::vector<std::uint8_t> vp_container(std::uint32_t product_id, const std::vector<std::uint8_t>& bt,
                                       const std::vector<std::uint8_t>& prompts, vp_version vp, bool with_magic) {
  container_spec spec;
  spec.product_id = product_id;
  spec.with_magic = with_magic;
  extended_info firmware_record;
  firmware_record.version = {1, 3, 0, 0, 7};
  extended_info prompts_record;
  prompts_record.block_type = 1;
  // Version 1.2.4 is stored as major 2, minor 4, build 1.
  prompts_record.version = {vp[1], vp[2], 0, 0, vp[0]};
  spec.blocks.push_back(block_spec{bt, firmware_record, {}});
  spec.blocks.push_back(block_spec{prompts, prompts_record, {}});
  return build_container(spec);
}

}  // namespace zr::emu
