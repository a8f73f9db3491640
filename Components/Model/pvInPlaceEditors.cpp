/*
 * Decides how the in-place edit and the drop-down list react to keys, and when typed text is taken
 * over. The edit's mode setters go through Show, which sets the text that a refused or cancelled
 * edit returns to. Up, Down, Enter and loss of focus lead to Accept when the text was modified; it
 * parses by mode and then asks OnAccept. The list has no acceptance step of its own and only
 * passes on lines, the chosen index and navigation.
 */
#include "Components/Model/pvInPlaceEditors.h"

#include "Components/Model/pvGridTypes.h"
#include "Components/Model/pvPropertyEditorField.h"

namespace {

bool NoModifiers(TShiftState shift) noexcept {
  return (shift & (SS_SHIFT | SS_CTRL | SS_ALT)) == 0;
}

}  // namespace

// --- The edit.

void TPropInPlaceEdit::Show(TMode mode, const std::string& text, bool password) {
  m_mode = mode;
  if (m_control != nullptr) {
    m_control->SetPasswordChar(password);
    m_control->SetText(text);
    m_control->SetModified(false);
  }
  // The text is read back from the control, so the last text is what the control really holds,
  // even if it altered what it was given.
  m_lastText = Text();
}

void TPropInPlaceEdit::SetTextMode(const std::string& text) {
  Show(MODE_TEXT, text, false);
}

void TPropInPlaceEdit::SetPasswordMode(const std::string& text) {
  Show(MODE_PASSWORD, text, true);
}

void TPropInPlaceEdit::SetIntegerMode(int32_t v) {
  m_integerValue = v;
  Show(MODE_DECIMAL, std::to_string(v), false);
}

void TPropInPlaceEdit::SetHexMode(int32_t v) {
  m_integerValue = v;
  Show(MODE_HEX, HexText(v), false);
}

void TPropInPlaceEdit::SetRealMode(double x) {
  m_realValue = x;
  // Converting a double outside the int32_t range is undefined, so such values, and NaN, which
  // fails both comparisons, become 0. 2.9 gives 2 and 3e9 gives 0.
  m_integerValue = static_cast<int32_t>(x >= -2147483648.0 && x < 2147483648.0 ? x : 0.0);
  Show(MODE_REAL, RealText(x), false);
}

void TPropInPlaceEdit::SetMaxLength(int32_t characters) {
  if (m_control != nullptr) m_control->SetMaxLength(characters);
}

std::string TPropInPlaceEdit::Text() const {
  return m_control != nullptr ? m_control->Text() : m_lastText;
}

bool TPropInPlaceEdit::Modified() const {
  return m_control != nullptr && m_control->Modified();
}

void TPropInPlaceEdit::SelectAll() {
  if (m_control != nullptr) m_control->SelectAll();
}

void TPropInPlaceEdit::Accept(bool& ok) {
  ok = false;
  const std::string text = Text();
  switch (m_mode) {
    case MODE_DECIMAL:
      // A text that parses to INVALID_EDIT_NUMBER is refused like an unreadable one; the stored
      // number then stays as it was.
      if (const std::optional<int32_t> v = ParseDecimalText(text); v && *v != INVALID_EDIT_NUMBER) {
        m_integerValue = *v;
        ok = true;
      }
      break;
    case MODE_HEX:
      if (const std::optional<int32_t> v = ParseHexText(text); v && *v != INVALID_EDIT_NUMBER) {
        m_integerValue = *v;
        ok = true;
      }
      break;
    case MODE_REAL:
      if (const std::optional<double> v = ParseRealText(text)) {
        m_realValue = *v;
        ok = true;
      }
      break;
    default:
      ok = true;
      break;
  }
  if (ok && OnAccept) {
    // The handler has to set ok to true itself, otherwise the edit counts as refused. The parsed
    // number is already stored, so the handler can read it.
    ok = false;
    m_accepting = true;
    OnAccept(ok);
    m_accepting = false;
  }
  if (m_control == nullptr) return;
  // The accept handler may have placed the edit on another row meanwhile; what it shows now is
  // what the edit stands for.
  if (ok) {
    m_lastText = m_control->Text();
  } else {
    m_control->SetText(m_lastText);
  }
  m_control->SetModified(false);
}

void TPropInPlaceEdit::KeyDown(TKeyCode& key, TShiftState shift) {
  if (OnKey) OnKey(key, shift);
  if (key == VirtualKey::UP || key == VirtualKey::DOWN) {
    const bool down = key == VirtualKey::DOWN;
    key = VirtualKey::NONE;
    // An unmodified text skips Accept and moves at once, while a refused one keeps the edit on its
    // row.
    bool ok = true;
    if (Modified()) Accept(ok);
    if (ok) {
      bool moved = false;
      if (down && OnNext) OnNext(moved);
      if (!down && OnPrev) OnPrev(moved);
    }
  } else if (key == VirtualKey::F1 && NoModifiers(shift)) {
    if (OnHelp) OnHelp();
  }
}

void TPropInPlaceEdit::KeyPress(char& ch) {
  if (ch == '\r') {
    ch = 0;
    bool ok = true;
    if (Modified()) Accept(ok);
    bool moved = false;
    if (ok && OnNext) OnNext(moved);
  } else if (ch == '\x1b') {
    ch = 0;
    if (m_control != nullptr) {
      // SetText also clears the modified state, so losing the focus after Esc commits nothing.
      m_control->SetText(m_lastText);
      m_control->SelectAll();
    }
  }
}

void TPropInPlaceEdit::FocusLost() {
  // Accept clears the modified state, so a text already taken by Enter is not committed again when
  // the focus leaves.
  if (m_accepting || !Modified()) return;
  bool ok = false;
  Accept(ok);
}

// --- The drop-down list.

void TPropInPlaceCBox::SetLines(const std::vector<std::string>& lines) {
  if (m_control != nullptr) m_control->SetLines(lines);
}

void TPropInPlaceCBox::ShowIndex(int index) {
  if (m_control == nullptr) return;
  // The check uses the lines now in the control, so SetLines has to come first: with three lines,
  // index 3 chooses none.
  m_control->SetItemIndex(index >= 0 && index < m_control->LineCount() ? index : -1);
}

int TPropInPlaceCBox::TakeIndex() const {
  return m_control != nullptr ? m_control->ItemIndex() : -1;
}

void TPropInPlaceCBox::KeyDown(TKeyCode& key, TShiftState shift) {
  if (OnKey) OnKey(key, shift);
  // Read after OnKey, which may have opened or closed the list. Without a control the list counts
  // as closed, so the keys still move between rows.
  const bool closed = m_control == nullptr || !m_control->DroppedDown();
  bool moved = false;
  if ((key == VirtualKey::RETURN || key == VirtualKey::DOWN) && closed) {
    key = VirtualKey::NONE;
    if (OnNext) OnNext(moved);
  } else if (key == VirtualKey::UP && closed) {
    key = VirtualKey::NONE;
    if (OnPrev) OnPrev(moved);
  } else if (key == VirtualKey::LEFT || key == VirtualKey::RIGHT) {
    // Consumed even when the list is already open, so these keys do not reach the control.
    key = VirtualKey::NONE;
    if (m_control != nullptr) m_control->DropDown();
  } else if (key == VirtualKey::F1 && NoModifiers(shift)) {
    if (OnHelp) OnHelp();
  }
}
