// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An emulated headset (or companion module) on the emulated bus. The base class owns the
// framings: it decodes what the host writes, applies the fault plan, and encodes the replies
// (67/65-byte answers, input reports with report ID 2, split as the plan says). A family model
// only says what each command means, by overriding the on_* hooks.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zr::emu {

class emulated_bus;

struct collection {
  std::uint16_t usage_page = 0xFF00;
  std::uint16_t usage = 1;
};

// Faults that every framing applies; family models add their own on top.
struct fault_plan {
  int busy_answers = 0;                // each command is answered busy this many times first
                                       // (busy answers repeat the final data with status 1)
  bool busy_forever = false;           // every answer is busy
  bool silent = false;                 // commands get no answer at all
  int silent_after_commands = -1;      // answers stop after this many commands (-1: never)
  std::uint8_t report_id = 2;          // report ID of the answers (a wrong one is a fault)
  bool wrong_echo = false;             // report answers name another command
  int split_reports = 1;               // a status response arrives in this many input reports
  int empty_reports_before = 0;        // empty input reports before each answer
  int disconnect_after_commands = -1;  // unplugged when command N+1 arrives, unanswered (-1: never)
  int busy_then_gone_at_command = -1;  // command N (1 = the first) is answered busy once, then the
                                       // device drops off the bus without its final answer
  // By command code: the answer becomes readable only this long after the command, on top of
  // the model's own latency.
  std::map<std::uint8_t, std::int64_t> answer_delay_ms;
  // Every answer is queued this long after its command, and is lost if the device drops off
  // the bus meanwhile.
  std::int64_t every_answer_delay_ms = 0;
  // Runs once when command N arrives (1 = the first), before the device looks at it: a fault
  // armed at a chosen step of a procedure (a storm, silence, a refusal from there on).
  int arm_at_command = -1;
  std::function<void()> arm;
};

// What the device answers to one command.
struct reply {
  std::uint8_t status = 0;         // 0 done, 1 busy, other: failed
  std::vector<std::uint8_t> data;  // result bytes behind the status
  bool silent = false;             // no answer at all
  std::uint8_t echo = 0;           // report framing: last_command (0: the command itself)
  // Framing faults of this one answer, on top of the fault plan.
  int busy_first = 0;            // extra busy answers before this one
  std::uint8_t report_id = 0;    // report framing: 0 keeps the plan's
  int split_reports = 0;         // report framing: 0 keeps the plan's
  int empty_reports_before = 0;  // report framing: extra empty reports before each answer
  std::int64_t delay_ms = 0;     // the device's own time to answer (erasing, checking)
};

// A command as the device received it, at a time of the process clock.
struct command_event {
  std::int64_t at_ms = 0;
  std::uint8_t code = 0;  // byte 1 of a long/short command, byte 2 of a report
};

class emulated_device {
 public:
  // An empty path is given one by the bus when the device is first plugged.
  emulated_device(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                  std::vector<collection> collections = {collection{}});
  virtual ~emulated_device() = default;

  std::uint16_t vendor_id() const { return vendor_id_; }
  std::uint16_t product_id() const { return product_id_; }
  const std::string& path() const { return path_; }
  // The USB port the device is plugged into, kept when it restarts. An empty port is given one
  // by the bus when the device is first plugged ("emu-1", "emu-2", ... in plugging order); set
  // one before that for a chosen place (a module behind its headset's hub: "emu-1.1").
  const std::string& port() const { return port_; }
  void set_port(std::string port) { port_ = std::move(port); }
  const std::vector<collection>& collections() const { return collections_; }
  fault_plan& faults() { return faults_; }
  int commands_received() const { return commands_; }
  const std::vector<command_event>& command_log() const { return command_log_; }
  // Times the device left the bus (a restart, a pulled cable) while the host held a handle of
  // that connection open. The handle is dead from then on; a procedure that closes before its
  // device restarts keeps this at 0.
  int drops_while_held() const { return drops_while_held_; }

  // Called by the bus (under its lock) for each host operation on an open handle.
  void host_write(const std::uint8_t* data, std::size_t len);          // long/short framing
  int host_read(std::uint8_t* buf, std::size_t len);                   // 0 when nothing queued
  void host_output_report(const std::uint8_t* data, std::size_t len);  // report framing
  int host_input_report(std::uint8_t* buf, std::size_t len);           // always 62 bytes
  int host_queued_input_report(std::uint8_t* buf, std::size_t len);    // 0 when none is queued
  void host_flush();

 protected:
  // The device's meaning of each command. cmd points at the whole command (byte 0 report ID,
  // byte 1 code for the long/short framings; byte 2 code for the report framing).
  virtual reply on_long_command(const std::uint8_t* cmd, std::size_t len);
  virtual reply on_short_command(const std::uint8_t* cmd, std::size_t len);
  virtual reply on_report_command(const std::uint8_t* report, std::size_t len);

  // For models: time on the process clock, and plugging through the bus.
  std::int64_t now() const;
  emulated_bus* bus() const { return bus_; }
  void set_product_id(std::uint16_t pid) { product_id_ = pid; }
  // Drops off the bus at once (open handles fail from now on) and comes back as a new
  // connection after back_after_ms; never when negative.
  void drop_off_bus(std::int64_t back_after_ms = -1);
  // Drops off the bus once the host has read the long/short answers still queued (at once
  // when there are none): a device answers the command that resets it before it goes.
  void drop_off_bus_once_read();
  // Queues bytes exactly as given, for replies no well-behaved device would send (a hostile
  // length byte, a truncated answer). Return a silent reply from the hook alongside.
  void queue_raw_read(std::vector<std::uint8_t> answer) { reads_.push_back({std::move(answer), 0}); }
  void queue_raw_input_report(std::vector<std::uint8_t> report) { reports_.push_back({std::move(report), 0}); }

 private:
  friend class emulated_bus;
  void answer(const reply& r, bool report_framing, std::uint8_t command, std::size_t answer_size);
  std::vector<std::vector<std::uint8_t>> frames(const reply& r, std::uint8_t status, bool report_framing,
                                                std::uint8_t command, std::size_t answer_size) const;
  struct frame {
    std::vector<std::uint8_t> bytes;
    std::int64_t ready_at = 0;  // readable from this time of the process clock on
  };
  bool begin_command(std::uint8_t code);  // counts a command; false when the fault plan drops the device
  bool answers_now() const;
  void refill_endless();
  void reset_link();  // pending answers die with the connection
  void queue_answer(const reply& r, bool report_framing, std::uint8_t command, std::size_t answer_size);

  std::uint16_t vendor_id_, product_id_;
  std::string path_;
  std::string port_;
  std::vector<collection> collections_;
  fault_plan faults_;
  emulated_bus* bus_ = nullptr;
  int commands_ = 0;
  int drops_while_held_ = 0;
  std::vector<command_event> command_log_;
  std::deque<frame> reads_;    // long/short answers, one per read
  std::deque<frame> reports_;  // input reports, one per request
  // With busy_forever, the busy answer repeated whenever the host has read everything.
  std::vector<std::vector<std::uint8_t>> endless_reads_, endless_reports_;
  bool drop_once_read_ = false;
  std::uint64_t link_generation_ = 0;  // bumped by reset_link, so a late answer dies with its connection
};

}  // namespace zr::emu
