// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/interrupt_notifier.hpp"

#include <QMetaObject>

namespace zr::ui {

namespace {
// How often the waiting thread looks whether it is to end.
constexpr int kWaitSliceMs = 100;
}  // namespace

interrupt_notifier::interrupt_notifier(QObject* receiver, std::function<void(interrupt_kind)> on_request)
    : receiver_(receiver), shared_(std::make_shared<shared>()) {
  shared_->on_request = std::move(on_request);
  catching_ = catch_interrupts();
  if (!catching_) return;
  running_ = true;
  thread_ = std::thread([this] { wait_loop(); });
}

interrupt_notifier::~interrupt_notifier() {
  // Calls still queued find the notifier gone and do nothing.
  shared_->alive = false;
  if (!running_.exchange(false)) return;
  thread_.join();
  release_interrupts();
}

void interrupt_notifier::wait_loop() {
  while (running_.load()) {
    const interrupt_kind kind = wait_for_interrupt(kWaitSliceMs);
    if (kind == interrupt_kind::none) continue;
    QMetaObject::invokeMethod(
        receiver_,
        [state = shared_, kind] {
          if (state->alive && state->on_request) state->on_request(kind);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace zr::ui
