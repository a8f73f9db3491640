// Item paths: GetItemPath and FindItemByPath, both ways.
#include <gtest/gtest.h>

#include <memory>

#include "itemTestKit.h"

using namespace itemtest;

namespace {

// Project\Users\admin, Project\Users\Project\deep (a user that bears the root's name) and
// Project\Servers\\blank (a child with an empty name, below it one named blank).
class ItemPathTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    project = std::make_unique<TTestItem>("Project", T_PROJECT, 3);
    users = Add(project.get(), "Users");
    admin = Add(users, "admin");
    namesake = Add(users, "Project");
    deep = Add(namesake, "deep");
    servers = Add(project.get(), "Servers");
    empty = Add(servers, "");
    blank = Add(empty, "blank");
  }
  static TTestItem* Add(TCustomXItem* parent, const char* name) {
    auto* item = new TTestItem(name, T_USER, 3);
    parent->AddChild(item);
    return item;
  }
  std::unique_ptr<TTestItem> project;
  TTestItem *users, *admin, *namesake, *deep, *servers, *empty, *blank;
};

TEST_F(ItemPathTest, PathsRoundTrip) {
  const struct {
    TTestItem* item;
    const char* path;
  } cases[] = {
      {admin, "Project\\Users\\admin"},
      {deep, "Project\\Users\\Project\\deep"},  // stops at the root by id, not at the namesake
      {blank, "Project\\Servers\\\\blank"},
      {empty, "Project\\Servers\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetItemPath(c.item->Id(), 0), c.path);  // from the top of the tree
    EXPECT_EQ(GetItemPath(c.item->Id(), project->Id()), c.path);
    EXPECT_EQ(FindItemByPath(c.path, project->Id()), c.item);
  }
  EXPECT_EQ(GetItemPath(project->Id(), project->Id()), "Project");
  EXPECT_EQ(FindItemByPath("Project", project->Id()), project.get());
  EXPECT_EQ(FindItemByPath("Project\\Users", project->Id()), users);
}

TEST_F(ItemPathTest, PathsBelowAnInnerRoot) {
  EXPECT_EQ(GetItemPath(deep->Id(), users->Id()), "Users\\Project\\deep");
  EXPECT_EQ(FindItemByPath("Users\\Project\\deep", users->Id()), deep);
  // A root that is not an ancestor: the path runs to the top.
  EXPECT_EQ(GetItemPath(admin->Id(), servers->Id()), "Project\\Users\\admin");
}

TEST_F(ItemPathTest, LookupsThatFindNothing) {
  EXPECT_EQ(GetItemPath(0, 0), "");
  TTestItem unregistered("u", T_USER, UNREGISTERED_ITEM_GROUP);
  EXPECT_EQ(GetItemPath(unregistered.Id(), 0), "");
  EXPECT_EQ(FindItemByPath("Project", 0), nullptr);
  EXPECT_EQ(FindItemByPath("Users\\admin", project->Id()), nullptr);  // first part is not the root's name
  EXPECT_EQ(FindItemByPath("Project\\Users\\nobody", project->Id()), nullptr);
  EXPECT_EQ(FindItemByPath("Project\\Users\\admin\\", project->Id()), nullptr);  // no empty-named child
  EXPECT_EQ(FindItemByPath("Project\\\\Users", project->Id()), nullptr);
  EXPECT_EQ(FindItemByPath("project\\users", project->Id()), nullptr);
}

TEST_F(ItemPathTest, AnUnregisteredTopDoesNotCutAPathFromTheTop) {
  TTestItem top("top", T_PROJECT, UNREGISTERED_ITEM_GROUP);  // id 0
  TTestItem* child = Add(&top, "child");
  EXPECT_EQ(GetItemPath(child->Id(), 0), "top\\child");
}

}  // namespace
