/*
 * Checks the item type and file class tables through the lookups that answer from them, and the
 * factory that builds items from a type number. The table tests walk a list of expected rows and
 * compare each lookup against them, while group and class checks of new items go through
 * ExpectMade. The tests share one fixture that puts the plug's tables in before each test and
 * takes them out afterwards, so the expected rows, and in the item type test their order, must
 * follow what InstallPlugItemTables provides.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "Sources/cfItemFactory.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/cfUsers.h"
#include "Support/xiCustomXItem.h"
#include "configTestKit.h"

namespace {

// The settings fixture (temporary configuration folder, English texts) with the plug's own tables
// installed in place of the kit's rows.
class ItemFactoryTest : public cftest::ConfigTest {
 protected:
  // The base goes first and the plug's tables last, so they are the ones in force when the test
  // body runs.
  void SetUp() override {
    ConfigTest::SetUp();
    InstallPlugItemTables();
  }
  // Undoes SetUp in reverse: the plug's tables go while the base fixture is still up.
  void TearDown() override {
    RemovePlugItemTables();
    ConfigTest::TearDown();
  }
};

// The five flags stand in the order of the lookups IsProjectItemType, ItemTypeHasPropertyPage,
// IsTreeItemType, IsRenamableItemType and ItemTypeFlagB1. Two swapped values in a row still
// compile.
struct TypeRow {
  int32_t type;
  const char* name;
  const char* className;
  bool project, page, tree, renamable, flagB1;
  int32_t image;
};

TEST_F(ItemFactoryTest, EveryItemTypeRowAnswersThroughTheLibraryLookups) {
  const TypeRow rows[] = {
      {0, "NO_NAME", "CLASS_NONE", false, false, false, false, false, 0},
      {100, "Plug Parameters", "TServerConfig", false, true, true, true, true, 5},
      {1000, "Project", "TProject", true, true, true, false, true, 6},
      {1010, "Users", "TUsers", true, false, true, false, true, 45},
      {1011, "User", "TUser", true, true, true, true, false, 46},
      {40000, "Servers", "TServerLinks", false, false, false, false, false, 4},
      {40001, "Server", "TServerLink", false, false, false, true, false, 0},
  };
  // Doubles as the expected table position, so the rows above must be in table order: type 100 has
  // to be at 1 and type 40001 at 6.
  int32_t index = 0;
  for (const TypeRow& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(ItemTypeIdAt(index), r.type);
    // The increment belongs here, after the lookup by position, and runs once per row because the
    // macro evaluates its arguments once.
    EXPECT_EQ(ItemTypeIndex(r.type), index++);
    EXPECT_EQ(ItemTypeName(r.type), r.name);
    EXPECT_EQ(ItemTypeClassName(r.type), r.className);
    EXPECT_EQ(ItemTypeIdByClassName(r.className), r.type);
    EXPECT_EQ(IsProjectItemType(r.type), r.project);
    EXPECT_EQ(ItemTypeHasPropertyPage(r.type), r.page);
    EXPECT_EQ(IsTreeItemType(r.type), r.tree);
    EXPECT_EQ(IsRenamableItemType(r.type), r.renamable);
    EXPECT_EQ(ItemTypeFlagB1(r.type), r.flagB1);
    EXPECT_FALSE(IsSortedItemType(r.type));
    EXPECT_FALSE(ItemTypeFlagB2(r.type));
    EXPECT_EQ(ItemTypeImageIndex(r.type), r.image);
  }
  // After seven rows index is 7, one past the last. The lookup answers ITEM_TYPE_NONE there, and
  // the raw table has an end row of that type, so it can be walked without a count.
  EXPECT_EQ(ItemTypeIdAt(index), ITEM_TYPE_NONE);
  EXPECT_EQ(GetItemTypeTable()[index].type, ITEM_TYPE_NONE);
  EXPECT_EQ(ItemTypeIndex(12345), -1);
  EXPECT_EQ(ItemTypeIdByClassName("TProjectInfo"), ITEM_TYPE_NONE);  // the XML name is "TProject"
  EXPECT_TRUE(IsContainerItemType(ITEM_TYPE_USERS));
  EXPECT_FALSE(IsContainerItemType(ITEM_TYPE_USER));
}

// Group 0 asks for the type's default group, so wantGroup differs from group only in that case. A
// failed ASSERT_NE leaves this helper alone; the calls after it in the test still run.
template <typename T>
void ExpectMade(int32_t type, int32_t group, int32_t wantGroup) {
  SCOPED_TRACE(testing::Message() << type << " group " << group);
  std::unique_ptr<TCustomXItem> item(CreateItemOfType(type, "Item", group));
  ASSERT_NE(item, nullptr);
  // Lets typeid name the dynamic class in the failure text without a smart pointer call inside its
  // operand.
  const TCustomXItem& made = *item;
  EXPECT_NE(dynamic_cast<T*>(item.get()), nullptr) << typeid(made).name();
  EXPECT_EQ(item->Type(), type);
  EXPECT_EQ(item->Group(), wantGroup);
  EXPECT_EQ(item->Name(), "Item");
  EXPECT_EQ(item->Parent(), nullptr);
}

TEST_F(ItemFactoryTest, MakesEveryTypeInItsDefaultGroupOrTheGivenOne) {
  ExpectMade<TServerConfig>(ITEM_TYPE_SERVER_CONFIG, 0, 1);
  ExpectMade<TProjectInfo>(ITEM_TYPE_PROJECT, 0, 3);
  ExpectMade<TUsers>(ITEM_TYPE_USERS, 0, 3);
  ExpectMade<TUser>(ITEM_TYPE_USER, 0, 3);
  ExpectMade<TServerLinks>(ITEM_TYPE_SERVER_LINKS, 0, 63);
  ExpectMade<TServerLink>(ITEM_TYPE_SERVER_LINK, 0, 63);
  ExpectMade<TUser>(ITEM_TYPE_USER, 5, 5);
  ExpectMade<TServerConfig>(ITEM_TYPE_SERVER_CONFIG, 7, 7);
  // Type 0 has a row in the item type table but nothing to build, so being listed does not make a
  // type creatable.
  for (int32_t unknown : {12345, 0, ITEM_TYPE_NONE, -1}) {
    EXPECT_EQ(CreateItemOfType(unknown, "x", 0), nullptr) << unknown;
  }
}

TEST_F(ItemFactoryTest, ChildRuleAllowsOnlyTheThreePairs) {
  struct Pair {
    int32_t parent, child;
    bool allowed, byDefault;
  };
  // The rule has a direction and covers direct parents: a user goes under the users list, not
  // straight under the project. For server links the two results differ, as the pair is allowed
  // while byDefault comes back false.
  const Pair pairs[] = {
      {ITEM_TYPE_PROJECT, ITEM_TYPE_USERS, true, true},
      {ITEM_TYPE_USERS, ITEM_TYPE_USER, true, true},
      {ITEM_TYPE_SERVER_LINKS, ITEM_TYPE_SERVER_LINK, true, false},
      {ITEM_TYPE_PROJECT, ITEM_TYPE_USER, false, false},
      {ITEM_TYPE_USER, ITEM_TYPE_USERS, false, false},
      {ITEM_TYPE_SERVER_LINK, ITEM_TYPE_SERVER_LINKS, false, false},
      {ITEM_TYPE_SERVER_CONFIG, ITEM_TYPE_SERVER_LINKS, false, false},
      {ITEM_TYPE_PROJECT, ITEM_TYPE_PROJECT, false, false},
      {0, ITEM_TYPE_PROJECT, false, false},
      {12345, ITEM_TYPE_USER, false, false},
  };
  for (const Pair& p : pairs) {
    bool byDefault = true;  // must be cleared on refusal
    EXPECT_EQ(IsAllowedChildType(p.parent, p.child, byDefault), p.allowed) << p.parent << "/" << p.child;
    EXPECT_EQ(byDefault, p.byDefault) << p.parent << "/" << p.child;
  }
}

TEST_F(ItemFactoryTest, FileClassRowsAndTheEndRowForUnknownIds) {
  struct ClassRow {
    int32_t id, index;
    const char* name;
    const char* ext;
    int32_t version, minVersion, itemType;
    bool stored, inProject, enabled;
  };
  // The last three ids have no entry and share the answers of the end row, with index -1 and
  // versions of -1.
  const ClassRow rows[] = {
      {FILE_CLASS_SERVER_CONFIG, 0, "FCN_SRVCFG", ".SXF", 1000, 1000, 100, true, false, true},
      {FILE_CLASS_PROJECT, 1, "FCN_PROJ", ".PRJ", 1100, 1100, 1000, true, true, true},
      {FILE_CLASS_NONE, -1, "FCN_ERROR", ".ERR", -1, -1, 0, false, false, false},
      {7, -1, "FCN_ERROR", ".ERR", -1, -1, 0, false, false, false},
      {-1, -1, "FCN_ERROR", ".ERR", -1, -1, 0, false, false, false},
  };
  for (const ClassRow& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(FileClassIndex(r.id), r.index);
    EXPECT_EQ(FileClassName(r.id), r.name);
    EXPECT_EQ(FileClassExtension(r.id), r.ext);
    EXPECT_EQ(FileClassSubfolder(r.id), "");
    EXPECT_EQ(FileClassVersion(r.id), r.version);
    EXPECT_EQ(FileClassMinVersion(r.id), r.minVersion);
    EXPECT_EQ(FileClassItemType(r.id), r.itemType);
    EXPECT_FALSE(IsFileClassScrambled(r.id));
    EXPECT_EQ(IsFileClassStored(r.id), r.stored);
    EXPECT_EQ(IsFileClassInProject(r.id), r.inProject);
    EXPECT_EQ(IsFileClassEnabled(r.id), r.enabled);
  }
}

TEST_F(ItemFactoryTest, FileClassByNameIsExactAndByExtensionIgnoresCase) {
  EXPECT_EQ(FileClassByName("FCN_PROJ"), FILE_CLASS_PROJECT);
  EXPECT_EQ(FileClassByName("FCN_SRVCFG"), FILE_CLASS_SERVER_CONFIG);
  EXPECT_EQ(FileClassByName("fcn_proj"), FILE_CLASS_NONE);
  // FCN_ERROR and .ERR are what unknown ids are given, yet searching for them finds no class. An
  // extension also needs its dot, so PRJ fails where .prj matches.
  EXPECT_EQ(FileClassByName("FCN_ERROR"), FILE_CLASS_NONE);
  EXPECT_EQ(FileClassByName(""), FILE_CLASS_NONE);
  EXPECT_EQ(FileClassByExtension(".PRJ"), FILE_CLASS_PROJECT);
  EXPECT_EQ(FileClassByExtension(".prj"), FILE_CLASS_PROJECT);
  EXPECT_EQ(FileClassByExtension(".SxF"), FILE_CLASS_SERVER_CONFIG);
  EXPECT_EQ(FileClassByExtension(".ERR"), FILE_CLASS_NONE);
  EXPECT_EQ(FileClassByExtension("PRJ"), FILE_CLASS_NONE);
}

TEST_F(ItemFactoryTest, FileClassOfItemGoesByTheItemsType) {
  std::unique_ptr<TCustomXItem> config(CreateItemOfType(ITEM_TYPE_SERVER_CONFIG, "cfg", 0));
  std::unique_ptr<TCustomXItem> project(CreateItemOfType(ITEM_TYPE_PROJECT, "prj", 0));
  std::unique_ptr<TCustomXItem> link(CreateItemOfType(ITEM_TYPE_SERVER_LINK, "lnk", 0));
  ASSERT_TRUE(config && project && link);
  EXPECT_EQ(FileClassOfItem(config->Id()), FILE_CLASS_SERVER_CONFIG);
  EXPECT_EQ(FileClassOfItem(project->Id()), FILE_CLASS_PROJECT);
  EXPECT_EQ(FileClassOfItem(link->Id()), FILE_CLASS_NONE);  // server links have no row
  // Saved before the reset, since link cannot be asked for it afterwards. The lookup then gets an
  // id with no live item behind it.
  const uint32_t gone = link->Id();
  link.reset();
  EXPECT_EQ(FileClassOfItem(gone), FILE_CLASS_NONE);
  EXPECT_EQ(FileClassOfItem(0), FILE_CLASS_NONE);
}

}  // namespace
