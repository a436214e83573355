// One Qt application for the whole test program, on the off-screen platform, with the
// per-user settings kept in a private folder.
#pragma once

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>

inline QApplication* EnsureQtApp() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return existing;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static std::string configHome;
  if (configHome.empty()) {
    char pattern[] = "/tmp/pictavo-test-config-XXXXXX";
    const char* dir = mkdtemp(pattern);
    configHome = dir ? dir : "/tmp";
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  }
  static int argc = 1;
  static char name[] = "framework_tests";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return app;
}

// Runs the event loop until done() holds or a generous limit passes; returns done().
// The limit only stops a broken test from hanging; nothing here measures speed.
template <class Done>
bool PumpUntil(Done done, int limitMs = 10000) {
  QDeadlineTimer deadline(limitMs);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

inline void PumpEvents() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
