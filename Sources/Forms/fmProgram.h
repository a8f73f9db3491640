// The plug program as a desktop (Qt Widgets) program: from the installation check to the end of the
// last singleton.
//
// The main window's message queue is watched by Qt's event loop (a socket notifier on its
// descriptor), so posted window messages are dispatched also while a modal box is open; a
// termination signal (SIGTERM, SIGINT, SIGHUP) starts the same ordered stop as the tray menu's end
// command. With K3V_HEADLESS=1 no box is shown: each box's text goes to stderr and to the log and
// the box answers its default button. Where the desktop has no notification area the main window
// is shown at start, so that the program stays reachable.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QSocketNotifier;

// A notifier on the main-window queue's descriptor that dispatches the posted messages and due
// timers from Qt's event loop, also from the nested loops of modal boxes.
[[nodiscard]] std::unique_ptr<QSocketNotifier> WatchMessageQueue();

// Runs the program with its arguments (after the program's name, without Qt's own options):
// the program's exit code (0, or 1 after a failed installation check or command line).
[[nodiscard]] int RunPlugProgram(QApplication& application, std::vector<std::string> arguments);
