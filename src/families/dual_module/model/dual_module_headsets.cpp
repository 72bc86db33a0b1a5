// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/dual_module/model/dual_module_headsets.hpp"

#include <algorithm>

#include "device/link.hpp"
#include "families/dual_module/dual_module_update.hpp"
#include "families/dual_module/packets.hpp"

namespace zr::emu {

namespace {
constexpr std::uint8_t kUnsupported = 2;
}  // namespace

dual_module::dual_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : long_framing_headset(vendor_id, product_id,
                           path.empty() ? "emu/dual/" + std::to_string(product_id) : std::move(path)) {
  name = u"H7";
  restart_ms = 10'000;
}

bool dual_module::takes(int index) const {
  return std::find(images_taken.begin(), images_taken.end(), index) != images_taken.end();
}

reply dual_module::variant_record() const {
  // The other place of the variant holds a byte no variant has, so a reader that looks there is
  // seen.
  using record = dual_packets::variant_record;
  std::vector<std::uint8_t> data(dual_packets::kResultSize, 0);
  data[record::kUnits] = variant_units;
  data[record::kVariantWithUnits] = data[record::kVariantWithoutUnits] = 0xEE;
  data[record::variant_at(variant_units)] = variant;
  return done(std::move(data));
}

reply dual_module::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  switch (cmd[1]) {
    case COMMAND_READ_RECORD:
      if (!answers_records) return reply{kUnsupported, {}};
      if (cmd[2] == dual_packets::variant_record::kRecord) return refuse_variant_record ? refused() : variant_record();
      return long_framing_headset::on_long_command(cmd, len);
    case COMMAND_START_DOWNLOAD: {
      const int index = cmd[2];
      if (!takes(index)) return refuse("image " + std::to_string(index) + " is not this module's");
      for (int earlier : images_taken)
        if (earlier < index && std::find(image_order_.begin(), image_order_.end(), earlier) == image_order_.end())
          return refuse("image " + std::to_string(index) + " before image " + std::to_string(earlier));
      image_order_.erase(std::remove(image_order_.begin(), image_order_.end(), index), image_order_.end());
      return long_framing_headset::on_long_command(cmd, len);
    }
    case COMMAND_END_DOWNLOAD: {
      const bool was_receiving = receiving();
      reply r = long_framing_headset::on_long_command(cmd, len);
      if (!was_receiving || r.status != 0) return r;
      // The image just completed is the one of the images the module holds that is not yet in
      // the order.
      for (const auto& [index, bytes] : images())
        if (std::find(image_order_.begin(), image_order_.end(), index) == image_order_.end())
          image_order_.push_back(index);
      return r;
    }
    default: return long_framing_headset::on_long_command(cmd, len);
  }
}

reply dual_module::on_family_command(const std::uint8_t* cmd, std::size_t len) {
  switch (cmd[1]) {
    case ENTER_LOADER_MODE: {
      for (int index : images_taken)
        if (!has_image(index)) return refuse("apply without image " + std::to_string(index));
      const int number = ++applies_;
      auto given = result_of_apply.find(number);
      const std::uint8_t result = given != result_of_apply.end() ? given->second : apply_result;
      auto images_now = images();
      restart(
          restart_ms,
          [this, result, images_now = std::move(images_now)]() mutable {
            last_result_ = result;
            if (result == dual_packets::apply_result_answer::kSucceeded) {
              version = version_after_update;
              installed_ = std::move(images_now);
            }
            clear_images();
            image_order_.clear();
          },
          linger_ms);
      reply r = done();
      r.delay_ms = apply_answer_ms;
      return r;
    }
    case COMMAND_GET_DFU_RESULT:
      if (!answers_result) break;
      return done(dual_packets::apply_result_answer::reply(last_result_));
    default: break;
  }
  return long_framing_headset::on_family_command(cmd, len);
}

void dual_module_headset::plug(emulated_bus& bus) const {
  bus.plug(primary);
  bus.plug(secondary);
}

dual_module_headset make_dual_module_headset(std::uint16_t vendor_id) {
  dual_module_headset h{std::make_shared<dual_module>(vendor_id, kHd01Primary),
                        std::make_shared<dual_module>(vendor_id, kHd01Secondary)};
  h.secondary->images_taken = {0, 1};
  h.secondary->answers_records = true;
  h.primary->restart_ms = 8'000;
  h.secondary->restart_ms = 10'000;
  h.primary->address = {0x00, 0x1A, 0x7D, 0x10, 0x42, 0x01};
  h.secondary->address = {0x00, 0x1A, 0x7D, 0x20, 0x42, 0x02};
  return h;
}

dual_module_headset make_pwx_headset(std::uint16_t vendor_id) {
  dual_module_headset h{std::make_shared<dual_module>(vendor_id, kPwxPrimary),
                        std::make_shared<dual_module>(vendor_id, kPwxSecondary)};
  h.secondary->images_taken = {0, 1};
  h.primary->answers_result = true;
  h.secondary->answers_result = true;
  h.primary->name = h.secondary->name = u"PWX";
  h.primary->restart_ms = 8'000;
  h.secondary->restart_ms = 10'000;
  h.primary->address = {0x00, 0x1A, 0x7D, 0x10, 0x45, 0x03};
  h.secondary->address = {0x00, 0x1A, 0x7D, 0x20, 0x45, 0x04};
  return h;
}

}  // namespace zr::emu
