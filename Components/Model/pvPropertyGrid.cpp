// The property grid's rows, their grouping, navigation, geometry and input. The editors' placement
// and the commits are in pvPropertyGridEditors.cpp, the drawing in pvPropertyGridPaint.cpp.
#include "Components/Model/pvPropertyGrid.h"

#include <algorithm>

#include "Support/msMessageService.h"

// The callbacks capture this, so the grid has to stay at one address for as long as its editors
// can call back. The ok, moved and key arguments are references, through which an editor learns
// the outcome.
TPropertyGrid::TPropertyGrid() {
  m_titles[0] = Messages::GetMessageTextCurrent(MSG_TITLE_PROPERTY);
  m_titles[1] = Messages::GetMessageTextCurrent(MSG_TITLE_VALUE);
  m_edit.OnAccept = [this](bool& ok) { EditCommit(ok); };
  m_edit.OnNext = [this](bool& moved) { SelectNextRow(moved); };
  m_edit.OnPrev = [this](bool& moved) { SelectPreviousRow(moved); };
  m_edit.OnKey = [this](TKeyCode& key, TShiftState shift) { EditorKey(key, shift); };
  m_combo.OnNext = [this](bool& moved) { SelectNextRow(moved); };
  m_combo.OnPrev = [this](bool& moved) { SelectPreviousRow(moved); };
  m_combo.OnKey = [this](TKeyCode& key, TShiftState shift) { EditorKey(key, shift); };
}

TPropertyGrid::~TPropertyGrid() = default;

// Without a view both controls are detached, whatever the caller passed. The shown flags and the
// current row describe editors placed in the former controls, so they are reset together with
// them.
void TPropertyGrid::AttachView(IPropertyGridView* view, IInPlaceEditControl* edit,
                               IInPlaceListControl* list) {
  m_view = view;
  m_edit.SetControl(view != nullptr ? edit : nullptr);
  m_combo.SetControl(view != nullptr ? list : nullptr);
  for (bool& shown : m_editorShown) shown = false;
  m_currentRow = nullptr;
}

// --- Virtual operations with a base behaviour.

void TPropertyGrid::ValueCommitted(int32_t) {}
void TPropertyGrid::RowButtonClicked(int32_t) {}
void TPropertyGrid::RowKeyDown(TKeyCode&, TShiftState) {}

void TPropertyGrid::RefreshEditors() {
  // The editor is placed by grid row number, so once rows have been shown or hidden the same
  // m_selRow can stand for a different field.
  PlaceAndFocus();
  if (m_view != nullptr) m_view->Repaint();
}

// Moves the editors sideways only: each rectangle is read, given a new left and right and written
// back, so its top and bottom stay as they were. The list and the edit span the value column; the
// button keeps its fixed width at the right edge.
void TPropertyGrid::LayoutEditors() {
  if (m_view == nullptr || !m_view->HasParentWindow()) return;
  // The value column fills the client area that the widget reports (its scroll bar excluded), less
  // the two grid lines.
  m_colWidths[1] = std::max(0, m_clientWidth - m_colWidths[0] - 2 * GRID_LINE_WIDTH);
  // With a client width of 300, a name column of 100 and grid lines of 1 pixel, the value column
  // is 198 wide and runs from 101 to 299.
  const int left = m_colWidths[0] + GRID_LINE_WIDTH;
  const int right = left + m_colWidths[1];
  TGridRect list = EditorRect(TInPlaceEditor::LIST);
  list.left = left;
  list.right = right;
  SetEditorRect(TInPlaceEditor::LIST, list);
  TGridRect edit = EditorRect(TInPlaceEditor::EDIT);
  edit.left = left;
  edit.right = right;
  SetEditorRect(TInPlaceEditor::EDIT, edit);
  TGridRect button = EditorRect(TInPlaceEditor::BUTTON);
  button.left = right - BUTTON_WIDTH;
  button.right = right;
  SetEditorRect(TInPlaceEditor::BUTTON, button);
}

// --- Rows.

void TPropertyGrid::ClearRows() {
  // The editors are hidden first, while the row that m_currentRow may point at still exists.
  HideEditors();
  m_rows.clear();
  // Row pointers taken before this point dangle from now on; the raised generation marks that
  // change.
  ++m_rowsGeneration;
  m_shownRowCount = 0;
  m_selectedRow = nullptr;
  RowCountChanged();
}

// First half of adding a row: the caller fills in the type's own fields and then passes the row to
// RowAdded, which counts it. The reference stays valid while m_rows grows, because the vector
// holds its rows through unique_ptr.
TPropEditorField& TPropertyGrid::AppendRow(int32_t fieldId, int32_t flags, const char* caption,
                                           int32_t rowType) {
  auto row = std::make_unique<TPropEditorField>();
  row->fieldId = fieldId;
  row->flags = flags;
  row->rowType = rowType;
  // Without a caption the field id doubles as the id of the message that supplies it.
  row->caption = caption != nullptr ? std::string(caption) : Messages::GetMessageTextCurrent(fieldId);
  m_rows.push_back(std::move(row));
  return *m_rows.back();
}

// The row keeps the buffer's address and not a copy of the text, so the buffer must outlive the
// row. The PASSWORD flag selects the row type and nothing else here.
void TPropertyGrid::AddTextRow(int32_t fieldId, int32_t maxLength, char* buffer, int32_t flags,
                               const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, (flags & PASSWORD) != 0 ? FT_PASSWORD : FT_TEXT);
  row.value = buffer;
  row.maxLength = maxLength;
  RowAdded(row);
}

void TPropertyGrid::AddGroupRow(int32_t fieldId, int32_t flags, const char* caption) {
  RowAdded(AppendRow(fieldId, flags, caption, FT_GROUP));
}

// Equal limits mean no range, so 0 and 0 leave the value unrestricted. The limits come before the
// value pointer here, whereas AddRealRow takes the pointer first.
void TPropertyGrid::AddIntegerRow(int32_t fieldId, int32_t minimum, int32_t maximum, int32_t* value,
                                  int32_t flags, const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, (flags & HEX_VIEW) != 0 ? FT_HEX : FT_INTEGER);
  row.value = value;
  row.intMinimum = minimum;
  row.intMaximum = maximum;
  RowAdded(row);
}

void TPropertyGrid::AddColorRow(int32_t fieldId, int32_t* color, int32_t flags, const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, FT_COLOR);
  row.value = color;
  RowAdded(row);
}

void TPropertyGrid::AddRealRow(int32_t fieldId, double* value, double minimum, double maximum, int32_t flags,
                               const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, FT_REAL);
  row.value = value;
  row.realMinimum = minimum;
  row.realMaximum = maximum;
  RowAdded(row);
}

void TPropertyGrid::AddListRow(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                               const char* caption) {
  AddChoiceRow(FT_LIST, fieldId, list, value, flags, caption);
}

// Shared by the plain and the object list rows. Both the list and the value are borrowed; what the
// value means, a line index or a line's object, follows from rowType.
void TPropertyGrid::AddChoiceRow(int32_t rowType, int32_t fieldId, const TStringList* list, int32_t* value,
                                 int32_t flags, const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, rowType);
  row.value = value;
  row.list = list;
  RowAdded(row);
}

void TPropertyGrid::AddStringValueRow(int32_t rowType, int32_t fieldId, std::string* value, int32_t flags,
                                      const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, rowType);
  row.value = value;
  RowAdded(row);
}

void TPropertyGrid::AddBooleanRow(int32_t fieldId, const char* falseText, const char* trueText,
                                  int32_t* value, int32_t flags, const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, FT_BOOL32);
  row.value = value;
  // A std::string cannot be assigned from a null pointer, so missing texts become empty ones.
  row.falseText = falseText != nullptr ? falseText : "";
  row.trueText = trueText != nullptr ? trueText : "";
  RowAdded(row);
}

void TPropertyGrid::AddButtonRow(int32_t fieldId, char* buffer, int32_t flags, const char* caption) {
  TPropEditorField& row = AppendRow(fieldId, flags, caption, FT_BUTTON);
  row.value = buffer;
  RowAdded(row);
}

void TPropertyGrid::AddActionRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption) {
  AddStringValueRow(FT_ACTION, fieldId, value, flags, caption);
}

void TPropertyGrid::AddStringRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption) {
  AddStringValueRow(FT_STRING, fieldId, value, flags, caption);
}

void TPropertyGrid::AddObjectListRow(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                                     const char* caption) {
  AddChoiceRow(FT_OBJECT_LIST, fieldId, list, value, flags, caption);
}

void TPropertyGrid::AddFontRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption) {
  AddStringValueRow(FT_FONT, fieldId, value, flags, caption);
}

// Second half of adding a row: settles HIDDEN_BY_GROUP and then counts the row if it is shown. It
// expects the row to be the last one in m_rows, since the search for its group starts just before
// the end. A row passed in with HIDDEN_BY_GROUP already set stays hidden without a search.
void TPropertyGrid::RowAdded(TPropEditorField& row) {
  bool shown = (row.flags & HIDDEN_BY_GROUP) == 0;
  if (shown && (row.flags & GROUP_ITEM) != 0) {
    // The nearest MAIN_GROUP row before it decides; without one the member is shown.
    for (auto it = m_rows.rbegin() + 1; it != m_rows.rend(); ++it) {
      if (((*it)->flags & MAIN_GROUP) != 0) {
        shown = ((*it)->flags & GROUP_EXPANDED) != 0;
        break;
      }
    }
  }
  // Also a row added hidden learns whether its group hides it, so that showing it later respects a
  // collapsed group.
  if (shown) {
    row.flags &= ~HIDDEN_BY_GROUP;
  } else {
    row.flags |= HIDDEN_BY_GROUP;
  }
  // A row hidden on its own account does not change the shown count, so the scroll range needs no
  // update.
  if ((row.flags & ROW_HIDDEN) != 0) return;
  if (shown) ++m_shownRowCount;
  RowCountChanged();
}

// Brings the top and selected rows back into range after the number of shown rows or the row
// height changed. Grid row 0 holds the titles, so data rows start at 1. RowCount() must be at
// least 2 here, because std::clamp needs its bounds in order.
void TPropertyGrid::RowCountChanged() {
  m_topRow = std::clamp(m_topRow, 1, MaxTopRow());
  m_selRow = std::clamp(m_selRow, 1, RowCount() - 1);
  if (m_view != nullptr) m_view->ScrollRangeChanged();
}

// When several rows share an id, the first one is found.
TPropEditorField* TPropertyGrid::FindRow(int32_t fieldId, int& index) const {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i]->fieldId == fieldId) {
      index = static_cast<int>(i);
      return m_rows[i].get();
    }
  }
  index = -1;
  return nullptr;
}

// Sets or clears one of the two hiding bits and keeps m_shownRowCount in step. A row counts as
// shown only with both bits clear: expanding the group of a member that also has ROW_HIDDEN clears
// its group bit but leaves the count alone.
void TPropertyGrid::SetRowFlagOf(TPropEditorField& row, bool visible, int32_t bit) {
  const bool set = (row.flags & bit) != 0;
  if (set != visible) return;  // already as asked
  if (visible) {
    row.flags &= ~bit;
    if (row.IsShown()) ++m_shownRowCount;
  } else {
    // Tested before the bit is set; afterwards the row would no longer look shown and the count
    // would stay too high.
    if (row.IsShown()) --m_shownRowCount;
    row.flags |= bit;
  }
  RowCountChanged();
}

int TPropertyGrid::SetRowFlag(int32_t fieldId, bool visible, int32_t bit) {
  int index = 0;
  TPropEditorField* row = FindRow(fieldId, index);
  if (row == nullptr) return PG_INVALID_FIELD;
  SetRowFlagOf(*row, visible, bit);
  return 0;
}

int TPropertyGrid::SetFieldVisible(int32_t fieldId, bool visible) {
  RevalidateRows();
  const int result = SetRowFlag(fieldId, visible, ROW_HIDDEN);
  if (result == 0) RefreshEditors();
  return result;
}

// Expands or collapses a group. Its members are the unbroken run of GROUP_ITEM rows right after
// it, so the first row without that flag ends the group. An id that does not belong to a
// MAIN_GROUP row causes a repaint and nothing else.
void TPropertyGrid::ToggleGroup(int32_t fieldId, bool expand) {
  int index = 0;
  TPropEditorField* group = FindRow(fieldId, index);
  if (group != nullptr && (group->flags & MAIN_GROUP) != 0) {
    if (expand) {
      group->flags |= GROUP_EXPANDED;
    } else {
      group->flags &= ~GROUP_EXPANDED;
    }
    for (size_t i = static_cast<size_t>(index) + 1; i < m_rows.size() && (m_rows[i]->flags & GROUP_ITEM) != 0;
         ++i)
      SetRowFlagOf(*m_rows[i], expand, HIDDEN_BY_GROUP);
    // A member that the collapse hid hands the editor to its group row.
    TPropEditorField* target = m_currentRow;
    if (target == nullptr || (target->flags & HIDDEN_BY_GROUP) != 0) target = group;
    // Row numbers are taken after the flags changed, since showing or hiding members renumbers the
    // rows below them.
    const int n = GridRowOf(target);
    if (n < m_topRow) {
      m_topRow = std::clamp(n, 1, MaxTopRow());
    } else if (n >= m_topRow + VisibleRowCount()) {
      target = group;
    }
    HideEditors();
    if (!SelectRow(target)) {
      // When no editor could be placed on the target, the nearest editable row below gets it, or
      // else the nearest one above.
      if (MoveSelection(+1) || MoveSelection(-1)) (void)PlaceEditor(m_selRow);
    }
    if (m_view != nullptr) m_view->ScrollRangeChanged();
  }
  if (m_view != nullptr) m_view->Repaint();
}

bool TPropertyGrid::SelectField(int32_t fieldId) {
  RevalidateRows();
  int index = 0;
  TPropEditorField* row = FindRow(fieldId, index);
  return row != nullptr && SelectRow(row);
}

// Scrolls just far enough to bring the row into view, selects it and places its editor. The result
// is that of PlaceEditor, so false can also mean that the row was selected without getting an
// editor.
bool TPropertyGrid::SelectRow(TPropEditorField* row) {
  if (row == nullptr || !row->IsShown()) return false;
  const int n = GridRowOf(row);
  if (n < 1) return false;
  if (n < m_topRow) {
    m_topRow = n;
  } else if (n >= m_topRow + VisibleRowCount()) {
    // With 10 visible rows from row 1 on, row 12 makes row 3 the top one, so that 12 becomes the
    // last visible row.
    m_topRow = std::clamp(n - VisibleRowCount() + 1, 1, MaxTopRow());
  }
  m_selRow = n;
  if (m_view != nullptr) m_view->ScrollRangeChanged();
  return PlaceEditor(n);
}

// Converts a grid row number into a row by counting shown rows from 1; 0, the title row, and
// numbers past the end give null.
TPropEditorField* TPropertyGrid::RowAtGridRow(int n) const {
  if (n < 1) return nullptr;
  int shown = 0;
  for (const auto& row : m_rows) {
    if (row->IsShown() && ++shown == n) return row.get();
  }
  return nullptr;
}

// Inverse of RowAtGridRow for shown rows. A hidden row yields the number of the last shown row
// before it, or 0, so a caller that needs an exact position must check IsShown first.
int TPropertyGrid::GridRowOf(const TPropEditorField* row) const {
  int shown = 0;
  for (const auto& r : m_rows) {
    if (r->IsShown()) ++shown;
    if (r.get() == row) return shown;
  }
  return -1;
}

int32_t TPropertyGrid::FieldIdOf(const TPropEditorField* row) const {
  if (row == nullptr) return -1;
  // A row without an id is identified by its position in m_rows, hidden rows included.
  if (row->fieldId != 0) return row->fieldId;
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].get() == row) return static_cast<int32_t>(i);
  return -1;
}

// --- Navigation.

int TPropertyGrid::NextEditableRow(int direction, int from) const {
  for (;;) {
    int candidate = -1;
    if (direction < 0 && from > 1) candidate = from - 1;
    if (direction >= 0 && from < RowCount() - 1) candidate = from + 1;
    if (candidate < 0) return -1;
    const TPropEditorField* row = RowAtGridRow(candidate);
    if (row == nullptr) return -1;
    if (row->IsEditable()) return candidate;
    from = candidate;
  }
}

// Selects and scrolls but does not touch the editors; the caller places them afterwards. When
// there is no editable row in that direction, nothing changes.
bool TPropertyGrid::MoveSelection(int direction) {
  const int target = NextEditableRow(direction, m_selRow);
  if (target < 0) return false;
  const int visible = VisibleRowCount();
  if (direction >= 0 && target >= m_topRow + visible) {
    m_topRow = std::clamp(target - visible + 1, 1, MaxTopRow());
  } else if (direction < 0 && target < m_topRow) {
    m_topRow = target;
  }
  m_selRow = target;
  if (m_view != nullptr) m_view->ScrollRangeChanged();
  return true;
}

// Jumps to one given row. Unlike MoveSelection it does not search on: if the clamped target is a
// group or read-only row, the selection stays where it was.
void TPropertyGrid::MoveSelectionTo(int target) {
  target = std::clamp(target, 1, RowCount() - 1);
  const TPropEditorField* row = RowAtGridRow(target);
  if (target == m_selRow || row == nullptr || !row->IsEditable()) return;
  const int visible = VisibleRowCount();
  if (target < m_topRow) {
    m_topRow = target;
  } else if (target >= m_topRow + visible) {
    m_topRow = std::clamp(target - visible + 1, 1, MaxTopRow());
  }
  m_selRow = target;
  if (m_view != nullptr) m_view->ScrollRangeChanged();
  (void)PlaceEditor(target);
  FocusActiveEditor();
  if (m_view != nullptr) m_view->Repaint();
}

void TPropertyGrid::SelectNextRow(bool& moved) {
  moved = MoveSelection(+1);
  if (!moved) return;
  PlaceAndFocus();
  FocusActiveEditor();
  if (m_view != nullptr) m_view->Repaint();
}

void TPropertyGrid::SelectPreviousRow(bool& moved) {
  moved = MoveSelection(-1);
  if (!moved) return;
  PlaceAndFocus();
  FocusActiveEditor();
  if (m_view != nullptr) m_view->Repaint();
}

void TPropertyGrid::PlaceAndFocus() {
  if (PlaceEditor(m_selRow)) (void)FocusEditor(m_selRow);
}

// Prefers the edit, then the list; when neither can take the focus, the grid itself gets it. The
// edit's text is selected, so typing replaces it.
void TPropertyGrid::FocusActiveEditor() {
  if (m_view == nullptr) return;
  if (m_view->CanFocusEditor(TInPlaceEditor::EDIT)) {
    m_view->FocusEditor(TInPlaceEditor::EDIT);
    m_edit.SelectAll();
  } else if (m_view->CanFocusEditor(TInPlaceEditor::LIST)) {
    m_view->FocusEditor(TInPlaceEditor::LIST);
  } else {
    m_view->FocusGrid();
  }
}

// --- Geometry.

void TPropertyGrid::SetDefaultRowHeight(int pixels) {
  // The minimum of 1 helps keep the row pitch, by which other methods divide, above zero. The row
  // limits depend on the height as well, hence the call that follows.
  m_rowHeight = std::max(1, pixels);
  RowCountChanged();
}

void TPropertyGrid::SetNameColumnWidth(int pixels) {
  m_colWidths[0] = pixels;
  ColWidthsChanged();
}

void TPropertyGrid::ColWidthsChanged() {
  m_colWidths[0] = std::max(m_colWidths[0], static_cast<int>(MIN_NAME_COLUMN_WIDTH));
  LayoutEditors();
  if (m_view != nullptr) m_view->Repaint();
}

// A taller client fits more rows and so lowers the highest top row; if that moves m_topRow, the
// selection and its editor have to follow.
void TPropertyGrid::SetClientSize(int width, int height) {
  RevalidateRows();
  m_clientWidth = std::max(0, width);
  m_clientHeight = std::max(0, height);
  LayoutEditors();
  const int top = std::clamp(m_topRow, 1, MaxTopRow());
  if (m_view != nullptr) m_view->ScrollRangeChanged();
  if (top != m_topRow) {
    m_topRow = top;
    OnTopLeftChanged();
  }
}

// The highest top row that still fills the client with rows. With a height of 200, rows of 19 and
// lines of 1, (200 - 19) / 20 = 9 rows fit under the titles; a RowCount() of 21 then gives 12,
// which shows rows 12 to 20.
int TPropertyGrid::MaxTopRow() const {
  const int fit = std::max(1, (m_clientHeight - m_rowHeight) / (m_rowHeight + GRID_LINE_WIDTH));
  return std::max(1, RowCount() - fit);
}

// Counts whole rows only, and fewer when the rows run out below m_topRow. It is at least 1, even
// for a client too small to hold a row.
int TPropertyGrid::VisibleRowCount() const {
  const int fit = std::max(1, (m_clientHeight - m_rowHeight) / (m_rowHeight + GRID_LINE_WIDTH));
  return std::max(1, std::min(fit, RowCount() - m_topRow));
}

void TPropertyGrid::SetTopRow(int row) {
  RevalidateRows();
  row = std::clamp(row, 1, MaxTopRow());
  if (row == m_topRow) return;
  m_topRow = row;
  OnTopLeftChanged();
  if (m_view != nullptr) {
    m_view->ScrollRangeChanged();
    m_view->Repaint();
  }
}

// Pulls the selection into the visible rows, so m_topRow must be set beforehand. If row 3 is
// selected and the top becomes 5, row 5 is selected and gets the editor.
void TPropertyGrid::OnTopLeftChanged() {
  m_selRow = std::clamp(m_selRow, m_topRow, m_topRow + VisibleRowCount() - 1);
  (void)PlaceEditor(m_selRow);
}

// The title row stays at the top however far the grid is scrolled. Rows above m_topRow or starting
// below the client give an empty rectangle; a row cut off by the lower edge keeps its full height.
TGridRect TPropertyGrid::CellRect(int column, int row) const {
  const int pitch = m_rowHeight + GRID_LINE_WIDTH;
  int top = 0;
  if (row > 0) {
    if (row < m_topRow || row >= RowCount()) return {};
    // With a pitch of 20 and m_topRow at 3, row 5 starts at 20 * (5 - 3 + 1) = 60; the added 1
    // skips the titles.
    top = pitch * (row - m_topRow + 1);
    if (top >= m_clientHeight) return {};
  }
  const int left = column == 0 ? 0 : m_colWidths[0] + GRID_LINE_WIDTH;
  return {left, top, left + m_colWidths[column == 0 ? 0 : 1], top + m_rowHeight};
}

// --- Input.

void TPropertyGrid::EditorKey(TKeyCode& key, TShiftState shift) {
  // The virtual hook runs before the callback, and both get the key by reference, so OnKey sees
  // what RowKeyDown left of it.
  RowKeyDown(key, shift);
  if (OnKey) OnKey(key, shift);
}

// Return, Down and Up are consumed even when the selection could not move. The paging keys,
// Ctrl+Home and Ctrl+End keep their code, so EditorKey passes them on unchanged.
void TPropertyGrid::KeyDown(TKeyCode& key, TShiftState shift) {
  RevalidateRows();
  bool moved = false;
  if (key == VirtualKey::RETURN || key == VirtualKey::DOWN) {
    SelectNextRow(moved);
    key = VirtualKey::NONE;
  } else if (key == VirtualKey::UP) {
    SelectPreviousRow(moved);
    key = VirtualKey::NONE;
  } else if (key == VirtualKey::PRIOR) {
    MoveSelectionTo(m_selRow - VisibleRowCount());
  } else if (key == VirtualKey::NEXT) {
    MoveSelectionTo(m_selRow + VisibleRowCount());
  } else if (key == VirtualKey::HOME && (shift & SS_CTRL) != 0) {
    MoveSelectionTo(1);
  } else if (key == VirtualKey::END && (shift & SS_CTRL) != 0) {
    MoveSelectionTo(RowCount() - 1);
  }
  EditorKey(key, shift);
}

void TPropertyGrid::EditKeyDown(TKeyCode& key, TShiftState shift) {
  RevalidateRows();
  m_edit.KeyDown(key, shift);
}

void TPropertyGrid::EditKeyPress(char& ch) {
  RevalidateRows();
  m_edit.KeyPress(ch);
}

void TPropertyGrid::EditFocusLost() {
  RevalidateRows();
  m_edit.FocusLost();
}

void TPropertyGrid::ListKeyDown(TKeyCode& key, TShiftState shift) {
  RevalidateRows();
  m_combo.KeyDown(key, shift);
}

bool TPropertyGrid::IsColumnSizingSpot(int x, int y) const {
  const int boundary = m_colWidths[0];
  // A strip of 6 pixels in the title row: with a name column of 100, x from 98 to 103.
  return y >= 0 && y < m_rowHeight && x >= boundary - 2 && x <= boundary + 3;
}

void TPropertyGrid::MouseDown(int x, int y) {
  RevalidateRows();
  if (IsColumnSizingSpot(x, y)) {
    m_sizing = true;
    // Remembers where the boundary was grabbed, so it does not jump: pressed at 102 with a width
    // of 100, the offset is 2, and moving to 152 gives 150.
    m_sizingOffset = x - m_colWidths[0];
    return;
  }
  const int pitch = m_rowHeight + GRID_LINE_WIDTH;
  // Visual row 0 is the title row, so visual row 1 shows m_topRow.
  const int visual = y / pitch;
  // The grid's own handling: a value cell of a shown row is selected when it can take an editor.
  if (visual > 0 && x >= 0 && x < m_colWidths[0] + m_colWidths[1] + 2 * GRID_LINE_WIDTH) {
    const int row = m_topRow + visual - 1;
    const int column = x < m_colWidths[0] + GRID_LINE_WIDTH ? 0 : 1;
    if (row < RowCount()) {
      bool canSelect = true;
      // The name column is refused here, so a click on it leaves the selection alone but can still
      // reach the expander below.
      OnSelectCell(column, row, canSelect);
      if (canSelect) {
        m_selRow = row;
        m_selCol = column;
      }
    }
  }
  // The expander box of a MAIN_GROUP row.
  if (visual == 0) return;
  TPropEditorField* row = RowAtGridRow(m_topRow + visual - 1);
  if (row == nullptr || (row->flags & MAIN_GROUP) == 0) return;
  const int boxTop = pitch * visual + 6;
  if (x >= 2 && x <= 14 && y >= boxTop && y <= boxTop + 12)
    ToggleGroup(row->fieldId, (row->flags & GROUP_EXPANDED) == 0);
}

void TPropertyGrid::MouseMove(int x, int /*y*/) {
  if (!m_sizing) return;
  SetNameColumnWidth(x - m_sizingOffset);
}

void TPropertyGrid::MouseUp(int x, int y) {
  if (!m_sizing) return;
  // The final position is applied before the flag is cleared, as MouseMove ignores calls made
  // while no sizing is under way.
  MouseMove(x, y);
  m_sizing = false;
}

void TPropertyGrid::OnSelectCell(int column, int row, bool& canSelect) {
  // The order of the tests matters: PlaceEditor acts on the grid, so it runs only for a value cell
  // below the titles.
  canSelect = column != 0 && row != 0 && PlaceEditor(row);
  if (canSelect) FocusActiveEditor();
}
