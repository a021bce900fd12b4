// SPDX-License-Identifier: MIT
// PumpUntil: the window thread's events carried out until a condition holds.
#include "internal.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace u32 {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= static_cast<qint64>(timeoutMs)) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return done();
}

}  // namespace u32
