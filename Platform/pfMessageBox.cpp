/*
 * Answers message boxes without a display and holds the pointer to the installed box. Callers
 * fetch the current box and call Show on it; while the pointer is null they get the headless one.
 * That one writes a line to stderr and returns the style's default button at once.
 */
#include "Platform/pfMessageBox.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>

namespace Platform {
namespace {

std::atomic<IMessageBox*> g_installed{nullptr};

const char* IconMeaning(uint32_t style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONWARNING:
      return "warning";
    case MB_ICONINFORMATION:
      return "information";
    default:
      return "message";
  }
}

void AppendLatin1AsUtf8(std::string& out, const std::string& latin1) {
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\r') {
      out.push_back(' ');
    } else if (byte < 0x80) {
      out.push_back(c);
    } else {
      // Latin-1 codes equal Unicode code points below 0x100, so two bytes are enough: 0xE9 becomes
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
}

}  // namespace

int DefaultAnswer(uint32_t style) {
  unsigned index = 0;
  if ((style & MB_DEFMASK) == MB_DEFBUTTON2) index = 1;
  if ((style & MB_DEFMASK) == MB_DEFBUTTON3) index = 2;
  auto pick = [index](std::initializer_list<int> buttons) {
    // MB_YESNO with MB_DEFBUTTON3 gives index 2 in a list of two, so the answer falls back to
    // IDYES.
    return index < buttons.size() ? *(buttons.begin() + index) : *buttons.begin();
  };
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return pick({IDOK, IDCANCEL});
    case MB_YESNOCANCEL:
      return pick({IDYES, IDNO, IDCANCEL});
    case MB_YESNO:
      return pick({IDYES, IDNO});
    case MB_RETRYCANCEL:
      return pick({IDRETRY, IDCANCEL});
    default:
      return IDOK;
  }
}

int THeadlessMessageBox::Show(const std::string& text, const std::string& /*caption*/, uint32_t style) {
  std::string line = IconMeaning(style);
  line += ": ";
  AppendLatin1AsUtf8(line, text);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  return DefaultAnswer(style);
}

IMessageBox& CurrentMessageBox() {
  static THeadlessMessageBox headless;
  IMessageBox* box = g_installed.load(std::memory_order_acquire);
  return box != nullptr ? *box : headless;
}

IMessageBox* InstallMessageBox(IMessageBox* box) {
  // The swap is one atomic step, so two threads installing at once each get the box they really
  // replaced.
  return g_installed.exchange(box, std::memory_order_acq_rel);
}

}  // namespace Platform
