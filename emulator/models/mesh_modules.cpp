// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/models/mesh_modules.hpp"

#include "emulator/bus.hpp"
#include "procedures/crc16.hpp"

namespace zr::emu {

using namespace mesh_report;

namespace {
// Models the modules' updates: a base class that takes an apply, leaves the bus and returns with
// the new version, and a report-framed module built on it. A download runs as start, chunks and
// end of block; each accepted chunk is answered with a CRC, and the end of block must carry the
// CRC of all collected bytes. Only then is the block ready, and an apply uses that up, so the next
// apply needs a new download. The headset's gate, if set, can forbid an apply and records those
// that run.
constexpr std::size_t kReportSize = 62;
// Data starts at byte 4 of a report, which leaves 62 - 4 = 58 bytes.
constexpr std::size_t kMaxChunk = 58;
constexpr std::uint8_t kUnsupported = 2;

std::uint16_t crc_of(const std::vector<std::uint8_t>& bytes) { return crc16_xmodem(bytes.data(), bytes.size()); }

// Result bytes each report command answers with; a refusal carries as many, so that the host
// gathers a complete answer and sees its status.
std::size_t result_size(std::uint8_t code) {
  switch (code) {
    case 0x01: return kVersionResultSize;
    case 0x06: return kChunkResultSize;
    case COMMAND_CHECK_IM501:
    case COMMAND_VOICE_TRIGGER: return kCheckResultSize;
    default: return 0;
  }
}
}  // namespace

bool mesh_module_base::apply_allowed(std::string& why) const {
  // Without a gate, or with one that does not require the window, an apply is allowed at once; why
  // is written only on refusal.
  if (!gate || !gate->required || gate->open) return true;
  why = "module apply outside the headset's mesh apply";
  return false;
}

void mesh_module_base::image_complete(int index) {
  if (index == 1) im501_loaded = !im501_fails_to_load;
}

// Takes the firmware at once, but the version changes only when the restart ends. With no bus
// nothing is scheduled, and the module stays restarting until power_on().
void mesh_module_base::apply(std::int64_t grace_ms) {
  ++applies_;
  if (has_image(0)) firmware_ = images().at(0);
  if (gate) gate->events.push_back(mesh_event::module_apply);
  abandon_image();
  restarting_ = true;
  emulated_bus* b = bus();
  if (!b) return;
  const std::int64_t off_at = now() + grace_ms;
  b->schedule(off_at, [this] { drop_off_bus_once_read(); });
  // A lost module stays restarting: nothing brings it back.
  if (headset_faults().never_returns || applies_ == headset_faults().lost_at_restart) return;
  b->schedule(off_at + module_restart_ms, [this, b] {
    version = version_after_update;
    restarting_ = false;
    // By now the restart is over and the new version is set; a module that may not return just
    // stays off the bus, and module_back is not recorded.
    if (!may_return()) return;
    if (gate) gate->events.push_back(mesh_event::module_back);
    b->replug_after(this, 0);
  });
}

void mesh_module_base::power_on() {
  // Without this check, a plain power cycle would raise the version although nothing was applied.
  if (!restarting_) return;
  restarting_ = false;
  version = version_after_update;
}

// ---- 0x3220, report framing ----

mesh_report_module::mesh_report_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : mesh_module_base(vendor_id, product_id,
                       path.empty() ? "emu/mesh_report/" + std::to_string(product_id) : std::move(path)) {
  version = {2, 1, 1, 0, 6};
  version_after_update = {2, 2, 1, 0, 9};
  im501_loaded = true;
}

reply mesh_report_module::on_report_command(const std::uint8_t* report, std::size_t len) {
  reply r;
  if (len != kReportSize)
    r = refuse("report of " + std::to_string(len) + " bytes");
  else if (report[0] != 0x01 || report[1] != 60)
    r = refuse("report " + std::to_string(report[0]) + " with byte 1 = " + std::to_string(report[1]));
  else
    r = handle(report);
  // The command code is read only if the report is long enough to hold one; a 2-byte report gets
  // no result bytes.
  if (r.status != 0 && r.status != 1) r.data.resize(len > 2 ? result_size(report[2]) : 0, 0);
  return r;
}

reply mesh_report_module::handle(const std::uint8_t* report) {
  const std::uint8_t code = report[2];
  if (code == headset_faults().refuse_command) return refused();
  switch (code) {
    case 0x01:
      if (report[3] != 0) return reply{kUnsupported, {}};
      return done({version.major, version.minor, version.kind, version.third, version.build});
    case 0x05:
      // The block state below is reset only after the start is accepted, so a refused start leaves
      // it as it was.
      if (auto refusal = begin_image(0)) return *refusal;
      start_parameter_ = report[3];
      bytes_.clear();
      short_chunk_seen_ = false;
      block_ready_ = false;
      return done();
    case 0x06: return on_chunk(report);
    case 0x5B: return on_done(report);
    case 0x08: {
      // The bare apply report is never answered; a refused one is only recorded.
      std::string why;
      if (!block_ready_)
        refuse("apply without a block");
      else if (!apply_allowed(why))
        refuse(why);
      else {
        // Cleared before the apply, so a second apply without a new download is refused.
        block_ready_ = false;
        apply(1);
      }
      return reply{0, {}, true};
    }
    case COMMAND_CHECK_IM501: {
      checks_.push_back(COMMAND_CHECK_IM501);
      reply r = done({im501_loaded ? kCheckPassed : kCheckFailed});
      r.delay_ms = check_im501_ms;
      return r;
    }
    case COMMAND_VOICE_TRIGGER: {
      const int step = report[3];
      checks_.push_back(step);
      // Refusal wins if both fault settings name the same step. The delay below applies to either
      // outcome.
      reply r = step == refused_voice_trigger_step
                    ? refused()
                    : done({step == failing_voice_trigger_step ? kCheckFailed : kCheckPassed});
      r.delay_ms = voice_trigger_ms;
      return r;
    }
    default: return reply{kUnsupported, {}};
  }
}

reply mesh_report_module::on_chunk(const std::uint8_t* report) {
  if (!receiving()) return refuse("data chunk without a start command");
  const std::size_t n = report[3];
  if (n == 0 || n > kMaxChunk) return refuse("chunk length " + std::to_string(n));
  if (short_chunk_seen_) return refuse("chunk after a short chunk");
  // Comes before anything is stored, so a chunk hit by a fault leaves the image, the CRC bytes and
  // the counter unchanged.
  if (auto fault = chunk_fault()) return *fault;
  append_image(report + 4, n);
  bytes_.insert(bytes_.end(), report + 4, report + 4 + n);
  // A chunk under 58 bytes must be the last: 130 bytes arrive as 58, 58 and 14, and any chunk
  // after the 14 is refused.
  short_chunk_seen_ = n < kMaxChunk;
  std::uint16_t crc = crc16_xmodem(report + 4, n);
  // Only the acknowledgement is altered; the stored bytes stay right. The count starts at 0 and
  // runs on across downloads, as a start command does not reset it.
  if (chunk_number_++ == wrong_crc_chunk) crc ^= 0x5A5A;
  // The CRC covers this chunk alone and goes low byte first: 0x1234 is sent as 0x34, 0x12.
  return done({static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)});
}

reply mesh_report_module::on_done(const std::uint8_t* report) {
  if (!receiving()) return refuse("end of block without a start command");
  if (report[3] != 0 || report[4] != 2)
    return refuse("end of block with bytes 3, 4 = " + std::to_string(report[3]) + ", " + std::to_string(report[4]));
  const std::uint16_t crc = static_cast<std::uint16_t>(report[5] | (report[6] << 8));
  if (crc != crc_of(bytes_)) {
    abandon_image();
    return refuse("block CRC mismatch");
  }
  // Reached only when the CRC matched, so this fault rejects a block that is right.
  if (reject_block_crc) {
    abandon_image();
    return refused();
  }
  finish_image();
  block_ready_ = true;
  return done();
}

}  // namespace zr::emu
