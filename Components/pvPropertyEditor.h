// TPropertyEditor: the property editor grid as a Qt widget. A two-column grid (caption | value)
// under a title row, custom-painted from its model (TPropertyGrid, Components/Model/
// pvPropertyGrid.h), which decides everything: rows, groups, navigation, editors, commits. This
// widget draws the model's paint steps, keeps the vertical scroll bar on the model's top row,
// places the three in-place editor controls where the model says, forwards keys, clicks, drags
// on the column boundary and resizes, and runs the two modal choosers (the colour selection form
// and the font dialog, followed by the colour dialog unless the row hides a font's effects).
//
// The grid's font is "Tahoma" at 9 points (fontconfig picks a face that has it); the row height is
// the drop-down list's height less 3, at least the 21 pixels that the cell drawing needs.
//
// Main thread only. The widget owns its model and its editor controls; Qt owns the widget.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <memory>

#include "Components/Model/pvPropertyGrid.h"

class TPropInPlaceEditWidget;
class TPropInPlaceCBoxWidget;
class TPropInPlaceButton;

class TPropertyEditor : public QAbstractScrollArea, public IPropertyGridView {
  Q_OBJECT

 public:
  // grid is the model this widget shows; it must not be null.
  TPropertyEditor(std::unique_ptr<TPropertyGrid> grid, QWidget* parent = nullptr);
  ~TPropertyEditor() override;

  [[nodiscard]] TPropertyGrid& Grid() noexcept { return *m_grid; }
  void SetNameColumnWidth(int pixels) { m_grid->SetNameColumnWidth(pixels); }
  bool SelectField(int32_t fieldId) { return m_grid->SelectField(fieldId); }

  // The editor controls (for tests and for the form translation).
  [[nodiscard]] TPropInPlaceEditWidget* EditControl() const noexcept { return m_edit; }
  [[nodiscard]] TPropInPlaceCBoxWidget* ListControl() const noexcept { return m_list; }
  [[nodiscard]] TPropInPlaceButton* ButtonControl() const noexcept { return m_button; }

  // Replace the modal choosers (tests); an empty function restores the dialog.
  std::function<bool(TColor& color)> colorChooser;
  std::function<bool(TFontSpec& font, bool withEffects)> fontChooser;

  // --- IPropertyGridView.
  bool HasParentWindow() const override;
  bool IsShowing() const override;
  void Repaint() override;
  void FocusGrid() override;
  void ScrollRangeChanged() override;
  void ShowEditor(TInPlaceEditor editor, bool visible) override;
  void SetEditorRect(TInPlaceEditor editor, const TGridRect& rect) override;
  void SetButtonEnabled(bool enabled) override;
  bool CanFocusEditor(TInPlaceEditor editor) const override;
  void FocusEditor(TInPlaceEditor editor) override;
  bool RunColorSelection(TColor& color) override;
  bool RunFontDialog(TFontSpec& font, bool withEffects) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  [[nodiscard]] QWidget* EditorWidget(TInPlaceEditor editor) const;
  void SyncClientSize();

  std::unique_ptr<TPropertyGrid> m_grid;
  TPropInPlaceEditWidget* m_edit = nullptr;  // owned by the viewport
  TPropInPlaceCBoxWidget* m_list = nullptr;  // owned by the viewport
  TPropInPlaceButton* m_button = nullptr;    // owned by the viewport
  bool m_syncingScrollBar = false;
};
