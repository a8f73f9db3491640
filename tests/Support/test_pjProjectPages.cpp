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

TEST_F(DestroyWatchTest, OtherClosuresOnTheItemKeepWorking) {
  int earlier = 0, later = 0;
  user->OnDestroying = [&](TCustomXItem*, TCustomXItem*) { ++earlier; };
  {
    TItemDestroyWatch first([&](uint32_t id) { destroyed.push_back(id); });
    first.Watch(user);
    TItemDestroyWatch second([&](uint32_t id) { destroyed.push_back(id + 1); });
    second.Watch(user);
    first.Unwatch(user->Id());
    first.Watch(user);  // watched again: no second closure of its own
    first.Unwatch(user->Id());
    const TItemDestroyingEvent inner = std::move(user->OnDestroying);
    user->OnDestroying = [&, inner](TCustomXItem* parent, TCustomXItem* dying) {
      ++later;
      inner(parent, dying);
    };
    const uint32_t id = user->Id();
    ASSERT_EQ(users->DeleteChild(user), 0);
    EXPECT_EQ(destroyed, (std::vector<uint32_t>{id + 1}));  // only the watch that still watched
  }
  EXPECT_EQ(earlier, 1);
  EXPECT_EQ(later, 1);
}

TEST_F(DestroyWatchTest, ClosuresOfAGoneWatchFallSilent) {
  {
    TItemDestroyWatch watch([&](uint32_t id) { destroyed.push_back(id); });
    watch.Watch(user);
    watch.Watch(users);
  }
  project.reset();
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
  // The user list is reported; its child, forgotten before it went, is not.
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{usersId}));
}

}  // namespace
