/*
 * Binds the grid's rows to the field table of a property item and carries values, button presses
 * and keys between the two. BindItem remembers the item together with its registry id, and later
 * work on the item goes through ItemAlive, which empties the grid once the registry no longer
 * returns the same object. CheckCommit offers an edited value to the item as text, and
 * ValueCommitted announces a stored one. The item's handlers answer with a flags word, which
 * RefreshByFlags turns into a rebuild, a group toggle or a reload of the values, depending also on
 * which kind of call produced it.
 */
#include "Components/Model/peItemPropertyGrid.h"

#include <string>

#include "Platform/pfPasswordHash.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiPropertyXItem.h"

namespace {

template <typename T>
T* ValueAs(const FieldDescriptorStruct& field) {
  // get_if yields null when the descriptor holds a pointer of another type, so a mismatch gives
  // the row a null value pointer instead of an exception.
  const auto* p = std::get_if<T*>(&field.value);
  return p != nullptr ? *p : nullptr;
}

const char* TextOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

void HelpCommand(int32_t command, int32_t context) {
  TDebugEventLogger* logger = GetMessagesMan()->logger();
  // Without a logger the request is dropped silently.
  if (logger == nullptr) return;
  logger->Log("Help command " + std::to_string(command) + ", context " + std::to_string(context) +
                  ": no help is installed",
              LogKind::TRACE);
}

// --- Binding.

bool TItemPropertyGrid::ItemAlive() {
  if (m_item == nullptr) return false;
  // An item without an id is not in the registry; its owner keeps it alive while it is shown.
  if (m_itemId == 0 || FindItemById(m_itemId) == m_boundItem) return true;
  // The members are cleared before ClearRows and Repaint, so a call that comes back into the grid
  // from either finds no item and stops at the first test.
  m_item = nullptr;
  m_boundItem = nullptr;
  m_itemId = 0;
  ClearRows();
  if (View() != nullptr) View()->Repaint();
  return false;
}

// Only the side effect of ItemAlive matters here: rows of an item that is gone are removed.
void TItemPropertyGrid::RevalidateRows() {
  (void)ItemAlive();
}

TPropertyXItem* TItemPropertyGrid::Item() {
  return ItemAlive() ? m_item : nullptr;
}

void TItemPropertyGrid::BindItem(TCustomXItem* x) {
  // A null x casts to null, so null and items of another kind take the same path. m_boundItem
  // keeps the pointer exactly as passed, the form in which ItemAlive compares it with the
  // registry's answer.
  m_item = dynamic_cast<TPropertyXItem*>(x);
  m_boundItem = m_item != nullptr ? x : nullptr;
  m_itemId = m_item != nullptr ? m_item->Id() : 0;
  ClearRows();
  if (m_item != nullptr) {
    // The item updates its values first, so that the rows are made from current descriptors.
    m_item->UpdateFieldValues();
    AddRows();
  }
  RefreshEditors();
}

void TItemPropertyGrid::AddRows() {
  int count = 0;
  const FieldDescriptorStruct* table = m_item->GetFieldTable(count);
  if (table == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const FieldDescriptorStruct& d = table[i];
    // Hidden descriptors are skipped; the others keep the order of the table.
    if ((d.flags & HIDDEN_FIELD) != 0) continue;
    const char* caption = TextOrNull(d.caption);
    switch (d.type) {
      case FT_TEXT:
        AddTextRow(d.fieldId, d.maxLength, ValueAs<char>(d), d.flags, caption);
        break;
      case FT_INTEGER:
        AddIntegerRow(d.fieldId, d.minimum, d.maximum, ValueAs<int32_t>(d), d.flags, caption);
        break;
      case FT_REAL:
        AddRealRow(d.fieldId, ValueAs<double>(d), d.realMinimum, d.realMaximum, d.flags, caption);
        break;
      case FT_BOOLEAN:
        AddBooleanRow(d.fieldId, TextOrNull(d.falseText), TextOrNull(d.trueText), ValueAs<int32_t>(d),
                      d.flags, caption);
        break;
      case FT_LIST:
        AddListRow(d.fieldId, d.list, ValueAs<int32_t>(d), d.flags, caption);
        break;
      case FT_BUTTON:
        AddButtonRow(d.fieldId, ValueAs<char>(d), d.flags, caption);
        break;
      case FT_COLOR:
        AddColorRow(d.fieldId, ValueAs<int32_t>(d), d.flags, caption);
        break;
      case FT_GROUP:
        AddGroupRow(d.fieldId, d.flags, caption);
        break;
      case FT_STRING:
        AddStringRow(d.fieldId, ValueAs<std::string>(d), d.flags, caption);
        break;
      case FT_OBJECT_LIST:
        AddObjectListRow(d.fieldId, d.list, ValueAs<int32_t>(d), d.flags, caption);
        break;
      case FT_ACTION:
        AddActionRow(d.fieldId, ValueAs<std::string>(d), d.flags, caption);
        break;
      case FT_FONT:
        AddFontRow(d.fieldId, ValueAs<std::string>(d), d.flags, caption);
        break;
      default:
        break;  // no row for the other types
    }
  }
}

void TItemPropertyGrid::RefreshValues() {
  if (!ItemAlive()) return;
  m_item->UpdateFieldValues();
  RefreshEditors();
}

// Only the first matching flag counts, in the order tested: RF_REBUILD together with RF_EXPAND
// just rebuilds. With none of the four set, a change or a refused commit reloads the values and a
// key does not; RF_VALUES turns that default round.
void TItemPropertyGrid::RefreshByFlags(int flags, int32_t fieldId, TCaller caller) {
  if (!ItemAlive()) return;
  if ((flags & RF_REBUILD) != 0) {
    // The table has to be rebuilt before BindItem, which only reads it.
    m_item->BuildFieldTable();
    BindItem(m_item);
  } else if ((flags & RF_EXPAND) != 0) {
    ToggleGroup(fieldId, true);
  } else if ((flags & RF_COLLAPSE) != 0) {
    ToggleGroup(fieldId, false);
  } else if ((flags & RF_VALUES) != 0) {
    if (caller == TCaller::AFTER_KEY) RefreshValues();
  } else if (caller != TCaller::AFTER_KEY) {
    RefreshValues();
  }
}

// --- The grid's questions and announcements.

void TItemPropertyGrid::CheckCommit(int32_t fieldId, bool& ok) {
  if (!ItemAlive()) return;
  int flags = 0;
  ok = true;
  std::string text;
  // The row type decides which edited member is turned into text: a list row with editedInt 2
  // commits "2". Types not named in the switch commit an empty text.
  const TPropEditorField* row = CurrentRow();
  const bool secret = row != nullptr && row->rowType == FT_PASSWORD;
  switch (row != nullptr ? row->rowType : FT_NONE) {
    case FT_TEXT:
    case FT_STRING:
    case FT_PASSWORD:
    case FT_FONT:
      text = editedText;
      break;
    case FT_HEX:
      text = HexText(editedInt);
      break;
    case FT_REAL:
      text = RealText(editedReal);
      break;
    case FT_INTEGER:
    case FT_BOOL32:
    case FT_LIST:
    case FT_OBJECT_LIST:
    case FT_COLOR:
      text = std::to_string(editedInt);
      break;
    default:
      break;
  }
  m_item->CommitFieldText(fieldId, text, ok, flags);
  // Freeing a string does not erase its bytes, so this local copy of the password is overwritten
  // once the item has received it.
  if (secret && !text.empty()) Platform::SecureZero(text.data(), text.size());
  // A handler that the commit dispatched may have destroyed the item.
  if (!ItemAlive()) {
    // With the item gone there is no field left to store into, so the edit is reported as refused.
    ok = false;
    return;
  }
  // Flags are followed here only on refusal; after an accepted edit the refresh comes from
  // ValueCommitted, with flags of its own.
  if (!ok) RefreshByFlags(flags, fieldId, TCaller::COMMIT_REFUSED);
}

void TItemPropertyGrid::ValueCommitted(int32_t fieldId) {
  if (!ItemAlive()) return;
  int flags = 0;
  (void)PostItemMessage(WindowMessages::WMS_ITEM_FIELD_CHANGED, static_cast<Platform::WPARAM>(fieldId),
                        ItemIdToLParam(m_item->Id()));
  (void)m_item->NotifyFieldChanged(fieldId, flags, this);
  // The notification may have ended the item's life, which is why RefreshByFlags checks it again
  // before acting.
  RefreshByFlags(flags, fieldId, TCaller::AFTER_CHANGE);
}

void TItemPropertyGrid::RowButtonClicked(int32_t fieldId) {
  if (!ItemAlive()) return;
  int flags = 0;
  m_item->OnFieldAction(fieldId, flags, this);
  RefreshByFlags(flags, fieldId, TCaller::AFTER_CHANGE);
}

void TItemPropertyGrid::LayoutEditors() {
  if (View() != nullptr && View()->IsShowing()) TPropertyGrid::LayoutEditors();
}

void TItemPropertyGrid::RowKeyDown(TKeyCode& key, TShiftState shift) {
  const TPropEditorField* row = CurrentRow();
  // ItemAlive clears the rows only when it returns false, so a row fetched before it is still
  // usable below this line.
  if (row == nullptr || !ItemAlive()) return;
  if (key == VirtualKey::F1 && (shift & (SS_SHIFT | SS_CTRL | SS_ALT)) == 0 && m_item->HelpContext() != 0)
    HelpCommand(0, m_item->HelpContext());
  int flags = 0;
  // The id is read before OnFieldKey, because the item may show or hide rows during that call and
  // row must not be used afterwards.
  const int32_t fieldId = FieldIdOf(row);
  // The key is passed by reference, so the item can change or clear it for the caller; F1 arrives
  // here too, even after help was requested.
  m_item->OnFieldKey(fieldId, this, flags, shift, key);
  RefreshByFlags(flags, fieldId, TCaller::AFTER_KEY);
}
