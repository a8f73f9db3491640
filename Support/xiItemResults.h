// Result codes of the item library (message ids; 0 is success) and the class-data flags.
#pragma once

#include <cstdint>

inline constexpr int XI_FAIL_NOT_CODIFIED =
    15400;  // "Fail not codified": a refusal without a code of its own
inline constexpr int XI_INVALID_FIELD_SPEC = 15440;    // "Invalid field specification": a move of a non-child
inline constexpr int XI_ITEM_NOT_FOUND = 15441;        // "Item not found"
inline constexpr int XI_ITEM_NAME_DUPLICATED = 15442;  // "Item name duplicated"
inline constexpr int XI_NO_DATA_PERSISTENCY = 15460;   // "Item with no data persistency support"

// Class-data flags, handed unchanged down an item tree to ResetData, LoadData and SaveData: each
// class reads and writes its data only when its bit is set. Item files use CDF_ALL.
inline constexpr int CDF_SETTINGS = 0x2;
inline constexpr int CDF_SERVER_LINKS = 0x4;
inline constexpr int CDF_PROJECT = 0x10;        // project, user list and users
inline constexpr int CDF_CLIPBOARD = 0x100000;  // added by the clipboard transfers; tested by no class
inline constexpr int CDF_ALL = -1;
