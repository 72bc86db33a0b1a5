#pragma once
// What the screens need of the device controller, as one interface: the real controller behind
// it in the program, a scripted one where only the drawing matters (screenshots).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/service.hpp"
#include "platform/window_message.hpp"

namespace zr::ui {

struct ui_firmware_entry {
  std::string language;
  std::string file;
  std::string version;
};

struct ui_version_info {
  bool found = false;
  bool files_differ = false;
  std::vector<ui_firmware_entry> entries;
};

class controller_port {
 public:
  virtual ~controller_port() = default;

  virtual bool AnyWorkerAlive() = 0;
  virtual void StopAllWorkers() = 0;
  virtual void ResetDeviceState() = 0;
  virtual std::uint64_t DiscardCachedFirmware() = 0;
  virtual int StartDetection(window_id window) = 0;
  virtual int StartDownload(window_id window) = 0;
  virtual void FinishDownload() = 0;
  virtual int StartUpdate(window_id window) = 0;
  virtual ui_version_info GetVersionInfo() = 0;
  // Clear one run flag and join that worker for 2000 ms.
  virtual void StopDetection() = 0;
  virtual void StopUpdate() = 0;

  virtual void set_target_window(window_id window) = 0;
  virtual void set_product_id(std::uint16_t id) = 0;
  virtual std::string model_name() = 0;
  virtual std::string current_version() = 0;
  virtual std::string latest_version() = 0;
  virtual bool up_to_date() = 0;
  virtual std::string selected_firmware_path() = 0;
  virtual void set_selected_firmware_path(const std::string& path) = 0;

  // find_any_product, accepted only when the catalogue knows it; 0 otherwise.
  virtual std::uint16_t find_known_product() = 0;
  virtual std::string normalize_version(const std::string& text) = 0;
};

// The controller the screens use. The default is the process-wide device controller.
controller_port& controller();
controller_port* set_controller(controller_port* port);
using scoped_controller = scoped_service<controller_port, set_controller>;

// A controller with no device and no workers: every start operation reports "not started".
class null_controller : public controller_port {
 public:
  bool AnyWorkerAlive() override { return false; }
  void StopAllWorkers() override {}
  void ResetDeviceState() override {}
  std::uint64_t DiscardCachedFirmware() override { return ++generation_; }
  int StartDetection(window_id) override { return 2; }
  int StartDownload(window_id) override { return 2; }
  void FinishDownload() override {}
  int StartUpdate(window_id) override { return 2; }
  ui_version_info GetVersionInfo() override { return info; }
  void StopDetection() override {}
  void StopUpdate() override {}
  void set_target_window(window_id w) override { target = w; }
  void set_product_id(std::uint16_t id) override { product_id = id; }
  std::string model_name() override { return model; }
  std::string current_version() override { return current; }
  std::string latest_version() override { return latest; }
  bool up_to_date() override { return is_up_to_date; }
  std::string selected_firmware_path() override { return selected_path; }
  void set_selected_firmware_path(const std::string& p) override { selected_path = p; }
  std::uint16_t find_known_product() override { return 0; }
  std::string normalize_version(const std::string& text) override { return text; }

  // Scripted state.
  ui_version_info info;
  window_id target = 0;
  std::uint16_t product_id = 0;
  std::string model, current, latest, selected_path;
  bool is_up_to_date = false;

 private:
  std::uint64_t generation_ = 0;
};

}  // namespace zr::ui
