/*
 * Supplies the edit, list and button that the property grid uses for editing in place. Key presses
 * are translated to virtual key codes and offered to the grid model first; most of what the model
 * leaves goes on to the Qt base class. Values set by the model are kept apart from user input by
 * clearing the modified flag in the edit and by blocking signals in the list. The controls start
 * hidden and are shown from outside.
 */
#include "Components/pvInPlaceEditorWidgets.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "Components/prTranslateForm.h"
#include "Components/qcConvert.h"
#include "Support/msMessageService.h"

namespace {

// No limit, as the edit has it.
constexpr int kUnlimitedLength = 32767;

QFont EditorFont() {
  return QFont(QStringLiteral("Tahoma"), 9);
}

}  // namespace

// --- The edit.

TPropInPlaceEditWidget::TPropInPlaceEditWidget(TPropertyGrid& grid, QWidget* parent)
    : QLineEdit(parent), m_grid(grid) {
  setFont(EditorFont());
  setFrame(false);
  hide();
}

std::string TPropInPlaceEditWidget::Text() const {
  return ToLatin1(text());
}

void TPropInPlaceEditWidget::SetText(const std::string& value) {
  setText(FromLatin1(value));
  setModified(false);
}

void TPropInPlaceEditWidget::SetMaxLength(int32_t characters) {
  setMaxLength(characters > 0 ? characters : kUnlimitedLength);
}

void TPropInPlaceEditWidget::SetPasswordChar(bool on) {
  setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  // The style property takes a character code; 35 is '#'. Switching back clears the edit's whole
  // style sheet.
  setStyleSheet(on ? QStringLiteral("lineedit-password-character: 35") : QString());
}

void TPropInPlaceEditWidget::keyPressEvent(QKeyEvent* event) {
  event->accept();
  TKeyCode key = VirtualKeyOf(*event);
  if (key != VirtualKey::NONE) {
    m_grid.EditKeyDown(key, ShiftStateOf(event->modifiers()));
    // The model sets key to NONE once it has dealt with it, and the edit must then not act on it
    // as well.
    if (key == VirtualKey::NONE) return;
    if (key == VirtualKey::RETURN || key == VirtualKey::ESCAPE) {
      char ch = key == VirtualKey::RETURN ? '\r' : '\x1b';
      // Return and Escape end here as characters for the model and do not reach QLineEdit.
      m_grid.EditKeyPress(ch);
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
  // QLineEdit ignores keys it has no use for, which would send them on to the parent; accepting
  // again stops that.
  event->accept();
}

void TPropInPlaceEditWidget::focusOutEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  QLineEdit::focusOutEvent(event);
  // Another window or a popup took the focus for a moment: the edit goes on afterwards.
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) m_grid.EditFocusLost();
}

// --- The drop-down list.

TPropInPlaceCBoxWidget::TPropInPlaceCBoxWidget(TPropertyGrid& grid, QWidget* parent)
    : QComboBox(parent), m_grid(grid) {
  setFont(EditorFont());
  setEditable(false);
  setFocusPolicy(Qt::StrongFocus);
  hide();
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { m_grid.ListChanged(); });
}

void TPropInPlaceCBoxWidget::SetLines(const std::vector<std::string>& lines) {
  const QSignalBlocker blocker(this);
  clear();
  for (const std::string& line : lines) addItem(FromLatin1(line));
  // Adding to an empty combo box selects its first item, so the choice is cleared after filling.
  setCurrentIndex(-1);
}

void TPropInPlaceCBoxWidget::SetItemIndex(int index) {
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
}

bool TPropInPlaceCBoxWidget::DroppedDown() const {
  return view() != nullptr && view()->isVisible();
}

void TPropInPlaceCBoxWidget::keyPressEvent(QKeyEvent* event) {
  event->accept();
  TKeyCode key = VirtualKeyOf(*event);
  if (key != VirtualKey::NONE) {
    m_grid.ListKeyDown(key, ShiftStateOf(event->modifiers()));
    if (key == VirtualKey::NONE) return;
  }
  QComboBox::keyPressEvent(event);
  event->accept();
}

void TPropInPlaceCBoxWidget::wheelEvent(QWheelEvent* event) {
  // The wheel over a list that has not got the focus scrolls the grid rather than the choice.
  if (hasFocus()) {
    QComboBox::wheelEvent(event);
  } else {
    event->ignore();
  }
}

// --- The button.

TPropInPlaceButton::TPropInPlaceButton(TPropertyGrid& grid, QWidget* parent) : QToolButton(parent) {
  setFont(EditorFont());
  // A click must not take the focus from the edit, since its focusOutEvent would report
  // EditFocusLost to the model.
  setFocusPolicy(Qt::NoFocus);
  setText(FromLatin1(Messages::GetMessageTextCurrent(MSG_BUTTON_CAPTION)));
  // Keeps the caption's id where TranslateComponent looks for it.
  SetComponentTag(this, MSG_BUTTON_CAPTION);
  hide();
  connect(this, &QToolButton::clicked, this, [&grid] { grid.ButtonClicked(); });
}
