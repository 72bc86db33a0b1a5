// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh headsets and their modules driven as a host would, through the link's exchanges
// only, on virtual time: small host-side steps (a long command, a 0x3120 image with its CRCs,
// a report command, a 0x3220 block with its acknowledgements, the bare apply report).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/models/mesh_headsets.hpp"
#include "emulator/models/mesh_modules.hpp"
#include "procedures/crc16.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

using long_answer = std::array<std::uint8_t, kLongAnswerSize>;
using status_response = std::array<std::uint8_t, kReportSize>;

// A long command: code in byte 1, params from byte 2, the rest 0.
inline std::vector<std::uint8_t> long_command(std::uint8_t code, std::initializer_list<std::uint8_t> params = {}) {
  std::vector<std::uint8_t> c(kLongCommandSize, 0);
  c[0] = 0x01;
  c[1] = code;
  std::size_t at = 2;
  for (std::uint8_t p : params) c[at++] = p;
  return c;
}

inline int long_exchange(hid_handle h, const std::vector<std::uint8_t>& command, long_answer* answer = nullptr) {
  long_answer local{};
  return exchange_long_command(h, command.data(), (answer ? *answer : local).data());
}

inline std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
inline std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// One 0x3120 chunk (0x06, big-endian length) without its CRC.
inline int send_mesh_chunk(hid_handle h, const std::uint8_t* data, std::size_t n) {
  auto c = long_command(0x06, {hi(static_cast<std::uint16_t>(n)), lo(static_cast<std::uint16_t>(n))});
  std::copy_n(data, n, c.begin() + 4);
  return long_exchange(h, c);
}

inline int send_crc(hid_handle h, std::uint8_t code, std::uint16_t crc) {
  return long_exchange(h, long_command(code, {0x00, 0x02, lo(crc), hi(crc)}));
}

// The whole 0x3120 download: start, each chunk followed by its 0x5A, then 0x5B.
inline int send_mesh_image(hid_handle h, int image, const std::vector<std::uint8_t>& data, std::size_t chunk = 58) {
  if (int r = long_exchange(h, long_command(0x05, {static_cast<std::uint8_t>(image)}))) return r;
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const std::size_t n = std::min(chunk, data.size() - at);
    if (int r = send_mesh_chunk(h, data.data() + at, n)) return r;
    if (int r = send_crc(h, 0x5A, crc16_xmodem(data.data() + at, n))) return r;
  }
  return send_crc(h, 0x5B, crc16_xmodem(data.data(), data.size()));
}

// A headset image in the long framing: 1019-byte chunks, the end repeating the last chunk.
inline int send_headset_image(hid_handle h, int image, const std::vector<std::uint8_t>& data) {
  if (int r = long_exchange(h, long_command(0x05, {static_cast<std::uint8_t>(image)}))) return r;
  std::vector<std::uint8_t> last = long_command(0x07);
  for (std::size_t at = 0; at < data.size(); at += 1019) {
    const std::size_t n = std::min<std::size_t>(1019, data.size() - at);
    auto c = long_command(0x06, {hi(static_cast<std::uint16_t>(n)), lo(static_cast<std::uint16_t>(n))});
    std::copy_n(data.data() + at, n, c.begin() + 4);
    if (int r = long_exchange(h, c)) return r;
    last = c;
    last[1] = 0x07;
  }
  return long_exchange(h, last);
}

// A report command: code in byte 2, params from byte 3.
inline std::vector<std::uint8_t> report_command(std::uint8_t code, std::initializer_list<std::uint8_t> params = {}) {
  std::vector<std::uint8_t> r(kReportSize, 0);
  r[0] = 0x01;
  r[1] = 60;
  r[2] = code;
  std::size_t at = 3;
  for (std::uint8_t p : params) r[at++] = p;
  return r;
}

inline int report_exchange(hid_handle h, std::vector<std::uint8_t> command, int expected, int timeout_ms,
                           status_response* response = nullptr) {
  status_response local{};
  status_response& s = response ? *response : local;
  s[1] = static_cast<std::uint8_t>(expected);
  return send_command_report(h, command.data(), s.data(), timeout_ms);
}

// One 0x3220 chunk sent as a plain output report; its acknowledgement gathered into ack.
inline int send_block_chunk(hid_handle h, const std::uint8_t* data, std::size_t n, status_response& ack) {
  auto r = report_command(0x06, {static_cast<std::uint8_t>(n)});
  std::copy_n(data, n, r.begin() + 4);
  if (current_hid().set_output_report(h, r.data(), r.size()) < 0) return kErrWrite;
  ack.fill(0);
  ack[1] = 4;
  return read_status_response(h, ack.data());
}

// The 0x3220 block download: start (10 s), chunks whose acknowledgement must carry their CRC
// (-3 otherwise), then the block's CRC in bytes 5-6, low byte first (1 s).
inline int send_block(hid_handle h, const std::vector<std::uint8_t>& data) {
  if (int r = report_exchange(h, report_command(0x05, {0}), 2, 10'000)) return r;
  for (std::size_t at = 0; at < data.size(); at += 58) {
    const std::size_t n = std::min<std::size_t>(58, data.size() - at);
    status_response ack{};
    if (int r = send_block_chunk(h, data.data() + at, n, ack)) return r;
    const std::uint16_t crc = crc16_xmodem(data.data() + at, n);
    if (ack[4] != lo(crc) || ack[5] != hi(crc)) return kErrUnspecified;
  }
  const std::uint16_t crc = crc16_xmodem(data.data(), data.size());
  return report_exchange(h, report_command(0x5B, {0, 2, lo(crc), hi(crc)}), 2, 1'000);
}

inline int send_bare_apply(hid_handle h) {
  auto r = report_command(0x08);
  return current_hid().set_output_report(h, r.data(), r.size()) < 0 ? kErrWrite : kOk;
}

class mesh_test : public procedure_test {
 protected:
  bool present(std::uint16_t pid) { return find_device_path(nullptr, pid) == 1; }

  // The time a device drops off and comes back, scanning in steps of 1 ms from now.
  std::int64_t next_change(std::uint16_t pid, std::int64_t limit_ms) {
    const bool was = present(pid);
    const std::int64_t from = clock.now_ms();
    while (clock.now_ms() - from < limit_ms) {
      clock.advance(1);
      if (present(pid) != was) return clock.now_ms() - from;
    }
    return -1;
  }

  std::string version_text(hid_handle h) {
    long_answer a{};
    if (long_exchange(h, long_command(0x01), &a) != kOk) return "error";
    char text[64];
    format_version_text(a.data() + 3, text, sizeof text);
    return text;
  }
};

}  // namespace zr::testing
