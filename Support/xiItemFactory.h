// The program's item factory and child rule, as the item library sees them.
//
// The item library knows items only as TCustomXItem with a numeric type; the program that owns the
// item classes installs its factory once at start (main thread), and the library reaches the
// program only through it. Without a factory no item is created and no child type is allowed.
#pragma once

#include <cstdint>
#include <string>

class TCustomXItem;

class IItemFactory {
 public:
  virtual ~IItemFactory() = default;
  // A new item of the type, without a parent, or null for a type that the program does not know.
  // Group 0 means the type's default group. The caller owns the item.
  [[nodiscard]] virtual TCustomXItem* CreateItemOfType(int32_t type, const std::string& name,
                                                       int32_t group) = 0;
  // Whether an item of parentType may hold a child of childType. createdByDefault is cleared first,
  // then set when the program creates such a child together with its parent.
  [[nodiscard]] virtual bool IsAllowedChildType(int32_t parentType, int32_t childType,
                                                bool& createdByDefault) = 0;
};

// Installs the factory (null removes it); it must outlive its use. Main thread.
void SetItemFactory(IItemFactory* factory) noexcept;

// The installed factory's answers; null and false (createdByDefault cleared) without a factory.
[[nodiscard]] TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group);
[[nodiscard]] bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault);
