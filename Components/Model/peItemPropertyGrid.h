// TItemPropertyGrid: the property grid bound to one property item (TPropertyXItem), without its
// widget. It turns the item's field table into rows, hands every edit to the item before it is
// stored (CommitFieldText), tells the item about stored values (WMS_ITEM_FIELD_CHANGED to the main
// window, then NotifyFieldChanged), pressed row buttons (OnFieldAction) and keys (OnFieldKey),
// refreshes as the item's refresh flags ask, and asks for the item's help on F1 (logged at Trace).
// The item may show and hide rows through this grid (IFieldEditor) while it is being called.
//
// Read-only rows never take an editor; a password row's value is never shown nor loaded into the
// edit (the grid's rule). The item is not owned and may be destroyed at any moment by the item
// tree: every entry from the widget first checks that the item is still registered under its id,
// and an item that is gone leaves an empty grid; nothing of it is touched again.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Components/Model/pvPropertyGrid.h"

class TCustomXItem;
class TPropertyXItem;

class TItemPropertyGrid : public TPropertyGrid {
 public:
  TItemPropertyGrid() = default;

  // Shows x when it is a property item (its UpdateFieldValues, then one row per descriptor of its
  // table that is not HIDDEN_FIELD); anything else, null included, leaves an empty grid. Does not
  // build the item's table: the caller (the project view) does, before the first bind.
  void BindItem(TCustomXItem* x);
  // With an item bound: its UpdateFieldValues, then RefreshEditors.
  void RefreshValues();
  // The bound item, null when none (or when it is gone).
  [[nodiscard]] TPropertyXItem* Item();

  void CheckCommit(int32_t fieldId, bool& ok) override;
  void ValueCommitted(int32_t fieldId) override;
  void RowButtonClicked(int32_t fieldId) override;
  void LayoutEditors() override;  // only while the widget is showing
  void RowKeyDown(TKeyCode& key, TShiftState shift) override;

 protected:
  void RevalidateRows() override;

 private:
  enum class TCaller { COMMIT_REFUSED, AFTER_CHANGE, AFTER_KEY };
  void RefreshByFlags(int flags, int32_t fieldId, TCaller caller);
  void AddRows();
  // True while the bound item is alive; forgets it (empty grid) when it is gone.
  bool ItemAlive();

  TPropertyXItem* m_item = nullptr;     // not owned
  TCustomXItem* m_boundItem = nullptr;  // the same item as bound, compared with the registry's
  uint32_t m_itemId = 0;                // its id when bound; 0: not registered, trusted
};

// The application's help command: nothing is shown on this system; the request is logged at Trace.
void HelpCommand(int32_t command, int32_t context);
