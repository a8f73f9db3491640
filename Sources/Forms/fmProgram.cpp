/*
 * Brings the program up, runs Qt's event loop and takes the program down again in a fixed order.
 * RunPlugProgram installs a message box first, so that the installation check and FormCreate can
 * already report errors. It then joins form, hooks and window and watches two descriptors, the
 * message queue and the termination signals. Both notifiers are switched off before FormDestroy,
 * so neither calls into a window being taken down.
 */
#include "Sources/Forms/fmProgram.h"

#include <QApplication>
#include <QSocketNotifier>
#include <memory>

#include "Components/prTrayIcon.h"
#include "Platform/pfMessageBox.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSignals.h"
#include "Sources/Forms/fmMessageBox.h"
#include "Sources/Forms/fmServerParms.h"
#include "Sources/Forms/fmSrvMain.h"
#include "Sources/mdAppStart.h"
#include "Sources/mdHeadlessBox.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdMainWindowHooks.h"
#include "Sources/mdPlugHooks.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"

std::unique_ptr<QSocketNotifier> WatchMessageQueue() {
  auto notifier = std::make_unique<QSocketNotifier>(Platform::MessageQueueFd(), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                   [] { (void)Platform::ProcessMessages(); });
  return notifier;
}

int RunPlugProgram(QApplication& application, std::vector<std::string> arguments) {
  const int signalFd = Platform::InstallTerminationSignals();
  // The event loop has to go on while no window is open and only the tray icon is left.
  application.setQuitOnLastWindowClosed(false);
  TLoggedHeadlessBox headlessBox;
  TQtMessageBox desktopBox;
  Platform::IMessageBox* const previousBox = Platform::InstallMessageBox(
      HeadlessRun() ? static_cast<Platform::IMessageBox*>(&headlessBox) : &desktopBox);
  struct TBoxRestore {
    // Declared after both boxes, so it is destroyed before them and puts the previous box back on
    // either return.
    Platform::IMessageBox* previous;
    ~TBoxRestore() { Platform::InstallMessageBox(previous); }
  } boxRestore{previousBox};

  if (CheckInstallEnvironment() != 0) {
    (void)Messages::ShowMessageById(ERR_INSTALL_ENVIRONMENT);
    Support::FreeRegistryDirectory();
    return 1;
  }
  SelectLanguage();
  InstallServerParmsDialog();

  TfmSrvMainForm form;
  TPlugHooks hooks;
  TfmSrvMain window(form, hooks);
  form.SetCore(&window);
  window.SetCommandLine(std::move(arguments));

  const std::unique_ptr<QSocketNotifier> queue = WatchMessageQueue();
  std::unique_ptr<QSocketNotifier> termination;
  if (signalFd >= 0) {
    termination = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(termination.get(), &QSocketNotifier::activated, &application, [&window] {
      if (Platform::TakeTerminationSignal() != 0) window.CloseRequest();
    });
  }

  if (const int32_t code = window.FormCreate(); code != 0) (void)Messages::ShowMessageById(code);
  // Without a notification area the window is the only way to reach the program.
  if (!TTrayIconZT::TrayAvailable()) form.show();
  // A window that FormCreate already closed gets no loop, because Qt ignores a quit requested
  // before exec begins.
  if (!window.Closed()) (void)QApplication::exec();
  queue->setEnabled(false);
  if (termination != nullptr) termination->setEnabled(false);
  window.FormDestroy();
  return window.ExitCode();
}
