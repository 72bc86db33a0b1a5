// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headset procedure on virtual time: an emulated bus with the models a test plugs, the
// diagnostic lines captured, transfer progress and device prompts recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/family_model.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/progress.hpp"
#include "procedures/container_writer.hpp"
#include "procedures/device_handler.hpp"
#include "procedures/prompt_sink.hpp"

namespace zr::testing {

// What a procedure told the prompt sink: a prompt with its button, or the prompt's end.
struct prompt_record {
  bool shown = false;
  // An end record leaves this at its default. Equality compares both fields, so an end record with
  // another button would not match kPromptEnded.
  prompt_button button = prompt_button::phone;  // of a shown prompt
  bool operator==(const prompt_record&) const = default;
};
inline prompt_record prompt_shown(prompt_button b) { return {true, b}; }
inline constexpr prompt_record kPromptEnded{};

// Keeps prompts and their ends in one list, in the order they arrive. The mutex lets a procedure
// report from one thread while the test takes the records from another.
class recording_prompt_sink final : public prompt_sink {
 public:
  void prompt_shown(prompt_button button) override { add({true, button}); }
  void prompt_ended() override { add(kPromptEnded); }
  std::vector<prompt_record> take() {
    std::lock_guard lock(mutex_);
    // Swapping in an empty list under the lock hands out each record once, so successive calls see
    // only what is new.
    return std::exchange(records_, {});
  }

 private:
  void add(const prompt_record& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(r);
  }
  std::mutex mutex_;
  std::vector<prompt_record> records_;
};

struct transfer_record {
  int image = 0;
  std::uint64_t sent = 0, total = 0;
  bool operator==(const transfer_record&) const = default;
};

// Appends without a lock, so read the records only when no transfer can be reporting from another
// thread.
class recording_observer final : public transfer_observer {
 public:
  void on_transfer(int image_index, std::uint64_t sent, std::uint64_t total) override {
    records.push_back({image_index, sent, total});
  }
  std::vector<transfer_record> records;
};

// Deterministic image bytes that differ per seed (the family model entries' own).
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) { return emu::test_pattern(size, seed); }

// The block order matters: the bt image becomes block 0 and the prompts block 1.
inline std::vector<std::uint8_t> two_image_container(std::uint32_t product_id, const std::vector<std::uint8_t>& bt,
                                                     const std::vector<std::uint8_t>& prompts, bool with_magic = true) {
  container_spec spec;
  spec.product_id = product_id;
  spec.with_magic = with_magic;
  spec.blocks.push_back(block_spec{bt, {}, {}});
  spec.blocks.push_back(block_spec{prompts, {}, {}});
  return build_container(spec);
}

// The source only points at the vector's bytes. The vector must outlive it and must not be resized
// meanwhile, so don't pass a temporary whose source is kept.
inline firmware_source memory_source(const std::vector<std::uint8_t>& bytes) {
  firmware_source s;
  s.data = bytes.data();
  s.size = bytes.size();
  return s;
}

// Counts matches that don't overlap, since the search resumes after each one: "aa" is found twice
// in "aaaa". The piece must not be empty, or the search would never advance.
inline int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

class procedure_test : public ::testing::Test {
 protected:
  template <class Model>
  std::shared_ptr<Model> plug(std::uint16_t product_id) {
    // The test and the bus get the same object, so a test can still adjust or inspect the model
    // after plugging it.
    auto model = std::make_shared<Model>(kVendorId, product_id);
    bus.plug(model);
    return model;
  }

  // The prompts told since the last call.
  std::vector<prompt_record> prompt_log() { return prompt_sink_.take(); }

  std::string log_text() const { return log.text(); }
  std::int64_t elapsed_ms() { return clock.now_ms() - start_ms_; }

  // Declaration order matters from here on: each guard follows the object it refers to, so it is
  // built after that object and destroyed before it.
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  emu::emulated_bus bus;
  scoped_hid_backend bus_guard{bus};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  recording_observer progress;
  scoped_transfer_observer progress_guard{progress};
  recording_prompt_sink prompt_sink_;
  scoped_prompt_sink prompt_guard{prompt_sink_};

 private:
  // Read from the virtual clock during construction, which works because clock is declared
  // earlier. elapsed_ms() therefore counts from the fixture's creation, whatever value the clock
  // starts at.
  std::int64_t start_ms_ = clock.now_ms();
};

}  // namespace zr::testing
