// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each family's model entry: what the recovery sweep and the hidraw testbed need to drive a
// family's models, found by the family's descriptor (the demo's rows are the demo's own entry,
// emulator/demo/families.hpp). Each family writes its entry in families/<name>/model/drive.cpp;
// the sweep and the testbed only iterate, so a family is reached once it has a descriptor and
// an entry here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/camera_volume.hpp"
#include "emulator/models/common.hpp"
#include "families/family.hpp"

namespace zr::emu {

// The byte pattern the sweep's and the testbed's images are made of (the tests' own pattern).
std::vector<std::uint8_t> test_pattern(std::size_t size, std::uint32_t seed);

// Where a run plugs its devices: a bare emulated bus, or the hidraw testbed, which gives each
// device a node.
class device_socket {
 public:
  device_socket() = default;
  virtual ~device_socket() = default;
  device_socket(const device_socket&) = delete;
  device_socket& operator=(const device_socket&) = delete;
  // Plugs the device now; returns its node, empty on a bare bus.
  virtual std::string plug(const std::shared_ptr<emulated_device>& device) = 0;
  // A device its headset plugs or shows later: gives it a node now, plugs nothing.
  virtual std::string watch(const std::shared_ptr<emulated_device>& device) = 0;
};

class bus_socket final : public device_socket {
 public:
  explicit bus_socket(emulated_bus& bus) : bus_(bus) {}
  std::string plug(const std::shared_ptr<emulated_device>& device) override;
  std::string watch(const std::shared_ptr<emulated_device>& device) override;

 private:
  emulated_bus& bus_;
};

// ---- the recovery sweep ----

enum class step_role { headset, module };

// What a step's command is to the faults that only some steps can meet.
enum class step_kind { command, image_start, chunk, result };

// A step of the update, found in a clean update's command log by its command code.
struct step_code {
  step_role on = step_role::headset;
  std::uint8_t code = 0;
  step_kind kind = step_kind::command;
  const char* label = "";
};

// The emulated headset of one product as plugged: the headset, the module whose commands are
// module steps (null when none), the devices that stay on the bus beside the headset, and the
// model's own setter of the result byte the next apply reports.
struct rig {
  std::shared_ptr<headset_model> headset;
  std::shared_ptr<headset_model> module;
  std::vector<std::shared_ptr<emulated_device>> beside;
  std::function<void(std::uint8_t)> set_apply_result;
  // Clears faults a model keeps beyond its fault plans (the camera's).
  std::function<void()> clear_model_faults;
  // The camera members: the camera's disk stays away after the camera's restart.
  std::function<void()> lose_camera_disk;
};

// The camera's disk of a sweep run, for the members whose headset has a camera.
struct camera_disk_site {
  emulated_volumes* volumes = nullptr;
  int camera_volume = -1;
};

// One member's product as the sweep drives it.
struct sweep_row {
  const char* name;  // test name: letters, digits and '_'
  const char* key;   // handler key
  std::uint16_t product_id;
  // A fresh headset of the product, at its old version, with its companions.
  std::function<rig(device_socket&, const camera_disk_site&)> make;
  // The container a clean update takes.
  std::function<std::vector<std::uint8_t>(std::uint16_t product_id)> container;
  std::vector<step_code> steps;
};

// ---- the hidraw testbed ----

enum class link_kind { long_framing, report_framing };

// A device of the family beside the headset (a mesh module, the second chip), on its own node.
struct other_device {
  std::shared_ptr<headset_model> model;
  std::string node;
  link_kind link;
};

struct testbed_run {
  std::shared_ptr<headset_model> model;  // on the first node
  std::vector<std::uint8_t> container;
  // True when the headset and the other devices hold what the container carried, with the
  // versions their restarts give them.
  std::function<bool()> installed;
  std::vector<other_device> others;
};

// One complete update of a product through the testbed; the headset is plugged first.
struct testbed_row {
  const char* name;
  const char* key;  // the handler table
  std::uint16_t product_id;
  link_kind link;  // how its commands travel
  std::function<testbed_run(device_socket&, std::uint16_t product_id)> prepare;
};

// ---- what several entries share ----

// The common transfer's steps.
inline constexpr step_code kImageStartStep{step_role::headset, 0x05, step_kind::image_start, "image start"};
inline constexpr step_code kChunkStep{step_role::headset, 0x06, step_kind::chunk, "chunk"};
inline constexpr step_code kImageEndStep{step_role::headset, 0x07, step_kind::command, "image end"};
inline constexpr step_code kLastChunkStep{step_role::headset, 0x0E, step_kind::chunk, "last chunk"};
inline constexpr step_code kButtonStep{step_role::headset, 0x0D, step_kind::command, "button"};
inline constexpr step_code kApplyStep{step_role::headset, 0x08, step_kind::command, "apply"};
inline constexpr step_code kResultStep{step_role::headset, 0x0A, step_kind::result, "result"};

// The sweep's versions: the headset's before, and after an update.
inline constexpr version_bytes kSweepOld{1, 0, 2, 0, 3};
inline constexpr version_bytes kSweepNew{2, 0, 2, 0, 1};

// A sweep headset of the model at the old version, plugged.
template <class Model>
std::shared_ptr<Model> sweep_headset(device_socket& socket, std::uint16_t pid) {
  auto h = std::make_shared<Model>(kVendorId, pid);
  h->version = kSweepOld;
  h->version_after_update = kSweepNew;
  socket.plug(h);
  return h;
}

template <class Model>
std::function<void(std::uint8_t)> result_setter(const std::shared_ptr<Model>& h) {
  return [h](std::uint8_t v) { h->apply_result = v; };
}

rig rig_of(std::shared_ptr<headset_model> headset, std::shared_ptr<headset_model> module = nullptr,
           std::vector<std::shared_ptr<emulated_device>> beside = {},
           std::function<void(std::uint8_t)> set_apply_result = {});

// A container of plain blocks, in order.
std::vector<std::uint8_t> plain_blocks(std::uint32_t pid, const std::vector<std::vector<std::uint8_t>>& images);

// A testbed headset of the model, plugged on the first node.
template <class Model>
std::shared_ptr<Model> testbed_headset(device_socket& socket, std::uint16_t pid) {
  auto h = std::make_shared<Model>(kVendorId, pid);
  h->version = {1, 2, 0, 0, 5};
  h->version_after_update = {1, 3, 0, 0, 7};
  socket.plug(h);
  return h;
}

// A headset that takes two plain images (Bluetooth firmware, voice prompts): installed once it
// holds both and restarted into the new version.
template <class Model>
testbed_run two_image_testbed_run(const std::shared_ptr<Model>& h, std::uint16_t pid, std::size_t bt_size,
                                  std::size_t second_size) {
  auto bt = test_pattern(bt_size, 1), second = test_pattern(second_size, 2);
  return {h,
          plain_blocks(pid, {bt, second}),
          [h, bt, second] {
            const auto& got = h->images();
            return got.count(0) && got.at(0) == bt && got.count(1) && got.at(1) == second && h->version.minor == 3;
          },
          {}};
}

// The module's versions on the testbed.
template <class Module>
void testbed_module_versions(Module& m) {
  m.version = {1, 4, 0, 0, 3};
  m.version_after_update = {1, 5, 0, 0, 4};
}

// ---- the entries ----

struct family_model {
  std::string_view family;  // the descriptor's name
  std::vector<sweep_row> sweep;
  std::vector<testbed_row> testbed;
};

// Every entry, in no particular order.
const std::vector<const family_model*>& family_models();
// The entry of the family, or null.
const family_model* model_of(const zr::family& f);

// Each family's entry (families/<name>/model/drive.cpp).
const family_model& zr_family_model();
const family_model& zr_v2_family_model();
const family_model& classic_family_model();
const family_model& block_family_model();
const family_model& mesh_long_family_model();
const family_model& mesh_report_family_model();
const family_model& mesh_companion_family_model();
const family_model& dual_module_family_model();
const family_model& vp_compare_family_model();

}  // namespace zr::emu
