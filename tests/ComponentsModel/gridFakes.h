// Plain stand-ins for the property grid's widget and its editor controls: they keep what the grid
// tells them (texts, lines, rectangles, visibility, focus) and let a test type into the edit or
// choose a line as a user would.
#pragma once

#include <string>
#include <vector>

#include "Components/Model/pvPropertyGrid.h"

namespace gridtest {

class TFakeEdit : public IInPlaceEditControl {
 public:
  std::string Text() const override { return text; }
  void SetText(const std::string& value) override;
  bool Modified() const override { return modified; }
  void SetModified(bool value) override { modified = value; }
  void SetMaxLength(int32_t characters) override { maxLength = characters; }
  void SetPasswordChar(bool on) override { password = on; }
  void SelectAll() override { selectedAll = true; }

  // What a user's typing does: the text is replaced and counts as modified.
  void Type(const std::string& value);

  std::string text;
  bool modified = false;
  int32_t maxLength = 0;
  bool password = false;
  bool selectedAll = false;
};

class TFakeList : public IInPlaceListControl {
 public:
  void SetLines(const std::vector<std::string>& value) override;
  int LineCount() const override { return static_cast<int>(lines.size()); }
  int ItemIndex() const override { return index; }
  void SetItemIndex(int value) override { index = value; }
  bool DroppedDown() const override { return dropped; }
  void DropDown() override { dropped = true; }

  std::vector<std::string> lines;
  int index = -1;
  bool dropped = false;
};

class TFakeView : public IPropertyGridView {
 public:
  // Attaches itself and its controls to grid, with a client area of width x height.
  void Attach(TPropertyGrid& grid, int width = 400, int height = 300);

  bool HasParentWindow() const override { return parented; }
  bool IsShowing() const override { return showing; }
  void Repaint() override { ++repaints; }
  void FocusGrid() override { focus = FOCUS_GRID; }
  void ScrollRangeChanged() override {}
  void ShowEditor(TInPlaceEditor editor, bool visible) override { shown[static_cast<int>(editor)] = visible; }
  void SetEditorRect(TInPlaceEditor editor, const TGridRect& rect) override {
    rects[static_cast<int>(editor)] = rect;
  }
  void SetButtonEnabled(bool enabled) override { buttonEnabled = enabled; }
  bool CanFocusEditor(TInPlaceEditor editor) const override {
    return showing && shown[static_cast<int>(editor)];
  }
  void FocusEditor(TInPlaceEditor editor) override { focus = static_cast<int>(editor); }
  bool RunColorSelection(TColor& color) override;
  bool RunFontDialog(TFontSpec& font, bool withEffects) override;

  bool Shown(TInPlaceEditor editor) const { return shown[static_cast<int>(editor)]; }

  static constexpr int FOCUS_NONE = -1;
  static constexpr int FOCUS_GRID = 3;

  TFakeEdit edit;
  TFakeList list;
  bool parented = true;
  bool showing = true;
  int repaints = 0;
  int focus = FOCUS_NONE;  // an editor's number or FOCUS_GRID
  bool shown[3] = {false, false, false};
  TGridRect rects[3];
  bool buttonEnabled = false;
  // The choosers' scripted answers.
  bool confirmChooser = true;
  TColor chosenColor = 0;
  TFontSpec chosenFont;
  bool lastWithEffects = false;
  int choosersRun = 0;
};

}  // namespace gridtest
