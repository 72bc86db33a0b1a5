// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// hidraw nodes in an emulated sysfs and /dev (umockdev), each answered by an emulator model:
// the real hidapi backend enumerates, opens, writes, reads and issues its ioctls on them as on
// a kernel's nodes. The models sit on an emulated bus of the fixture's own, never installed as
// the process's HID backend; the nodes appear and vanish as the bus plugs and unplugs them, on
// the fixture's virtual clock. Runs only under umockdev's preload (umockdev-wrapper).
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/bus.hpp"
#include "emulator/device.hpp"
#include "platform/clock.hpp"

namespace zr::testing {

// Report descriptors for the nodes: the vendor collection (0xFF00/1) at the top level, a
// consumer-control collection (0x000C/1), and the vendor collection nested in another one.
std::vector<std::uint8_t> vendor_descriptor();
std::vector<std::uint8_t> consumer_descriptor();
std::vector<std::uint8_t> nested_vendor_descriptor();

struct node_spec {
  std::vector<std::uint8_t> descriptor = vendor_descriptor();
  int interface_number = 0;
  // Non-zero: HIDIOCSOUTPUT fails with this errno. A kernel before it answers EINVAL (or
  // ENOTTY); a device that stalls the request, EPIPE.
  int output_ioctl_errno = 0;
  bool descriptor_in_sysfs = true;
  // Non-zero: HIDIOCGINPUT fails with this errno. The model's input reports then come on the
  // interrupt pipe, as read() gives them: each one it queues, once, and nothing when it has none.
  int input_ioctl_errno = 0;
};

// A kernel before 5.11: neither HIDIOCSOUTPUT nor HIDIOCGINPUT.
inline node_spec old_kernel_node(node_spec spec = {}, int error = EINVAL) {
  spec.output_ioctl_errno = error;
  spec.input_ioctl_errno = error;
  return spec;
}

// What one node was asked, as the kernel would count it.
struct node_traffic {
  int output_ioctls = 0;          // HIDIOCSOUTPUT that reached the model
  int refused_output_ioctls = 0;  // failed with the node's output_ioctl_errno
  int writes = 0;                 // write() calls
  int reads = 0;                  // read() calls answered with a report
  int input_ioctls = 0;           // HIDIOCGINPUT that reached the model
  int refused_input_ioctls = 0;   // failed with the node's input_ioctl_errno
  int input_reads = 0;            // reads answered with one of the model's input reports
};

class hidraw_testbed;

// The fixture's clock: virtual time, and after every sleep the nodes follow the bus.
class testbed_clock final : public clock_source {
 public:
  explicit testbed_clock(hidraw_testbed& bed) : bed_(bed) {}
  std::int64_t now_ms() override { return time_.now_ms(); }
  void sleep_ms(std::int64_t n) override;
  static constexpr std::int64_t kSyncStepMs = 50;

 private:
  hidraw_testbed& bed_;
  virtual_clock time_;
};

class hidraw_testbed {
 public:
  hidraw_testbed();
  ~hidraw_testbed();
  hidraw_testbed(const hidraw_testbed&) = delete;
  hidraw_testbed& operator=(const hidraw_testbed&) = delete;

  // True when the process runs under umockdev's preload; the fixture needs it.
  static bool available();

  // Plugs the model on the fixture's bus and gives it a node /dev/hidrawN; returns the path.
  std::string add(const std::shared_ptr<emu::emulated_device>& model, node_spec spec = {});
  // Gives a node to a model the bus plugs later or already holds (a module its headset shows or
  // plugs): the node is there while the model is plugged. Returns the path, as add does.
  std::string watch(const std::shared_ptr<emu::emulated_device>& model, node_spec spec = {});
  // Every node, those there already and those given later, refuses both report ioctls with
  // error, as a kernel before 5.11 does.
  void model_old_kernel(int error = EINVAL);
  // Takes a model off the bus now (its node vanishes, with a remove uevent).
  void unplug(const std::shared_ptr<emu::emulated_device>& model);
  // The node refuses to be opened by anyone but root (mode 0000).
  void deny_access(const std::string& node);

  emu::emulated_bus& bus() { return bus_; }
  clock_source& clock() { return clock_; }
  node_traffic traffic(const std::string& node) const;
  // The uevents sent so far, as "add hidraw3" / "remove hidraw3".
  std::vector<std::string> uevents() const;

  // Mirrors the bus's plugged devices into sysfs and /dev.
  void sync();

  struct node;
  // A call on the node found its bus connection gone.
  void connection_lost(node& n);
  std::recursive_mutex& mutex_for_handlers();

 private:
  void present(node& n);
  void vanish(node& n);

  struct testbed_handle;
  std::unique_ptr<testbed_handle> tb_;
  emu::emulated_bus bus_;
  testbed_clock clock_{*this};
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<node>> nodes_;
  std::vector<std::string> uevents_;
  int old_kernel_errno_ = 0;
};

// Runs fn as an unprivileged user when the process is root, so that file modes apply.
void as_unprivileged(const std::function<void()>& fn);

}  // namespace zr::testing
