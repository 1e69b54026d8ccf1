// SPDX-License-Identifier: GPL-2.0-or-later
// Linked with the window's own main() into a program for the start-up
// benchmark only (never installed): the same start-up, ended by the main
// window's first paint, so that the benchmark times exactly what a person
// waits for and the shipped program carries nothing of it.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace {

class QuitOnFirstPaint : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
      qApp->removeEventFilter(this);
      // After this paint has been delivered.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return false;
  }
};

// Runs when main() has built the application object.
void WatchForFirstPaint() { qApp->installEventFilter(new QuitOnFirstPaint(qApp)); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForFirstPaint)
