// TPropertyGrid: the property editor grid without its widget. A two-column grid (caption | value)
// of rows (TPropEditorField) under a title row; rows can be grouped under a MAIN_GROUP row that
// expands and collapses, hidden and shown. It keeps the grid's geometry (row height, column widths,
// top row, selection), places one of three in-place editors (an edit, a drop-down list, a "..."
// button) over the value cell of the selected row, routes keys and clicks, says how each cell is
// drawn, and runs the three commit paths by which an edited value reaches its row, after a derived
// class's CheckCommit allowed it. It knows nothing of items.
//
// Grid rows: row 0 is the title row; grid row n (1 ...) shows the n-th shown row in rows order.
// RowCount is the number of shown rows + 1, and never below 2 (the title row and one row, which
// shows the "no attributes" band when no row is shown).
//
// The widget (IPropertyGridView) draws the paint steps of Paint, moves and shows the editor
// controls where the grid says, and forwards input: keys of the grid (KeyDown), of the edit and the
// list (their TPropInPlaceEdit and TPropInPlaceCBox), a click (MouseDown, MouseMove, MouseUp), the
// list's change made by the user (ListChanged), the button (ButtonClicked), scrolling (SetTopRow)
// and resizing (SetClientSize). Without a view the grid has no parent window: it keeps its rows
// and answers, but places no editor.
//
// A commit always works on the row that holds the editor: that row is asked (CheckCommit), stored
// and announced (ValueCommitted). A failed placement never moves the editor onto a row that cannot
// take one; a placement that the visible rows had to clamp moves the selection with it. A derived
// class may rebuild the rows from inside CheckCommit, ValueCommitted, RowButtonClicked or RowKeyDown;
// the grid then drops what it held of the old rows.
//
// Main thread only. The grid owns its rows; row pointers it hands out are valid until the next
// ClearRows. Value pointers and lists given to the adders must outlive the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Components/Model/pvFontText.h"
#include "Components/Model/pvGridTypes.h"
#include "Components/Model/pvInPlaceEditors.h"
#include "Components/Model/pvPropertyEditorField.h"
#include "Support/suStringList.h"
#include "Support/xiFieldEditor.h"

inline constexpr int32_t PG_INVALID_FIELD = 15440;    // "Invalid field specification"
inline constexpr int32_t MSG_BUTTON_CAPTION = 15490;  // "..."
inline constexpr int32_t MSG_TITLE_PROPERTY = 15491;
inline constexpr int32_t MSG_TITLE_VALUE = 15492;
inline constexpr int32_t MSG_NO_ATTRIBUTES = 15496;   // "Item with no user atributes"
inline constexpr int32_t MSG_COLOR_SELECTOR = 15497;  // "Color selector panel"

enum class TInPlaceEditor : int { LIST = 0, EDIT = 1, BUTTON = 2 };

// What the grid asks of its widget. Main thread only.
class IPropertyGridView {
 public:
  virtual ~IPropertyGridView() = default;
  // The widget sits in a window (it has a parent), and that window is shown.
  [[nodiscard]] virtual bool HasParentWindow() const = 0;
  [[nodiscard]] virtual bool IsShowing() const = 0;
  virtual void Repaint() = 0;
  virtual void FocusGrid() = 0;
  // The top row, the row count or the visible rows changed: the scroll bar follows.
  virtual void ScrollRangeChanged() = 0;
  virtual void ShowEditor(TInPlaceEditor editor, bool visible) = 0;
  virtual void SetEditorRect(TInPlaceEditor editor, const TGridRect& rect) = 0;
  virtual void SetButtonEnabled(bool enabled) = 0;
  // Visible, enabled and in a shown window.
  [[nodiscard]] virtual bool CanFocusEditor(TInPlaceEditor editor) const = 0;
  virtual void FocusEditor(TInPlaceEditor editor) = 0;
  // Modal choosers: true with the chosen value written back when the user confirmed.
  [[nodiscard]] virtual bool RunColorSelection(TColor& color) = 0;
  // withEffects: underline, strike-out and the colour may be changed; otherwise they stay.
  [[nodiscard]] virtual bool RunFontDialog(TFontSpec& font, bool withEffects) = 0;
};

class TPropertyGrid : public IFieldEditor {
 public:
  static constexpr int BUTTON_WIDTH = 30;
  static constexpr int MIN_NAME_COLUMN_WIDTH = 80;
  static constexpr int DEFAULT_ROW_HEIGHT = 21;
  static constexpr int GRID_LINE_WIDTH = 1;

  TColor groupTopColor = 0xACACAC;
  TColor groupBottomColor = 0x5F5F5F;
  TColor valueCellColor = 0xEEEEEE;

  // Reads the titles (15491, 15492) in the current language; no view yet.
  TPropertyGrid();
  ~TPropertyGrid() override;
  TPropertyGrid(const TPropertyGrid&) = delete;
  TPropertyGrid& operator=(const TPropertyGrid&) = delete;

  // The widget; null detaches it (the grid then has no parent window). Wires the editor controls
  // that the view owns; they must outlive the attachment.
  void AttachView(IPropertyGridView* view, IInPlaceEditControl* edit, IInPlaceListControl* list);

  // --- Virtual operations.
  // Asked before an edited value is stored in its row; ok arrives true; clearing it refuses.
  virtual void CheckCommit(int32_t fieldId, bool& ok) = 0;
  // A value was stored in its row.
  virtual void ValueCommitted(int32_t fieldId);
  // The button of a row without a chooser of its own (FT_BUTTON, FT_ACTION) was clicked.
  virtual void RowButtonClicked(int32_t fieldId);
  // Sizes the value column and places the editors horizontally (with a parent window only).
  virtual void LayoutEditors();
  // A key went down on the grid or an in-place editor.
  virtual void RowKeyDown(TKeyCode& key, TShiftState shift);
  // PlaceAndFocus at the selection, then repaint.
  virtual void RefreshEditors();

  // --- Rows.
  void ClearRows();
  // Each adder appends one row and counts it in (see the unit). A null caption is the message text
  // of the field id. The row types follow the descriptor's: PASSWORD makes an FT_PASSWORD row,
  // HEX_VIEW an FT_HEX row.
  void AddTextRow(int32_t fieldId, int32_t maxLength, char* buffer, int32_t flags, const char* caption);
  void AddGroupRow(int32_t fieldId, int32_t flags, const char* caption);
  void AddIntegerRow(int32_t fieldId, int32_t minimum, int32_t maximum, int32_t* value, int32_t flags,
                     const char* caption);
  void AddColorRow(int32_t fieldId, int32_t* color, int32_t flags, const char* caption);
  void AddRealRow(int32_t fieldId, double* value, double minimum, double maximum, int32_t flags,
                  const char* caption);
  void AddListRow(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                  const char* caption);
  // Null texts are empty.
  void AddBooleanRow(int32_t fieldId, const char* falseText, const char* trueText, int32_t* value,
                     int32_t flags, const char* caption);
  void AddButtonRow(int32_t fieldId, char* buffer, int32_t flags, const char* caption);
  void AddActionRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption);
  void AddStringRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption);
  void AddObjectListRow(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                        const char* caption);
  void AddFontRow(int32_t fieldId, std::string* value, int32_t flags, const char* caption);

  // The first row with the field id and its index in rows; null (index -1) when none.
  [[nodiscard]] TPropEditorField* FindRow(int32_t fieldId, int& index) const;
  // Clears (visible) or sets bit on the field's row and recounts: 0, or PG_INVALID_FIELD.
  [[nodiscard]] int SetRowFlag(int32_t fieldId, bool visible, int32_t bit);
  // SetRowFlag with ROW_HIDDEN, then RefreshEditors on success.
  int SetFieldVisible(int32_t fieldId, bool visible) override;
  // Expands or collapses the group opened by the field's MAIN_GROUP row (see the unit); repaints.
  void ToggleGroup(int32_t fieldId, bool expand);
  // FindRow, then SelectRow; false when the field has no row.
  bool SelectField(int32_t fieldId);
  // Moves the selection to the row (scrolled into view) and places an editor there: its result.
  // False, selecting nothing, for a hidden row or one not in rows.
  bool SelectRow(TPropEditorField* row);
  [[nodiscard]] TPropEditorField* RowAtGridRow(int n) const;  // null when n names no shown row
  // The number of shown rows up to and including row; -1 when it is not in rows.
  [[nodiscard]] int GridRowOf(const TPropEditorField* row) const;
  // The field id that the virtual operations receive: the row's, or its index in rows when 0.
  [[nodiscard]] int32_t FieldIdOf(const TPropEditorField* row) const;
  void SelectNextRow(bool& moved);
  void SelectPreviousRow(bool& moved);
  void PlaceAndFocus();
  void FocusActiveEditor();
  // Configures, places and shows the editor of grid row n (clamped into the visible rows, the
  // selection following). True without a parent window; false, changing nothing, for no row, a
  // READ_ONLY row or a group row.
  bool PlaceEditor(int n);
  // Focuses the editor of grid row n (clamped as for PlaceEditor; the button takes no focus);
  // false without a parent window, for no row, a READ_ONLY or a group row.
  bool FocusEditor(int n);

  // --- Geometry.
  void SetDefaultRowHeight(int pixels);
  [[nodiscard]] int DefaultRowHeight() const noexcept { return m_rowHeight; }
  // Column 0 (at least MIN_NAME_COLUMN_WIDTH), then the layout.
  void SetNameColumnWidth(int pixels);
  [[nodiscard]] int ColWidth(int column) const noexcept { return m_colWidths[column == 0 ? 0 : 1]; }
  // The client area changed (the widget's viewport): recounts the visible rows, then the layout.
  void SetClientSize(int width, int height);
  [[nodiscard]] int ClientWidth() const noexcept { return m_clientWidth; }
  [[nodiscard]] int ClientHeight() const noexcept { return m_clientHeight; }
  [[nodiscard]] int RowCount() const noexcept { return m_shownRowCount + 1 < 2 ? 2 : m_shownRowCount + 1; }
  [[nodiscard]] int ShownRowCount() const noexcept { return m_shownRowCount; }
  [[nodiscard]] int TopRow() const noexcept { return m_topRow; }
  [[nodiscard]] int MaxTopRow() const;
  // Fully visible rows from TopRow on (at least 1).
  [[nodiscard]] int VisibleRowCount() const;
  // A scroll by the user (scroll bar, wheel): the top row clamped; when it changed, the selection
  // is clamped into the visible rows and the editor placed there (hidden when that fails).
  void SetTopRow(int row);
  [[nodiscard]] TGridRect CellRect(int column, int row) const;  // empty when not visible
  [[nodiscard]] int SelectedRow() const noexcept { return m_selRow; }
  [[nodiscard]] int SelectedColumn() const noexcept { return m_selCol; }
  [[nodiscard]] TPropEditorField* CurrentRow() const noexcept { return m_currentRow; }
  [[nodiscard]] bool EditorShown(TInPlaceEditor editor) const noexcept {
    return m_editorShown[static_cast<int>(editor)];
  }
  [[nodiscard]] TGridRect EditorRect(TInPlaceEditor editor) const noexcept {
    return m_editorRect[static_cast<int>(editor)];
  }

  // --- Input.
  // A key of the grid itself: Enter and Down move to the next editable row, Up to the previous one
  // (consumed); PgUp, PgDn, Ctrl+Home and Ctrl+End move the selection onto an editable row; then
  // RowKeyDown and OnKey.
  void KeyDown(TKeyCode& key, TShiftState shift);
  // A press at (x, y): on the column boundary in the title row it starts sizing column 0; on a
  // value cell it selects the row when an editor can be placed there; on the expander box of a
  // MAIN_GROUP row it toggles the group.
  void MouseDown(int x, int y);
  void MouseMove(int x, int y);  // while sizing: column 0 follows
  void MouseUp(int x, int y);
  // Whether a press at (x, y) would start sizing column 0 (the widget shows a split cursor).
  [[nodiscard]] bool IsColumnSizingSpot(int x, int y) const;
  [[nodiscard]] bool IsSizingColumn() const noexcept { return m_sizing; }
  // The user chose a new line in the drop-down list.
  void ListChanged();
  void ButtonClicked();
  // Input of the in-place edit and list, handed on to their TPropInPlaceEdit and TPropInPlaceCBox.
  void EditKeyDown(TKeyCode& key, TShiftState shift);
  void EditKeyPress(char& ch);
  void EditFocusLost();
  void ListKeyDown(TKeyCode& key, TShiftState shift);

  // --- Drawing: every step of a repaint of the whole client area, in order (grid lines first,
  // then each visible cell, column 0 before column 1). textHeight is the grid font's character
  // height in pixels.
  [[nodiscard]] std::vector<TPaintOp> Paint(int textHeight);
  // The steps of one cell (row 0 is the title row).
  [[nodiscard]] std::vector<TPaintOp> DrawCell(int column, int row, const TGridRect& rect,
                                               int textHeight) const;

  [[nodiscard]] const std::vector<std::unique_ptr<TPropEditorField>>& Rows() const noexcept { return m_rows; }
  [[nodiscard]] TPropInPlaceEdit& TextEditor() noexcept { return m_edit; }
  [[nodiscard]] TPropInPlaceCBox& ComboEditor() noexcept { return m_combo; }
  [[nodiscard]] IPropertyGridView* View() const noexcept { return m_view; }

  // Called with (key code, shift) after every key that reaches the grid or an in-place editor.
  TKeyEvent OnKey;

  // The last edited value that a commit hands to CheckCommit, by row type (see CheckCommit users).
  std::string editedText;
  int32_t editedInt = 0;
  double editedReal = 0.0;

 protected:
  // Called at the top of every entry from the widget, before any row is read: a derived class
  // whose rows point into storage that may have gone away clears them here.
  virtual void RevalidateRows() {}
  // Counts ClearRows; a commit that sees it change knows that its row is gone.
  [[nodiscard]] uint64_t RowsGeneration() const noexcept { return m_rowsGeneration; }

 private:
  TPropEditorField& AppendRow(int32_t fieldId, int32_t flags, const char* caption, int32_t rowType);
  void AddChoiceRow(int32_t rowType, int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                    const char* caption);
  void AddStringValueRow(int32_t rowType, int32_t fieldId, std::string* value, int32_t flags,
                         const char* caption);
  void RowAdded(TPropEditorField& row);
  void RowCountChanged();
  [[nodiscard]] int NextEditableRow(int direction, int from) const;
  bool MoveSelection(int direction);
  // Moves the selection onto grid row target when an editor can be placed there (keyboard paging).
  void MoveSelectionTo(int target);
  // Hides the three editors; no row holds an editor afterwards.
  void HideEditors();
  // After a placement failed: the editors stay only while they still sit over their row's cell.
  void KeepEditorCoherent();
  void SetRowFlagOf(TPropEditorField& row, bool visible, int32_t bit);
  // The editor step of every key: RowKeyDown, then OnKey.
  void EditorKey(TKeyCode& key, TShiftState shift);
  void ShowOnly(TInPlaceEditor editor);
  void SetEditorRect(TInPlaceEditor editor, const TGridRect& rect);
  // The clamp of PlaceEditor and FocusEditor: the last visible row for one at or below the first
  // invisible row.
  [[nodiscard]] int ClampToVisible(int n) const;
  void PlaceRowEditor(TPropEditorField& row, const TGridRect& cell);
  void ShowStoredValue(TPropEditorField& row);
  void OnSelectCell(int column, int row, bool& canSelect);
  void OnTopLeftChanged();
  void ColWidthsChanged();
  void EditCommit(bool& ok);
  void ForgetEditedSecret();

  std::vector<std::unique_ptr<TPropEditorField>> m_rows;
  TPropInPlaceEdit m_edit;
  TPropInPlaceCBox m_combo;
  IPropertyGridView* m_view = nullptr;  // not owned
  int m_shownRowCount = 0;
  TPropEditorField* m_currentRow = nullptr;   // holds the editor
  TPropEditorField* m_selectedRow = nullptr;  // the row a commit works on
  uint64_t m_rowsGeneration = 0;
  std::string m_titles[2];
  std::string m_emptyText;
  // Geometry.
  int m_rowHeight = DEFAULT_ROW_HEIGHT;
  int m_colWidths[2] = {MIN_NAME_COLUMN_WIDTH, 64};
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  int m_topRow = 1;
  int m_selRow = 1;
  int m_selCol = 1;
  bool m_editorShown[3] = {false, false, false};
  TGridRect m_editorRect[3];
  int m_editorTop = 0;  // the top of the cell over which the editor was placed
  bool m_sizing = false;
  int m_sizingOffset = 0;
};
