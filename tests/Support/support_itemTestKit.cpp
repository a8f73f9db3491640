/*
 * Supplies the surroundings that item tests run in: a type table, a factory that makes one plain
 * class for all types, and a window that records notices. ItemTest installs table and factory
 * before a test and removes them afterwards. Posted notices wait in the queue until Take
 * dispatches them; the window procedure then stores each one and passes it to onMessage.
 */
#include <cstdlib>

#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemTypes.h"
#include "itemTestKit.h"

namespace itemtest {

const ItemTypeStruct* TypeTable() {
  // The rows are static because the installed table is used through a pointer after this function
  // returns.
  static const ItemTypeStruct rows[] = {
      {0, 28040, 28041, 0x00, 0x00, {0, 0}, 0, 0, 0},
      {T_SETTINGS, 30050, 30051, 0xAC, 0x02, {0, 0}, 5, 0, 0},
      {T_PROJECT, 30054, 30055, 0x3B, 0x02, {0, 0}, 6, 0, 0},
      {T_USERS, 30095, 30096, 0x31, 0x02, {0, 0}, 45, 0, 0},
      {T_USER, 30097, 30098, 0xF9, 0x00, {0, 0}, 46, 0, 0},
      {T_SERVER_LINKS, 30056, 30057, 0x10, 0x00, {0, 0}, 4, 0, 0},
      {T_SERVER_LINK, 30058, 30059, 0x90, 0x00, {0, 0}, 0, 0, 0},
      {ITEM_TYPE_NONE, 30248, 30249, 0x00, 0x00, {0, 0}, 0, 0, 0},
  };
  return rows;
}

TTestItem::TTestItem(std::string name, int32_t type, int32_t group)
    : TCustomXItem(std::move(name), type, group) {
  SetSorted(IsSortedItemType(type));
  // Inside the constructor this runs TTestItem's own ResetData, so a new item starts with
  // resetCount 1, not 0.
  ResetData(CDF_ALL);
}

void TTestItem::ResetData(int flags) {
  ++resetCount;
  lastResetFlags = flags;
}

int TTestItem::CheckDeletable() {
  return refuseDeletion ? XI_FAIL_NOT_CODIFIED : TCustomXItem::CheckDeletable();
}

TCustomXItem* TTestFactory::CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  if (type == 0 || ItemTypeIndex(type) < 0) return nullptr;
  return new TTestItem(name, type, group == 0 ? 3 : group);
}

bool TTestFactory::IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) {
  createdByDefault = false;
  if ((parentType == T_PROJECT && childType == T_USERS) || (parentType == T_USERS && childType == T_USER)) {
    createdByDefault = true;
    return true;
  }
  return parentType == T_SERVER_LINKS && childType == T_SERVER_LINK;
}

TPostRecorder::TPostRecorder() {
  m_window =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        TPosted posted{msg, wParam, lParam, {}};
        if (msg == WindowMessages::WMS_ITEM_FIELD_VALUE) {
          char* text = reinterpret_cast<char*>(lParam);
          posted.text = text;
          // The text belongs to the message, so it is freed once copied.
          std::free(text);
        }
        m_posted.push_back(posted);
        if (onMessage) onMessage(posted);
      });
  SetItemNotifyWindow(m_window);
}

TPostRecorder::~TPostRecorder() {
  // The window is unregistered first and onMessage cleared next, so the last dispatch cannot call
  // into a test that is ending. The window must outlive that dispatch.
  SetItemNotifyWindow(Platform::NULL_HWND);
  onMessage = nullptr;
  (void)Platform::ProcessMessages();  // frees the texts still queued
  Platform::DestroyMessageWindow(m_window);
}

std::vector<TPosted> TPostRecorder::Take() {
  (void)Platform::ProcessMessages();
  return std::exchange(m_posted, {});
}

void ItemTest::SetUp() {
  Messages::SetMessageLanguage(1);
  InstallItemTypeTable(TypeTable());
  SetItemFactory(&factory);
}

void ItemTest::TearDown() {
  // The factory is a member of the fixture and dies with it, so the global pointer is cleared.
  SetItemFactory(nullptr);
  InstallItemTypeTable(nullptr);
}

}  // namespace itemtest
