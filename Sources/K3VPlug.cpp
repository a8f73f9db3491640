// The plug program's entry.
#include <QApplication>
#include <string>
#include <vector>

#include "Sources/Forms/fmProgram.h"

int main(int argc, char** argv) {
  // The main window is created hidden and shown only from the tray menu.
  QApplication application(argc, argv);
  // Qt took its own options out of argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunPlugProgram(application, std::move(arguments));
}
