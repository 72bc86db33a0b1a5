// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/device.hpp"

#include <algorithm>
#include <cstring>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "platform/clock.hpp"

namespace zr::emu {

namespace {
// The device side speaks the host's framings, so it takes their sizes from the link.
using zr::kReportSize;
using zr::kStatusBusy;
constexpr std::size_t kReportData = zr::kReportDataSize;
constexpr std::size_t kLongAnswer = zr::kLongAnswerSize;
constexpr std::size_t kShortSize = zr::kShortCommandSize;
constexpr std::uint8_t kUnsupported = 2;
}  // namespace

emulated_device::emulated_device(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                                 std::vector<collection> collections)
    : vendor_id_(vendor_id), product_id_(product_id), path_(std::move(path)), collections_(std::move(collections)) {}

std::int64_t emulated_device::now() const { return zr::now_ms(); }

// Without a bus this does nothing. A negative back_after_ms leaves the device unplugged with no
// return scheduled.
void emulated_device::drop_off_bus(std::int64_t back_after_ms) {
  if (!bus_) return;
  bus_->unplug(this);
  if (back_after_ms >= 0) bus_->replug_after(this, back_after_ms);
}

// Waits for the host to take the last queued read before unplugging; host_read() then carries it
// out. Only reads_ counts here, not the queued reports.
void emulated_device::drop_off_bus_once_read() {
  if (reads_.empty())
    drop_off_bus();
  else
    drop_once_read_ = true;
}

// These defaults answer with an "unsupported" status and no data, so the host gets a reply instead
// of running into a timeout.
reply emulated_device::on_long_command(const std::uint8_t*, std::size_t) { return reply{kUnsupported, {}}; }
reply emulated_device::on_short_command(const std::uint8_t*, std::size_t) { return reply{kUnsupported, {}}; }
reply emulated_device::on_report_command(const std::uint8_t*, std::size_t) { return reply{kUnsupported, {}}; }

// Runs ahead of the handler for both framings. The count goes up first, so the fault checks
// include the current command, and a new command ends the endless busy answer of the one before.
// False means the device has left and the command must not be handled.
bool emulated_device::begin_command(std::uint8_t code) {
  ++commands_;
  command_log_.push_back(command_event{now(), code});
  endless_reads_.clear();
  endless_reports_.clear();
  if (commands_ == faults_.arm_at_command && faults_.arm) {
    // The hook is moved out and cleared before it is called, so it runs once and may itself arm
    // another.
    auto arm = std::move(faults_.arm);
    faults_.arm = nullptr;
    arm();
  }
  // With a limit of 3, commands 1 to 3 are handled and the fourth unplugs the device; 0 unplugs it
  // at the first, and a negative limit turns this off.
  if (faults_.disconnect_after_commands >= 0 && commands_ > faults_.disconnect_after_commands) {
    drop_off_bus();
    return false;
  }
  return true;
}

// Asked after the handler has run, so a silenced command still changes the model's state and only
// its answer is missing.
bool emulated_device::answers_now() const {
  if (faults_.silent) return false;
  if (faults_.silent_after_commands >= 0 && commands_ > faults_.silent_after_commands) return false;
  // A hook may have pulled the device off the bus while handling the command.
  return !bus_ || bus_->is_plugged(this);
}

void emulated_device::host_write(const std::uint8_t* data, std::size_t len) {
  if (!begin_command(len > 1 ? data[1] : 0)) return;
  // The length alone picks the handler and the size of the answer: whatever is not exactly
  // kShortSize counts as a long command.
  const bool is_short = len == kShortSize;
  reply r = is_short ? on_short_command(data, len) : on_long_command(data, len);
  if (r.silent || !answers_now()) return;
  answer(r, false, len > 1 ? data[1] : 0, is_short ? kShortSize : kLongAnswer);
}

void emulated_device::host_output_report(const std::uint8_t* data, std::size_t len) {
  if (!begin_command(len > 2 ? data[2] : 0)) return;
  reply r = on_report_command(data, len);
  if (r.silent || !answers_now()) return;
  answer(r, true, len > 2 ? data[2] : 0, kReportSize);
}

// Plain framing gives one zero-padded frame of command, status and data, cutting data beyond
// answer_size - 3. Report framing puts echo and status before the data and may spread that stream
// over several reports.
std::vector<std::vector<std::uint8_t>> emulated_device::frames(const reply& r, std::uint8_t status, bool report_framing,
                                                               std::uint8_t command, std::size_t answer_size) const {
  std::vector<std::vector<std::uint8_t>> out;
  if (!report_framing) {
    std::vector<std::uint8_t> a(answer_size, 0);
    a[0] = 0x01;
    a[1] = command;
    a[2] = status;
    std::copy_n(r.data.begin(), std::min(r.data.size(), answer_size - 3), a.begin() + 3);
    out.push_back(std::move(a));
    return out;
  }
  // An echo of 0 in the reply stands for the command's own code. The wrong-echo fault flips the
  // top bit, so 0x12 comes back as 0x92.
  std::uint8_t echo = r.echo ? r.echo : command;
  if (faults_.wrong_echo) echo ^= 0x80;
  std::vector<std::uint8_t> data{echo, status};
  data.insert(data.end(), r.data.begin(), r.data.begin() + std::min(r.data.size(), kReportData - 2));

  // The fault's count and the reply's add up. Busy answers are built here too, so each of them
  // brings its own empty reports.
  for (int i = 0; i < faults_.empty_reports_before + r.empty_reports_before; ++i) {
    std::vector<std::uint8_t> empty(kReportSize, 0);
    empty[0] = 2;
    out.push_back(std::move(empty));
  }
  const int split = r.split_reports > 0 ? r.split_reports : faults_.split_reports;
  // No more parts than bytes, so no part is empty: a reply without data has 2 bytes, and a split
  // of 5 gives two reports of one byte.
  const std::size_t parts = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(split, 1)), 1, data.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    // Earlier parts take the remainder: 7 bytes in two reports are 4 + 3.
    const std::size_t left = data.size() - offset;
    const std::size_t n = (left + (parts - i) - 1) / (parts - i);
    std::vector<std::uint8_t> rep(kReportSize, 0);
    rep[0] = r.report_id ? r.report_id : faults_.report_id;
    rep[1] = static_cast<std::uint8_t>(n);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, rep.begin() + 2);
    offset += n;
    out.push_back(std::move(rep));
  }
  return out;
}

void emulated_device::answer(const reply& r, bool report_framing, std::uint8_t command, std::size_t answer_size) {
  const std::int64_t delay = faults_.every_answer_delay_ms;
  if (delay <= 0 || !bus_) {
    queue_answer(r, report_framing, command, answer_size);
    return;
  }
  // A late answer belongs to the connection it was asked on.
  bus_->schedule(now() + delay, [this, r, report_framing, command, answer_size, generation = link_generation_] {
    // reset_link() raises the generation, so an answer scheduled before it is dropped. The reply
    // is captured by copy because the caller's own is gone by the time this runs.
    if (generation == link_generation_) queue_answer(r, report_framing, command, answer_size);
  });
}

void emulated_device::queue_answer(const reply& r, bool report_framing, std::uint8_t command, std::size_t answer_size) {
  auto& queue = report_framing ? reports_ : reads_;
  std::int64_t delay = r.delay_ms;
  if (auto it = faults_.answer_delay_ms.find(command); it != faults_.answer_delay_ms.end()) delay += it->second;
  // The reply's delay and the command's add up: 30 and 20 ms at time 1000 make the frames due at
  // 1050. A ready_at of 0 means due at once.
  const std::int64_t ready_at = delay > 0 ? now() + delay : 0;
  // A host blocked in a read wakes when the answer is due, not a read step later.
  if (ready_at > 0 && bus_) bus_->schedule(ready_at, [] {});
  auto append = [&queue, ready_at](const std::vector<std::vector<std::uint8_t>>& f) {
    for (const auto& bytes : f) queue.push_back(frame{bytes, ready_at});
  };
  // The busy answer replaces the real one. Its kept copy lets refill_endless() queue it again
  // until the next command or reset_link() clears it.
  if (faults_.busy_forever) {
    auto busy = frames(r, kStatusBusy, report_framing, command, answer_size);
    append(busy);
    (report_framing ? endless_reports_ : endless_reads_) = std::move(busy);
    return;
  }
  if (commands_ == faults_.busy_then_gone_at_command) {
    append(frames(r, kStatusBusy, report_framing, command, answer_size));
    if (report_framing) {
      // One millisecond after the busy report falls due, which leaves the host a moment to fetch
      // it. For plain reads the unplug waits for the read itself.
      if (bus_) bus_->schedule(std::max(ready_at, now()) + 1, [this] { drop_off_bus(); });
    } else {
      drop_once_read_ = true;
    }
    return;
  }
  // With 2 from the fault and 1 from the reply, three busy answers precede the real one, all with
  // the same due time.
  if (const int busy_count = faults_.busy_answers + r.busy_first; busy_count > 0) {
    auto busy = frames(r, kStatusBusy, report_framing, command, answer_size);
    for (int i = 0; i < busy_count; ++i) append(busy);
  }
  append(frames(r, r.status, report_framing, command, answer_size));
}

void emulated_device::refill_endless() {
  if (reads_.empty())
    for (const auto& bytes : endless_reads_) reads_.push_back(frame{bytes, 0});
  if (reports_.empty())
    for (const auto& bytes : endless_reports_) reports_.push_back(frame{bytes, 0});
}

int emulated_device::host_read(std::uint8_t* buf, std::size_t len) {
  refill_endless();
  // Only the front frame is tested, so answers keep their order even when a later one is due
  // sooner.
  if (reads_.empty() || reads_.front().ready_at > now()) return 0;
  std::vector<std::uint8_t> a = std::move(reads_.front().bytes);
  reads_.pop_front();
  // The frame has already left the queue, so bytes that do not fit the host's buffer are lost.
  const std::size_t n = std::min(len, a.size());
  std::memcpy(buf, a.data(), n);
  // Comes after the copy, so the host still receives the last frame before the device goes.
  if (drop_once_read_ && reads_.empty()) drop_off_bus();
  return static_cast<int>(n);
}

int emulated_device::host_input_report(std::uint8_t* buf, std::size_t len) {
  refill_endless();
  const std::size_t n = std::min(len, kReportSize);
  if (reports_.empty() || reports_.front().ready_at > now()) {
    // Nothing new: the requested report with no data.
    if (n > 1) std::memset(buf + 1, 0, n - 1);
    return static_cast<int>(n);
  }
  std::vector<std::uint8_t> rep = std::move(reports_.front().bytes);
  reports_.pop_front();
  // A raw report may be shorter than a full one; only what it holds is returned.
  const std::size_t got = std::min(n, rep.size());
  std::memcpy(buf, rep.data(), got);
  return static_cast<int>(got);
}

// Returns 0 when nothing is due, where host_input_report() would hand back a zeroed report and its
// length.
int emulated_device::host_queued_input_report(std::uint8_t* buf, std::size_t len) {
  refill_endless();
  if (reports_.empty() || reports_.front().ready_at > now()) return 0;
  return host_input_report(buf, len);
}

// The endless copies stay, so a device that is busy forever fills the queues again at the next
// read.
void emulated_device::host_flush() {
  reads_.clear();
  reports_.clear();
}

// Besides the queues this drops the pending unplug, the endless copies and, through the
// generation, late answers still on the bus's schedule, so nothing from the old connection reaches
// the new one.
void emulated_device::reset_link() {
  ++link_generation_;
  drop_once_read_ = false;
  host_flush();
  endless_reads_.clear();
  endless_reports_.clear();
}

}  // namespace zr::emu
