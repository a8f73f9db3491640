// TDynamicPViewEditor: the item property view, the property editor grid bound to one property item
// (a TPropertyXItem: the settings, the project, a user). It is the page that the project view shows
// for the item selected in the tree. Its model is TItemPropertyGrid
// (Components/Model/peItemPropertyGrid.h): the item is asked before and told after every change,
// read-only rows are never editable, a password row never shows its value, and an item that the
// item tree destroys leaves an empty grid.
//
// Public interface (what a host needs):
//   TDynamicPViewEditor(parent)   a parent without a layout gets one, so that the view fills it
//   BindItem(item)                shows the item (null, or an item that is not a property item:
//                                 an empty grid with "Item with no user atributes"); the caller
//                                 builds the item's field table first (BuildFieldTable) and keeps
//                                 the item alive or lets the view notice that it is gone
//   Item()                        the bound item, or null
//   RefreshValues()               re-reads the item's values (UpdateFieldValues) and redraws
//   SetNameColumnWidth(pixels)    width of the caption column, at least 80 (the program sets 210)
//   SelectField(fieldId)          selects the field's row and places its editor; false without one
//
// Main thread only. The view must not be destroyed from inside one of its own commits (an item
// call that dispatches window messages may run a handler that removes the page): remove pages
// with deleteLater.
#pragma once

#include "Components/Model/peItemPropertyGrid.h"
#include "Components/pvPropertyEditor.h"

class TCustomXItem;
class TPropertyXItem;

class TDynamicPViewEditor : public TPropertyEditor {
  Q_OBJECT

 public:
  explicit TDynamicPViewEditor(QWidget* parent = nullptr);

  void BindItem(TCustomXItem* item) { Model().BindItem(item); }
  [[nodiscard]] TPropertyXItem* Item() { return Model().Item(); }
  void RefreshValues() { Model().RefreshValues(); }

  [[nodiscard]] TItemPropertyGrid& Model() noexcept { return static_cast<TItemPropertyGrid&>(Grid()); }
};
