// The message box of a headless run (K3V_HEADLESS=1): no box is shown; each box's text, with its
// kind, goes to stderr and to the program's log, and the box answers its default button.
// Main thread, like every box.
#pragma once

#include <string>

#include "Platform/pfMessageBox.h"

class TLoggedHeadlessBox final : public Platform::IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override;

 private:
  Platform::THeadlessMessageBox m_stderr;
};

// Whether the program runs headless: the environment's K3V_HEADLESS is "1".
[[nodiscard]] bool HeadlessRun();
