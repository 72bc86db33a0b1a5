// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/hid_win32_api.hpp"

namespace zr::win {

// Fills the HID backend's call table with the real Windows functions and hands out one shared
// constant instance, so a backend can keep just a reference to it.
const hid_win32_api& system_hid_win32_api() {
  // Entries are matched by position and must follow the struct's member order; swapping two of the
  // same signature, such as HidD_SetOutputReport and HidD_GetInputReport, would still compile.
  static const hid_win32_api api{
      HidD_GetHidGuid,
      HidD_GetAttributes,
      HidD_GetPreparsedData,
      HidD_FreePreparsedData,
      HidP_GetCaps,
      HidD_SetOutputReport,
      HidD_GetInputReport,
      HidD_FlushQueue,
      SetupDiGetClassDevsW,
      SetupDiEnumDeviceInterfaces,
      SetupDiGetDeviceInterfaceDetailW,
      SetupDiDestroyDeviceInfoList,
      SetupDiGetDeviceRegistryPropertyW,
      CM_Get_Parent,
      CM_Get_DevNode_Registry_PropertyW,
      CreateFileW,
      CloseHandle,
      WriteFile,
      ReadFile,
      GetOverlappedResult,
      CancelIoEx,
      CreateEventW,
      ResetEvent,
      WaitForSingleObject,
      GetLastError,
  };
  return api;
}

}  // namespace zr::win
