// The project-view part of the plug's main-window hooks, over a recording view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/mdProjectViewHooks.h"
#include "Support/suWindowMessages.h"
#include "Support/tvTreeKeys.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "mainWindowKit.h"
#include "projectTestKit.h"

using namespace projecttest;

namespace {

// Stands in for the real view and writes each call that would change it as one line of text, so a
// test can compare kind, order and arguments in a single vector comparison. The two const getters
// only read the selection and leave no line.
class TRecordingView : public IProjectView {
 public:
  explicit TRecordingView(std::vector<std::string>& calls) : m_calls(calls) {}
  // Writes into a vector the view does not own, so that vector has to outlive the view.
  ~TRecordingView() override { m_calls.push_back("destroyed"); }
  int AddRootItem(TCustomXItem* item) override {
    m_calls.push_back("add " + (item != nullptr ? item->Name() : std::string("none")));
    // The line is recorded before the result goes back, so a refused root still shows up among the
    // calls.
    return addResult;
  }
  int RefreshView(int32_t wantedType) override {
    m_calls.push_back("refresh " + std::to_string(wantedType));
    return 0;
  }
  void SelectItem(uint32_t itemId) override { m_calls.push_back("select " + std::to_string(itemId)); }
  // The wider signed type holds any uint32_t id and still leaves -1 free to mean that nothing is
  // selected.
  int64_t SelectedItemId() const override { return selected == nullptr ? -1 : selected->Id(); }
  int32_t SelectedItemType() const override {
    return selected == nullptr ? ITEM_TYPE_NONE : selected->Type();
  }
  int RemoveItemPage(int32_t type, uint32_t itemId) override {
    m_calls.push_back("remove " + std::to_string(type) + " " + std::to_string(itemId));
    return 0;
  }

  int addResult = 0;
  // Not owned. A test points it at an item of the tree and must clear it once that item is
  // deleted.
  TCustomXItem* selected = nullptr;

 private:
  std::vector<std::string>& m_calls;
};

class ProjectViewHooksTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The resolver is static and outlives the fixture, so TearDown sets it back to null to keep it
    // out of later tests.
    TServerConfig::SetProjectFolderResolver([](const std::string&) { return std::string("/tmp/projects/"); });
    settings = std::make_unique<TServerConfig>("Settings", 1);
    project = std::make_unique<TProjectInfo>("default", 3);
    // The list and the user are handed to the tree with AddChild. TearDown resets only the
    // project, and these pointers just observe.
    users = new TUsers("Users", 3);
    project->AddChild(users);
    user = new TUser("User1", 3);
    users->AddChild(user);
    auto recording = std::make_unique<TRecordingView>(calls);
    // Taken before the move, because the unique_ptr is empty afterwards.
    view = recording.get();
    // Create already adds the settings and refreshes, so calls is not empty when a test body
    // starts; tests that look at later calls clear it first.
    hooks.Create(std::move(recording), settings.get());
  }
  void TearDown() override {
    // The hooks go first, while the items that the view may point to still exist.
    hooks.Destroy();
    project.reset();
    settings.reset();
    TServerConfig::SetProjectFolderResolver(nullptr);
    ProjectTest::TearDown();
  }

  std::unique_ptr<TServerConfig> settings;
  std::unique_ptr<TProjectInfo> project;
  TUsers* users = nullptr;
  TUser* user = nullptr;
  std::vector<std::string> calls;
  TRecordingView* view = nullptr;
  TPlugProjectView hooks;
};

TEST_F(ProjectViewHooksTest, TheViewShowsTheSettingsThenTheLoadedProject) {
  EXPECT_EQ(calls, (std::vector<std::string>{"add Settings", "refresh 100"}));
  calls.clear();
  // A null project must leave no line: the list below begins with the real one.
  hooks.OnProjectLoaded(nullptr);
  hooks.OnProjectLoaded(project.get());
  hooks.OnFormShow(project.get());
  EXPECT_EQ(calls, (std::vector<std::string>{"add default", "refresh 1000",
                                             "select " + std::to_string(project->Id())}));
}

TEST_F(ProjectViewHooksTest, AViewThatTakesNoRootIsDropped) {
  TPlugProjectView other;
  auto refusing = std::make_unique<TRecordingView>(calls);
  // Set before the view is moved into Create, which asks for the root at once.
  refusing->addResult = -1;
  other.Create(std::move(refusing), settings.get());
  EXPECT_EQ(other.View(), nullptr);
  other.OnProjectLoaded(project.get());  // without a view nothing happens
  EXPECT_EQ(other.ContextPopup().addItem, false);
  EXPECT_EQ(other.AddItem(), TPlugProjectView::NO_LIST_SELECTED);
}

TEST_F(ProjectViewHooksTest, ContextActionsFollowTheSelectedType) {
  struct Case {
    TCustomXItem* selected;
    bool addItem, delItem;
  };
  const Case cases[] = {
      {nullptr, false, false}, {project.get(), false, false}, {users, true, false}, {user, false, true}};
  for (const Case& c : cases) {
    view->selected = c.selected;
    const TPlugProjectView::TContextActions actions = hooks.ContextPopup();
    EXPECT_EQ(actions.addItem, c.addItem);
    EXPECT_EQ(actions.delItem, c.delItem);
  }
}

TEST_F(ProjectViewHooksTest, AddItemMakesAUserOnlyInAUserList) {
  calls.clear();
  // The casts give the braces one element type; nullptr, a project pointer and a user pointer
  // would not deduce to a common one.
  for (TCustomXItem* selected :
       {static_cast<TCustomXItem*>(nullptr), static_cast<TCustomXItem*>(project.get()),
        static_cast<TCustomXItem*>(user)}) {
    view->selected = selected;
    EXPECT_EQ(hooks.AddItem(), TPlugProjectView::NO_LIST_SELECTED);
  }
  // The project still has just its user list, so none of the refused calls put an item anywhere.
  EXPECT_EQ(project->ChildCount(), 1);
  EXPECT_EQ(user->ChildCount(), 0);
  view->selected = users;
  ASSERT_EQ(hooks.AddItem(), 0);
  ASSERT_EQ(users->ChildCount(), 2);
  EXPECT_EQ(users->ChildAt(1)->Type(), ITEM_TYPE_USER);
  EXPECT_EQ(users->ChildAt(1)->Group(), users->Group());
  // A single line for four calls: the three refused ones did not refresh the view.
  EXPECT_EQ(calls, std::vector<std::string>{"refresh 1011"});
}

TEST_F(ProjectViewHooksTest, DeleteItemRemovesTheSelectedUserAndItsPage) {
  calls.clear();
  view->selected = users;
  EXPECT_EQ(hooks.DeleteItem(), TPlugProjectView::NO_LIST_SELECTED);
  EXPECT_EQ(users->ChildCount(), 1);
  // Read now, because the user is gone after DeleteItem and the expected text still needs its id.
  const uint32_t id = user->Id();
  view->selected = user;
  ASSERT_EQ(hooks.DeleteItem(), 0);
  // The selection still points at the deleted user, so it is cleared before anything can ask it
  // for an id or type.
  view->selected = nullptr;
  EXPECT_EQ(users->ChildCount(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"remove 1011 " + std::to_string(id), "refresh 1011"}));
}

// The hooks in the main window: the form makes the view, the window's start and project load fill
// it, and the window's end destroys it.
class ProjectViewHooksInWindowTest : public mwtest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    frameworkHooks = std::make_unique<TProjectViewHooks>();
    // Set before CreateWindow, which makes the view through this factory. The views record into
    // this fixture's list.
    form.makeProjectView = [this] { return std::make_unique<TRecordingView>(calls); };
  }
  std::vector<std::string> calls;
};

TEST_F(ProjectViewHooksInWindowTest, TheWindowsLifeDrivesTheView) {
  ASSERT_EQ(CreateWindow(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"add " + Settings().Name(), "refresh 100"}));
  EXPECT_TRUE(Settings().Data().startProjectName.empty());
  calls.clear();
  Pump();  // the start state makes the default project and opens it: each load adds the project
  const TCustomXItem* project = FindItemById(window->baseMan->FindItemIdByType(ITEM_TYPE_PROJECT));
  ASSERT_NE(project, nullptr);
  // Fewer than two entries would make end() - 2 below point before the start of the vector.
  ASSERT_GE(calls.size(), 2u);
  // Only the last pair is compared, because the start state loads more than once and the number of
  // loads is not the point here.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"add " + project->Name(), "refresh 1000"}));
  calls.clear();
  window->Hooks().FormShow();
  EXPECT_EQ(calls, std::vector<std::string>{"select " + std::to_string(project->Id())});

  // The tree's commands reach no handler: the window frees their lists.
  for (const uint32_t msg :
       {WindowMessages::WMS_TREE_COPY, WindowMessages::WMS_TREE_CUT, WindowMessages::WMS_TREE_DELETE})
    ASSERT_TRUE(Platform::PostMessage(window->Handle(), msg, NewPostedSelection({project->Id()}), 0));
  // Handles the posted selections before the list is cleared, so that only the window's end can
  // add to it afterwards.
  Pump();

  calls.clear();
  DestroyWindow();
  EXPECT_EQ(calls, std::vector<std::string>{"destroyed"});
}

TEST_F(ProjectViewHooksInWindowTest, AFormWithoutAViewLeavesTheWindowWithout) {
  form.makeProjectView = nullptr;
  ASSERT_EQ(CreateWindow(), 0);
  Pump();
  // Both start as true, so the false values below must have been written by the call.
  bool add = true, del = true;
  window->Hooks().Panel1ContextPopup(add, del);
  EXPECT_FALSE(add);
  EXPECT_FALSE(del);
  window->Hooks().FormShow();
  window->Hooks().acAddItemExecute();  // "No list selected" is shown
  EXPECT_FALSE(box.texts.empty());
}

}  // namespace
