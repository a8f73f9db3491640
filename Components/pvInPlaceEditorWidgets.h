// The property grid's three in-place editor controls over Qt widgets: a line edit, a drop-down
// list and a small "..." button. Each one forwards its input to the grid model
// (Components/Model/pvPropertyGrid.h), which decides what it means, and takes every key it sees,
// so that no key also reaches the grid behind it. The edit ignores losing the focus to another
// window or to a popup; the list reports only the changes a user makes.
//
// Main thread only. Children of the grid's viewport; the grid outlives them.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include "Components/Model/pvPropertyGrid.h"

class TPropInPlaceEditWidget : public QLineEdit, public IInPlaceEditControl {
  Q_OBJECT

 public:
  TPropInPlaceEditWidget(TPropertyGrid& grid, QWidget* parent);

  std::string Text() const override;
  void SetText(const std::string& text) override;
  bool Modified() const override { return isModified(); }
  void SetModified(bool modified) override { setModified(modified); }
  void SetMaxLength(int32_t characters) override;
  void SetPasswordChar(bool on) override;
  void SelectAll() override { selectAll(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TPropertyGrid& m_grid;
};

class TPropInPlaceCBoxWidget : public QComboBox, public IInPlaceListControl {
  Q_OBJECT

 public:
  TPropInPlaceCBoxWidget(TPropertyGrid& grid, QWidget* parent);

  void SetLines(const std::vector<std::string>& lines) override;
  int LineCount() const override { return count(); }
  int ItemIndex() const override { return currentIndex(); }
  void SetItemIndex(int index) override;
  bool DroppedDown() const override;
  void DropDown() override { showPopup(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  TPropertyGrid& m_grid;
};

class TPropInPlaceButton : public QToolButton {
  Q_OBJECT

 public:
  TPropInPlaceButton(TPropertyGrid& grid, QWidget* parent);
};
