// What the main window's core asks of its form: the window itself, its tray icon and its about
// box. The program's Qt form implements these (Sources/Forms); tests use plain fakes, so the core
// runs without Qt.
//
// Texts are the program's Latin-1 texts; paths are file-system paths. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Support/pjProjectViewIntf.h"

// The tray icon of the main window: the operations the core and the plug use.
class IPlugTrayIcon {
 public:
  virtual ~IPlugTrayIcon() = default;
  // Image number index of the tray's image list; an index outside it keeps the image.
  virtual void SetIconIndex(int32_t index) = 0;
  [[nodiscard]] virtual int32_t IconIndex() const = 0;
  // At most 127 characters are shown.
  virtual void SetTrayTip(const std::string& text) = 0;
  [[nodiscard]] virtual std::string TrayTip() const = 0;
  virtual void SetVisible(bool visible) = 0;
  // Shows the main window normal and in front.
  virtual void RestoreApp() = 0;
};

enum class TWindowState { Normal, Minimized, Maximized };

struct TWindowGeometry {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // False where the platform cannot tell a window's position: left and top are then not known.
  bool positionKnown = true;
};

// The texts of the about box.
struct TAboutTexts {
  std::string productName;
  std::string version;
  std::string build;
  std::string release;
  std::string comments;
  std::string notice;
  std::string url;
  std::string logoFile;  // a full path; a picture that cannot be loaded leaves the logo empty
};

class IMainForm {
 public:
  virtual ~IMainForm() = default;

  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetApplicationTitle(const std::string& text) = 0;
  // Loads the application's icon from the file; false when it cannot be loaded (a drawn icon of the
  // program then stands in).
  virtual bool LoadApplicationIcon(const std::string& path) = 0;
  // A new tray icon whose images are the form's tray images and whose menu is the tray menu; not
  // yet visible.
  [[nodiscard]] virtual std::unique_ptr<IPlugTrayIcon> CreateTrayIcon() = 0;
  // A new project view in the window's two panels (the tree and the property pages), its messages
  // going to the window; null where the form shows none.
  [[nodiscard]] virtual std::unique_ptr<IProjectView> CreateProjectView() { return nullptr; }
  // Translates the form and its components: 0 or the first failure.
  virtual int32_t TranslateForm() = 0;

  [[nodiscard]] virtual TWindowGeometry Geometry() const = 0;
  virtual void SetGeometry(const TWindowGeometry& geometry) = 0;
  [[nodiscard]] virtual TWindowState WindowState() const = 0;
  virtual void SetWindowState(TWindowState state) = 0;
  // Shows or hides the window.
  virtual void ShowForm(bool show) = 0;
  // Makes the window the foreground window.
  virtual void BringToFront() = 0;

  // Shows the about box modally (posted window messages go on being dispatched meanwhile).
  virtual void ShowAboutBox(const TAboutTexts& texts) = 0;
  // The main window has closed: the application's message loop is to end.
  virtual void EndApplication() = 0;
};
