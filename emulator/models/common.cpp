// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/models/common.hpp"

#include <algorithm>

#include "device/link.hpp"
#include "emulator/bus.hpp"

namespace zr::emu {

namespace {
// Models a headset's side of an update: a start command opens an image, chunks append to a pending
// buffer, and only a matching end command moves it into the stored images. The long framing checks
// each command's size, report ID and planned refusal before dispatching on its code, while the
// chunk helpers also serve other framings. Out-of-order commands are recorded as protocol errors;
// refusals armed by the fault plan are not.
constexpr std::size_t kCommandSize = 1023;
constexpr std::size_t kMaxChunk = 1019;
constexpr std::uint8_t kUnsupported = 2;
}  // namespace

headset_model::headset_model(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                             std::vector<collection> collections)
    : emulated_device(vendor_id, product_id, std::move(path), std::move(collections)) {}

reply headset_model::refuse(const std::string& why) {
  protocol_errors_.push_back(why);
  return refused();
}

// The query is counted before the comparison, so with 3 set the third query is the first to find
// the button held. Zero or a negative number never does.
bool headset_model::query_button() {
  ++button_queries_;
  return button_from_query_ > 0 && button_queries_ >= button_from_query_;
}

// A planned refusal returns before any state changes. Otherwise the stored copy of this index is
// dropped at once, so an interrupted transfer leaves no image there.
std::optional<reply> headset_model::begin_image(int index) {
  if (index == headset_faults_.refuse_start_of_image) return refused();
  receiving_ = index;
  pending_.clear();
  images_.erase(index);
  return std::nullopt;
}

std::optional<reply> headset_model::chunk_fault() {
  // number counts from 0 while chunks_ already includes this chunk. With unplug_after_chunks at 2,
  // chunks 0 and 1 are taken and the third, making chunks_ 3, pulls the cable unanswered.
  const int number = chunks_++;
  if (number == headset_faults_.refuse_chunk) return refused();
  if (number == headset_faults_.busy_from_chunk) faults().busy_forever = true;
  if (headset_faults_.unplug_after_chunks >= 0 && chunks_ > headset_faults_.unplug_after_chunks) {
    receiving_ = -1;
    drop_off_bus();
    return reply{0, {}, true};
  }
  return std::nullopt;
}

void headset_model::finish_image() {
  if (receiving_ < 0) return;
  images_[receiving_] = std::move(pending_);
  pending_.clear();
  receiving_ = -1;
}

// Schedules two steps: leaving the bus after grace_ms, then returning off_ms after that. A restart
// the plan loses still schedules the departure.
void headset_model::restart(std::int64_t off_ms, std::function<void()> on_back, std::int64_t grace_ms) {
  ++restarts_;
  receiving_ = -1;
  emulated_bus* b = bus();
  if (!b) return;
  // Off the bus once the answer has been read (the host's next step is a sleep), back off_ms later.
  const std::int64_t off_at = now() + grace_ms;
  b->schedule(off_at, [this] { drop_off_bus_once_read(); });
  if (headset_faults_.never_returns || restarts_ == headset_faults_.lost_at_restart) return;
  b->schedule(off_at + off_ms, [this, b, on_back = std::move(on_back)] {
    // Runs before the replug, so the host finds whatever on_back changed, such as a new version,
    // on the new connection.
    if (on_back) on_back();
    b->replug_after(this, 0);
  });
}

std::optional<reply> headset_model::refuse_long_command(const std::uint8_t* cmd, std::size_t len) {
  // The size check comes first because the later checks and handlers index into cmd.
  if (len != kCommandSize) return refuse("long command of " + std::to_string(len) + " bytes");
  if (cmd[0] != 0x01) return refuse("long command with report ID " + std::to_string(cmd[0]));
  if (cmd[1] == headset_faults().refuse_command) return refused();
  return std::nullopt;
}

reply long_framing_headset::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  switch (cmd[1]) {
    case 0x01: return version_reply();
    case 0x02: return done(std::vector<std::uint8_t>(address.begin(), address.end()));
    case 0x03: return on_read_record(cmd);
    case 0x05: return on_start(cmd);
    case 0x06: return on_chunk(cmd, len);
    case 0x07: return on_end(cmd, len);
    case 0x0D: return done({static_cast<std::uint8_t>(query_button() ? 1 : 0)});
    default: return on_family_command(cmd, len);
  }
}

reply long_framing_headset::on_family_command(const std::uint8_t*, std::size_t) { return reply{kUnsupported, {}}; }

// Item 0x1D is the name: byte 1 of the result is the character count including the
// terminator, and the UTF-16LE text starts at result byte 5 (answer byte 8). A long name says
// its full count but sends only what the answer holds.
reply long_framing_headset::on_read_record(const std::uint8_t* cmd) {
  if (cmd[2] != 0x1D) return reply{kUnsupported, {}};
  return name_record_of(name);
}

void headset_model::begin_chunks(std::size_t command_size) {
  short_chunk_seen_ = false;
  // Until a chunk arrives the expected tail is all zeros, so an end command straight after a start
  // must carry zeros from byte 2 on.
  last_chunk_tail_.assign(command_size > 2 ? command_size - 2 : 0, 0);
}

reply headset_model::take_chunk(const std::uint8_t* cmd, std::size_t len, std::size_t max_chunk) {
  if (!receiving()) return refuse("data chunk without a start command");
  // Big-endian: bytes 0x03 0xFB give 3 * 256 + 251 = 1019, the longest chunk of the long framing.
  const std::size_t n = (std::size_t{cmd[2]} << 8) | cmd[3];
  if (n == 0 || n > max_chunk) return refuse("chunk length " + std::to_string(n));
  if (short_chunk_seen_) return refuse("chunk after a short chunk");
  // Runs after the format checks, so a malformed chunk does not advance the count that the fault
  // plan's chunk numbers refer to.
  if (auto fault = chunk_fault()) return *fault;
  append_image(cmd + 4, n);
  short_chunk_seen_ = n < max_chunk;
  // Keeps the length bytes, payload and any padding, since the end command is compared with all of
  // it.
  last_chunk_tail_.assign(cmd + 2, cmd + len);
  return done();
}

bool headset_model::repeats_last_chunk(const std::uint8_t* cmd, std::size_t len) const {
  return std::equal(cmd + 2, cmd + len, last_chunk_tail_.begin(), last_chunk_tail_.end());
}

reply headset_model::name_record_of(const std::u16string& text) {
  std::vector<std::uint8_t> data(64, 0);
  data[1] = static_cast<std::uint8_t>(text.empty() ? 0 : std::min<std::size_t>(text.size() + 1, 255));
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The 64-byte record holds 29 whole characters; the 30th keeps only its low byte, at 63.
    const std::size_t at = 5 + 2 * i;
    if (at < data.size()) data[at] = static_cast<std::uint8_t>(text[i] & 0xFF);
    if (at + 1 < data.size()) data[at + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return done(std::move(data));
}

reply long_framing_headset::on_start(const std::uint8_t* cmd) {
  if (!accepts_images()) return reply{kUnsupported, {}};
  if (auto refusal = begin_image(cmd[2])) return *refusal;
  begin_chunks(zr::kLongCommandSize);
  return done();
}

reply long_framing_headset::on_chunk(const std::uint8_t* cmd, std::size_t len) {
  return take_chunk(cmd, len, kMaxChunk);
}

reply long_framing_headset::on_end(const std::uint8_t* cmd, std::size_t len) {
  if (!receiving()) return refuse("end command without a start command");
  if (!repeats_last_chunk(cmd, len)) return refuse("end command does not repeat the last chunk");
  finish_image();
  return done();
}

}  // namespace zr::emu
