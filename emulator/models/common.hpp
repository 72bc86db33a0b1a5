// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the emulated headset families share. headset_model holds the device state that does not
// depend on the framing: versions, address, name, the images received, the confirmation button,
// a restart that drops the headset off the bus and brings it back, and the headset faults.
// long_framing_headset adds the long framing's shared commands (version, address, name record,
// image start/chunk/end, button). A family model adds only what its own commands mean; a
// report-framing family derives from headset_model and decodes its reports the same way.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/device.hpp"

namespace zr::emu {

// The version result layout: major, minor, kind, third, build.
struct version_bytes {
  std::uint8_t major = 1, minor = 0, kind = 0, third = 0, build = 0;
};

// Faults of the headset models, on top of the framing faults of fault_plan.
struct headset_fault_plan {
  int refuse_start_of_image = -1;  // the start command of this image gets a failing status
  int refuse_chunk = -1;           // this data chunk (counted from 0 over the headset's life) fails
  int refuse_command = -1;         // this command code always gets a failing status
  std::uint8_t refusal_status = 3;
  int unplug_after_chunks = -1;  // the cable is pulled after this many chunks (-1: never)
  int busy_from_chunk = -1;      // from this data chunk on, every answer is busy
  bool never_returns = false;    // a restart takes the headset off the bus for good
  int lost_at_restart = 0;       // only this restart (1 = the first) never comes back; 0 none
};

class headset_model : public emulated_device {
 public:
  headset_model(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                std::vector<collection> collections = {collection{}});

  // What the headset reports.
  version_bytes version;
  std::array<std::uint8_t, 6> address{{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13}};
  std::u16string name = u"ZR Headset";
  // The version the headset reports after it has applied new images.
  version_bytes version_after_update{2, 0, 0, 0, 1};
  // How long a restart keeps the headset off the bus.
  std::int64_t restart_ms = 20'000;

  headset_fault_plan& headset_faults() { return headset_faults_; }

  // The confirmation button: held from the nth query on (1 = the first query already finds it
  // held); -1 never.
  void hold_button_from_query(int n) { button_from_query_ = n; }
  int button_queries() const { return button_queries_; }

  // Images the headset has received completely, by index.
  const std::map<int, std::vector<std::uint8_t>>& images() const { return images_; }
  bool has_image(int index) const { return images_.count(index) != 0; }
  int chunks_received() const { return chunks_; }
  int restarts() const { return restarts_; }
  // The result byte the family reports for its last apply (0 before any, or without one).
  virtual std::uint8_t last_result() const { return 0; }
  // The protocol faults the headset saw (a chunk out of order, a bad end command, ...).
  const std::vector<std::string>& protocol_errors() const { return protocol_errors_; }

 protected:
  // Drops the headset off the bus once the current answer has been read, and brings it back
  // off_ms later (unless the fault plan keeps it away), calling on_back first. grace_ms is how
  // long the answer stays readable: the report framing polls its first input report 5 ms on.
  void restart(std::int64_t off_ms, std::function<void()> on_back = {}, std::int64_t grace_ms = 1);

  // One button query: whether the button is held now.
  bool query_button();

  // Image reception. begin_image gives the refusal when the fault plan refuses this start.
  std::optional<reply> begin_image(int index);
  bool receiving() const { return receiving_ >= 0; }
  // Counts one chunk and applies the chunk faults: a refusal, an unplug (a silent reply), or
  // nothing (the chunk is to be taken).
  std::optional<reply> chunk_fault();
  void append_image(const std::uint8_t* data, std::size_t n) { pending_.insert(pending_.end(), data, data + n); }
  void finish_image();
  void abandon_image() { receiving_ = -1; }
  void clear_images() { images_.clear(); }

  // Chunked reception shared by the long and short framings: bytes 2-3 carry the big-endian
  // length and the payload follows from byte 4; only the last chunk may be shorter than
  // max_chunk, and the closing command repeats the last chunk's bytes from byte 2 on.
  void begin_chunks(std::size_t command_size);
  reply take_chunk(const std::uint8_t* cmd, std::size_t len, std::size_t max_chunk);
  bool repeats_last_chunk(const std::uint8_t* cmd, std::size_t len) const;

  // The name record (0x03/0x1D): result byte 1 is the length in 16-bit units with the
  // terminator, the UTF-16LE text starts at result byte 5.
  static reply name_record_of(const std::u16string& text);

  static reply done(std::vector<std::uint8_t> data = {}) { return reply{0, std::move(data)}; }
  reply refused() const { return reply{headset_faults_.refusal_status, {}}; }
  // A protocol fault: recorded, and answered with the failing status.
  reply refuse(const std::string& why);
  // What every long-framing model refuses before it looks at a command: a wrong size, a report
  // ID other than 1 (the only output report the vendor collection declares), and the command the
  // fault plan refuses.
  std::optional<reply> refuse_long_command(const std::uint8_t* cmd, std::size_t len);
  reply version_reply() const {
    return done({version.major, version.minor, version.kind, version.third, version.build});
  }

 private:
  headset_fault_plan headset_faults_;
  int button_from_query_ = 1;
  int button_queries_ = 0;
  std::map<int, std::vector<std::uint8_t>> images_;
  int receiving_ = -1;  // image index being received, -1 none
  std::vector<std::uint8_t> pending_;
  int chunks_ = 0;
  int restarts_ = 0;
  std::vector<std::string> protocol_errors_;
  bool short_chunk_seen_ = false;
  std::vector<std::uint8_t> last_chunk_tail_;
};

class long_framing_headset : public headset_model {
 public:
  using headset_model::headset_model;

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  // Commands beyond the shared ones; the default refuses them as unsupported.
  virtual reply on_family_command(const std::uint8_t* cmd, std::size_t len);
  // Whether the headset takes image commands in its present state.
  virtual bool accepts_images() const { return true; }

 private:
  reply on_start(const std::uint8_t* cmd);
  reply on_chunk(const std::uint8_t* cmd, std::size_t len);
  reply on_end(const std::uint8_t* cmd, std::size_t len);
  reply on_read_record(const std::uint8_t* cmd);
};

}  // namespace zr::emu
