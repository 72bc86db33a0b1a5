// SPDX-License-Identifier: GPL-3.0-or-later
#include "hidraw_testbed.hpp"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "device/link.hpp"

namespace zr::testing {

std::vector<std::uint8_t> vendor_descriptor() {
  return {0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
          0x09, 0x01,        // Usage (1)
          0xA1, 0x01,        // Collection (Application)
          0x85, 0x01, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3D, 0x91, 0x02,  // out 1
          0x85, 0x02, 0x09, 0x01, 0x95, 0x3D, 0x81, 0x02,                                            // in 2
          0xC0};
}

std::vector<std::uint8_t> consumer_descriptor() {
  return {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x09, 0xE9, 0x09, 0xEA, 0x15, 0x00,
          0x25, 0x01, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02, 0x95, 0x06, 0x81, 0x03, 0xC0};
}

std::vector<std::uint8_t> nested_vendor_descriptor() {
  return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,        // Generic Desktop / Keyboard, application
          0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x02,  // the vendor pair on a logical collection inside
          0x85, 0x01, 0x09, 0x01, 0x75, 0x08, 0x95, 0x3D, 0x91, 0x02, 0xC0, 0xC0};
}

struct hidraw_testbed::testbed_handle {
  UMockdevTestbed* tb = nullptr;
};

struct hidraw_testbed::node {
  hidraw_testbed* bed = nullptr;
  std::shared_ptr<emu::emulated_device> model;
  node_spec spec;
  int index = 0;
  std::string name, devnode;
  std::string usb_path, interface_path, hid_path, raw_path;  // sysfs paths while present
  bool present = false;
  bool denied = false;
  bool created = false;  // umockdev has made the node once
  UMockdevIoctlBase* handler = nullptr;
  bool attached = false;                                  // the handler answers the node's socket
  hid_handle connection = nullptr;                        // on the bus, while the node is present
  std::uint64_t appearance = 0;                           // counts the node's appearances
  std::map<UMockdevIoctlClient*, std::uint64_t> clients;  // the appearance each client opened
  node_traffic traffic;
};

namespace {
using node = hidraw_testbed::node;

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// The node's connection on the bus, shared by its clients. A client opened before the node
// last vanished belongs to a device that is gone, and stays so after the node comes back.
hid_handle handle_of(node& n) {
  if (!n.connection) n.connection = n.bed->bus().open(n.model->path());
  return n.connection;
}

bool stale(const node& n, UMockdevIoctlClient* c) {
  auto it = n.clients.find(c);
  return it != n.clients.end() && it->second != n.appearance;
}

// As hidraw answers: a disconnected device is ENODEV to a write or ioctl and EIO to a read.
void complete_io(node& n, UMockdevIoctlClient* c, int result, bool is_read = false) {
  if (result >= 0) {
    umockdev_ioctl_client_complete(c, result, 0);
    return;
  }
  if (result == kHidGone) n.bed->connection_lost(n);  // the node is gone before the caller looks
  umockdev_ioctl_client_complete(c, -1, result == kHidGone && !is_read ? ENODEV : EIO);
}

std::uint8_t* resolved(UMockdevIoctlClient* c, std::size_t len) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, len, nullptr);
  return data ? data->data : nullptr;
}
}  // namespace

// Signal handlers run on umockdev's thread; they take the fixture's lock.
extern "C" {
static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
  node& n = *static_cast<node*>(user);
  std::lock_guard lock(n.bed->mutex_for_handlers());
  const unsigned long req = umockdev_ioctl_client_get_request(c);
  if (stale(n, c)) {
    umockdev_ioctl_client_complete(c, -1, ENODEV);
    return TRUE;
  }
  if (_IOC_TYPE(req) != 'H') {
    umockdev_ioctl_client_complete(c, -1, ENOTTY);
    return TRUE;
  }
  const std::size_t size = _IOC_SIZE(req);
  switch (_IOC_NR(req)) {
    case _IOC_NR(HIDIOCGRDESCSIZE): {
      auto* p = resolved(c, sizeof(int));
      const int v = static_cast<int>(n.spec.descriptor.size());
      std::memcpy(p, &v, sizeof v);
      umockdev_ioctl_client_complete(c, 0, 0);
      return TRUE;
    }
    case _IOC_NR(HIDIOCGRDESC): {
      auto* p = resolved(c, sizeof(hidraw_report_descriptor));
      hidraw_report_descriptor d{};
      std::memcpy(&d, p, sizeof d);
      if (d.size > HID_MAX_DESCRIPTOR_SIZE) {
        umockdev_ioctl_client_complete(c, -1, EINVAL);
        return TRUE;
      }
      const std::size_t copy = std::min<std::size_t>(d.size, n.spec.descriptor.size());
      std::memcpy(d.value, n.spec.descriptor.data(), copy);
      std::memcpy(p, &d, sizeof d);
      umockdev_ioctl_client_complete(c, 0, 0);
      return TRUE;
    }
    case _IOC_NR(HIDIOCGRAWINFO): {
      auto* p = resolved(c, sizeof(hidraw_devinfo));
      hidraw_devinfo info{BUS_USB, static_cast<__s16>(n.model->vendor_id()), static_cast<__s16>(n.model->product_id())};
      std::memcpy(p, &info, sizeof info);
      umockdev_ioctl_client_complete(c, 0, 0);
      return TRUE;
    }
    default: break;
  }
  const unsigned nr = _IOC_NR(req);
  if (nr == _IOC_NR(HIDIOCSOUTPUT(0)) && _IOC_DIR(req) == (_IOC_WRITE | _IOC_READ)) {
    if (n.spec.output_ioctl_errno != 0) {
      ++n.traffic.refused_output_ioctls;
      umockdev_ioctl_client_complete(c, -1, n.spec.output_ioctl_errno);
      return TRUE;
    }
    auto* p = resolved(c, size);
    const int r = n.bed->bus().set_output_report(handle_of(n), p, size);
    if (r >= 0) ++n.traffic.output_ioctls;
    complete_io(n, c, r);
    return TRUE;
  }
  if (nr == _IOC_NR(HIDIOCGINPUT(0)) && _IOC_DIR(req) == (_IOC_WRITE | _IOC_READ)) {
    if (n.spec.input_ioctl_errno != 0) {
      ++n.traffic.refused_input_ioctls;
      umockdev_ioctl_client_complete(c, -1, n.spec.input_ioctl_errno);
      return TRUE;
    }
    auto* p = resolved(c, size);
    ++n.traffic.input_ioctls;
    complete_io(n, c, n.bed->bus().get_input_report(handle_of(n), p, size));
    return TRUE;
  }
  // No feature reports on these devices, as a device without them refuses the request.
  umockdev_ioctl_client_complete(c, -1,
                                 nr == _IOC_NR(HIDIOCGFEATURE(0)) || nr == _IOC_NR(HIDIOCSFEATURE(0)) ? EPIPE : ENOTTY);
  return TRUE;
}

// umockdev 0.17 reports no client's end, and gives a later client the same object address:
// each open is registered anew here.
static void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
  node& n = *static_cast<node*>(user);
  std::lock_guard lock(n.bed->mutex_for_handlers());
  n.clients[c] = n.appearance;
}

static gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
  node& n = *static_cast<node*>(user);
  std::lock_guard lock(n.bed->mutex_for_handlers());
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
  if (stale(n, c)) {
    umockdev_ioctl_client_complete(c, -1, EIO);
    return TRUE;
  }
  // A report is read whole or not at all; nothing queued is EAGAIN, and the caller's clock waits.
  int r = n.bed->bus().read(handle_of(n), arg->data, arg->data_len, 0);
  // Without GET_REPORT the device's input reports are what its interrupt pipe carries.
  const bool input_report = r == 0 && n.spec.input_ioctl_errno != 0;
  if (input_report) r = n.bed->bus().take_queued_input_report(handle_of(n), arg->data, arg->data_len);
  if (r == 0) {
    umockdev_ioctl_client_complete(c, -1, EAGAIN);
    return TRUE;
  }
  if (r > 0) ++(input_report ? n.traffic.input_reads : n.traffic.reads);
  complete_io(n, c, r, true);
  return TRUE;
}

static gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
  node& n = *static_cast<node*>(user);
  std::lock_guard lock(n.bed->mutex_for_handlers());
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
  if (stale(n, c)) {
    umockdev_ioctl_client_complete(c, -1, ENODEV);
    return TRUE;
  }
  ++n.traffic.writes;
  // The model tells its output report from a long or short command by its length, as the
  // headset does.
  const bool report = arg->data_len == kReportSize;
  hid_backend& bus = n.bed->bus();
  complete_io(n, c,
              report ? bus.set_output_report(handle_of(n), arg->data, arg->data_len)
                     : bus.write(handle_of(n), arg->data, arg->data_len));
  return TRUE;
}
}

// In steps, so that a restart shorter than one of the procedures' sleeps is still seen.
void testbed_clock::sleep_ms(std::int64_t n) {
  while (n > 0) {
    const std::int64_t step = std::min<std::int64_t>(n, kSyncStepMs);
    time_.sleep_ms(step);
    n -= step;
    bed_.sync();
  }
}

bool hidraw_testbed::available() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "umockdev-preload");
}

hidraw_testbed::hidraw_testbed() : tb_(std::make_unique<testbed_handle>()) {
  tb_->tb = umockdev_testbed_new();
  if (!tb_->tb) throw std::runtime_error("umockdev testbed");
}

hidraw_testbed::~hidraw_testbed() {
  for (auto& n : nodes_) {
    if (n->attached) umockdev_testbed_detach_ioctl(tb_->tb, n->devnode.c_str(), nullptr);
    if (n->handler) g_object_unref(n->handler);
  }
  bus_.unplug_all();
  g_object_unref(tb_->tb);
}

std::recursive_mutex& hidraw_testbed::mutex_for_handlers() { return mutex_; }

std::string hidraw_testbed::add(const std::shared_ptr<emu::emulated_device>& model, node_spec spec) {
  std::lock_guard lock(mutex_);
  bus_.plug(model);
  return watch(model, std::move(spec));
}

std::string hidraw_testbed::watch(const std::shared_ptr<emu::emulated_device>& model, node_spec spec) {
  std::lock_guard lock(mutex_);
  if (old_kernel_errno_ != 0) spec = old_kernel_node(std::move(spec), old_kernel_errno_);
  auto n = std::make_unique<node>();
  n->bed = this;
  n->model = model;
  n->spec = std::move(spec);
  n->index = static_cast<int>(nodes_.size());
  n->name = "hidraw" + std::to_string(n->index);
  n->devnode = "/dev/" + n->name;
  n->handler = umockdev_ioctl_base_new();
  g_signal_connect(n->handler, "client-connected", G_CALLBACK(on_connected), n.get());
  g_signal_connect(n->handler, "handle-ioctl", G_CALLBACK(on_ioctl), n.get());
  g_signal_connect(n->handler, "handle-read", G_CALLBACK(on_read), n.get());
  g_signal_connect(n->handler, "handle-write", G_CALLBACK(on_write), n.get());
  nodes_.push_back(std::move(n));
  node& added = *nodes_.back();
  if (bus_.is_plugged(model.get())) present(added);
  return added.devnode;
}

void hidraw_testbed::present(node& n) {
  UMockdevTestbed* tb = tb_->tb;
  const std::string vid = hex4(n.model->vendor_id()), pid = hex4(n.model->product_id());
  // The USB device is named as sysfs names one by its place on the bus ("1-2.3"): the model's
  // port, which a re-plug into another socket changes.
  const std::string usb = n.model->port();
  gchar* usb_path =
      umockdev_testbed_add_device(tb, "usb", usb.c_str(), nullptr, "idVendor", vid.c_str(), "idProduct", pid.c_str(),
                                  "manufacturer", "Emulated", "product", "Headset", "serial",
                                  ("SN" + std::to_string(n.index)).c_str(), nullptr, "DEVTYPE", "usb_device", nullptr);
  const std::string intf = usb + ":1." + std::to_string(n.spec.interface_number);
  char number[8];
  std::snprintf(number, sizeof number, "%02x", n.spec.interface_number);
  gchar* intf_path = umockdev_testbed_add_device(tb, "usb", intf.c_str(), usb_path, "bInterfaceNumber", number, nullptr,
                                                 "DEVTYPE", "usb_interface", nullptr);
  const std::string hid = "0003:" + vid + ":" + pid + "." + hex4(n.index + 1);
  const std::string hid_id = "0003:0000" + vid + ":0000" + pid;
  gchar* hid_path = umockdev_testbed_add_device(tb, "hid", hid.c_str(), intf_path, nullptr, "HID_ID", hid_id.c_str(),
                                                "HID_NAME", "Emulated Headset", "HID_UNIQ", "", nullptr);
  if (n.spec.descriptor_in_sysfs)
    umockdev_testbed_set_attribute_binary(tb, hid_path, "report_descriptor", n.spec.descriptor.data(),
                                          static_cast<gint>(n.spec.descriptor.size()));
  // The node. umockdev makes its /dev entry the first time (and keeps the handler's socket for
  // it); that entry is then replaced by a plain file, which polls readable at once, so every
  // read reaches the handler.
  const std::string minor = std::to_string(n.index);
  if (!n.created) {
    const std::string raw = std::string(hid_path).substr(4) + "/hidraw/" + n.name;  // without "/sys"
    const std::string record = "P: " + raw + "\nN: " + n.name + "\nE: DEVNAME=" + n.devnode +
                               "\nE: SUBSYSTEM=hidraw\nE: MAJOR=240\nE: MINOR=" + minor + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(tb, record.c_str(), &error)) {
      std::string what = error ? error->message : "add node";
      g_clear_error(&error);
      throw std::runtime_error(what);
    }
    n.raw_path = "/sys" + raw;
    n.created = true;
  } else {
    gchar* raw_path = umockdev_testbed_add_device(tb, "hidraw", n.name.c_str(), hid_path, nullptr, "DEVNAME",
                                                  n.devnode.c_str(), "MAJOR", "240", "MINOR", minor.c_str(), nullptr);
    n.raw_path = raw_path;
    g_free(raw_path);
  }
  // hidapi finds the descriptor through the node's link to its HID device.
  umockdev_testbed_set_attribute_link(tb, n.raw_path.c_str(), "device",
                                      n.raw_path.rfind("/hidraw/") != std::string::npos ? "../.." : "..");
  gchar* root = umockdev_testbed_get_root_dir(tb);
  const std::string file = std::string(root) + n.devnode;
  g_free(root);
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, n.denied ? 0 : 0666);
  if (fd >= 0) ::close(fd);
  n.usb_path = usb_path;
  n.interface_path = intf_path;
  n.hid_path = hid_path;
  g_free(usb_path);
  g_free(intf_path);
  g_free(hid_path);
  n.present = true;
  ++n.appearance;
  // Removing the device took its socket along; the handler answers the new connection.
  if (n.attached) umockdev_testbed_detach_ioctl(tb, n.devnode.c_str(), nullptr);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(tb, n.devnode.c_str(), n.handler, &error)) {
    std::string what = error ? error->message : "attach";
    g_clear_error(&error);
    throw std::runtime_error(what);
  }
  n.attached = true;
  umockdev_testbed_uevent(tb, n.raw_path.c_str(), "add");
  uevents_.push_back("add " + n.name);
}

void hidraw_testbed::vanish(node& n) {
  UMockdevTestbed* tb = tb_->tb;
  umockdev_testbed_uevent(tb, n.raw_path.c_str(), "remove");
  uevents_.push_back("remove " + n.name);
  for (const std::string* p : {&n.raw_path, &n.hid_path, &n.interface_path, &n.usb_path})
    umockdev_testbed_remove_device(tb, p->c_str());
  gchar* root = umockdev_testbed_get_root_dir(tb);
  ::unlink((std::string(root) + n.devnode).c_str());
  g_free(root);
  n.present = false;
  if (n.connection) bus_.close(n.connection);
  n.connection = nullptr;
}

void hidraw_testbed::sync() {
  std::lock_guard lock(mutex_);
  for (auto& n : nodes_) {
    bus_.enumerate(n->model->vendor_id(), 0);  // runs the bus's due events
    const bool plugged = bus_.is_plugged(n->model.get());
    if (plugged && !n->present) present(*n);
    if (!plugged && n->present) vanish(*n);
  }
}

void hidraw_testbed::connection_lost(node& n) {
  std::lock_guard lock(mutex_);
  sync();
  // Unplugged and plugged again between two looks: the node went away and came back.
  if (n.present && bus_.is_plugged(n.model.get())) {
    vanish(n);
    present(n);
  }
}

void hidraw_testbed::model_old_kernel(int error) {
  std::lock_guard lock(mutex_);
  old_kernel_errno_ = error;
  for (auto& n : nodes_) n->spec = old_kernel_node(std::move(n->spec), error);
}

void hidraw_testbed::unplug(const std::shared_ptr<emu::emulated_device>& model) {
  std::lock_guard lock(mutex_);
  bus_.unplug(model.get());
  sync();
}

void hidraw_testbed::deny_access(const std::string& node_path) {
  std::lock_guard lock(mutex_);
  gchar* root = umockdev_testbed_get_root_dir(tb_->tb);
  const std::string root_dir = root;
  g_free(root);
  // The testbed's own folder lets others in, so only the node's mode keeps them out.
  ::chmod(root_dir.c_str(), 0755);
  // umockdev's sockets must stay reachable: its preload ends a process that cannot connect.
  for (const char* sub : {"/ioctl", "/ioctl/dev"}) ::chmod((root_dir + sub).c_str(), 0777);
  ::chmod((root_dir + "/ioctl" + node_path).c_str(), 0777);
  for (auto& n : nodes_) {
    if (n->devnode != node_path) continue;
    n->denied = true;
    ::chmod((root_dir + n->devnode).c_str(), 0);
  }
}

node_traffic hidraw_testbed::traffic(const std::string& node_path) const {
  std::lock_guard lock(mutex_);
  for (const auto& n : nodes_)
    if (n->devnode == node_path) return n->traffic;
  return {};
}

std::vector<std::string> hidraw_testbed::uevents() const {
  std::lock_guard lock(mutex_);
  return uevents_;
}

void as_unprivileged(const std::function<void()>& fn) {
  if (::geteuid() != 0) {
    fn();
    return;
  }
  constexpr uid_t kNobody = 65534;
  if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) throw std::runtime_error("seteuid");
  fn();
  if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
}

}  // namespace zr::testing
