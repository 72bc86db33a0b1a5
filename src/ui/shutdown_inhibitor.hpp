// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds off a shutdown or sleep of the machine while the headset is written: logind's
// inhibitor lock, taken over the system bus and held as long as its file descriptor is open.
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace zr::ui {

class shutdown_inhibitor {
 public:
  virtual ~shutdown_inhibitor() = default;
  virtual void take() = 0;
  virtual void release() = 0;
};

// org.freedesktop.login1.Manager.Inhibit("shutdown:sleep", ..., "block"). Without a system bus
// or logind it holds nothing and says so on the debug channel only: the update goes on.
class logind_inhibitor final : public shutdown_inhibitor {
 public:
  logind_inhibitor() = default;
  ~logind_inhibitor() override { release(); }
  logind_inhibitor(const logind_inhibitor&) = delete;
  logind_inhibitor& operator=(const logind_inhibitor&) = delete;

  void take() override;
  void release() override;
  bool held() const { return lock_.isValid(); }

 private:
  QDBusUnixFileDescriptor lock_;
};

}  // namespace zr::ui
