/*
 * Gives item tests a type table, an item factory and a window that records what items post. SetUp
 * installs these, the window's handler appends incoming messages to posted, and TakePosted
 * delivers the waiting ones and hands the list over. TearDown stops the posting and empties the
 * queue before the window goes.
 */
#include <cstdlib>
#include <utility>

#include "Sources/cfProjectInfo.h"
#include "Sources/cfUsers.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemTypes.h"
#include "projectTestKit.h"

namespace projecttest {

namespace {

const ItemTypeStruct kRows[] = {
    {0, 28040, 28041, 0x00, 0x00, {0, 0}, 0, 0, 0},
    {100, 30050, 30051, 0xAC, 0x02, {0, 0}, 5, 0, 0},
    {1000, 30054, 30055, 0x3B, 0x02, {0, 0}, 6, 0, 0},
    {1010, 30095, 30096, 0x31, 0x02, {0, 0}, 45, 0, 0},
    {1011, 30097, 30098, 0xF9, 0x00, {0, 0}, 46, 0, 0},
    {40000, 30056, 30057, 0x10, 0x00, {0, 0}, 4, 0, 0},
    {40001, 30058, 30059, 0x90, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_NONE, 30248, 30249, 0x00, 0x00, {0, 0}, 0, 0, 0},
};

}  // namespace

TCustomXItem* TProjectFactory::CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  // Group 0 stands for no choice and becomes 3, while 5 stays 5.
  const int32_t g = group == 0 ? 3 : group;
  switch (type) {
    case ITEM_TYPE_PROJECT:
      return new TProjectInfo(name, g);
    case ITEM_TYPE_USERS:
      return new TUsers(name, g);
    case ITEM_TYPE_USER:
      return new TUser(name, g);
    default:
      return nullptr;
  }
}

bool TProjectFactory::IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) {
  // The allowed pairs are also the ones made by default, so the out value equals the result.
  createdByDefault = (parentType == ITEM_TYPE_PROJECT && childType == ITEM_TYPE_USERS) ||
                     (parentType == ITEM_TYPE_USERS && childType == ITEM_TYPE_USER);
  return createdByDefault;
}

void ProjectTest::SetUp() {
  Messages::SetMessageLanguage(1);
  InstallItemTypeTable(kRows);
  SetItemFactory(&factory);
  window =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        // The text belongs to the receiver and is freed here, so the lParam kept in posted must
        // not be read as text.
        if (msg == WindowMessages::WMS_ITEM_FIELD_VALUE) std::free(reinterpret_cast<char*>(lParam));
        posted.push_back({msg, wParam, lParam});
      });
  SetItemNotifyWindow(window);
}

void ProjectTest::TearDown() {
  // Must come before the queue is emptied, or items could still post to the destroyed window.
  SetItemNotifyWindow(Platform::NULL_HWND);
  (void)Platform::ProcessMessages();
  Platform::DestroyMessageWindow(window);
  SetItemFactory(nullptr);
  InstallItemTypeTable(nullptr);
}

std::vector<TPosted> ProjectTest::TakePosted() {
  (void)Platform::ProcessMessages();
  return std::exchange(posted, {});
}

}  // namespace projecttest
