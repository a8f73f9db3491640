// Items on the clipboard, under the format "customxitem".
//
// The clipboard text is a formatted (indented) XML document:
//
//   <?xml version="1.0"?>
//   <clip_data item_version="1">
//     <TUser name="..." type="1011" id="5" .../>
//   </clip_data>
//
// with one item element (Support/xiItemXml.h) per copied item, followed by a NUL in the clipboard's
// block. The copy and paste operations add CDF_CLIPBOARD to the flags they hand to the items.
// Clipboard data may come from any program of the desktop session: it is parsed within its size,
// up to its first NUL, with the parser of ParseXmlBytes.
//
// TCustomXItem's clipboard operations (declared in xiCustomXItem.h):
// - CopyToClipboard(flags, zeroIds): CopyItemsToClipboard of the item itself with its subtree.
// - CanPaste(): 0 when every item on the clipboard may become a child of this item (the program's
//   IsAllowedChildType); XI_FAIL_ALLOCATE when the clipboard holds no item data or no document,
//   XI_NEWER_ITEM_VERSION for an "item_version" above 1, XI_FAIL_PASTE for an item of a type this
//   item may not hold (or without a numeric "type").
// - PasteFromClipboard(flags): the checks of CanPaste, then per clipboard item in order: the type
//   check (XI_FAIL_PASTE stops), CreateItemFromXml in this item's group; on success the new item
//   gets a free name (MakeUniqueChildName, then Rename, which posts WMS_ITEM_RENAMED with wParam 0)
//   and is added with AddChildChecked, or destroyed when it still cannot be added; on an error the
//   new item is destroyed and the paste stops. Items pasted before a failure stay. The result is
//   the error of the last item handled.
//
// Threads: main thread only. The clipboard is Platform::CurrentClipboard().
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Support/xiItemXml.h"

inline constexpr const char* ITEM_CLIPBOARD_FORMAT = "customxitem";
inline constexpr const char* ITEM_CLIPBOARD_ROOT = "clip_data";
inline constexpr int32_t ITEM_CLIPBOARD_VERSION = 1;  // "item_version" written, and the newest read

// Puts the items of ids, in order, on the clipboard (SaveToXml with flags | CDF_CLIPBOARD and
// shallow); ids of no registered item are passed over. With zeroIds every "id" reads "0". An empty
// list gives 0 and leaves the clipboard as it was; an item's error is returned and nothing is put.
[[nodiscard]] int CopyItemsToClipboard(const std::vector<uint32_t>& ids, int flags, bool zeroIds,
                                       bool shallow);

// Replaces the clipboard's contents with text and a NUL under ITEM_CLIPBOARD_FORMAT;
// XI_FAIL_ALLOCATE when the clipboard does not take it.
[[nodiscard]] int PutClipboardText(std::string_view text);

// Whether the clipboard holds data of ITEM_CLIPBOARD_FORMAT.
[[nodiscard]] bool ClipboardHasItems();
