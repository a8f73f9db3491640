// Modal message boxes: a text, a caption, buttons, an icon and a default button.
//
// The rest of the system shows boxes through the installed IMessageBox only. Without one, a headless
// box logs each box as one line on stderr and answers its default button, so that the program and its
// tests run without a display. The interface installs its own box at start; tests install a scripted one.
//
// Threads: boxes are shown from the main thread. Installing a box is safe from any thread, but the box
// must not be uninstalled while a Show on it is running.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Style bits of a box. The low four bits choose the buttons.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;

// Answers of a box: the button that the user pressed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows text with caption (both Latin-1) and the style bits; returns the answer (IDOK, IDYES, ...).
  virtual int Show(const std::string& text, const std::string& caption, uint32_t style) = 0;
};

// The answer of the style's default button. A default-button bit beyond the style's buttons picks the
// first button; an unknown button set counts as OK alone.
[[nodiscard]] int DefaultAnswer(uint32_t style);

// Logs "<meaning>: <text>" as one line on stderr (the meaning from the icon: information, warning,
// error, question; line breaks become blanks; Latin-1 written as UTF-8) and answers the default button.
class THeadlessMessageBox final : public IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override;
};

// The installed box, else the process's headless box.
[[nodiscard]] IMessageBox& CurrentMessageBox();

// Installs box (not owned; it must outlive its installation) and returns the box installed before
// (nullptr for the headless one). nullptr goes back to the headless box.
IMessageBox* InstallMessageBox(IMessageBox* box);

}  // namespace Platform
