/*
 * Scripts the grid's controls: setting a text or lines resets the modified mark or the choice,
 * typing sets the mark, and choosers count their runs and answer from fields filled beforehand.
 */
#include "gridFakes.h"

namespace gridtest {

void TFakeEdit::SetText(const std::string& value) {
  text = value;
  modified = false;
  selectedAll = false;
}

void TFakeEdit::Type(const std::string& value) {
  text = value;
  modified = true;
}

void TFakeList::SetLines(const std::vector<std::string>& value) {
  lines = value;
  index = -1;
}

void TFakeView::Attach(TPropertyGrid& grid, int width, int height) {
  grid.AttachView(this, &edit, &list);
  grid.SetClientSize(width, height);
}

bool TFakeView::RunColorSelection(TColor& color) {
  ++choosersRun;
  // A cancelled chooser leaves the caller's colour as it was.
  if (confirmChooser) color = chosenColor;
  return confirmChooser;
}

bool TFakeView::RunFontDialog(TFontSpec& font, bool withEffects) {
  ++choosersRun;
  lastWithEffects = withEffects;
  if (confirmChooser) font = chosenFont;
  return confirmChooser;
}

}  // namespace gridtest
