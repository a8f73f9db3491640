// Test kit of the settings and server-links tests: the plug's item-type rows, a factory of the
// settings and server-link classes, a recorder of the main window's messages, and a fixture that
// installs them with a temporary configuration folder (the data-protection key) and a fixed
// project folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Support/xiItemFactory.h"
#include "tempFolder.h"

namespace cftest {

class TConfigFactory : public IItemFactory {
 public:
  TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) override;
  bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) override;
};

struct TPosted {
  uint32_t msg;
  Platform::WPARAM wParam;
  Platform::LPARAM lParam;
};

// The item notify window while it lives; records every message but frees no texts.
class TMainWindowRecorder {
 public:
  TMainWindowRecorder();
  ~TMainWindowRecorder();
  TMainWindowRecorder(const TMainWindowRecorder&) = delete;
  TMainWindowRecorder& operator=(const TMainWindowRecorder&) = delete;
  std::vector<TPosted> Take();

 private:
  Platform::HWND m_window;
  std::vector<TPosted> m_posted;
};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TestSupport::TTempFolder folder;
  TestSupport::TScopedEnv configHome{"XDG_CONFIG_HOME", folder / "config"};
  std::string defaultProjectFolder;  // what the resolver gives for a missing folder
  TConfigFactory factory;
};

}  // namespace cftest
