// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fake of the Windows HID class behind the backend's table of Win32 calls: the device
// interface list, each interface's path, attributes and capabilities, the device file with its
// overlapped reads and writes (pending, completed, cancelled), the events they signal, and the
// HidD_ report requests. Each interface is answered by an emulator model on an emulated bus of
// the fake's own; interfaces are present while the bus holds their model, on the process
// clock. The fake answers and fails as Windows does, and records what the real system would
// never be asked (a wait without end, a second read on one file) as protocol errors.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/bus.hpp"
#include "emulator/device.hpp"
#include "emulator/family_model.hpp"
#include "platform/windows/hid_win32_api.hpp"

namespace zr::testing {

// The report lengths Windows gives a collection (its capabilities' byte lengths, report ID
// included): what the device's descriptor declares for each framing.
struct report_lengths {
  std::uint16_t input = 67;
  std::uint16_t output = 1023;
};
inline constexpr report_lengths kLongFramingLengths{67, 1023};
inline constexpr report_lengths kShortFramingLengths{65, 65};
inline constexpr report_lengths kReportFramingLengths{62, 62};

struct interface_spec {
  report_lengths lengths = kLongFramingLengths;
  // The calls of the enumeration that fail for this interface.
  bool detail_fails = false;
  bool open_fails = false;  // with ERROR_ACCESS_DENIED, as a collection the system holds
  bool attributes_fail = false;
  bool preparsed_data_fails = false;
  bool caps_fail = false;
  // HidD_SetOutputReport and HidD_GetInputReport fail with ERROR_GEN_FAILURE while the device
  // is there, as a device that stalls the request.
  bool stalls_reports = false;
  // A write stays pending until it is cancelled, as one the device never takes.
  bool writes_stall = false;
  // WaitForSingleObject on the file's requests fails (WAIT_FAILED, ERROR_INVALID_HANDLE).
  bool waits_fail = false;
  // The location paths (REG_MULTI_SZ) of the collection's parent node, the USB interface, as
  // Windows gives a HID collection none of its own; empty: no node has any.
  std::vector<std::wstring> parent_location_paths;
  // The collection's own node has them instead (a driver stack that puts them there).
  bool location_on_collection = false;
};

// What one interface was asked, as the HID class would count it.
struct interface_traffic {
  int writes = 0;          // WriteFile calls that reached the device
  int refused_writes = 0;  // WriteFile calls refused for their length
  int reads = 0;           // reads completed with a report
  int pending_reads = 0;   // ReadFile calls that returned ERROR_IO_PENDING
  int cancels = 0;         // CancelIoEx that cancelled a pending request
  int output_reports = 0;  // HidD_SetOutputReport that reached the device
  int input_reports = 0;   // HidD_GetInputReport that reached the device
  int flushes = 0;
  int probes = 0;      // CreateFileW on the path
  int file_calls = 0;  // every call on an open file of the interface but CloseHandle
};

class fake_hid_system {
 public:
  fake_hid_system();
  ~fake_hid_system();
  fake_hid_system(const fake_hid_system&) = delete;
  fake_hid_system& operator=(const fake_hid_system&) = delete;

  // The table whose entries this fake answers (one fake at a time).
  const win::hid_win32_api& api() const;

  // Plugs the model and lists one interface per collection of it; returns the path of its
  // vendor collection (0xFF00/1), or of its first one when it has none.
  std::string add(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec = {});
  // Lists the interfaces of a model the bus plugs later or holds already; returns as add does.
  std::string watch(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec = {});
  // The report lengths of every interface of the model.
  void set_lengths(const emu::emulated_device* model, report_lengths lengths);
  // SetupDiGetClassDevsW fails.
  void fail_class_devs(bool fail) { class_devs_fail_ = fail; }

  emu::emulated_bus& bus() { return bus_; }
  interface_traffic traffic(const std::string& path) const;
  std::vector<std::string> protocol_errors() const;
  // Handles, device information sets and preparsed data not released yet.
  int open_objects() const;

  // ---- the fake's side of each entry (called through the table) ----
  struct file;
  struct event;
  struct pending;
  struct info_set;
  struct listed;

  void get_hid_guid(LPGUID guid);
  BOOLEAN get_attributes(HANDLE device, PHIDD_ATTRIBUTES attributes);
  BOOLEAN get_preparsed_data(HANDLE device, PHIDP_PREPARSED_DATA* data);
  BOOLEAN free_preparsed_data(PHIDP_PREPARSED_DATA data);
  NTSTATUS get_caps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
  BOOLEAN set_output_report(HANDLE device, PVOID report, ULONG length);
  BOOLEAN get_input_report(HANDLE device, PVOID report, ULONG length);
  BOOLEAN flush_queue(HANDLE device);
  HDEVINFO get_class_devs(const GUID* guid, PCWSTR enumerator, HWND parent, DWORD flags);
  BOOL enum_device_interfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid, DWORD index,
                              PSP_DEVICE_INTERFACE_DATA data);
  BOOL get_device_interface_detail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                   PSP_DEVINFO_DATA device);
  BOOL destroy_device_info_list(HDEVINFO set);
  BOOL get_device_registry_property(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer,
                                    DWORD size, PDWORD required);
  CONFIGRET get_parent(PDEVINST parent, DEVINST node, ULONG flags);
  CONFIGRET get_devnode_registry_property(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length,
                                          ULONG flags);
  HANDLE create_file(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  BOOL close_handle(HANDLE handle);
  BOOL write_file(HANDLE handle, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
  BOOL read_file(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
  BOOL get_overlapped_result(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
  BOOL cancel_io_ex(HANDLE handle, LPOVERLAPPED overlapped);
  HANDLE create_event(BOOL manual_reset, BOOL initial_state);
  BOOL reset_event(HANDLE handle);
  DWORD wait_for_single_object(HANDLE handle, DWORD timeout_ms);
  DWORD last_error() const;

 private:
  struct itf {
    std::shared_ptr<emu::emulated_device> model;
    emu::collection col;
    std::wstring path;
    interface_spec spec;
    interface_traffic traffic;
  };
  std::string list(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec);
  DEVINST collection_node(const itf& i) const;
  const itf* node_owner(DEVINST node, bool& is_parent) const;
  bool present(const itf& i) const;
  void run_bus_events();
  itf* find_present(const std::wstring& path);
  file* file_of(HANDLE h);
  void progress(pending& p);
  void signal(HANDLE event);
  void protocol_error(std::string what);
  BOOL fail(DWORD error);

  emu::emulated_bus bus_;
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<itf>> interfaces_;
  std::map<std::uintptr_t, std::unique_ptr<file>> files_;
  std::map<std::uintptr_t, std::unique_ptr<event>> events_;
  std::map<std::uintptr_t, std::unique_ptr<info_set>> sets_;
  std::map<std::uintptr_t, itf*> preparsed_;
  std::uintptr_t next_handle_ = 0x1000;
  std::vector<std::string> protocol_errors_;
  bool class_devs_fail_ = false;
  int serial_ = 0;
};

// The family model entries' devices plugged on the fake: each gets its interfaces.
class fake_socket final : public emu::device_socket {
 public:
  explicit fake_socket(fake_hid_system& hid) : hid_(hid) {}
  std::string plug(const std::shared_ptr<emu::emulated_device>& device) override { return hid_.add(device); }
  std::string watch(const std::shared_ptr<emu::emulated_device>& device) override { return hid_.watch(device); }

 private:
  fake_hid_system& hid_;
};

}  // namespace zr::testing
