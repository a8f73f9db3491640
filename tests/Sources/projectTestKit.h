// Test kit of the plug's project items: the program's item-type rows, a factory of the project,
// user list and user, a recorder of the messages posted to the main window, and a fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Support/xiItemFactory.h"

namespace projecttest {

class TProjectFactory : public IItemFactory {
 public:
  TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) override;
  bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) override;
};

struct TPosted {
  uint32_t msg = 0;
  Platform::WPARAM wParam = 0;
  Platform::LPARAM lParam = 0;
};

// Installs the rows, the factory, English texts and a main window that records what it receives.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Dispatches what is pending and hands over what was recorded so far.
  std::vector<TPosted> TakePosted();

  TProjectFactory factory;
  Platform::HWND window = Platform::NULL_HWND;
  std::vector<TPosted> posted;
};

}  // namespace projecttest
