// The keyboard and acceptance rules of the property grid's in-place edit and drop-down list.
//
// TPropInPlaceEdit and TPropInPlaceCBox hold what the two editors decide (the edit's mode, its last
// accepted text and parsed numbers; the keys each one takes) and work their control through a small
// interface, which the widget implements over a real line edit or combo box, and tests over a plain
// fake. The grid owns both objects and sets their closures.
//
// Main thread only. A control given to an editor must outlive it (or be detached with null first).
// Closures may re-enter the grid, which may reconfigure the editor (a new mode and text) before the
// call returns; the editor reads its state afresh after each closure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Support/xiFieldEditor.h"

// A one-line text control. Texts are Latin-1.
class IInPlaceEditControl {
 public:
  virtual ~IInPlaceEditControl() = default;
  [[nodiscard]] virtual std::string Text() const = 0;
  // Replaces the text and clears the modified state.
  virtual void SetText(const std::string& text) = 0;
  [[nodiscard]] virtual bool Modified() const = 0;  // typed in since the last SetText/SetModified
  virtual void SetModified(bool modified) = 0;
  virtual void SetMaxLength(int32_t characters) = 0;  // 0: no limit
  virtual void SetPasswordChar(bool on) = 0;          // "#" for every character while on
  virtual void SelectAll() = 0;
};

// A drop-down list that shows one chosen line.
class IInPlaceListControl {
 public:
  virtual ~IInPlaceListControl() = default;
  virtual void SetLines(const std::vector<std::string>& lines) = 0;  // none chosen afterwards
  [[nodiscard]] virtual int LineCount() const = 0;
  [[nodiscard]] virtual int ItemIndex() const = 0;  // -1: none
  virtual void SetItemIndex(int index) = 0;         // -1: none; changes made here raise no change event
  [[nodiscard]] virtual bool DroppedDown() const = 0;
  virtual void DropDown() = 0;
};

using TNavigateEvent = std::function<void(bool& ok)>;
using TKeyEvent = std::function<void(TKeyCode& key, TShiftState shift)>;

// The edit of text, password, decimal, hex and real rows.
class TPropInPlaceEdit {
 public:
  enum TMode : int32_t { MODE_TEXT = 1, MODE_DECIMAL = 2, MODE_HEX = 3, MODE_REAL = 4, MODE_PASSWORD = 13 };

  explicit TPropInPlaceEdit(IInPlaceEditControl* control = nullptr) : m_control(control) {}
  void SetControl(IInPlaceEditControl* control) noexcept { m_control = control; }

  // Each mode shows its text, clears the modified state and makes the shown text the last text.
  void SetTextMode(const std::string& text);
  void SetPasswordMode(const std::string& text);
  void SetIntegerMode(int32_t v);
  void SetHexMode(int32_t v);
  void SetRealMode(double x);
  void SetMaxLength(int32_t characters);

  // Reads the shown text for the mode; ok when it reads (texts always do) and OnAccept, when set,
  // agrees. Then the shown text becomes the last text when ok, else goes back to it; the modified
  // state is cleared either way.
  void Accept(bool& ok);

  // A key went down: OnKey first (it may change or clear key), then Up and Down accept a modified
  // text and move (OnPrev, OnNext) and are consumed (key set to 0); F1 without Shift, Ctrl or Alt
  // calls OnHelp. A key left non-zero is for the control's own handling.
  void KeyDown(TKeyCode& key, TShiftState shift);
  // A character: Enter accepts a modified text and, when ok, moves on (OnNext); Esc brings the last
  // text back, all selected. Both are consumed (set to 0); other characters are left alone.
  void KeyPress(char& ch);
  // The focus went elsewhere: a modified text is accepted (the outcome is not looked at). Ignored
  // while an Accept runs (its handler may hide the edit, which takes the focus away).
  void FocusLost();

  [[nodiscard]] TMode Mode() const noexcept { return m_mode; }
  [[nodiscard]] int32_t IntegerValue() const noexcept { return m_integerValue; }
  [[nodiscard]] double RealValue() const noexcept { return m_realValue; }
  [[nodiscard]] const std::string& LastText() const noexcept { return m_lastText; }
  [[nodiscard]] std::string Text() const;
  [[nodiscard]] bool Modified() const;
  void SelectAll();

  std::function<void(bool& ok)> OnAccept;
  TNavigateEvent OnNext;
  TNavigateEvent OnPrev;
  std::function<void()> OnHelp;
  TKeyEvent OnKey;

 private:
  void Show(TMode mode, const std::string& text, bool password);

  IInPlaceEditControl* m_control;  // not owned
  int32_t m_integerValue = 0;
  double m_realValue = 0.0;
  TMode m_mode = MODE_TEXT;
  std::string m_lastText;
  bool m_accepting = false;
};

// The drop-down list of boolean and list rows.
class TPropInPlaceCBox {
 public:
  explicit TPropInPlaceCBox(IInPlaceListControl* control = nullptr) : m_control(control) {}
  void SetControl(IInPlaceListControl* control) noexcept { m_control = control; }

  void SetLines(const std::vector<std::string>& lines);
  // Chooses line index (none when it is not a line).
  void ShowIndex(int index);
  // The chosen line, -1 for none.
  [[nodiscard]] int TakeIndex() const;

  // OnKey first; then, while the list is closed, Enter and Down move on (OnNext) and Up back
  // (OnPrev); Left and Right open the list; those are consumed. F1 without Shift, Ctrl or Alt calls
  // OnHelp. A key left non-zero is for the control's own handling.
  void KeyDown(TKeyCode& key, TShiftState shift);

  TNavigateEvent OnNext;
  TNavigateEvent OnPrev;
  std::function<void()> OnHelp;
  TKeyEvent OnKey;

 private:
  IInPlaceListControl* m_control;  // not owned
};
