// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Requests from outside to end the program (Ctrl-C, SIGTERM, SIGHUP), handed to the interface
// thread: a thread of its own waits for them and queues each one to the receiver's thread.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/interrupts.hpp"

namespace zr::ui {

class interrupt_notifier {
 public:
  // on_request runs on receiver's thread, once per request, while the notifier lives; the
  // receiver outlives the notifier.
  interrupt_notifier(QObject* receiver, std::function<void(interrupt_kind)> on_request);
  ~interrupt_notifier();
  interrupt_notifier(const interrupt_notifier&) = delete;
  interrupt_notifier& operator=(const interrupt_notifier&) = delete;

  // False when the requests could not be caught (they then end the program as by default).
  bool catching() const { return catching_; }

 private:
  struct shared {
    std::function<void(interrupt_kind)> on_request;
    bool alive = true;  // read and written on the receiver's thread only
  };
  void wait_loop();
  QObject* receiver_;
  std::shared_ptr<shared> shared_;
  std::atomic<bool> running_{false};
  bool catching_ = false;
  std::thread thread_;
};

}  // namespace zr::ui
