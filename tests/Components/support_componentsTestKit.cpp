/*
 * Gives component tests a small world of their own: a manual clock, the plug's item tables,
 * settings and project items, and a message window that stands for the main window. Item
 * notifications go to that window, whose callback appends them to a list when messages are
 * dispatched. A test makes its items after SetUp, acts through the tree helpers or the clock, then
 * takes the recorded messages, which empties the list. TearDown undoes the set-up in an order that
 * keeps the window alive until the items are gone.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>
#include <cstdlib>

#include "Sources/cfItemFactory.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/tvTreeKeys.h"
#include "Support/xiItemNotify.h"
#include "componentsTestKit.h"
#include "qtTestApp.h"

namespace componentstest {

using namespace WindowMessages;

// The final 0 keeps a platform already set in the environment. The variable must be set before the
// application is made, since Qt reads it then.
void EnsureApplication() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  (void)TestSupport::EnsureQtApplication();
}

void ComponentsTest::SetUp() {
  EnsureApplication();
  scopedClock = std::make_unique<Platform::TScopedClock>(clock);
  Messages::SetMessageLanguage(1);
  InstallPlugItemTables();
  TServerConfig::SetProjectFolderResolver(
      [](const std::string&) { return std::string("/tmp/k3v-projects/"); });
  window =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        TPosted record{msg, wParam, lParam, {}};
        // The tree commands carry a selection that the receiver takes over. Its ids are copied
        // into the record and wParam is cleared, so no test can follow the spent handle.
        if (msg == WMS_TREE_COPY || msg == WMS_TREE_CUT || msg == WMS_TREE_DELETE) {
          record.ids = *TakePostedSelection(wParam);
          record.wParam = 0;
        } else if (msg == WMS_ITEM_FIELD_VALUE) {
          // The text arrives as a malloc block that the receiver must free; lParam is cleared
          // because it would dangle.
          std::free(reinterpret_cast<char*>(lParam));
          record.lParam = 0;
        }
        posted.push_back(std::move(record));
      });
  SetItemNotifyWindow(window);
}

// The items go first, while the window can still receive and free what their destruction posts.
// The notify window is cleared before the window itself is destroyed, so nothing is sent to a dead
// handle.
void ComponentsTest::TearDown() {
  DestroyProject();
  settings.reset();
  (void)Platform::ProcessMessages();
  ProcessQtEvents();
  SetItemNotifyWindow(Platform::NULL_HWND);
  Platform::DestroyMessageWindow(window);
  TServerConfig::SetProjectFolderResolver(nullptr);
  RemovePlugItemTables();
  scopedClock.reset();
}

std::vector<TPosted> ComponentsTest::TakePosted() {
  (void)Platform::ProcessMessages();
  return std::exchange(posted, {});
}

std::vector<TPosted> ComponentsTest::TakePosted(std::initializer_list<uint32_t> numbers) {
  std::vector<TPosted> kept;
  // Records with other numbers are dropped here, not kept for a later call.
  for (TPosted& record : TakePosted())
    for (const uint32_t number : numbers)
      if (record.msg == number) kept.push_back(std::move(record));
  return kept;
}

void ComponentsTest::AdvanceMs(uint64_t ms) {
  clock.AdvanceMs(ms);
  (void)Platform::ProcessMessages();
}

void ComponentsTest::MakeItems() {
  settings = std::make_unique<TServerConfig>("Settings", SERVER_CONFIG_DEFAULT_GROUP);
  MakeProject();
}

void ComponentsTest::MakeProject() {
  project = std::make_unique<TProjectInfo>("default", PROJECT_DEFAULT_GROUP);
  users = new TUsers("Users", PROJECT_DEFAULT_GROUP);
  project->AddChild(users);
  ann = new TUser("ann", PROJECT_DEFAULT_GROUP);
  bob = new TUser("bob", PROJECT_DEFAULT_GROUP);
  operatorUser = new TUser("Operator", PROJECT_DEFAULT_GROUP);
  for (TUser* user : {ann, bob, operatorUser}) users->AddChild(user);
  (void)TakePosted();
}

// The user pointers are cleared together with the project, so a test that goes on without one
// finds null instead of stale addresses.
void ComponentsTest::DestroyProject() {
  project.reset();
  users = nullptr;
  ann = bob = operatorUser = nullptr;
}

std::vector<uint32_t> ComponentsTest::RootIds() const {
  std::vector<uint32_t> ids;
  if (settings) ids.push_back(settings->Id());
  if (project) ids.push_back(project->Id());
  return ids;
}

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers) {
  // The node must be scrolled into view and laid out first, or its rectangle could lie outside the
  // viewport.
  tree->scrollToItem(node);
  ProcessQtEvents();
  const QPointF at = tree->visualItemRect(node).center();
  const QPointF global = tree->viewport()->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, modifiers);
  QApplication::sendEvent(tree->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, modifiers);
  QApplication::sendEvent(tree->viewport(), &release);
}

void ProcessQtEvents() {
  // Deferred deletes are sent explicitly because processEvents alone does not run them outside an
  // event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

}  // namespace componentstest
