// TTrayIconZT: one icon in the desktop's notification area, with an image chosen by index from an
// image list, a tip, and a popup menu on a right click; it also turns the minimising of the
// application's main window into hiding it.
//
// Where the desktop has no notification area (QSystemTrayIcon::isSystemTrayAvailable() false, as
// under the offscreen platform) the component keeps its state all the same and shows nothing; its
// owner then keeps the main window shown so that the program stays reachable.
//
// The image list, the menu and the main window are not owned; each is forgotten when it is
// destroyed, and the icon goes on working without it. Main thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class TImageList;

class TTrayIconZT : public QObject {
 public:
  static constexpr int MAX_TIP_LENGTH = 127;

  // Not yet in the notification area; the icon is a copy of the application's icon, the index 0,
  // the tip empty, visible set (SetVisible(true) shows it).
  explicit TTrayIconZT(QObject* owner = nullptr);
  // Removes the icon and the main-window hook.
  ~TTrayIconZT() override;
  TTrayIconZT(const TTrayIconZT&) = delete;
  TTrayIconZT& operator=(const TTrayIconZT&) = delete;

  // True: shows the icon and hooks the main window's minimise; false: removes both.
  void SetVisible(bool visible);
  [[nodiscard]] bool Visible() const noexcept { return m_visible; }
  // Shows the current icon (when visible).
  void UpdateIcon();
  // The menu at the cursor, when there is one.
  void ShowPopupMenu();
  // The image number index of the image list becomes the icon; an index outside the list (or no
  // list) keeps the icon as it was.
  void SetIconIndex(int32_t index);
  [[nodiscard]] int32_t IconIndex() const noexcept { return m_iconIndex; }
  // OnMinimize when set; otherwise the main window is minimised and hidden (no taskbar entry).
  void MinimizeApp();
  // OnRestore when set; otherwise the main window is shown normal, raised and activated.
  void RestoreApp();
  // The tip, cut to MAX_TIP_LENGTH characters; an empty tip shows none.
  void SetTrayTip(const QString& text);
  [[nodiscard]] const QString& TrayTip() const noexcept { return m_tipText; }
  // Takes the icon out of the notification area (the state stays as it is).
  void RemoveIcon();

  void SetImages(TImageList* images);
  [[nodiscard]] TImageList* Images() const;
  void SetPopupMenu(QMenu* menu);
  [[nodiscard]] QMenu* PopupMenu() const;
  // The window that minimise hides and restore shows (the program's main window).
  void SetMainWindow(QWidget* window);
  [[nodiscard]] QWidget* MainWindow() const;

  [[nodiscard]] const QIcon& Icon() const noexcept { return m_icon; }
  // Whether the desktop has a notification area to show the icon in.
  [[nodiscard]] static bool TrayAvailable();
  // The system icon behind the component (for its signals).
  [[nodiscard]] QSystemTrayIcon* SystemIcon() const noexcept { return m_tray; }

  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Hook(bool on);

  QSystemTrayIcon* m_tray;  // child of this object
  QIcon m_icon;
  QPointer<TImageList> m_images;
  QPointer<QMenu> m_popupMenu;
  QPointer<QWidget> m_mainWindow;
  bool m_visible = true;
  bool m_hooked = false;
  bool m_inHook = false;
  QString m_tipText;
  int32_t m_iconIndex = 0;
};
