// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shutdown_inhibitor.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "platform/log.hpp"

namespace zr::ui {

namespace {
// A logind that does not answer must not hold the start of the update for long.
constexpr int kInhibitCallTimeoutMs = 3000;
}  // namespace

void logind_inhibitor::take() {
  if (held()) return;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    debug_printf("no system bus: the machine may shut down or sleep during the update\n");
    return;
  }
  QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), bus);
  manager.setTimeout(kInhibitCallTimeoutMs);
  QDBusReply<QDBusUnixFileDescriptor> reply =
      manager.call(QStringLiteral("Inhibit"), QStringLiteral("shutdown:sleep"), QStringLiteral("ZR Series Updater"),
                   QStringLiteral("Updating the headset's firmware"), QStringLiteral("block"));
  if (!reply.isValid()) {
    debug_printf("no shutdown inhibitor: %s\n", reply.error().message().toUtf8().constData());
    return;
  }
  lock_ = reply.value();
}

// The lock ends with its last open descriptor; the object holds the only one.
void logind_inhibitor::release() { lock_ = QDBusUnixFileDescriptor(); }

}  // namespace zr::ui
