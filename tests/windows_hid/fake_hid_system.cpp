// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_hid_system.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace zr::testing {

namespace {

// The Windows functions are plain function pointers without a context argument, so the table below
// finds its object through this pointer. The constructor sets it and the destructor clears it,
// which limits a process to one fake at a time.
fake_hid_system* g_fake = nullptr;
// One value for each thread, as Windows keeps its last error, so a failure on one thread does not
// change what another reads.
thread_local DWORD g_last_error = ERROR_SUCCESS;

// The HID class's interface GUID.
constexpr GUID kHidGuid{0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A call through the table while no fake exists throws instead of following a null pointer.
fake_hid_system& fake() {
  if (!g_fake) throw std::logic_error("no fake HID system");
  return *g_fake;
}

// Handles are looked up by number and never dereferenced, so a stale or invented one simply finds
// no entry.
std::uintptr_t key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

// The fake's handles are numbers no real object has.
template <class T>
T as_handle(std::uintptr_t n) {
  // The inverse of key: a number from next_handle_ goes out as a handle and comes back unchanged.
  return reinterpret_cast<T>(n);  // NOLINT(performance-no-int-to-ptr)
}

// Always four lower-case digits, as device paths have them: 0xA1 becomes 00a1. The mask keeps
// larger values from needing a fifth digit.
std::wstring hex4(unsigned v) {
  wchar_t b[8];
  std::swprintf(b, 8, L"%04x", v & 0xFFFF);
  return b;
}

// Filled by position, so the entries must stay in the order of hid_win32_api's members. Each
// lambda captures nothing, converts to a plain function pointer and passes the call to the current
// fake.
const win::hid_win32_api kFakeApi{
    [](LPGUID g) { fake().get_hid_guid(g); },
    [](HANDLE h, PHIDD_ATTRIBUTES a) { return fake().get_attributes(h, a); },
    [](HANDLE h, PHIDP_PREPARSED_DATA* p) { return fake().get_preparsed_data(h, p); },
    [](PHIDP_PREPARSED_DATA p) { return fake().free_preparsed_data(p); },
    [](PHIDP_PREPARSED_DATA p, PHIDP_CAPS c) { return fake().get_caps(p, c); },
    [](HANDLE h, PVOID r, ULONG n) { return fake().set_output_report(h, r, n); },
    [](HANDLE h, PVOID r, ULONG n) { return fake().get_input_report(h, r, n); },
    [](HANDLE h) { return fake().flush_queue(h); },
    [](const GUID* g, PCWSTR e, HWND w, DWORD f) { return fake().get_class_devs(g, e, w, f); },
    [](HDEVINFO s, PSP_DEVINFO_DATA d, const GUID* g, DWORD i, PSP_DEVICE_INTERFACE_DATA data) {
      return fake().enum_device_interfaces(s, d, g, i, data);
    },
    [](HDEVINFO s, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
       PDWORD required,
       PSP_DEVINFO_DATA d) { return fake().get_device_interface_detail(s, data, detail, size, required, d); },
    [](HDEVINFO s) { return fake().destroy_device_info_list(s); },
    [](HDEVINFO s, PSP_DEVINFO_DATA d, DWORD p, PDWORD t, PBYTE b, DWORD n, PDWORD r) {
      return fake().get_device_registry_property(s, d, p, t, b, n, r);
    },
    [](PDEVINST parent, DEVINST node, ULONG f) { return fake().get_parent(parent, node, f); },
    [](DEVINST node, ULONG p, PULONG t, PVOID b, PULONG n, ULONG f) {
      return fake().get_devnode_registry_property(node, p, t, b, n, f);
    },
    [](LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES, DWORD d, DWORD f, HANDLE) {
      // The security attributes and the template file are dropped here; the fake judges the
      // remaining arguments.
      return fake().create_file(p, a, s, d, f);
    },
    [](HANDLE h) { return fake().close_handle(h); },
    [](HANDLE h, LPCVOID d, DWORD n, LPDWORD w, LPOVERLAPPED o) { return fake().write_file(h, d, n, w, o); },
    [](HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o) { return fake().read_file(h, b, n, r, o); },
    [](HANDLE h, LPOVERLAPPED o, LPDWORD n, BOOL w) { return fake().get_overlapped_result(h, o, n, w); },
    [](HANDLE h, LPOVERLAPPED o) { return fake().cancel_io_ex(h, o); },
    [](LPSECURITY_ATTRIBUTES, BOOL m, BOOL s, LPCWSTR) { return fake().create_event(m, s); },
    [](HANDLE h) { return fake().reset_event(h); },
    [](HANDLE h, DWORD ms) { return fake().wait_for_single_object(h, ms); },
    []() { return fake().last_error(); },
};

}  // namespace

// One overlapped request of a file: a read waits for the device's answer, a write has reached
// the device and completes at the next look.
struct fake_hid_system::pending {
  // Identifies the request: results and cancels are matched by this address.
  LPOVERLAPPED ov = nullptr;
  bool is_read = false;
  // The caller's memory, written when the answer comes, so it must stay valid while the read is
  // pending.
  std::uint8_t* buffer = nullptr;
  DWORD length = 0;
  // Done does not mean gone: the request stays in its slot until its result is collected.
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  // Stays 0 for a failed or cancelled request.
  DWORD bytes = 0;
};

// What a device handle stands for. It has one slot for each direction, so a read can wait while a
// write is under way.
struct fake_hid_system::file {
  // Points into interfaces_, whose elements are held by unique_ptr, so the address stays good when
  // the list grows.
  itf* of = nullptr;
  // Null for a file opened without access rights, which can be asked for attributes but neither
  // read nor written.
  hid_handle connection = nullptr;  // the bus connection of the appearance it was opened on
  bool overlapped = false;
  std::optional<pending> read, write;
};

// The state behind an event handle. A manual event stays signalled until reset, the other kind is
// cleared by the wait that sees it.
struct fake_hid_system::event {
  bool manual = true;
  bool signaled = false;
};

struct fake_hid_system::info_set {
  // A snapshot: devices that come later are not in it, and indices keep their meaning while the
  // set is open.
  std::vector<itf*> interfaces;  // those present when the set was made
};

// A second fake would take over the calls meant for the first, so it is refused before g_fake is
// touched.
fake_hid_system::fake_hid_system() {
  if (g_fake) throw std::logic_error("one fake HID system at a time");
  g_fake = this;
}

// The devices leave the bus first; after g_fake is cleared, a call through the table throws.
fake_hid_system::~fake_hid_system() {
  bus_.unplug_all();
  g_fake = nullptr;
}

const win::hid_win32_api& fake_hid_system::api() const { return kFakeApi; }

// Plugs the device in and lists its interfaces under one lock, so no call sees one without the
// other. list takes no lock itself and relies on its caller holding it.
std::string fake_hid_system::add(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec) {
  std::lock_guard lock(mutex_);
  bus_.plug(model);
  return list(model, spec);
}

// Lists the interfaces without plugging the device in. They can be opened and enumerated only
// while the bus has the device, since presence is asked of the bus each time.
std::string fake_hid_system::watch(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec) {
  std::lock_guard lock(mutex_);
  return list(model, spec);
}

// Windows gives each top-level collection of a device an interface of its own: "&colNN" in
// the path when there are several.
std::string fake_hid_system::list(const std::shared_ptr<emu::emulated_device>& model, interface_spec spec) {
  // One number for each listing, so two devices with the same vendor and product still get
  // different paths.
  const int serial = ++serial_;
  const auto& cols = model->collections();
  std::string first, vendor;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    auto added = std::make_unique<itf>();
    added->model = model;
    added->col = cols[i];
    added->spec = spec;
    std::wstring path = L"\\\\?\\hid#vid_" + hex4(model->vendor_id()) + L"&pid_" + hex4(model->product_id());
    // Adding 100 and dropping the first digit pads to two places: index 0 gives 101 and so 01,
    // index 8 gives 109 and so 09.
    if (cols.size() > 1) path += L"&col" + std::to_wstring(100 + i + 1).substr(1);
    // With serial 3 and the second collection this adds "#7&3&0&1" before the class GUID, so the
    // interfaces of one device differ here even without the collection number.
    path += L"#7&" + std::to_wstring(serial) + L"&0&" + std::to_wstring(i) + L"#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    added->path = path;
    // Plain narrowing is enough because the path is built from ASCII characters only.
    const std::string narrow(path.begin(), path.end());
    if (first.empty()) first = narrow;
    // Usage page 0xFF00 with usage 1 is the collection the discovery tests look for, so its path
    // is the one handed back.
    if (vendor.empty() && cols[i].usage_page == 0xFF00 && cols[i].usage == 1) vendor = narrow;
    interfaces_.push_back(std::move(added));
  }
  // A device without that collection gives the path of its first one, and a device without
  // collections gives an empty path.
  return vendor.empty() ? first : vendor;
}

// Changes every interface of the device. The lengths are read anew at each request, so files
// already open are held to the new ones too.
void fake_hid_system::set_lengths(const emu::emulated_device* model, report_lengths lengths) {
  std::lock_guard lock(mutex_);
  for (auto& i : interfaces_)
    if (i->model.get() == model) i->spec.lengths = lengths;
}

// Serial and collection index make the paths distinct, so at most one interface matches. A path
// never listed gives the counters' initial state.
interface_traffic fake_hid_system::traffic(const std::string& path) const {
  std::lock_guard lock(mutex_);
  interface_traffic sum;
  for (const auto& i : interfaces_) {
    if (std::string(i->path.begin(), i->path.end()) != path) continue;
    sum = i->traffic;
  }
  return sum;
}

std::vector<std::string> fake_hid_system::protocol_errors() const {
  std::lock_guard lock(mutex_);
  return protocol_errors_;
}

// Open files, events, interface sets and preparsed data together: zero means that the backend gave
// back everything it took.
int fake_hid_system::open_objects() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(files_.size() + events_.size() + sets_.size() + preparsed_.size());
}

bool fake_hid_system::present(const itf& i) const { return bus_.is_plugged(i.model.get()); }

// The list returned is thrown away; the enumeration is made for its effect on the bus. It has to
// come before presence is judged, as in find_present and get_class_devs.
void fake_hid_system::run_bus_events() { bus_.enumerate(0, 0); }

// The path must match exactly, letter case included. A listed interface whose device is off the
// bus counts as not found.
fake_hid_system::itf* fake_hid_system::find_present(const std::wstring& path) {
  run_bus_events();
  for (auto& i : interfaces_)
    if (i->path == path && present(*i)) return i.get();
  return nullptr;
}

// Every successful lookup counts as a file call, so requests refused afterwards are counted too.
// An event's handle finds nothing here.
fake_hid_system::file* fake_hid_system::file_of(HANDLE h) {
  auto it = files_.find(key(h));
  if (it == files_.end()) return nullptr;
  ++it->second->of->traffic.file_calls;
  return it->second.get();
}

// Misuse is written down and the call goes on, so a test can compare the whole list at its end.
// The caller holds the lock.
void fake_hid_system::protocol_error(std::string what) { protocol_errors_.push_back(std::move(what)); }

// Sets the last error and gives FALSE in one step, so a refusal can be a single return statement.
BOOL fake_hid_system::fail(DWORD error) {
  g_last_error = error;
  return FALSE;
}

DWORD fake_hid_system::last_error() const { return g_last_error; }

// A request that completes must have a live event; an event closed too early shows up here as a
// protocol error.
void fake_hid_system::signal(HANDLE h) {
  auto it = events_.find(key(h));
  if (it == events_.end()) {
    protocol_error("a request's event is no event");
    return;
  }
  it->second->signaled = true;
}

// ---- hid.dll ----

void fake_hid_system::get_hid_guid(LPGUID guid) { *guid = kHidGuid; }

BOOLEAN fake_hid_system::get_attributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  std::lock_guard lock(mutex_);
  file* f = file_of(device);
  // Windows has the caller fill in the size; a structure left unset is refused as the real
  // function would refuse it.
  if (!f || !attributes || attributes->Size != sizeof(HIDD_ATTRIBUTES)) return fail(ERROR_INVALID_PARAMETER);
  if (f->of->spec.attributes_fail) return fail(ERROR_GEN_FAILURE);
  attributes->VendorID = f->of->model->vendor_id();
  attributes->ProductID = f->of->model->product_id();
  attributes->VersionNumber = 0x0100;
  return TRUE;
}

// The data is only a number that leads to the interface, not to the file, so it can still be asked
// for its capabilities after the file is closed.
BOOLEAN fake_hid_system::get_preparsed_data(HANDLE device, PHIDP_PREPARSED_DATA* data) {
  std::lock_guard lock(mutex_);
  file* f = file_of(device);
  if (!f || !data) return fail(ERROR_INVALID_PARAMETER);
  if (f->of->spec.preparsed_data_fails) return fail(ERROR_GEN_FAILURE);
  *data = as_handle<PHIDP_PREPARSED_DATA>(next_handle_++);
  preparsed_[key(*data)] = f->of;
  return TRUE;
}

BOOLEAN fake_hid_system::free_preparsed_data(PHIDP_PREPARSED_DATA data) {
  std::lock_guard lock(mutex_);
  // Erasing is also the check: data freed twice, or never given out, has no entry and is recorded.
  if (preparsed_.erase(key(data)) == 0) {
    protocol_error("freed preparsed data that is none");
    return FALSE;
  }
  return TRUE;
}

// Reports failure through its status value and leaves the last error alone, as the HIDP functions
// do.
NTSTATUS fake_hid_system::get_caps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
  std::lock_guard lock(mutex_);
  auto it = preparsed_.find(key(data));
  if (it == preparsed_.end() || it->second->spec.caps_fail || !caps) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *caps = HIDP_CAPS{};
  caps->UsagePage = it->second->col.usage_page;
  caps->Usage = it->second->col.usage;
  // These lengths are the ones the read, write and report calls insist on, so a caller that takes
  // its sizes from here meets their checks.
  caps->InputReportByteLength = it->second->spec.lengths.input;
  caps->OutputReportByteLength = it->second->spec.lengths.output;
  return HIDP_STATUS_SUCCESS;
}

// Report requests on the control pipe: whole reports of the collection's length only.
BOOLEAN fake_hid_system::set_output_report(HANDLE device, PVOID report, ULONG length) {
  std::lock_guard lock(mutex_);
  file* f = file_of(device);
  if (!f || !report) return fail(ERROR_INVALID_HANDLE);
  // Exactly the collection's length, neither shorter nor longer, even when the command itself is
  // short.
  if (length != f->of->spec.lengths.output) return fail(ERROR_INVALID_PARAMETER);
  if (!present(*f->of)) return fail(ERROR_GEN_FAILURE);
  // Stands for a device that refuses requests on the control pipe while its presence and its files
  // are in order.
  if (f->of->spec.stalls_reports) return fail(ERROR_GEN_FAILURE);
  const int r = bus_.set_output_report(f->connection, static_cast<const std::uint8_t*>(report), length);
  // A device that has gone gets an error code of its own, so the caller can tell removal from a
  // failed transfer. Writes and reads map the bus's results in the same way.
  if (r < 0) return fail(r == kHidGone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE);
  // Counted after the last check, so refused and failed reports do not appear.
  ++f->of->traffic.output_reports;
  return TRUE;
}

BOOLEAN fake_hid_system::get_input_report(HANDLE device, PVOID report, ULONG length) {
  std::lock_guard lock(mutex_);
  file* f = file_of(device);
  if (!f || !report) return fail(ERROR_INVALID_HANDLE);
  if (length != f->of->spec.lengths.input) return fail(ERROR_INVALID_PARAMETER);
  if (!present(*f->of)) return fail(ERROR_GEN_FAILURE);
  if (f->of->spec.stalls_reports) return fail(ERROR_GEN_FAILURE);
  auto* bytes = static_cast<std::uint8_t*>(report);
  // The result is the number of bytes the device answered; with 10 of 64, the remaining 54 are
  // zeroed below so that no old content of the caller's buffer is left.
  const int r = bus_.get_input_report(f->connection, bytes, length);
  if (r < 0) return fail(r == kHidGone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE);
  // The class driver hands back the whole report.
  std::memset(bytes + r, 0, length - static_cast<ULONG>(r));
  ++f->of->traffic.input_reports;
  return TRUE;
}

// Drops the input the bus holds for this connection. The queue is emptied before presence is
// looked at, and the flush is counted only for a device still there.
BOOLEAN fake_hid_system::flush_queue(HANDLE device) {
  std::lock_guard lock(mutex_);
  file* f = file_of(device);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  bus_.flush_input(f->connection);
  if (!present(*f->of)) return fail(ERROR_DEVICE_NOT_CONNECTED);
  ++f->of->traffic.flushes;
  return TRUE;
}

// ---- setupapi.dll ----

HDEVINFO fake_hid_system::get_class_devs(const GUID* guid, PCWSTR enumerator, HWND, DWORD flags) {
  std::lock_guard lock(mutex_);
  // A wrong selection is recorded, but the set is still made, so the test goes on and shows the
  // mistake in its list of protocol errors.
  if (!guid || std::memcmp(guid, &kHidGuid, sizeof(GUID)) != 0 || enumerator ||
      flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))
    protocol_error("the set is not the present HID interfaces");
  // This function fails with INVALID_HANDLE_VALUE and not with null, so a caller has to compare
  // with that value.
  if (class_devs_fail_) {
    g_last_error = ERROR_INVALID_DATA;
    return INVALID_HANDLE_VALUE;
  }
  run_bus_events();
  auto set = std::make_unique<info_set>();
  for (auto& i : interfaces_)
    if (present(*i)) set->interfaces.push_back(i.get());
  const std::uintptr_t h = next_handle_++;
  sets_[h] = std::move(set);
  return as_handle<HDEVINFO>(h);
}

BOOL fake_hid_system::enum_device_interfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                             PSP_DEVICE_INTERFACE_DATA data) {
  std::lock_guard lock(mutex_);
  auto it = sets_.find(key(set));
  if (it == sets_.end() || !data || !guid) return fail(ERROR_INVALID_HANDLE);
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  // The end of the list, which the caller takes as its signal to stop counting up.
  if (index >= it->second->interfaces.size()) return fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = kHidGuid;
  data->Flags = SPINT_ACTIVE;
  // Carries the position over to get_device_interface_detail. It is one more than the index, so
  // that 0 marks a structure this function never filled.
  data->Reserved = index + 1;
  return TRUE;
}

BOOL fake_hid_system::get_device_interface_detail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                  PDWORD required, PSP_DEVINFO_DATA device) {
  std::lock_guard lock(mutex_);
  auto it = sets_.find(key(set));
  if (it == sets_.end() || !data || data->Reserved == 0 || data->Reserved > it->second->interfaces.size())
    return fail(ERROR_INVALID_PARAMETER);
  const itf& i = *it->second->interfaces[data->Reserved - 1];
  // Filled before any check of the detail buffer, so the first call, which only asks for the size,
  // already gives the device node.
  if (device) {
    if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
    device->DevInst = collection_node(i);
  }
  if (i.spec.detail_fails) return fail(ERROR_NO_SUCH_DEVINST);
  // The fixed part up to the path, then the path with its terminator. With 2-byte characters, 80
  // of them need 162 bytes behind the offset.
  const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                        (i.path.size() + 1) * sizeof(wchar_t));
  if (required) *required = need;
  // The size query: the needed size has been given, and the call still fails with this error, as
  // Windows does.
  if (!detail) return fail(ERROR_INSUFFICIENT_BUFFER);
  // The size of the fixed structure is expected here, not that of the buffer allocated for the
  // path.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return fail(ERROR_INVALID_USER_BUFFER);
  if (size < need) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, i.path.c_str(), (i.path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

// Device nodes: 2k + 1 for interface k's collection, 2k + 2 for its parent, which has none.
DEVINST fake_hid_system::collection_node(const itf& i) const {
  // Interface 3 has node 7 and its parent node 8. Numbers start at 1, which leaves 0 to mean no
  // node.
  for (std::size_t k = 0; k < interfaces_.size(); ++k)
    if (interfaces_[k].get() == &i) return static_cast<DEVINST>(2 * k + 1);
  return 0;
}

const fake_hid_system::itf* fake_hid_system::node_owner(DEVINST node, bool& is_parent) const {
  // With three interfaces the nodes run from 1 to 6: for 7, (7 + 1) / 2 is 4 and it is refused.
  // is_parent is left as it was when nothing is found.
  if (node == 0 || (node + 1) / 2 > interfaces_.size()) return nullptr;
  is_parent = node % 2 == 0;
  // Undoes the numbering: nodes 7 and 8 both give 3, and whether the number is even tells the
  // parent from the collection.
  return interfaces_[(node - 1) / 2].get();
}

// The strings as REG_MULTI_SZ into a buffer of size bytes: false when it does not fit.
static bool write_multi_sz(const std::vector<std::wstring>& strings, void* buffer, unsigned long size,
                           unsigned long& needed) {
  // Each string gets its terminator and the list one more: a single "AB" becomes four characters,
  // A, B and two zeros, 8 bytes on Windows. The size is set before the fit is checked, so a failed
  // call still tells how much room is needed.
  std::wstring all;
  for (const std::wstring& one : strings) all += one + L'\0';
  all += L'\0';
  needed = static_cast<unsigned long>(all.size() * sizeof(wchar_t));
  if (!buffer || size < needed) return false;
  std::memcpy(buffer, all.data(), needed);
  return true;
}

BOOL fake_hid_system::get_device_registry_property(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                                                   PBYTE buffer, DWORD size, PDWORD required) {
  std::lock_guard lock(mutex_);
  if (sets_.find(key(set)) == sets_.end() || !device) return fail(ERROR_INVALID_HANDLE);
  if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  bool is_parent = false;
  const itf* i = node_owner(device->DevInst, is_parent);
  // Only collection nodes are reached through a set; the parent is asked by
  // get_devnode_registry_property.
  if (!i || is_parent) return fail(ERROR_NO_SUCH_DEVINST);
  if (property != SPDRP_LOCATION_PATHS) protocol_error("a registry property other than the location paths");
  // The paths are found in one place only: here if location_on_collection is set, otherwise on the
  // parent node. A caller has to try both to cover either arrangement.
  if (!i->spec.location_on_collection || i->spec.parent_location_paths.empty()) return fail(ERROR_INVALID_DATA);
  unsigned long needed = 0;
  const bool fits = write_multi_sz(i->spec.parent_location_paths, buffer, size, needed);
  if (required) *required = needed;
  if (!fits) return fail(ERROR_INSUFFICIENT_BUFFER);
  if (type) *type = REG_MULTI_SZ;
  return TRUE;
}

// Climbs one step, from node 2k + 1 to 2k + 2. Asking for the parent of a parent fails, which ends
// a climb.
CONFIGRET fake_hid_system::get_parent(PDEVINST parent, DEVINST node, ULONG flags) {
  std::lock_guard lock(mutex_);
  if (!parent || flags != 0) return CR_INVALID_POINTER;
  bool is_parent = false;
  if (!node_owner(node, is_parent)) return CR_INVALID_DEVNODE;
  if (is_parent) return CR_NO_SUCH_DEVNODE;  // the root's children are not the fake's
  *parent = node + 1;
  return CR_SUCCESS;
}

CONFIGRET fake_hid_system::get_devnode_registry_property(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                         PULONG length, ULONG flags) {
  std::lock_guard lock(mutex_);
  if (!length || flags != 0) return CR_INVALID_POINTER;
  bool is_parent = false;
  const itf* i = node_owner(node, is_parent);
  if (!i) return CR_INVALID_DEVNODE;
  if (property != CM_DRP_LOCATION_PATHS) protocol_error("a node property other than the location paths");
  // The reverse of the condition for the collection node, so the two functions never both give the
  // paths.
  if (!is_parent || i->spec.location_on_collection || i->spec.parent_location_paths.empty()) return CR_NO_SUCH_VALUE;
  unsigned long needed = 0;
  // On entry length is the room in the buffer; it then becomes the size needed, also when the
  // buffer was too small, so the caller can repeat the call with enough room.
  const bool fits = write_multi_sz(i->spec.parent_location_paths, buffer, *length, needed);
  *length = needed;
  if (!fits) return CR_BUFFER_SMALL;
  if (type) *type = REG_MULTI_SZ;
  return CR_SUCCESS;
}

BOOL fake_hid_system::destroy_device_info_list(HDEVINFO set) {
  std::lock_guard lock(mutex_);
  // A second release of the same set finds no entry and fails.
  if (sets_.erase(key(set)) == 0) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

// ---- kernel32.dll ----

HANDLE fake_hid_system::create_file(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  std::lock_guard lock(mutex_);
  // Sharing is demanded because other programs may hold the device open too; the open is recorded
  // and still goes on.
  if (share != (FILE_SHARE_READ | FILE_SHARE_WRITE)) protocol_error("a device file opened without read/write sharing");
  if (disposition != OPEN_EXISTING) protocol_error("a device file opened other than OPEN_EXISTING");
  const std::wstring wanted = path ? path : L"";
  // Counted before presence and the open_fails switch are looked at, so attempts that fail are
  // seen as well. The discovery test relies on it to show that a path was never tried.
  for (auto& i : interfaces_)
    if (i->path == wanted) ++i->traffic.probes;
  itf* i = find_present(wanted);
  if (!i) {
    g_last_error = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // The interface is there and listed but refuses to be opened, with a different error from that
  // of an absent one.
  if (i->spec.open_fails) {
    g_last_error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_unique<file>();
  f->of = i;
  f->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  // Opening with no access rights, enough to ask for attributes, makes no bus connection;
  // read_file and write_file refuse such a file.
  if (access != 0) f->connection = bus_.open(i->model->path());
  const std::uintptr_t h = next_handle_++;
  files_[h] = std::move(f);
  return as_handle<HANDLE>(h);
}

BOOL fake_hid_system::close_handle(HANDLE handle) {
  std::lock_guard lock(mutex_);
  // One function closes files and events, as in Windows. Handle numbers come from one counter, so
  // a number cannot be in both maps.
  if (auto it = files_.find(key(handle)); it != files_.end()) {
    file* f = it->second.get();
    // Windows cancels what is left; the backend never leaves a request behind.
    if (f->read || f->write) protocol_error("a device file closed with a request outstanding");
    // Only a file opened with access rights holds a connection that has to be given back to the
    // bus.
    if (f->connection) bus_.close(f->connection);
    files_.erase(key(handle));
    return TRUE;
  }
  if (events_.erase(key(handle))) return TRUE;
  // Covers a handle closed twice as well, since its entry went with the first close.
  protocol_error("closed a handle that is none");
  return fail(ERROR_INVALID_HANDLE);
}

BOOL fake_hid_system::write_file(HANDLE handle, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
  std::lock_guard lock(mutex_);
  file* f = file_of(handle);
  if (!f || !f->connection || !data) return fail(ERROR_INVALID_HANDLE);
  if (f->overlapped && !overlapped) return fail(ERROR_INVALID_PARAMETER);
  // The count is not known yet at this point; it comes later through get_overlapped_result.
  if (written) *written = 0;
  if (f->write) protocol_error("a second write on one file");
  // The HID class takes only whole output reports of the collection's length.
  if (length != f->of->spec.lengths.output) {
    // Kept apart from the writes, so a test can see that a length was tried and turned down.
    ++f->of->traffic.refused_writes;
    return fail(ERROR_INVALID_USER_BUFFER);
  }
  // The device has the data before this call returns, so the request does not need to keep the
  // caller's buffer.
  const int r = bus_.write(f->connection, static_cast<const std::uint8_t*>(data), length);
  if (r < 0) return fail(r == kHidGone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE);
  ++f->of->traffic.writes;
  pending p;
  p.ov = overlapped;
  p.length = length;
  f->write = p;
  // Even so the write is reported as pending, which makes the caller wait for it and collect its
  // result.
  return fail(ERROR_IO_PENDING);
}

BOOL fake_hid_system::read_file(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped) {
  std::lock_guard lock(mutex_);
  file* f = file_of(handle);
  if (!f || !f->connection || !buffer) return fail(ERROR_INVALID_HANDLE);
  if (f->overlapped && !overlapped) return fail(ERROR_INVALID_PARAMETER);
  if (read) *read = 0;
  // One read at a time: a second would replace the first in the slot, and the first could no
  // longer be collected.
  if (f->read) {
    protocol_error("a second read on one file");
    return fail(ERROR_INVALID_PARAMETER);
  }
  // A larger buffer is accepted, but it must hold at least one whole report.
  if (length < f->of->spec.lengths.input) return fail(ERROR_INVALID_USER_BUFFER);
  pending p;
  p.ov = overlapped;
  p.is_read = true;
  p.buffer = static_cast<std::uint8_t*>(buffer);
  p.length = length;
  // The request must be in its slot before progress is called, because progress finds the owning
  // file by the slot's address. The local copy would belong to no file and would never complete.
  f->read = p;
  progress(*f->read);
  if (f->read->done) {
    // A report already queued completes at once, as the class driver's ring buffer gives it.
    if (f->read->error != ERROR_SUCCESS) {
      // Saved first, since the reset destroys the request that holds it. A read that fails at once
      // leaves nothing to collect.
      const DWORD error = f->read->error;
      f->read.reset();
      return fail(error);
    }
    if (read) *read = f->read->bytes;
    return TRUE;  // still collected by GetOverlappedResult
  }
  // Counts the reads that found no report waiting, as opposed to those answered at once.
  ++f->of->traffic.pending_reads;
  return fail(ERROR_IO_PENDING);
}

// A pending read takes the device's next answer, or the device's removal.
void fake_hid_system::progress(pending& p) {
  // May be called any number of times; a completed request takes no second answer and does not
  // signal again.
  if (p.done) return;
  file* owner = nullptr;
  for (auto& [h, f] : files_)
    if ((f->read && &*f->read == &p) || (f->write && &*f->write == &p)) owner = f.get();
  // A request that sits in no file's slot stays as it is.
  if (!owner) return;
  if (!p.is_read) {
    // Keeps the write pending until it is cancelled, although the device already has the data.
    if (owner->of->spec.writes_stall) return;
    p.done = true;
    p.bytes = p.length;
  } else {
    const std::size_t length = owner->of->spec.lengths.input;
    std::vector<std::uint8_t> report(length, 0);
    // Asks without waiting. A result of 0 means that no answer is due yet, and the read stays
    // pending for the next look.
    const int r = bus_.read(owner->connection, report.data(), report.size(), 0);
    if (r == 0) return;
    p.done = true;
    if (r < 0) {
      p.error = r == kHidGone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
    } else {
      std::memcpy(p.buffer, report.data(), length);  // the whole report, zeros behind the answer
      p.bytes = static_cast<DWORD>(length);
      ++owner->of->traffic.reads;
    }
  }
  // Failures signal too, so a wait ends when the device is removed and the error is found when the
  // result is collected.
  if (p.ov) signal(p.ov->hEvent);
}

BOOL fake_hid_system::get_overlapped_result(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  std::lock_guard lock(mutex_);
  file* f = file_of(handle);
  if (!f || !overlapped || !transferred) return fail(ERROR_INVALID_PARAMETER);
  std::optional<pending>* slot = nullptr;
  // Matched by the address of the OVERLAPPED structure, so the caller must pass the one it started
  // the request with.
  if (f->read && f->read->ov == overlapped) slot = &f->read;
  if (f->write && f->write->ov == overlapped) slot = &f->write;
  if (!slot) {
    protocol_error("the result of a request that is none");
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Looks at the device first, so a caller that only polls here, without waiting on the event,
  // still sees its request complete.
  progress(**slot);
  if (!(*slot)->done) {
    // A blocking wait could hang the program with a silent device; it is recorded and answered as
    // not finished instead of blocking.
    if (wait) protocol_error("a wait without end for a request");
    return fail(ERROR_IO_INCOMPLETE);
  }
  // Copied out before the slot is emptied. Collecting ends the request: asking for the same result
  // again is a protocol error.
  const pending p = **slot;
  slot->reset();
  *transferred = p.bytes;
  if (p.error != ERROR_SUCCESS) return fail(p.error);
  return TRUE;
}

BOOL fake_hid_system::cancel_io_ex(HANDLE handle, LPOVERLAPPED overlapped) {
  std::lock_guard lock(mutex_);
  file* f = file_of(handle);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  for (std::optional<pending>* slot : {&f->read, &f->write}) {
    // A null structure matches whatever request is in the slot, as CancelIoEx takes it.
    if (!*slot || (overlapped && (*slot)->ov != overlapped)) continue;
    // Gives the request its last chance to complete. If an answer has just come, the cancel
    // reports ERROR_NOT_FOUND and the answer stays to be collected.
    progress(**slot);
    if ((*slot)->done) return fail(ERROR_NOT_FOUND);  // completed before the cancel took hold
    (*slot)->done = true;
    (*slot)->error = ERROR_OPERATION_ABORTED;
    // A cancelled request remains in its slot with ERROR_OPERATION_ABORTED until its result is
    // collected. Closing the file before that counts as a request left behind.
    ++f->of->traffic.cancels;
    if ((*slot)->ov) signal((*slot)->ov->hEvent);
    return TRUE;
  }
  return fail(ERROR_NOT_FOUND);
}

HANDLE fake_hid_system::create_event(BOOL manual_reset, BOOL initial_state) {
  std::lock_guard lock(mutex_);
  auto e = std::make_unique<event>();
  // Any value other than FALSE means true for a BOOL, so it is compared and not cast.
  e->manual = manual_reset != FALSE;
  e->signaled = initial_state != FALSE;
  const std::uintptr_t h = next_handle_++;
  events_[h] = std::move(e);
  return as_handle<HANDLE>(h);
}

BOOL fake_hid_system::reset_event(HANDLE handle) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key(handle));
  if (it == events_.end()) return fail(ERROR_INVALID_HANDLE);
  // Clears only the event. A finished request that has not been collected keeps its result and
  // will not signal it again.
  it->second->signaled = false;
  return TRUE;
}

// Returns at once: the requests move on the process clock, which the caller sleeps on.
DWORD fake_hid_system::wait_for_single_object(HANDLE handle, DWORD timeout_ms) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key(handle));
  if (it == events_.end()) {
    g_last_error = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  for (auto& [h, f] : files_)
    for (std::optional<pending>* slot : {&f->read, &f->write}) {
      // Looks for the requests that would signal this event, since an answer may have come since
      // the last look and only progress sets the event.
      if (!*slot || !(*slot)->ov || (*slot)->ov->hEvent != handle) continue;
      // Strikes only waits for a request of such an interface; an event not tied to one is not
      // affected.
      if (f->of->spec.waits_fail) {
        g_last_error = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
      }
      progress(**slot);
    }
  if (it->second->signaled) {
    // An automatic event is used up by the wait that sees it, so the next wait needs a new signal.
    if (!it->second->manual) it->second->signaled = false;
    return WAIT_OBJECT_0;
  }
  // Answered with a timeout like any other wait, so a test with this mistake ends and reports it
  // instead of hanging.
  if (timeout_ms == INFINITE) protocol_error("a wait without end");
  return WAIT_TIMEOUT;
}

}  // namespace zr::testing
