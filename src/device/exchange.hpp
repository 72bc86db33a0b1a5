// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one shape of every exchange with a headset: send, read the answer, and read again while
// the device answers busy. The framings and the families' chunk loops supply the I/O; the
// bounds live in link.hpp, and what each failure returns is the caller's, because the families
// give the same failure different codes.
#include <cstddef>
#include <cstdint>

#include "device/link.hpp"
#include "device/result_codes.hpp"

namespace zr {

struct exchange_codes {
  int refused;              // a final status other than 0
  int reread_failed;        // a re-read after a busy answer that brings no answer
  bool reread_busy = true;  // false: a busy answer is final, and so refused
};

// Commands of the long and short framings: both cases are "Unsupported command".
inline constexpr exchange_codes kCommandCodes{kErrUnsupportedCommand, kErrUnsupportedCommand};
// A data chunk the device refuses, or leaves unanswered after busy, is "Unspecified error".
inline constexpr exchange_codes kChunkCodes{kErrUnspecified, kErrUnspecified};

// send() returns 0 or its failure code. read(again) reads one answer and returns its status
// byte (0-255) or a negative failure code; a failing first read is returned as it is.
template <class Send, class Read>
int exchange_until_final(Send&& send, Read&& read, const exchange_codes& codes) {
  if (int r = send(); r != kOk) return r;
  int status = read(false);
  if (status < 0) return status;
  for (int busy = 0; codes.reread_busy && status == kStatusBusy;) {
    if (++busy >= kMaxBusyAnswers) return kErrRead;
    status = read(true);
    if (status < 0) return codes.reread_failed;
  }
  return status == kStatusDone ? kOk : codes.refused;
}

// The two framings written and read through the device file.
enum class file_framing { long_command, short_command };

constexpr std::size_t command_size(file_framing f) {
  return f == file_framing::long_command ? kLongCommandSize : kShortCommandSize;
}
constexpr std::size_t answer_size(file_framing f) {
  return f == file_framing::long_command ? kLongAnswerSize : kShortAnswerSize;
}

// One command of a file framing (command_size(f) bytes) and its answer (answer_size(f)): a
// write that fails is -5, a first read that brings nothing -6, the rest as codes say.
int exchange_file_command(hid_handle handle, file_framing f, const std::uint8_t* command, std::uint8_t* answer,
                          const exchange_codes& codes);

// The command {0x01, code, param, 0...} in framing f, answered into answer (answer_size(f)).
int send_simple_command(hid_handle handle, std::uint8_t code, std::uint8_t param, std::uint8_t* answer,
                        file_framing f = file_framing::long_command);

// The report-framing command {0x01, 60, code, param, 0...} with the answer's expected length.
int send_report_command(hid_handle handle, std::uint8_t code, std::uint8_t param, int expected, int timeout_ms,
                        std::uint8_t* status_response /* 62 */);

}  // namespace zr
