// Test helper: the one QApplication of a test program that uses widgets, made on first use.
#pragma once

#include <QApplication>

namespace TestSupport {

inline QApplication& EnsureQtApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "k3v_test";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);  // lives until the test program ends
}

}  // namespace TestSupport
