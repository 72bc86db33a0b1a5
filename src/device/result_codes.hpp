// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device library's result codes: 0 success, negative failure.

namespace zr {

inline constexpr int kOk = 0;
inline constexpr int kErrDeviceNotFound = -1;
inline constexpr int kErrUnsupportedCommand = -2;
inline constexpr int kErrUnspecified = -3;
inline constexpr int kErrInvalidParameter = -4;
inline constexpr int kErrWrite = -5;
inline constexpr int kErrRead = -6;
inline constexpr int kErrPrimaryNotFound = -7;
inline constexpr int kErrSecondaryNotFound = -8;
inline constexpr int kErrExecute = -9;
inline constexpr int kErrMeshNotFound = -10;
inline constexpr int kErrFileNotFound = -11;
inline constexpr int kErrInvalidFirmware = -12;
inline constexpr int kErrProductMismatch = -13;
inline constexpr int kErrFileVersion1 = -14;
inline constexpr int kErrUpdateFailure = -15;
inline constexpr int kErrIm501Load = -17;
inline constexpr int kErrIm501Update = -18;
inline constexpr int kErrTriggerWord = -19;
inline constexpr int kErrNotAuthenticated = -20;
inline constexpr int kErrUnknownDevice = -21;
inline constexpr int kErrCameraOn = -22;
inline constexpr int kErrCameraReboot = -23;
inline constexpr int kErrCameraDisk = -24;
inline constexpr int kErrNoUpdateProcedure = -25;    // no text in the device table
inline constexpr int kErrVersionNotConfirmed = -30;  // added by the device controller

// The fixed text of a code; codes without one get a short text of this project's own.
const char* result_code_text(int code);

}  // namespace zr
