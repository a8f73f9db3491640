/*
 * Gives tests of the config items the surroundings they expect: item-type rows, a factory for the
 * server config, the link list and a link, a project folder resolver, and a window that takes the
 * place of the main window. ConfigTest installs the shared hooks before a test and takes them out
 * afterwards. TMainWindowRecorder registers its window for the items' notifications and keeps them
 * in order until Take hands them over.
 */
#include <cstdlib>
#include <utility>

#include "Platform/pfFolders.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemTypes.h"
#include "configTestKit.h"

namespace cftest {
namespace {

const ItemTypeStruct TYPE_ROWS[] = {
    {0, 28040, 28041, 0x00, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_SERVER_CONFIG, 30050, 30051, 0xAC, 0x02, {0, 0}, 5, 0, 0},
    {ITEM_TYPE_SERVER_LINKS, 30056, 30057, 0x10, 0x00, {0, 0}, 4, 0, 0},
    {ITEM_TYPE_SERVER_LINK, 30058, 30059, 0x90, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_NONE, 30248, 30249, 0x00, 0x00, {0, 0}, 0, 0, 0},
};

}  // namespace

TCustomXItem* TConfigFactory::CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  // A group of 0 means none was chosen: a link made with 0 gets SERVER_LINKS_DEFAULT_GROUP, as its
  // list does, while 7 stays 7.
  switch (type) {
    case ITEM_TYPE_SERVER_CONFIG:
      return new TServerConfig(name, group != 0 ? group : SERVER_CONFIG_DEFAULT_GROUP);
    case ITEM_TYPE_SERVER_LINKS:
      return new TServerLinks(name, group != 0 ? group : SERVER_LINKS_DEFAULT_GROUP);
    case ITEM_TYPE_SERVER_LINK:
      return new TServerLink(name, group != 0 ? group : SERVER_LINKS_DEFAULT_GROUP);
    default:
      return nullptr;
  }
}

bool TConfigFactory::IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) {
  createdByDefault = false;
  return parentType == ITEM_TYPE_SERVER_LINKS && childType == ITEM_TYPE_SERVER_LINK;
}

TMainWindowRecorder::TMainWindowRecorder() {
  m_window =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        m_posted.push_back({msg, wParam, lParam});
      });
  SetItemNotifyWindow(m_window);
}

TMainWindowRecorder::~TMainWindowRecorder() {
  // Unregistered before the last dispatch, so what is still queued reaches m_posted while the
  // window and this object exist.
  SetItemNotifyWindow(Platform::NULL_HWND);
  (void)Platform::ProcessMessages();
  Platform::DestroyMessageWindow(m_window);
}

std::vector<TPosted> TMainWindowRecorder::Take() {
  (void)Platform::ProcessMessages();
  return std::exchange(m_posted, {});
}

void ConfigTest::SetUp() {
  Messages::SetMessageLanguage(1);
  InstallItemTypeTable(TYPE_ROWS);
  SetItemFactory(&factory);
  defaultProjectFolder = folder / "docs/Projects/";
  // The lambda holds this fixture, which is why TearDown has to clear it.
  TServerConfig::SetProjectFolderResolver([this](const std::string& text) {
    return !text.empty() && Platform::FolderExists(text) ? text : defaultProjectFolder;
  });
}

void ConfigTest::TearDown() {
  TServerConfig::SetProjectFolderResolver(nullptr);
  SetItemFactory(nullptr);
  InstallItemTypeTable(nullptr);
}

}  // namespace cftest
