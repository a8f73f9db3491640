// What the project view takes from the items: page captions and the watch on destroyed items.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Support/pjProjectPages.h"
#include "itemTestKit.h"

using namespace itemtest;

namespace {

TEST_F(ItemTest, PageCaptionNamesTheTypeAndTheItem) {
  const TTestItem user("Operator", T_USER, 3);
  EXPECT_EQ(ItemPageCaption(T_USER, user.Id()), "User [ Operator ]");
  EXPECT_EQ(ItemPageCaption(T_PROJECT, 0x0300FFFF), "Project");  // an id that names no item
}

class DestroyWatchTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    project = std::make_unique<TTestItem>("Project", T_PROJECT, 3);
    users = new TTestItem("Users", T_USERS, 3);
    project->AddChild(users);
    user = new TTestItem("ann", T_USER, 3);
    users->AddChild(user);
  }
  void TearDown() override {
    project.reset();
    ItemTest::TearDown();
  }
  std::unique_ptr<TTestItem> project;
  TTestItem* users = nullptr;
  TTestItem* user = nullptr;
  std::vector<uint32_t> destroyed;
};

TEST_F(DestroyWatchTest, ReportsEachWatchedItemOnceWhenItsTreeGoes) {
  const uint32_t projectId = project->Id(), userId = user->Id();
  TItemDestroyWatch watch([&](uint32_t id) { destroyed.push_back(id); });
  watch.Watch(user);
  watch.Watch(project.get());
  watch.Watch(project.get());
  project.reset();
  // The root is reported before its children go.
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{projectId, userId}));
  EXPECT_FALSE(watch.IsWatched(projectId));
  EXPECT_FALSE(watch.IsWatched(userId));
}

TEST_F(DestroyWatchTest, AnEarlierClosureKeepsWorkingAndComesBack) {
  int earlier = 0;
  user->OnDestroying = [&](TCustomXItem*, TCustomXItem*) { ++earlier; };
  {
    TItemDestroyWatch watch([&](uint32_t id) { destroyed.push_back(id); });
    watch.Watch(user);
    watch.Unwatch(user->Id());
    watch.Watch(user);
  }  // the watch goes first: the item has its own closure again
  ASSERT_EQ(users->DeleteChild(user), 0);
  EXPECT_EQ(earlier, 1);
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(DestroyWatchTest, AClosureLeftBehindByAGoneWatchIsInert) {
  // A copy of the item's closure taken while it was watched outlives the watch.
  TItemDestroyingEvent copy;
  {
    TItemDestroyWatch watch([&](uint32_t id) { destroyed.push_back(id); });
    watch.Watch(user);
    copy = user->OnDestroying;
  }
  copy(users, user);
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(DestroyWatchTest, TheCallbackMayForgetEverything) {
  TItemDestroyWatch* self = nullptr;
  TItemDestroyWatch watch([&](uint32_t id) {
    destroyed.push_back(id);
    self->Clear();
  });
  self = &watch;
  const uint32_t usersId = users->Id();
  watch.Watch(user);
  watch.Watch(users);
  ASSERT_EQ(project->DeleteChild(users), 0);
  // The user list is reported; the watch on its child was given up before the child went.
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{usersId}));
}

}  // namespace
