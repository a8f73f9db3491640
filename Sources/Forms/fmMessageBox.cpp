/*
 * Turns a message-box style word into a modal QMessageBox and the button pressed back into an
 * answer code. Show takes the icon from IconOf and a list of button and answer pairs from
 * ButtonsOf. That one list fills the box, finds the default button and translates the result, so a
 * new box type needs only a new case there.
 */
#include "Sources/Forms/fmMessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace {

QMessageBox::Icon IconOf(uint32_t style) {
  switch (style & Platform::MB_ICONMASK) {
    case Platform::MB_ICONERROR:
      return QMessageBox::Critical;
    case Platform::MB_ICONWARNING:
      return QMessageBox::Warning;
    case Platform::MB_ICONQUESTION:
      return QMessageBox::Question;
    case Platform::MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The buttons of the style, in order, with the answer of each.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(uint32_t style) {
  switch (style & Platform::MB_TYPEMASK) {
    case Platform::MB_OKCANCEL:
      return {{QMessageBox::Ok, Platform::IDOK}, {QMessageBox::Cancel, Platform::IDCANCEL}};
    case Platform::MB_YESNOCANCEL:
      return {{QMessageBox::Yes, Platform::IDYES},
              {QMessageBox::No, Platform::IDNO},
              {QMessageBox::Cancel, Platform::IDCANCEL}};
    case Platform::MB_YESNO:
      return {{QMessageBox::Yes, Platform::IDYES}, {QMessageBox::No, Platform::IDNO}};
    case Platform::MB_RETRYCANCEL:
      return {{QMessageBox::Retry, Platform::IDRETRY}, {QMessageBox::Cancel, Platform::IDCANCEL}};
    default:
      // Any type without a case above gets a single OK button, so the list is never empty and Show
      // can rely on front() as its last resort.
      return {{QMessageBox::Ok, Platform::IDOK}};
  }
}

}  // namespace

int TQtMessageBox::Show(const std::string& text, const std::string& caption, uint32_t style) {
  QMessageBox box(IconOf(style), QString::fromLatin1(caption), QString::fromLatin1(text));
  box.setWindowModality(Qt::ApplicationModal);
  const auto buttons = ButtonsOf(style);
  QMessageBox::StandardButtons set;
  for (const auto& [button, answer] : buttons) set |= button;
  box.setStandardButtons(set);
  const int defaultAnswer = Platform::DefaultAnswer(style);
  for (const auto& [button, answer] : buttons)
    if (answer == defaultAnswer) box.setDefaultButton(button);
  const int result = box.exec();
  // exec returns Qt's button value, not an answer code: Yes in a yes/no box has to be looked up
  // here to become IDYES.
  for (const auto& [button, answer] : buttons)
    if (result == button) return answer;
  // Closed without a button: Cancel where there is one, else No, else the only button.
  for (const int fallback : {Platform::IDCANCEL, Platform::IDNO})
    for (const auto& [button, answer] : buttons)
      if (answer == fallback) return answer;
  return buttons.front().second;
}
