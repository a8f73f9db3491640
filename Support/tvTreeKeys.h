// The key commands of a tree view panel: which window message a key posts to the owner window.
//
// The panel maps its toolkit's keys to the virtual-key codes and shift bits of xiFieldEditor.h,
// asks TreeKeyCommand, and carries the answer out: it posts the message (for the selection
// commands with a copy of its current selection, see below), dispatches the pending messages and
// takes the focus back where the answer says so, starts a label edit, and passes the key on to its
// inherited handling unless the answer consumes it.
//
// The selection commands (WMS_TREE_COPY, WMS_TREE_CUT, WMS_TREE_DELETE) carry in wParam a heap copy
// of the selected ids made by NewPostedSelection. The receiver owns it and frees it with
// TakePostedSelection; when the post fails, the poster frees it the same way.
//
// Main thread only (TreeKeyCommand reads the items).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Support/xiFieldEditor.h"

struct TTreeKeyCommand {
  uint32_t msg = 0;  // 0: post nothing
  Platform::WPARAM wParam = 0;
  Platform::LPARAM lParam = 0;
  bool withSelection = false;    // wParam is to be a NewPostedSelection of the current selection
  bool processMessages = false;  // dispatch the pending messages and take the focus back after posting
  bool startEdit = false;        // start editing the selected node's label
  bool consumed = false;         // the key does not go on to the inherited handling
};

// selectedId: the id of the selected node, -1 when none. editing: a label is being edited.
// Ctrl takes precedence over Alt; the plain keys act with no modifier or with Shift alone.
[[nodiscard]] TTreeKeyCommand TreeKeyCommand(TKeyCode key, TShiftState shift, bool editing,
                                             int64_t selectedId);

// The first type of the item-type table that an item of parentType may hold, or ITEM_TYPE_NONE.
[[nodiscard]] int32_t FirstAllowedChildType(int32_t parentType);

[[nodiscard]] Platform::WPARAM NewPostedSelection(const std::vector<uint32_t>& ids);
[[nodiscard]] std::unique_ptr<std::vector<uint32_t>> TakePostedSelection(Platform::WPARAM wParam) noexcept;
