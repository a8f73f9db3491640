// Test kit of the item library: a type table with the program's rows, a factory of small concrete
// item classes, a recorder of the messages posted to the item notify window, and a fixture that
// installs them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiObserverXItem.h"
#include "Support/xiPropertyXItem.h"

namespace itemtest {

// Types of the table (the program's rows).
inline constexpr int32_t T_SETTINGS = 100;
inline constexpr int32_t T_PROJECT = 1000;
inline constexpr int32_t T_USERS = 1010;
inline constexpr int32_t T_USER = 1011;
inline constexpr int32_t T_SERVER_LINKS = 40000;
inline constexpr int32_t T_SERVER_LINK = 40001;

const ItemTypeStruct* TypeTable();

// A plain concrete item.
class TTestItem : public TCustomXItem {
 public:
  TTestItem(std::string name, int32_t type = T_USER, int32_t group = 0);
  void ResetData(int flags) override;
  int CheckDeletable() override;

  using TCustomXItem::SetSorted;
  using TCustomXItem::SetSuffixFormat;

  bool refuseDeletion = false;
  int resetCount = 0;
  int lastResetFlags = 0;
};

// Makes TTestItem for every type of the table but 0; IsAllowedChildType as the program's rule.
class TTestFactory : public IItemFactory {
 public:
  TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) override;
  bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) override;
};

struct TPosted {
  uint32_t msg = 0;
  Platform::WPARAM wParam = 0;
  Platform::LPARAM lParam = 0;
  std::string text;  // the text of a WMS_ITEM_FIELD_VALUE (freed by the recorder)
};

// A window that records every message; it is the item notify window while it lives.
class TPostRecorder {
 public:
  TPostRecorder();
  ~TPostRecorder();
  TPostRecorder(const TPostRecorder&) = delete;
  TPostRecorder& operator=(const TPostRecorder&) = delete;

  // Dispatches what is pending and hands over everything recorded so far.
  std::vector<TPosted> Take();
  // Called for each message as it is dispatched (after recording).
  std::function<void(const TPosted&)> onMessage;
  [[nodiscard]] Platform::HWND Window() const noexcept { return m_window; }

 private:
  Platform::HWND m_window = Platform::NULL_HWND;
  std::vector<TPosted> m_posted;
};

// Installs the table, the factory and English texts for each test.
class ItemTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TTestFactory factory;
};

}  // namespace itemtest
