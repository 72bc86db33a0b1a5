// SPDX-License-Identifier: GPL-3.0-or-later
// The listener registry, the prompt's way from a procedure to its listener, and the throttle of
// the progress events.
#include <gtest/gtest.h>

#include <optional>

#include "app/events.hpp"
#include "procedures/transfers.hpp"
#include "support/events.hpp"

namespace zr {
namespace {

using testing_support::name_of;

TEST(Events, PostReachesOnlyRegisteredListeners) {
  window_id gone = 0;
  {
    event_queue q;
    gone = q.id();
    EXPECT_TRUE(post_event(q.id(), events::update_failed{failure_reason::failed, -6}));
    auto e = q.wait(1000);
    ASSERT_TRUE(e);
    const auto* failed = std::get_if<events::update_failed>(&*e);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, -6);
  }
  // A lingering worker's late result for a screen that is gone is dropped.
  EXPECT_FALSE(is_live_listener(gone));
  EXPECT_FALSE(post_event(gone, events::update_finished{}));
  EXPECT_FALSE(post_event(0, events::update_finished{}));
}

struct prompt_listener_scope {
  explicit prompt_listener_scope(window_id id) : previous(set_prompt_listener(id)) {}
  ~prompt_listener_scope() { set_prompt_listener(previous); }
  prompt_listener_scope(const prompt_listener_scope&) = delete;
  prompt_listener_scope& operator=(const prompt_listener_scope&) = delete;
  window_id previous;
};

TEST(Events, ProceduresPromptsReachThePromptListenerOnly) {
  event_queue update_screen;
  event_queue other;
  {
    prompt_listener_scope scope(update_screen.id());
    device_prompt prompt;
    prompt.show(prompt_button::minus);
    prompt.show(prompt_button::phone);
  }  // the guard hides the prompt that still shows
  auto first = update_screen.try_take();
  ASSERT_TRUE(first && std::holds_alternative<events::device_prompt>(*first));
  EXPECT_EQ(std::get<events::device_prompt>(*first).button, prompt_button::minus);
  auto second = update_screen.try_take();
  ASSERT_TRUE(second && std::holds_alternative<events::device_prompt>(*second));
  EXPECT_EQ(std::get<events::device_prompt>(*second).button, prompt_button::phone);
  EXPECT_EQ(name_of(update_screen.try_take()), "device_prompt_ended");
  EXPECT_FALSE(update_screen.try_take());
  EXPECT_FALSE(other.try_take());

  // With no prompt listener (the update has ended) a prompt goes nowhere.
  prompt_listener_scope none(0);
  device_prompt late;
  late.show(prompt_button::phone);
  late.hide();
  EXPECT_FALSE(update_screen.try_take());
}

TEST(Events, ProgressIsPostedOnlyWhenItsWholePercentRises) {
  struct step {
    std::uint64_t done, total;
    int cap;
    std::optional<int> posted;
  };
  const step steps[] = {
      {0, 1000, 100, 0},               // the first report says where it starts
      {5, 1000, 100, std::nullopt},    // 0.5 %: still 0
      {10, 1000, 100, 1},              //
      {19, 1000, 100, std::nullopt},   // 1.9 %
      {500, 1000, 100, 50},            //
      {400, 1000, 100, std::nullopt},  // never back down
      {1, 0, 100, std::nullopt},       // an unknown size says nothing
      {999, 1000, 99, 99},             //
      {1000, 1000, 99, std::nullopt},  // held at the cap
      {2000, 1000, 100, 100},          // more than the whole is the whole
  };
  percent_steps throttle;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.done << "/" << s.total << " cap " << s.cap);
    EXPECT_EQ(throttle.advance(s.done, s.total, s.cap), s.posted);
  }
  EXPECT_EQ(throttle.last(), 100);
}

}  // namespace
}  // namespace zr
