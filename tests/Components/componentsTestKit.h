// Test kit of the interface components: the Qt application (offscreen), the plug's item tables
// with English texts, a settings item and a project with its users, a main window that records
// what it receives, the manual clock, and input helpers.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <Qt>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/pfManualClock.h"
#include "Platform/pfMessageQueue.h"

class QWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TCustomXItem;
class TServerConfig;
class TProjectInfo;
class TUsers;
class TUser;

namespace componentstest {

// The test program's one application (offscreen), made on first use.
void EnsureApplication();

struct TPosted {
  uint32_t msg = 0;
  Platform::WPARAM wParam = 0;
  Platform::LPARAM lParam = 0;
  std::vector<uint32_t> ids;  // the selection handed over with a tree command (freed by the recorder)
};

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dispatches what is pending (timers that are due included) and hands over what was recorded.
  std::vector<TPosted> TakePosted();
  // The messages recorded so far with one of these numbers.
  std::vector<TPosted> TakePosted(std::initializer_list<uint32_t> numbers);
  // Moves the manual clock on and dispatches.
  void AdvanceMs(uint64_t ms);

  // Settings, then the project with its user list and users ann, bob and Operator.
  void MakeItems();
  void MakeProject();
  void DestroyProject();
  [[nodiscard]] std::vector<uint32_t> RootIds() const;

  Platform::TManualClock clock;
  std::unique_ptr<Platform::TScopedClock> scopedClock;
  Platform::HWND window = Platform::NULL_HWND;
  std::vector<TPosted> posted;

  std::unique_ptr<TServerConfig> settings;
  std::unique_ptr<TProjectInfo> project;
  TUsers* users = nullptr;
  TUser* ann = nullptr;
  TUser* bob = nullptr;
  TUser* operatorUser = nullptr;
};

// A click on a tree's node, sent straight to its viewport (keys: viewTestKit.h's SendKey).
void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Lets the application handle its pending events (layout, paint, deferred deletes).
void ProcessQtEvents();

}  // namespace componentstest
