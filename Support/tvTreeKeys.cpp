/*
 * Translates a key press in the tree into a command record that the panel carries out.
 * TreeKeyCommand picks one of three handlers by modifier, and each fills in a message, flags or
 * nothing. Nothing is posted here, and an empty record leaves the key to the inherited handling.
 * Selection lists travel as heap copies, made by the poster and freed by whoever takes them.
 */
#include "Support/tvTreeKeys.h"

#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"

namespace {

using namespace WindowMessages;

const TCustomXItem* ItemOf(int64_t id) {
  // The check comes before the cast, since -1 would turn into the id 4294967295.
  return id < 0 ? nullptr : FindItemById(static_cast<uint32_t>(id));
}

TTreeKeyCommand Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  TTreeKeyCommand command;
  command.msg = msg;
  command.wParam = wParam;
  command.lParam = lParam;
  return command;
}

TTreeKeyCommand PostSelection(uint32_t msg) {
  // wParam stays 0 here; the panel replaces it with a NewPostedSelection when it posts.
  TTreeKeyCommand command = Post(msg, 0, 0);
  command.withSelection = true;
  command.processMessages = true;
  return command;
}

TTreeKeyCommand CtrlKey(TKeyCode key, bool editing, int64_t selectedId) {
  // While a label is edited, these keys belong to the text editor, so the empty record passes them
  // on.
  if (editing) return {};
  switch (key) {
    case 'C':
      return PostSelection(WMS_TREE_COPY);
    case 'X':
      return PostSelection(WMS_TREE_CUT);
    case 'V': {
      TTreeKeyCommand command = Post(WMS_TREE_PASTE, static_cast<Platform::WPARAM>(selectedId), 0);
      command.processMessages = true;
      return command;
    }
    default:
      return {};
  }
}

TTreeKeyCommand AltKey(TKeyCode key, int64_t selectedId) {
  TTreeKeyCommand command;
  switch (key) {
    case VirtualKey::PRIOR:
      command = Post(WMS_TREE_PAGE_UP, 0, 0);
      break;
    case VirtualKey::NEXT:
      command = Post(WMS_TREE_PAGE_DOWN, 0, 0);
      break;
    case VirtualKey::UP:
    case VirtualKey::DOWN:
      // Without a selected item msg stays 0, yet the key is still consumed below.
      if (ItemOf(selectedId) != nullptr) {
        const Platform::LPARAM delta = key == VirtualKey::UP ? -1 : 1;
        command = Post(WMS_TREE_MOVE_ITEM, static_cast<Platform::WPARAM>(delta),
                       static_cast<Platform::LPARAM>(selectedId));
      }
      break;
    default:
      return {};
  }
  // Reached by the four handled keys only; other Alt keys have already returned unconsumed.
  command.consumed = true;
  return command;
}

TTreeKeyCommand PlainKey(TKeyCode key, bool editing, int64_t selectedId) {
  if (editing) return {};
  switch (key) {
    case VirtualKey::RETURN:
      if (selectedId < 0) return {};
      return Post(WMS_ITEM_OPEN, 0, static_cast<Platform::LPARAM>(selectedId));
    case VirtualKey::INSERT: {
      const TCustomXItem* item = ItemOf(selectedId);
      if (item == nullptr) return {};
      const int32_t type = FirstAllowedChildType(item->Type());
      TTreeKeyCommand command;
      // When the item may hold no children, nothing is posted, but the pending messages are still
      // dispatched.
      if (type != ITEM_TYPE_NONE)
        command = Post(WMS_TREE_INSERT, static_cast<Platform::WPARAM>(selectedId), type);
      command.processMessages = true;
      return command;
    }
    case VirtualKey::DELETE_KEY:
      return PostSelection(WMS_TREE_DELETE);
    case VirtualKey::F2: {
      TTreeKeyCommand command;
      command.startEdit = true;
      return command;
    }
    default:
      return {};
  }
}

}  // namespace

TTreeKeyCommand TreeKeyCommand(TKeyCode key, TShiftState shift, bool editing, int64_t selectedId) {
  if ((shift & SS_CTRL) != 0) return CtrlKey(key, editing, selectedId);
  // AltKey is not told about editing, so its keys act during a label edit too.
  if ((shift & SS_ALT) != 0) return AltKey(key, selectedId);
  return PlainKey(key, editing, selectedId);
}

int32_t FirstAllowedChildType(int32_t parentType) {
  // The loop has no bound of its own: it relies on ItemTypeIdAt giving ITEM_TYPE_NONE past the
  // last entry. Table order decides which type wins.
  for (int32_t index = 0;; ++index) {
    const int32_t type = ItemTypeIdAt(index);
    if (type == ITEM_TYPE_NONE) return ITEM_TYPE_NONE;
    bool createdByDefault = false;
    if (IsAllowedChildType(parentType, type, createdByDefault)) return type;
  }
}

Platform::WPARAM NewPostedSelection(const std::vector<uint32_t>& ids) {
  // A copy is needed because the message is handled later, when the panel's selection may have
  // changed.
  return reinterpret_cast<Platform::WPARAM>(new std::vector<uint32_t>(ids));
}

std::unique_ptr<std::vector<uint32_t>> TakePostedSelection(Platform::WPARAM wParam) noexcept {
  // Call it once for each posted value, since a second call would free the same list again. A
  // wParam of 0 gives an empty pointer.
  return std::unique_ptr<std::vector<uint32_t>>(reinterpret_cast<std::vector<uint32_t>*>(wParam));
}
