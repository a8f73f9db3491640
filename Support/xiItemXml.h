// Items as XML elements: every item writes itself, with its subtree, as one element and is rebuilt
// from one. Item files (xiItemFile.h), the item text exchange and the clipboard (xiClipboard.h)
// all carry items in this element format:
//
//   <ClassName name="..." type="%d" id="%d" ...class data...>
//     <PrivateData>...</PrivateData>        (when the class writes one)
//     <ChildClassName .../>                 (one element per child, in the children's order)
//   </ClassName>
//
// The element name is the class name of the item's type (ItemTypeClassName); "name" is the item's
// name in UTF-8; "type" and "id" are signed decimal. These three attributes come first, in this
// order; the class's SaveData adds its own attributes or a "PrivateData" child. A reader takes the
// element children not named "PrivateData" as child items and passes over every other node.
//
// The flags are handed unchanged to ResetData, LoadData and SaveData of every item of the subtree.
// Loading applies neither the name rule nor the child-type rule: stored files hold names with
// blanks and accents, and pairs of parent and child types that the interface would not create.
//
// TCustomXItem's XML operations (declared in xiCustomXItem.h):
// - SaveToXml(parent, flags, shallow): appends the item's element to parent; then SaveData; then,
//   unless shallow, each child's SaveToXml, the first non-zero result stopping the walk. A type
//   without class name gives XI_INVALID_ITEM_TYPE and writes nothing. On 0 the item's own modified
//   flag is cleared (each child clears its own).
// - LoadFromXml(element, flags): ResetData(flags); the element must name the item's own type
//   (XI_ITEM_NOT_DEFINED for an unknown class name, XI_INVALID_ITEM for another type); a stored id
//   other than 0 is taken over (see below); LoadData; then each child element is made with
//   CreateItemFromXml in the item's group and added with AddChildChecked: a child whose name is
//   taken among the children is destroyed and loading goes on; a child's error stops the walk, the
//   child having been added. On 0 the item's own modified flag is cleared.
//   Stored ids: an item with an id takes the stored id, unless another item holds it: then the item
//   draws a new id in its group and WMS_ITEM_ID_CHANGED (stored id, new id) is posted to the item
//   notify window. An item of UNREGISTERED_ITEM_GROUP takes the stored id and stays unregistered.
// - NewChildElement(element, tag): a new element of that name appended to element (null on failure).
// - FindChildElement(element, tag): the first element child of that name, or null.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "Support/xiCustomXItem.h"

// Result codes (message ids) of the XML, clipboard and item-file operations.
inline constexpr int XI_INVALID_ITEM = 15443;          // "Invalid item": an element of another type
inline constexpr int XI_FAIL_CREATE_ITEM = 15444;      // "Fail to create item"
inline constexpr int XI_FAIL_PASTE = 15448;            // "Fail pasting data from clipboard"
inline constexpr int XI_ITEM_NOT_DEFINED = 15449;      // "Item not defined in current project"
inline constexpr int XI_FAIL_ALLOCATE = 15452;         // "Fail to allocate memory resource"
inline constexpr int XI_NEWER_ITEM_VERSION = 15453;    // "Newer item version. Not possible to translate"
inline constexpr int XI_INVALID_ITEM_TYPE = 15455;     // "Invalid or undefined item type"
inline constexpr int XI_XML_BLOCK_PARSE_FAIL = 15456;  // "XML block parsing fail"

// The element name of item children's class data.
inline constexpr const char* XI_PRIVATE_DATA = "PrivateData";

// A new item from an item element, through the program's factory (CreateItemOfType with group),
// loaded with LoadFromXml(element, flags). error receives:
// - XI_ITEM_NOT_DEFINED, and null, when the element name is no known class name or its "type"
//   attribute is missing, not a number or not that class's type;
// - XI_FAIL_CREATE_ITEM, and null, when "name" is missing or has a character outside Latin-1, or the
//   factory made nothing (an empty "name" gives an item with an empty name);
// - otherwise LoadFromXml's result. The item is returned also when that is not 0.
// The caller owns the item.
[[nodiscard]] TCustomXItem* CreateItemFromXml(TXmlElement element, int flags, int& error, int32_t group);
