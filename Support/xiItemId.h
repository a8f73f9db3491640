// Item ids: the id group (0-63) in bits 31-26 and the group's counter in bits 25-0.
//
// An id is a uint32 inside the program. It travels as an int32 in window-message parameters and
// as signed decimal text ("%d") in item XML and remote functions, so that ids of groups 32 to 63
// read negative there. Every crossing goes through the conversions below and nowhere else, so a
// group-63 id comes back as the same uint32 from any of its forms. All functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/pfMessageQueue.h"

inline constexpr int32_t ITEM_ID_GROUPS = 64;
// Items of this group carry id 0 and are never entered in the registry.
inline constexpr int32_t UNREGISTERED_ITEM_GROUP = 32;
inline constexpr int ITEM_ID_GROUP_SHIFT = 26;
inline constexpr uint32_t ITEM_ID_COUNTER_MASK = (1u << ITEM_ID_GROUP_SHIFT) - 1;  // 67,108,863

[[nodiscard]] constexpr bool IsValidItemGroup(int32_t group) noexcept {
  return group >= 0 && group < ITEM_ID_GROUPS;
}
// Precondition: IsValidItemGroup(group); the counter is cut to its 26 bits.
[[nodiscard]] constexpr uint32_t MakeItemId(int32_t group, uint32_t counter) noexcept {
  return (static_cast<uint32_t>(group) << ITEM_ID_GROUP_SHIFT) | (counter & ITEM_ID_COUNTER_MASK);
}
[[nodiscard]] constexpr int32_t ItemIdGroup(uint32_t id) noexcept {
  return static_cast<int32_t>(id >> ITEM_ID_GROUP_SHIFT);
}
[[nodiscard]] constexpr uint32_t ItemIdCounter(uint32_t id) noexcept {
  return id & ITEM_ID_COUNTER_MASK;
}

// The int32 form (two's complement: bit 31 becomes the sign) and back.
[[nodiscard]] constexpr int32_t ItemIdToInt32(uint32_t id) noexcept {
  return static_cast<int32_t>(id);
}
[[nodiscard]] constexpr uint32_t ItemIdFromInt32(int32_t value) noexcept {
  return static_cast<uint32_t>(value);
}

// Window-message parameters carry the int32 form, sign-extended to the parameter's width.
[[nodiscard]] constexpr Platform::LPARAM ItemIdToLParam(uint32_t id) noexcept {
  return ItemIdToInt32(id);
}
[[nodiscard]] constexpr Platform::WPARAM ItemIdToWParam(uint32_t id) noexcept {
  return static_cast<Platform::WPARAM>(ItemIdToLParam(id));
}
[[nodiscard]] constexpr uint32_t ItemIdFromLParam(Platform::LPARAM value) noexcept {
  return ItemIdFromInt32(static_cast<int32_t>(value));
}
[[nodiscard]] constexpr uint32_t ItemIdFromWParam(Platform::WPARAM value) noexcept {
  return ItemIdFromInt32(static_cast<int32_t>(value));
}

// "%d" of the int32 form.
[[nodiscard]] std::string ItemIdToText(uint32_t id);
// Reads the whole text as a signed decimal int32 ("%d" form). False, id unchanged, for anything else.
[[nodiscard]] bool ItemIdFromText(std::string_view text, uint32_t& id) noexcept;
