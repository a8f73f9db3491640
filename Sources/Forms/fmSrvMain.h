// TfmSrvMainForm: the main window as the desktop shows it, the thin Qt side of TfmSrvMain.
//
// The form "fmSrvMain" (client 635 x 300): Panel1 on the left (217 wide), Splitter1, Panel2 in the
// rest, the places of the project view's tree and pages; the tray menu pmTrayIcon (Open Interface,
// Product Info, a separator, Close Environment), the actions of actionMan, the tray images ILTray
// and the command images ilCommandImages. It forwards its events to the window's core and does
// what the core asks of its form (IMainForm).
//
// The close button puts the window away to the tray when the desktop has one; where it has none
// the window stays shown and the close asks whether to end the program, so that the program is
// always reachable. Main thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "Sources/mdMainForm.h"

class QAction;
class QFrame;
class QMenu;
class QSplitter;
class TImageList;
class TfmSrvMain;

class TfmSrvMainForm : public QWidget, public IMainForm {
 public:
  static constexpr int CLIENT_WIDTH = 635;
  static constexpr int CLIENT_HEIGHT = 300;
  static constexpr int PANEL1_WIDTH = 217;
  static constexpr int SPLITTER_MINIMUM = 100;

  // Hidden; the core is set before the first event (SetCore).
  TfmSrvMainForm();
  ~TfmSrvMainForm() override;

  void SetCore(TfmSrvMain* core) noexcept { m_core = core; }

  // --- IMainForm
  void SetCaption(const std::string& text) override;
  void SetApplicationTitle(const std::string& text) override;
  bool LoadApplicationIcon(const std::string& path) override;
  [[nodiscard]] std::unique_ptr<IPlugTrayIcon> CreateTrayIcon() override;
  // The tree in Panel1, the pages in Panel2, the command images; every editor gets a 210-pixel
  // caption column.
  [[nodiscard]] std::unique_ptr<IProjectView> CreateProjectView() override;
  int32_t TranslateForm() override;
  [[nodiscard]] TWindowGeometry Geometry() const override;
  void SetGeometry(const TWindowGeometry& geometry) override;
  [[nodiscard]] TWindowState WindowState() const override;
  void SetWindowState(TWindowState state) override;
  void ShowForm(bool show) override;
  void BringToFront() override;
  void ShowAboutBox(const TAboutTexts& texts) override;
  void EndApplication() override;

  // --- For the project view and the plug.
  [[nodiscard]] QFrame* Panel1() const { return m_panel1; }
  [[nodiscard]] QFrame* Panel2() const { return m_panel2; }
  [[nodiscard]] QMenu* TrayMenu() const { return pmTrayIcon; }
  [[nodiscard]] QMenu* ItemMenu() const { return PopupMenu1; }
  [[nodiscard]] TImageList* TrayImages() const { return ILTray; }
  [[nodiscard]] TImageList* CommandImages() const { return ilCommandImages; }
  [[nodiscard]] QAction* AddItemAction() const { return acAddItem; }
  [[nodiscard]] QAction* DeleteItemAction() const { return acDelItem; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TfmSrvMain* m_core = nullptr;
  QSplitter* m_splitter;
  QFrame* m_panel1;
  QFrame* m_panel2;
  QMenu* pmTrayIcon;
  QMenu* PopupMenu1;
  TImageList* ILTray;
  TImageList* ilCommandImages;
  QAction* acEnd;
  QAction* acRestoreApp;
  QAction* acInfo;
  QAction* acAddItem;
  QAction* acDelItem;
};
