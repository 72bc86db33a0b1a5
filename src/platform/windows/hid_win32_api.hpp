// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every Win32 call the HID backend makes, as one table of function pointers: the real table
// points at setupapi, hid and kernel32; a test puts a fake of the system's HID class behind
// the same entries. The entries keep the Win32 signatures, so the backend reads as plain
// Win32 code, and a fake must answer each call (and GetLastError) as Windows does.
#include <windows.h>
// Needs the types of <windows.h> before it.
#include <setupapi.h>
// The configuration manager's device nodes.
#include <cfgmgr32.h>
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

namespace zr::win {

struct hid_win32_api {
  // hid.dll: the HID class GUID, a collection's attributes and capabilities, and the report
  // requests on its control pipe.
  void(WINAPI* get_hid_guid)(LPGUID guid);
  BOOLEAN(WINAPI* get_attributes)(HANDLE device, PHIDD_ATTRIBUTES attributes);
  BOOLEAN(WINAPI* get_preparsed_data)(HANDLE device, PHIDP_PREPARSED_DATA* data);
  BOOLEAN(WINAPI* free_preparsed_data)(PHIDP_PREPARSED_DATA data);
  NTSTATUS(WINAPI* get_caps)(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
  BOOLEAN(WINAPI* set_output_report)(HANDLE device, PVOID report, ULONG length);
  BOOLEAN(WINAPI* get_input_report)(HANDLE device, PVOID report, ULONG length);
  BOOLEAN(WINAPI* flush_queue)(HANDLE device);

  // setupapi.dll: the present interfaces of a class, and each one's path.
  HDEVINFO(WINAPI* get_class_devs)(const GUID* guid, PCWSTR enumerator, HWND parent, DWORD flags);
  BOOL(WINAPI* enum_device_interfaces)
  (HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid, DWORD index, PSP_DEVICE_INTERFACE_DATA data);
  BOOL(WINAPI* get_device_interface_detail)
  (HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
   PSP_DEVINFO_DATA device);
  BOOL(WINAPI* destroy_device_info_list)(HDEVINFO set);
  // A device's registry property (its location paths).
  BOOL(WINAPI* get_device_registry_property)
  (HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer, DWORD size, PDWORD required);

  // cfgmgr32.dll: a device node's parent, and a node's registry property.
  CONFIGRET(WINAPI* get_parent)(PDEVINST parent, DEVINST node, ULONG flags);
  CONFIGRET(WINAPI* get_devnode_registry_property)
  (DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length, ULONG flags);

  // kernel32.dll: the device file, its overlapped reads and writes, and their events.
  HANDLE(WINAPI* create_file)
  (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
   HANDLE template_file);
  BOOL(WINAPI* close_handle)(HANDLE handle);
  BOOL(WINAPI* write_file)(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
  BOOL(WINAPI* read_file)(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
  BOOL(WINAPI* get_overlapped_result)(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
  BOOL(WINAPI* cancel_io_ex)(HANDLE file, LPOVERLAPPED overlapped);
  HANDLE(WINAPI* create_event)(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
  BOOL(WINAPI* reset_event)(HANDLE event);
  DWORD(WINAPI* wait_for_single_object)(HANDLE handle, DWORD timeout_ms);
  DWORD(WINAPI* get_last_error)();
};

// The table of the system's own functions.
const hid_win32_api& system_hid_win32_api();

}  // namespace zr::win
