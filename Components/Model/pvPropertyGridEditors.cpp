// The property grid's in-place editors: their placement over a value cell and the three commit
// paths (the edit, the drop-down list, the button).
#include <algorithm>

#include "Components/Model/pvPropertyGrid.h"
#include "Platform/pfPasswordHash.h"

namespace {

// Puts one of three shared controls over the value cell of a row and carries the edited value back
// to that row. PlaceEditor picks the row and records it in m_currentRow, then PlaceRowEditor
// loads, positions and shows the matching control. EditCommit, ListChanged and ButtonClicked start
// from m_currentRow, not from the selection. For a value they fill an edited... member, ask
// CheckCommit, store, and then call ValueCommitted. CheckCommit may rebuild the rows, so
// m_rowsGeneration is compared before the row pointer is used again.
bool IsEditRow(int32_t type) noexcept {
  switch (type) {
    case FT_TEXT:
    case FT_PASSWORD:
    case FT_STRING:
    case FT_INTEGER:
    case FT_HEX:
    case FT_REAL:
      return true;
    default:
      return false;
  }
}

bool IsListRow(int32_t type) noexcept {
  return type == FT_BOOL32 || type == FT_LIST || type == FT_OBJECT_LIST;
}

// Blanks are every character up to the space, as the edit's trimming has it.
std::string Trimmed(const std::string& text) {
  // " ab " gives first 1 and last 3, so "ab"; a text of blanks alone ends with first equal to last
  // and yields an empty string. The unsigned casts keep bytes above 127 from comparing as negative
  // and being cut off as blanks.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

// --- Showing and placing.

void TPropertyGrid::SetEditorRect(TInPlaceEditor editor, const TGridRect& rect) {
  // The rectangle is recorded even without a view, because EditorRect answers from this copy.
  m_editorRect[static_cast<int>(editor)] = rect;
  if (m_view != nullptr) m_view->SetEditorRect(editor, rect);
}

void TPropertyGrid::ShowOnly(TInPlaceEditor editor) {
  for (int i = 0; i < 3; ++i) {
    const bool visible = i == static_cast<int>(editor);
    m_editorShown[i] = visible;
    if (m_view != nullptr) m_view->ShowEditor(static_cast<TInPlaceEditor>(i), visible);
  }
}

void TPropertyGrid::HideEditors() {
  for (int i = 0; i < 3; ++i) {
    m_editorShown[i] = false;
    if (m_view != nullptr) m_view->ShowEditor(static_cast<TInPlaceEditor>(i), false);
  }
  // With no current row the three commit paths return before storing anything, so a late event
  // from a hidden control changes no row.
  m_currentRow = nullptr;
}

void TPropertyGrid::KeepEditorCoherent() {
  // IsShown has to be tested first: GridRowOf counts shown rows, so for a hidden row it would give
  // the position of the shown row before it.
  if (m_currentRow != nullptr && m_currentRow->IsShown()) {
    const TGridRect cell = CellRect(1, GridRowOf(m_currentRow));
    if (cell.Height() > 0 && cell.top == m_editorTop) return;
  }
  HideEditors();
}

// With top row 3 and 5 visible rows the last is 7, so 9 becomes 7 and 1 becomes 3. VisibleRowCount
// is at least 1, which keeps the upper bound from falling below the lower one, as std::clamp
// requires.
int TPropertyGrid::ClampToVisible(int n) const {
  const int last = m_topRow + VisibleRowCount() - 1;
  return std::clamp(n, m_topRow, last);
}

bool TPropertyGrid::PlaceEditor(int n) {
  if (m_view == nullptr || !m_view->HasParentWindow()) return true;
  const int clamped = ClampToVisible(n);
  if (clamped != n) m_selRow = clamped;  // the selection follows the editor into the visible rows
  n = clamped;
  TPropEditorField* row = RowAtGridRow(n);
  // m_currentRow is still the previous row here, so a refused placement leaves that row's editor
  // in charge if KeepEditorCoherent finds it in place.
  if (row == nullptr || !row->IsEditable()) {
    KeepEditorCoherent();
    return false;
  }
  m_currentRow = row;
  PlaceRowEditor(*row, CellRect(1, n));
  return true;
}

void TPropertyGrid::PlaceRowEditor(TPropEditorField& row, const TGridRect& cell) {
  // KeepEditorCoherent compares this with the row's present cell top to notice that the row has
  // moved under the editor.
  m_editorTop = cell.top;
  TInPlaceEditor used = TInPlaceEditor::BUTTON;
  switch (row.rowType) {
    case FT_TEXT:
      m_edit.SetMaxLength(row.maxLength);
      m_edit.SetTextMode(row.GetText());
      used = TInPlaceEditor::EDIT;
      break;
    case FT_PASSWORD:
      // A password row never shows its stored value, not even masked: the edit opens empty and
      // only what the user types replaces the password.
      m_edit.SetMaxLength(row.maxLength);
      m_edit.SetPasswordMode(std::string());
      used = TInPlaceEditor::EDIT;
      break;
    case FT_STRING:
    case FT_INTEGER:
    case FT_HEX:
    case FT_REAL:
      // The same edit serves all the typed rows, so the length limit left by an earlier text or
      // password row must be replaced.
      m_edit.SetMaxLength(0);
      ShowStoredValue(row);
      used = TInPlaceEditor::EDIT;
      break;
    case FT_BOOL32:
      m_combo.SetLines({row.falseText, row.trueText});
      m_combo.ShowIndex(row.GetInt() != 0 ? 1 : 0);
      used = TInPlaceEditor::LIST;
      break;
    case FT_LIST:
    case FT_OBJECT_LIST: {
      std::vector<std::string> lines;
      if (row.list != nullptr)
        for (const TStringList::TLine& line : row.list->Lines()) lines.push_back(line.text);
      m_combo.SetLines(lines);
      m_combo.ShowIndex(row.ListIndex());
      used = TInPlaceEditor::LIST;
      break;
    }
    default:
      if (m_view != nullptr) m_view->SetButtonEnabled(true);
      break;
  }
  // The list and the edit cover the value cell; the button sits at its right end.
  SetEditorRect(TInPlaceEditor::LIST, {cell.left, cell.top, cell.right, cell.top + m_rowHeight});
  SetEditorRect(TInPlaceEditor::EDIT, {cell.left, cell.top, cell.right, cell.top + m_rowHeight});
  // With cell.right at 200 the button runs from 169 to 199, leaving one pixel free at the right
  // edge of the cell.
  const int buttonLeft = cell.right - BUTTON_WIDTH - 1;
  SetEditorRect(TInPlaceEditor::BUTTON,
                {buttonLeft, cell.top + 1, buttonLeft + BUTTON_WIDTH, cell.top + m_rowHeight - 1});
  ShowOnly(used);
  // This has to follow ShowOnly, since CanFocusEditor is true only for a visible control. The edit
  // is not focused here; FocusEditor does that.
  if (used == TInPlaceEditor::LIST && m_view != nullptr && m_view->CanFocusEditor(TInPlaceEditor::LIST))
    m_view->FocusEditor(TInPlaceEditor::LIST);
}

// Used when an editor opens and again when a commit is refused. The password case empties the edit
// both times, so the stored password never gets into the control.
void TPropertyGrid::ShowStoredValue(TPropEditorField& row) {
  switch (row.rowType) {
    case FT_TEXT:
    case FT_STRING:
      m_edit.SetTextMode(row.GetText());
      break;
    case FT_PASSWORD:
      m_edit.SetPasswordMode(std::string());
      break;
    case FT_INTEGER:
      m_edit.SetIntegerMode(row.GetInt());
      break;
    case FT_HEX:
      m_edit.SetHexMode(row.GetInt());
      break;
    case FT_REAL:
      m_edit.SetRealMode(row.GetReal());
      break;
    default:
      break;
  }
}

// Unlike PlaceEditor this leaves the selection alone when it clamps. True means that the row can
// take an editor, not that a control got the focus: a button row returns true as well.
bool TPropertyGrid::FocusEditor(int n) {
  if (m_view == nullptr || !m_view->HasParentWindow()) return false;
  const TPropEditorField* row = RowAtGridRow(ClampToVisible(n));
  if (row == nullptr || !row->IsEditable()) return false;
  if (IsEditRow(row->rowType) && m_view->CanFocusEditor(TInPlaceEditor::EDIT)) {
    m_view->FocusEditor(TInPlaceEditor::EDIT);
    m_edit.SelectAll();
  } else if (IsListRow(row->rowType) && m_view->CanFocusEditor(TInPlaceEditor::LIST)) {
    m_view->FocusEditor(TInPlaceEditor::LIST);
  }
  return true;
}

// --- Commits.

void TPropertyGrid::ForgetEditedSecret() {
  // The bytes are overwritten before clear, which only resets the length and may leave the
  // characters in the buffer.
  if (!editedText.empty()) Platform::SecureZero(editedText.data(), editedText.size());
  editedText.clear();
}

void TPropertyGrid::EditCommit(bool& ok) {
  ok = false;
  TPropEditorField* row = m_currentRow;
  if (row == nullptr || !row->IsEditable() || !IsEditRow(row->rowType)) return;
  const int32_t type = row->rowType;
  if (type == FT_INTEGER || type == FT_HEX) {
    const int32_t v = m_edit.IntegerValue();
    // Both limits are allowed values: with 0 to 100, 100 goes on and 101 returns with ok false,
    // before CheckCommit is asked and with the typed text left in the edit.
    if (row->HasIntRange() && (v < row->intMinimum || v > row->intMaximum)) return;
    editedInt = v;
  } else if (type == FT_REAL) {
    const double v = m_edit.RealValue();
    if (row->HasRealRange() && (v < row->realMinimum || v > row->realMaximum)) return;
    editedReal = v;
  } else {
    editedText = (row->flags & KEEP_BLANKS) != 0 ? m_edit.Text() : Trimmed(m_edit.Text());
  }
  ok = true;
  m_selectedRow = row;
  // The id and the type are copied before CheckCommit, because the row may no longer exist when it
  // returns.
  const int32_t fieldId = FieldIdOf(row);
  const uint64_t generation = m_rowsGeneration;
  CheckCommit(fieldId, ok);
  if (generation != m_rowsGeneration) {
    ok = false;  // the rows were rebuilt meanwhile: the row the value was meant for is gone
  } else if (ok) {
    // The store reads the edited... members, not the local v, so a value that CheckCommit changes
    // there is the one that reaches the row.
    if (type == FT_INTEGER || type == FT_HEX) {
      row->SetInt(editedInt);
    } else if (type == FT_REAL) {
      row->SetReal(editedReal);
    } else {
      row->SetText(editedText);
    }
    ValueCommitted(fieldId);
  } else if (m_currentRow == row) {
    // A refusal puts the stored value back, but only while the editor is still on this row;
    // CheckCommit may have moved it.
    ShowStoredValue(*row);
  }
  // Runs after a store, a refusal and a rebuild alike, so the typed password does not stay in
  // editedText.
  if (type == FT_PASSWORD) ForgetEditedSecret();
  if (m_view != nullptr) m_view->Repaint();
}

void TPropertyGrid::ListChanged() {
  RevalidateRows();
  TPropEditorField* row = m_currentRow;
  if (row == nullptr || !row->IsEditable() || !IsListRow(row->rowType)) return;
  m_selectedRow = row;
  const int index = m_combo.TakeIndex();
  editedInt = index;
  // For an object list CheckCommit sees the object value of the chosen line, not its index: with
  // objects 10, 20 and 30, index 1 gives 20. A missing list or an index out of range gives 0. The
  // row itself is still handed the index.
  if (row->rowType == FT_OBJECT_LIST)
    editedInt = row->list != nullptr && index >= 0 && index < row->list->Count()
                    ? static_cast<int32_t>(row->list->Objects(index))
                    : 0;
  bool ok = true;
  const int32_t fieldId = FieldIdOf(row);
  const uint64_t generation = m_rowsGeneration;
  CheckCommit(fieldId, ok);
  if (generation == m_rowsGeneration) {
    if (ok) {
      row->SetListValue(index);
      ValueCommitted(fieldId);
    } else if (m_currentRow == row) {
      m_combo.ShowIndex(row->rowType == FT_BOOL32 ? (row->GetInt() != 0 ? 1 : 0) : row->ListIndex());
    }
  }
  (void)PlaceEditor(m_selRow);
  if (m_view != nullptr) m_view->Repaint();
}

void TPropertyGrid::ButtonClicked() {
  RevalidateRows();
  TPropEditorField* row = m_currentRow;
  if (row == nullptr || !row->IsEditable() || m_view == nullptr) return;
  const int32_t fieldId = FieldIdOf(row);
  const uint64_t generation = m_rowsGeneration;
  if (row->rowType == FT_COLOR) {
    TColor color = row->GetInt();
    // Cancelling leaves at once, without the focus change and repaint at the end; a cancelled font
    // dialog does reach them.
    if (!m_view->RunColorSelection(color)) return;
    editedInt = color;
    bool ok = true;
    CheckCommit(fieldId, ok);
    if (ok && generation == m_rowsGeneration) {
      row->SetInt(color);
      ValueCommitted(fieldId);
    }
  } else if (row->rowType == FT_FONT) {
    TFontSpec font;
    (void)FontFromText(font, row->GetText());
    if (m_view->RunFontDialog(font, (row->flags & FONT_NO_EFFECTS) == 0)) {
      editedText = FontToText(font);
      // Confirming the dialog with an unchanged font is no edit, so neither CheckCommit nor
      // ValueCommitted is called.
      if (editedText != row->GetText()) {
        bool ok = true;
        CheckCommit(fieldId, ok);
        if (ok && generation == m_rowsGeneration) {
          row->SetText(editedText);
          ValueCommitted(fieldId);
        }
      }
    }
  } else {
    RowButtonClicked(fieldId);
  }
  if (m_view != nullptr) {
    m_view->FocusGrid();
    m_view->Repaint();
  }
}
