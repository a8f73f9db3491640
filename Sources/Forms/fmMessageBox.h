// The program's message box at a desktop: a modal QMessageBox with the box's caption, text, icon,
// buttons and default button. Posted window messages go on being dispatched while it is open.
// Main thread only.
#pragma once

#include <string>

#include "Platform/pfMessageBox.h"

class TQtMessageBox final : public Platform::IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override;
};
