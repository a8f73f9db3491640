// The plug program's entry.
#include <QApplication>
#include <exception>
#include <string>
#include <vector>

#include "Sources/Forms/fmProgram.h"
#include "Support/msMessageService.h"

int main(int argc, char** argv) {
  // The main window is created hidden and shown only from the tray menu.
  QApplication application(argc, argv);
  // Qt took its own options out of argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    return RunPlugProgram(application, std::move(arguments));
  } catch (const std::exception& error) {
    (void)Messages::ShowMessageBoxKind(error.what(), Messages::KIND_ERW, 0);
  } catch (...) {
    (void)Messages::ShowMessageBoxKind("", Messages::KIND_ERW, 0);
  }
  return 1;
}
