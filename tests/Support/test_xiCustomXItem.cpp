// The item tree: the name rule, renames, generated names, children, deletion, moves, modified
// state, links and tree comparison.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/suWindowMessages.h"
#include "Support/xiItemRegistry.h"
#include "itemTestKit.h"

using namespace itemtest;
using WindowMessages::WMS_ITEM_MOVED;
using WindowMessages::WMS_ITEM_RENAMED;

namespace {

std::vector<std::string> ChildNames(const TCustomXItem& item) {
  std::vector<std::string> names;
  for (int i = 0; i < item.ChildCount(); ++i) names.push_back(item.ChildAt(i)->Name());
  return names;
}

// A parent may have no names list yet. That reads as no lines here, so a missing list and an empty
// one compare equal.
std::vector<std::string> NamesListLines(const TCustomXItem& item) {
  std::vector<std::string> lines;
  if (item.NamesList() != nullptr)
    for (const auto& line : item.NamesList()->Lines()) lines.push_back(line.text);
  return lines;
}

// A parent with children of the given names, and a recorder of what the items post.
class TreeTest : public ItemTest {
 protected:
  // The new child belongs to the parent at once. The returned pointer stays valid until the child
  // is deleted or its owner goes.
  TTestItem* AddChildNamed(const std::string& name, int32_t type = T_USER) {
    auto* child = new TTestItem(name, type, 3);
    parent->AddChild(child);
    return child;
  }
  void MakeChildren(std::initializer_list<const char*> names) {
    for (const char* name : names) AddChildNamed(name);
  }
  // Built as a member, so it exists before SetUp runs and, unless a test resets it, is still there
  // after TearDown. Hooks set on it must not refer to a test's local variables once that test has
  // returned.
  std::unique_ptr<TTestItem> parent = std::make_unique<TTestItem>("Users", T_USERS, 3);
  // Declared after the parent and therefore destroyed before it.
  TPostRecorder posts;
};

TEST(ItemNameRule, OnlyAsciiLettersDigitsDashAndUnderscore) {
  // The name is a std::string so that the row with an embedded NUL keeps its three characters; a
  // plain literal would end after "a", which is a valid name. An empty name passes the rule. Bytes
  // above ASCII are refused, whether as a single byte or as a UTF-8 pair.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"", true},        {"Line_1", true},
      {"a-b", true},     {"-_09AZaz", true},
      {"Line 1", false}, {"Proj\xE9to", false},
      {"x\\y", false},   {"A:B", false},
      {"..", false},     {std::string("a\0b", 3), false},
      {"tab\t", false},  {"\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidItemName(c.name), c.valid);
  }
}

TEST_F(TreeTest, SetNameRefusalsAndAcceptances) {
  MakeChildren({"a", "b"});
  // The rows run in order on one item. The first "a" is refused as the current name, while the
  // last is accepted because the item has been renamed in between.
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"Line 1", false}, {"b", false},     {"a", false},  // a sibling's name and the item's own name
      {"A", true},       {"Line_1", true}, {"", true},   {"a", true},
  };
  TCustomXItem* a = parent->ChildAt(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before the call because a refusal has to leave the old name in place.
    const std::string before = a->Name();
    EXPECT_EQ(a->SetName(c.name), c.accepted);
    EXPECT_EQ(a->Name(), c.accepted ? std::string(c.name) : before);
  }
  TTestItem root("root");
  EXPECT_TRUE(root.SetName("root"));  // a root has no siblings to collide with
}

TEST_F(TreeTest, RenamingVetoModifiedAndNamesList) {
  MakeChildren({"a", "b"});
  TCustomXItem* a = parent->ChildAt(0);
  // Adding the children marked the parent as modified. Without this reset, the check after the
  // veto would fail for the wrong reason.
  parent->SetModified(false);
  int renamed = 0;
  int listChanged = 0;
  a->OnRenamed = [&](TCustomXItem* item) {
    EXPECT_EQ(item, a);
    ++renamed;
  };
  parent->OnNamesListChanged = [&](TCustomXItem*) { ++listChanged; };
  // This hook gets the proposed name before anything changes and can refuse it through the flag. A
  // veto stops the rename before the name, the modified state or OnRenamed is reached.
  a->OnRenaming = [](const std::string& name, bool& allow) { allow = name != "vetoed"; };

  EXPECT_FALSE(a->SetName("vetoed"));
  EXPECT_EQ(renamed, 0);
  EXPECT_FALSE(parent->IsModified());

  EXPECT_TRUE(a->SetName("c"));
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(listChanged, 1);
  EXPECT_TRUE(a->IsModified());
  // The parent's names list follows the rename and keeps the child's position.
  EXPECT_EQ(NamesListLines(*parent), (std::vector<std::string>{"c", "b"}));
  parent->OnNamesListChanged = nullptr;  // the counters die before the fixture's tree
}

TEST_F(TreeTest, RenamePostsOnlyWhenANewNameWasAccepted) {
  MakeChildren({"a", "b"});
  TCustomXItem* a = parent->ChildAt(0);
  // Makes the check below meaningful: the three refused renames must not mark the item.
  a->SetModified(false);
  a->Rename("a");         // the current name
  a->Rename("b");         // taken
  a->Rename("bad name");  // breaks the rule
  EXPECT_TRUE(posts.Take().empty());
  EXPECT_FALSE(a->IsModified());

  a->Rename("z");
  const auto posted = posts.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WMS_ITEM_RENAMED);
  // The message carries the parent's address in wParam and the item's id in lParam. A receiver can
  // look the id up again, and gets null if the item has gone by then.
  EXPECT_EQ(posted[0].wParam, reinterpret_cast<Platform::WPARAM>(parent.get()));
  EXPECT_EQ(ItemIdFromLParam(posted[0].lParam), a->Id());

  parent->Rename("Users2");  // a root: wParam 0
  const auto rootPost = posts.Take();
  ASSERT_EQ(rootPost.size(), 1u);
  EXPECT_EQ(rootPost[0].wParam, 0u);
}

TEST_F(TreeTest, RenameChildrenSkipsNamesHeldBySiblingsNotYetRenamed) {
  MakeChildren({"a", "b", "N1"});
  // The number comes from the child's position, starting at 1. The first child would become N1,
  // but the third still holds that name, so the first keeps "a". The second becomes N2 and the
  // third N3, which frees N1 too late for the first.
  parent->RenameChildren("N%d");
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"a", "N2", "N3"}));
  parent->RenameChildren("%s");  // not an integer format: nothing happens
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"a", "N2", "N3"}));
}

TEST(ItemIndexFormat, OneIntegerConversionOnly) {
  // The format is used with one integer argument, so it must contain exactly one integer
  // conversion. "%d%d" would read an argument that is not there and "%s" would take the number for
  // a pointer. "%%" is literal text and does not count, and a width as large as 999 is refused.
  const struct {
    const char* format;
    int n;
    bool ok;
    const char* text;
  } cases[] = {
      {"_%03d", 7, true, "_007"}, {"%d", 7, true, "7"},    {"_%1d", 12, true, "_12"},
      {"%%%d", 7, true, "%7"},    {"%x", 255, true, "ff"}, {"N%-3i|", 5, true, "N5  |"},
      {"%s", 1, false, ""},       {"%d%d", 1, false, ""},  {"abc", 1, false, ""},
      {"%999d", 1, false, ""},    {"%", 1, false, ""},     {"%n", 1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string text;
    EXPECT_EQ(FormatItemIndex(c.format, c.n, text), c.ok);
    // After a refusal the text is not compared, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST_F(TreeTest, GeneratedNames) {
  MakeChildren({"User_001", "User_003"});
  // The lowest free number is used, not the highest plus one: 001 and 003 are taken, which leaves
  // 002.
  EXPECT_EQ(parent->NewChildName(T_USER), "User_002");

  // The result tells whether the name was replaced; a free name stays as given.
  std::string name = "free";
  EXPECT_FALSE(parent->MakeUniqueChildName(name, T_USER));
  EXPECT_EQ(name, "free");
  name = "User_003";  // taken: replaced from the type's display name, not from the given text
  EXPECT_TRUE(parent->MakeUniqueChildName(name, T_USER));
  EXPECT_EQ(name, "User_002");
  // An empty name counts as missing and is replaced, although the name rule itself accepts it.
  name.clear();
  EXPECT_TRUE(parent->MakeUniqueChildName(name, T_USER));
  EXPECT_EQ(name, "User_002");

  parent->SetSuffixFormat("%d");
  EXPECT_EQ(parent->NewChildName(T_USER), "User1");
  // Without a suffix there is a single candidate, the display name itself.
  parent->SetSuffixFormat("");
  EXPECT_EQ(parent->NewChildName(T_USER), "User");
}

TEST_F(TreeTest, CreateChildUsesTheFactory) {
  // Group 0 asks for the factory's default group; any other number, such as the 5 below, is used
  // as given.
  TCustomXItem* first = parent->CreateChildAuto(T_USER, 0);
  TCustomXItem* second = parent->CreateChildAuto(T_USER, 5);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Name(), "User_001");
  EXPECT_EQ(second->Name(), "User_002");
  EXPECT_EQ(first->Group(), 3);  // the factory's default group
  EXPECT_EQ(second->Group(), 5);
  EXPECT_EQ(first->Parent(), parent.get());

  EXPECT_EQ(parent->CreateChild("User_001", T_USER, 0), nullptr);  // taken
  EXPECT_EQ(parent->CreateChild("x", 12345, 0), nullptr);          // the factory knows no such type
  TCustomXItem* blank = parent->CreateChild("Line 1", T_USER, 0);  // the name rule is not applied here
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(parent->ChildCount(), 3);

  parent->SetSuffixFormat("");
  EXPECT_NE(parent->CreateChildAuto(T_USER, 0), nullptr);  // "User"
  // An empty suffix leaves no second name to try, so creation fails and returns null.
  EXPECT_EQ(parent->CreateChildAuto(T_USER, 0), nullptr);  // "User" again: taken
}

TEST_F(TreeTest, AddChildCheckedAndTheChildAddedHook) {
  std::vector<TCustomXItem*> added;
  parent->OnChildAdded = [&](TCustomXItem* item, TCustomXItem* child) {
    EXPECT_EQ(item, parent.get());
    added.push_back(child);
  };
  // Handed over as a raw pointer: once AddChildChecked returns 0, the parent owns the item.
  auto* a = new TTestItem("a");
  EXPECT_EQ(parent->AddChildChecked(nullptr), XI_ITEM_NOT_FOUND);
  EXPECT_EQ(parent->AddChildChecked(a), 0);
  // A refused item stays with its caller, so it is held by a unique_ptr that frees it at the end
  // of the test.
  auto duplicate = std::make_unique<TTestItem>("a");
  EXPECT_EQ(parent->AddChildChecked(duplicate.get()), XI_ITEM_NAME_DUPLICATED);
  auto* upper = new TTestItem("A");  // names compare case-sensitively
  EXPECT_EQ(parent->AddChildChecked(upper), 0);
  // The hook runs for accepted children alone; neither the null pointer nor the duplicate appears.
  EXPECT_EQ(added, (std::vector<TCustomXItem*>{a, upper}));
  EXPECT_EQ(duplicate->Parent(), nullptr);
}

TEST_F(TreeTest, SortedChildrenAndNamesListIgnoreCase) {
  // Switched on before the children arrive, so each one is put in its sorted place as it is added.
  // "A" and "a" tie when case is ignored, and "A", added first, stays in front.
  parent->SetSorted(true);
  MakeChildren({"b", "A", "a", "C"});
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"A", "a", "b", "C"}));
  EXPECT_EQ(NamesListLines(*parent), (std::vector<std::string>{"A", "a", "b", "C"}));
}

TEST_F(TreeTest, NamesListCarriesIdsAndFullPathsOnlyBelowTheFirstLevel) {
  TTestItem* a = AddChildNamed("a");
  auto* a1 = new TTestItem("a1");
  a->AddChild(a1);
  parent->SetFullPathNames(true);
  parent->RefreshNamesList();
  ASSERT_EQ(parent->NamesList()->Count(), 1);
  EXPECT_EQ(parent->NamesList()->Strings(0), "a");
  EXPECT_EQ(ItemIdFromLParam(parent->NamesList()->Objects(0)), a->Id());

  TStringList deep;
  // Lists the second level alone: a1 appears under its path, and "a" itself has no entry. The
  // colon between the parts is a character the name rule refuses, so it cannot be part of a valid
  // name.
  parent->ListNames("", deep, 2, 0, true);
  ASSERT_EQ(deep.Count(), 1);
  EXPECT_EQ(deep.Strings(0), "a:a1");
  EXPECT_EQ(ItemIdFromLParam(deep.Objects(0)), a1->Id());
}

TEST_F(TreeTest, AddingAChildOfAnotherParentMovesIt) {
  TTestItem* a = AddChildNamed("a");
  TTestItem other("other", T_USERS, 3);
  // An item has one parent at a time, so the new parent takes it away from the old one. From here
  // on "other" owns it and destroys it at the end of the test.
  other.AddChild(a);
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_EQ(other.ChildCount(), 1);
  EXPECT_EQ(a->Parent(), &other);
}

TEST_F(TreeTest, SiblingsAndLookups) {
  MakeChildren({"a", "b", "c"});
  TCustomXItem* b = parent->ChildAt(1);
  EXPECT_EQ(b->PrevSibling(), parent->ChildAt(0));
  EXPECT_EQ(b->NextSibling(), parent->ChildAt(2));
  EXPECT_EQ(parent->ChildAt(0)->PrevSibling(), nullptr);
  EXPECT_EQ(parent->ChildAt(2)->NextSibling(), nullptr);
  EXPECT_EQ(parent->NextSibling(), nullptr);
  // An index outside the range gives null instead of failing, just as a missing sibling does.
  EXPECT_EQ(parent->ChildAt(3), nullptr);
  EXPECT_EQ(parent->ChildAt(-1), nullptr);
  EXPECT_EQ(parent->IndexOfChildById(b->Id()), 1);
  EXPECT_EQ(parent->IndexOfChildById(parent->Id()), -1);
  // The lookup is case-sensitive, unlike the sorting of children.
  EXPECT_EQ(parent->FindChildByName("B"), nullptr);
}

TEST_F(TreeTest, DeletionAsksFirstAndRefusesNonChildren) {
  TTestItem* a = AddChildNamed("a");
  TTestItem* b = AddChildNamed("b");
  TTestItem stranger("stranger");
  EXPECT_EQ(parent->DeleteChild(&stranger), XI_ITEM_NOT_FOUND);
  EXPECT_EQ(parent->DeleteChild(nullptr), XI_ITEM_NOT_FOUND);
  EXPECT_EQ(parent->DeleteChildByName("zzz"), XI_ITEM_NOT_FOUND);

  b->refuseDeletion = true;
  EXPECT_EQ(parent->DeleteChild(b), XI_FAIL_NOT_CODIFIED);
  // A parent cannot be deleted while one of its children refuses.
  EXPECT_EQ(parent->CheckDeletable(), XI_FAIL_NOT_CODIFIED);
  // The children are asked before the first one is deleted. "a" would have agreed, but it is still
  // there afterwards because "b" refuses.
  EXPECT_EQ(parent->DeleteAllChildren(), XI_FAIL_NOT_CODIFIED);
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"a", "b"}));

  // Read now because the item no longer exists when the registry is searched for it.
  const uint32_t aId = a->Id();
  parent->SetModified(false);
  EXPECT_EQ(parent->DeleteChildByName("a"), 0);
  EXPECT_EQ(FindItemById(aId), nullptr);
  EXPECT_TRUE(parent->IsModified());
  EXPECT_EQ(NamesListLines(*parent), (std::vector<std::string>{"b"}));

  b->refuseDeletion = false;
  EXPECT_EQ(parent->DeleteAllChildren(), 0);
  EXPECT_EQ(parent->ChildCount(), 0);
  // With no children left, there is nothing to refuse and the call succeeds.
  EXPECT_EQ(parent->DeleteAllChildren(), 0);
  EXPECT_TRUE(NamesListLines(*parent).empty());
}

TEST_F(TreeTest, ClearChildrenDoesNotAsk) {
  AddChildNamed("a")->refuseDeletion = true;
  // Removes a child that refuses deletion, so callers that must respect a refusal need
  // DeleteAllChildren.
  parent->ClearChildren();
  EXPECT_EQ(parent->ChildCount(), 0);
}

TEST_F(TreeTest, UnlinkedItemsBecomeRootsThatOutliveTheirOldParent) {
  TTestItem* a = AddChildNamed("a");
  TTestItem* b = AddChildNamed("b");
  parent->SetModified(false);
  parent->UnlinkChild(a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_TRUE(parent->IsModified());
  // The same step started from the child's side. Either way the parent gives up ownership, and the
  // test has to free the items itself.
  b->UnlinkFromParent();
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_EQ(NamesListLines(*parent), std::vector<std::string>{});
  std::unique_ptr<TCustomXItem> ownA(a), ownB(b);
  parent.reset();  // the old parent goes first; the unlinked items must not reach it afterwards
  ownA.reset();
  ownB.reset();
}

TEST_F(TreeTest, DestroyingARootClearsEveryIdOfItsSubtree) {
  // The ids are collected while the tree is alive: one parent, two children and four
  // grandchildren, seven in all.
  std::vector<uint32_t> ids{parent->Id()};
  std::vector<std::pair<TCustomXItem*, TCustomXItem*>> destroying;
  for (const char* name : {"a", "b"}) {
    TTestItem* child = AddChildNamed(name);
    ids.push_back(child->Id());
    for (const char* sub : {"x", "y"}) {
      auto* grandChild = new TTestItem(sub);
      child->AddChild(grandChild);
      ids.push_back(grandChild->Id());
      // The hook also receives the parent. It is not null for any of the four grandchildren, so an
      // item is reported while it is still linked.
      grandChild->OnDestroying = [&](TCustomXItem* p, TCustomXItem* item) {
        destroying.emplace_back(p, item);
      };
    }
  }
  for (uint32_t id : ids) ASSERT_NE(FindItemById(id), nullptr);
  parent.reset();
  for (uint32_t id : ids) EXPECT_EQ(FindItemById(id), nullptr);
  ASSERT_EQ(destroying.size(), 4u);
  for (const auto& [p, item] : destroying) EXPECT_NE(p, nullptr);
}

TEST_F(TreeTest, ModifiedStateSpreadsUpAndClearsDown) {
  TTestItem* a = AddChildNamed("a");
  auto* a1 = new TTestItem("a1");
  a->AddChild(a1);
  // Adding children has marked the tree; clearing it at the top resets the levels below as well.
  parent->SetModified(false);
  EXPECT_FALSE(parent->IsModified());
  a1->SetModified(true);
  EXPECT_TRUE(parent->IsModified());
  EXPECT_TRUE(a->IsModified());
  parent->SetModified(false);
  EXPECT_FALSE(a1->IsModified());
}

// Moves, each on children c0, c1, c2.
struct MoveCase {
  const char* what;
  int op;  // 0 MoveChild, 1 MoveChildFirst, 2 MoveChildLast
  int index;
  // The step counted from the child's current position. It is used by op 0 alone and stays 0 in
  // the other rows.
  int delta;
  std::vector<std::string> order;
  // Whether a message is expected, and at the same time whether the parent should end up modified.
  bool posts;
  // The signed distance from the old position to the new one: c2 moved from 2 to 0 gives -2.
  intptr_t wParam;
};

class MoveTest : public TreeTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, ResultOrderPostAndModified) {
  const MoveCase& c = GetParam();
  MakeChildren({"c0", "c1", "c2"});
  parent->SetModified(false);
  // Taken before the move, since the index names another child afterwards.
  TCustomXItem* child = parent->ChildAt(c.index);
  const int result = c.op == 0   ? parent->MoveChild(child, c.delta)
                     : c.op == 1 ? parent->MoveChildFirst(child)
                                 : parent->MoveChildLast(child);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ChildNames(*parent), c.order);
  EXPECT_EQ(NamesListLines(*parent), c.order);
  const auto posted = posts.Take();
  EXPECT_EQ(parent->IsModified(), c.posts);
  if (!c.posts) {
    EXPECT_TRUE(posted.empty());
    return;
  }
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WMS_ITEM_MOVED);
  // The distance travels in an unsigned parameter, so it is cast back to a signed type before
  // comparing.
  EXPECT_EQ(static_cast<intptr_t>(posted[0].wParam), c.wParam);
  EXPECT_EQ(ItemIdFromLParam(posted[0].lParam), child->Id());
}

// A target outside the list leaves the order alone and is not cut down to the nearest end: 3
// places down from position 0 of three does nothing. The step 2147483647 from position 1 would
// overflow a plain 32-bit sum. The two end moves differ when the child is already there:
// MoveChildFirst still posts a distance of 0 and marks the parent, while MoveChildLast does
// neither.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveTest,
    ::testing::Values(MoveCase{"before the first place", 0, 0, -1, {"c0", "c1", "c2"}, false, 0},
                      MoveCase{"first to last", 0, 0, 2, {"c1", "c2", "c0"}, true, 2},
                      MoveCase{"last to first", 0, 2, -2, {"c2", "c0", "c1"}, true, -2},
                      MoveCase{"one down", 0, 1, 1, {"c0", "c2", "c1"}, true, 1},
                      MoveCase{"past the end", 0, 0, 3, {"c0", "c1", "c2"}, false, 0},
                      MoveCase{"far past the end", 0, 1, 2147483647, {"c0", "c1", "c2"}, false, 0},
                      MoveCase{"zero", 0, 1, 0, {"c0", "c1", "c2"}, false, 0},
                      MoveCase{"first already first", 1, 0, 0, {"c0", "c1", "c2"}, true, 0},
                      MoveCase{"last to the top", 1, 2, 0, {"c2", "c0", "c1"}, true, -2},
                      MoveCase{"last already last", 2, 2, 0, {"c0", "c1", "c2"}, false, 0},
                      MoveCase{"first to the bottom", 2, 0, 0, {"c1", "c2", "c0"}, true, 2}),
    [](const ::testing::TestParamInfo<MoveCase>& p) {
      // Test names may hold letters, digits and underscores, so blanks are replaced and "one down"
      // becomes "one_down". New descriptions must be unique and free of other punctuation.
      std::string name = p.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(TreeTest, MovesOfANonChild) {
  TTestItem stranger("stranger");
  // The moves report a stranger with a different code than the deletions, which return
  // XI_ITEM_NOT_FOUND.
  EXPECT_EQ(parent->MoveChild(&stranger, 1), XI_INVALID_FIELD_SPEC);  // no children at all
  MakeChildren({"c0"});
  EXPECT_EQ(parent->MoveChild(&stranger, 1), XI_INVALID_FIELD_SPEC);
  EXPECT_EQ(parent->MoveChildFirst(&stranger), XI_INVALID_FIELD_SPEC);
  EXPECT_EQ(parent->MoveChildLast(&stranger), XI_INVALID_FIELD_SPEC);
  EXPECT_TRUE(posts.Take().empty());
}

TEST_F(TreeTest, LinksAreUnownedAndMayRepeat) {
  int x = 0, y = 0;
  EXPECT_EQ(parent->AddLink(&x), 0);
  EXPECT_EQ(parent->AddLink(&y), 0);
  EXPECT_EQ(parent->AddLink(&x), 0);
  EXPECT_EQ(parent->IndexOfLink(&x), 0);
  // Removes the first match alone. From x, y, x this leaves y, x, so x is then found at index 1.
  EXPECT_EQ(parent->RemoveLink(&x), 0);
  EXPECT_EQ(parent->IndexOfLink(&x), 1);
  EXPECT_EQ(parent->RemoveLink(&x), 0);
  EXPECT_EQ(parent->RemoveLink(&x), XI_FAIL_NOT_CODIFIED);
  EXPECT_EQ(parent->IndexOfLink(&x), -1);
  EXPECT_EQ(parent->Links().size(), 1u);
}

TEST_F(TreeTest, CompareTreeLooksAtTypesAndShapesOnly) {
  // Builds a root with one child, so that the comparisons differ in one property at a time.
  auto build = [](const char* childName, int32_t childType) {
    auto root = std::make_unique<TTestItem>("r", T_USERS, 3);
    root->AddChild(new TTestItem(childName, childType, 3));
    return root;
  };
  const auto one = build("a", T_USER);
  // The temporary tree lives until the end of the whole statement, so the raw pointer is valid
  // during the comparison.
  EXPECT_EQ(one->CompareTree(build("other name", T_USER).get()), 0);
  EXPECT_EQ(one->CompareTree(build("a", T_SERVER_LINK).get()), XI_FAIL_NOT_CODIFIED);
  // Has the same type as the other root but no child, so it is the shape alone that differs.
  TTestItem leaf("r", T_USERS, 3);
  EXPECT_EQ(one->CompareTree(&leaf), XI_FAIL_NOT_CODIFIED);
  EXPECT_EQ(leaf.CompareTree(one.get()), XI_FAIL_NOT_CODIFIED);  // either way round
  EXPECT_EQ(one->CompareTree(nullptr), XI_FAIL_NOT_CODIFIED);
}

// Writes down the path it sees when its own validation runs, with its name after a bar.
class TPathRecordingItem : public TTestItem {
 public:
  using TTestItem::TTestItem;
  void Validate(ItemValidationDataStruct& data) override {
    // The base class validates the children first, so their entries come before this item's own.
    TTestItem::Validate(data);
    seen->push_back(data.path + "|" + Name());
  }
  // Must be set before Validate runs, because the pointer is used without a check.
  std::vector<std::string>* seen = nullptr;
};

TEST_F(TreeTest, ValidateHandsThePathDownAndRestoresIt) {
  std::vector<std::string> seen;
  auto* a = new TPathRecordingItem("a");
  auto* a1 = new TPathRecordingItem("a1");
  a->seen = a1->seen = &seen;
  parent->AddChild(a);
  a->AddChild(a1);
  ItemValidationDataStruct data;
  data.path = "Project";
  // The parent extends "Project" to "Project\Users" for a, and a extends that to "Project\Users\a"
  // for a1. Each item puts the path back after its children, so a records "Project\Users" although
  // a1 saw the longer one.
  parent->Validate(data);
  EXPECT_EQ(data.path, "Project");
  // Each validator runs after its children and sees its parent's path restored.
  EXPECT_EQ(seen, (std::vector<std::string>{"Project\\Users\\a|a1", "Project\\Users|a"}));
}

TEST_F(TreeTest, ResetTreeReachesDirectChildrenOnly) {
  TTestItem* a = AddChildNamed("a");
  auto* a1 = new TTestItem("a1");
  a->AddChild(a1);
  // Taken beforehand so that the check does not depend on resets made while the items were being
  // built.
  const int before = a1->resetCount;
  parent->ResetTree(CDF_PROJECT);
  EXPECT_EQ(parent->lastResetFlags, CDF_PROJECT);
  EXPECT_EQ(a->lastResetFlags, CDF_PROJECT);
  EXPECT_EQ(a1->resetCount, before);
}

TEST_F(TreeTest, TheBaseHasNoClassData) {
  // The null arguments are harmless here because the base class refuses without using them. An
  // item class with data of its own has to override these methods.
  EXPECT_EQ(parent->ReadData(nullptr), XI_NO_DATA_PERSISTENCY);
  EXPECT_EQ(parent->WriteData(nullptr), XI_NO_DATA_PERSISTENCY);
  EXPECT_EQ(parent->LoadData(nullptr, CDF_ALL), XI_NO_DATA_PERSISTENCY);
  EXPECT_EQ(parent->SaveData(nullptr, CDF_ALL), XI_NO_DATA_PERSISTENCY);
  // Reports the missing data with -1 instead of the code used by the four calls above.
  EXPECT_EQ(parent->CopyDataTo(nullptr), -1);
  EXPECT_EQ(parent->DataRecord(0), nullptr);
  EXPECT_EQ(parent->HelpContext(), -1);
}

}  // namespace
