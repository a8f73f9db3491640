// The walk from root item ids to tree nodes: which items get nodes, how they nest, which node is
// the first of the wanted type.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/tvTreeNodes.h"
#include "itemTestKit.h"

using namespace itemtest;

namespace {

// settings (with a server-links child), project -> users -> ann, bob, and a server-links root.
class TreeNodesTest : public ItemTest {
 protected:
  // Parents own the children added to them, so unique_ptrs hold just the three roots; users and
  // ann are borrowed pointers into the project tree.
  void SetUp() override {
    ItemTest::SetUp();
    settings = std::make_unique<TTestItem>("Settings", T_SETTINGS, 1);
    settings->AddChild(new TTestItem("Links", T_SERVER_LINKS, 1));
    project = std::make_unique<TTestItem>("Project", T_PROJECT, 3);
    users = new TTestItem("Users", T_USERS, 3);
    project->AddChild(users);
    ann = new TTestItem("ann", T_USER, 3);
    users->AddChild(ann);
    users->AddChild(new TTestItem("bob", T_USER, 3));
    links = std::make_unique<TTestItem>("Servers", T_SERVER_LINKS, 3);
    links->AddChild(new TTestItem("one", T_SERVER_LINK, 3));
  }
  // The roots go before the base class tears down, so no item of this fixture is left when the
  // base's own set-up is undone.
  void TearDown() override {
    settings.reset();
    project.reset();
    links.reset();
    ItemTest::TearDown();
  }

  // Each node as its path of names, in list order.
  static std::vector<std::string> Paths(const TTreeNodeList& list) {
    std::vector<std::string> paths;
    for (const TTreeNodeInfo& node : list.nodes) {
      std::string path = node.name;
      // A node's parent is an index into the same list, negative for a top-level node. Climbing
      // from ann puts Users and then Project in front and gives "Project/Users/ann".
      for (int parent = node.parent; parent >= 0; parent = list.nodes[parent].parent)
        path = list.nodes[parent].name + "/" + path;
      paths.push_back(path);
    }
    return paths;
  }

  std::unique_ptr<TTestItem> settings, project, links;
  TTestItem* users = nullptr;
  TTestItem* ann = nullptr;
};

TEST_F(TreeNodesTest, NodesFollowTheTreeRulesOfEachType) {
  // The settings item shows but holds no children in trees; server links do not show at all.
  const TTreeNodeList list = BuildTreeNodes({settings->Id(), project->Id(), links->Id()}, T_USER);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"Settings", "Project", "Project/Users",
                                                   "Project/Users/ann", "Project/Users/bob"}));
  // wanted is an index into the nodes: Settings 0, Project 1, Users 2, ann 3, bob 4. Both users
  // have the wanted type, and the first one in list order is taken.
  ASSERT_EQ(list.wanted, 3);
  EXPECT_EQ(list.nodes[3].itemId, ann->Id());

  struct Expected {
    int32_t type, image;
    bool editable;
  };
  // The rows follow the order of the first four nodes, one row for each type shown. The fifth
  // node, bob, has the same type as ann and is not checked again.
  const Expected expected[] = {
      {T_SETTINGS, 5, true}, {T_PROJECT, 6, false}, {T_USERS, 45, false}, {T_USER, 46, true}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.nodes[i].type, expected[i].type);
    EXPECT_EQ(list.nodes[i].image, expected[i].image);
    EXPECT_EQ(list.nodes[i].editable, expected[i].editable);
  }
}

TEST_F(TreeNodesTest, RootListCases) {
  // No item is registered under this id; a root list may hold such ids without ending the walk.
  const uint32_t unknown = 0x0300FFFF;
  struct Case {
    const char* name;
    std::vector<uint32_t> roots;
    int32_t wantedType;
    std::vector<std::string> paths;
    int wanted;
  };
  // An item gets one node at most, at the place where the walk meets it first. With Users listed
  // before Project, Users stays at the top level and Project appears without children. A root of a
  // hidden type yields no nodes even when the wanted type lies below it, and wanted is then -1.
  const Case cases[] = {
      {"unknown ids are passed over", {unknown, settings->Id(), unknown}, T_SETTINGS, {"Settings"}, 0},
      {"no node of the wanted type", {settings->Id()}, T_PROJECT, {"Settings"}, -1},
      {"a type not shown in trees hides its subtree", {links->Id()}, T_SERVER_LINK, {}, -1},
      {"an item listed twice keeps one node",
       {project->Id(), project->Id()},
       T_PROJECT,
       {"Project", "Project/Users", "Project/Users/ann", "Project/Users/bob"},
       0},
      {"a descendant listed first keeps its top-level node",
       {users->Id(), project->Id()},
       T_USERS,
       {"Users", "Users/ann", "Users/bob", "Project"},
       0},
      {"empty list", {}, T_PROJECT, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTreeNodeList list = BuildTreeNodes(c.roots, c.wantedType);
    EXPECT_EQ(Paths(list), c.paths);
    EXPECT_EQ(list.wanted, c.wanted);
  }
}

// The tree rules are applied to the type, not to what the item really holds: ann has a child here,
// but T_USER shows none in trees.
TEST_F(TreeNodesTest, ChildrenOfATypeThatHoldsNoneStayOut) {
  ann->AddChild(new TTestItem("inner", T_USER, 3));  // not allowed by the child rule, held all the same
  const TTreeNodeList list = BuildTreeNodes({users->Id()}, T_USER);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"Users", "Users/ann", "Users/bob"}));
}

TEST_F(TreeNodesTest, AnUnregisteredChildEndsTheWalk) {
  users->AddChild(new TTestItem("loose", T_USER, UNREGISTERED_ITEM_GROUP));
  users->AddChild(new TTestItem("carl", T_USER, 3));
  // The walk ends for the whole list at "loose", not just for its branch. carl comes after it and
  // Settings is a later root, so neither gets a node and the wanted type is not found. The nodes
  // made before that point stay in the list.
  const TTreeNodeList list = BuildTreeNodes({project->Id(), settings->Id()}, T_SETTINGS);
  EXPECT_EQ(Paths(list),
            (std::vector<std::string>{"Project", "Project/Users", "Project/Users/ann", "Project/Users/bob"}));
  EXPECT_EQ(list.wanted, -1);
}

}  // namespace
