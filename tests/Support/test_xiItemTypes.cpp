// The item-type table lookups, without a table and with the program's rows.
#include <gtest/gtest.h>

#include "Support/msMessageService.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemTypes.h"
#include "itemTestKit.h"

using namespace itemtest;

namespace {

TEST(ItemTypesWithoutTable, EveryLookupGivesItsEmptyAnswer) {
  // Takes the table away, so each lookup below has to cope with having no rows at all. This is a
  // plain TEST without the fixture, so no set-up puts the rows back first.
  InstallItemTypeTable(nullptr);
  EXPECT_EQ(ItemTypeIdByClassName("TServerConfig"), ITEM_TYPE_NONE);
  // With rows installed type 0 has index 0, so the answer without a table has to be -1 to be told
  // apart from it.
  EXPECT_EQ(ItemTypeIndex(0), -1);
  EXPECT_EQ(ItemTypeIdAt(0), ITEM_TYPE_NONE);
  EXPECT_EQ(ItemTypeName(100), "");
  EXPECT_EQ(ItemTypeClassName(100), "");
  EXPECT_FALSE(IsSortedItemType(100));
  EXPECT_FALSE(ItemTypeFlagB1(100));
  EXPECT_FALSE(IsTreeItemType(100));
  EXPECT_FALSE(IsRenamableItemType(100));
  EXPECT_FALSE(ItemTypeHasPropertyPage(100));
  EXPECT_FALSE(IsProjectItemType(1000));
  EXPECT_EQ(ItemTypeImageIndex(100), 0);
  EXPECT_FALSE(IsContainerItemType(1000));
}

class ItemTypesTest : public ItemTest {};

TEST_F(ItemTypesTest, ClassNamesMatchExactlyAndNeverTheEndRow) {
  // The near misses show that the whole name is compared, with case: a longer name and a
  // lower-case one find nothing. CLASS_NONE is a real row whose type is 0, which is a different
  // answer from ITEM_TYPE_NONE.
  const struct {
    const char* name;
    int32_t type;
  } cases[] = {
      {"TProject", T_PROJECT},          {"TServerConfig", T_SETTINGS},
      {"TServerLink", T_SERVER_LINK},   {"CLASS_NONE", 0},
      {"TProjectInfo", ITEM_TYPE_NONE}, {"tproject", ITEM_TYPE_NONE},
      {"TItemError", ITEM_TYPE_NONE},   {"", ITEM_TYPE_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemTypeIdByClassName(c.name), c.type);
  }
}

TEST_F(ItemTypesTest, IndexesAndTypesByIndex) {
  EXPECT_EQ(ItemTypeIndex(T_SERVER_LINK), 6);
  EXPECT_EQ(ItemTypeIndex(0), 0);
  EXPECT_EQ(ItemTypeIndex(ITEM_TYPE_NONE), -1);
  EXPECT_EQ(ItemTypeIndex(777), -1);
  EXPECT_EQ(ItemTypeIdAt(6), T_SERVER_LINK);
  // The indexes run from 0 to 6, so 7 is the first one past the usable rows; it must give the
  // empty answer just as 100 and -1 do.
  EXPECT_EQ(ItemTypeIdAt(7), ITEM_TYPE_NONE);
  EXPECT_EQ(ItemTypeIdAt(100), ITEM_TYPE_NONE);
  EXPECT_EQ(ItemTypeIdAt(-1), ITEM_TYPE_NONE);
}

TEST_F(ItemTypesTest, NamesFollowTheLanguage) {
  EXPECT_EQ(ItemTypeName(T_PROJECT), "Project");
  EXPECT_EQ(ItemTypeClassName(T_PROJECT), "TProject");
  // Language 0 gives the Portuguese names and 1 the English ones. The name is looked up at the
  // time of the call, so the same type answers differently after the switch.
  Messages::SetMessageLanguage(0);
  EXPECT_EQ(ItemTypeName(T_PROJECT), "Projeto");
  // Names are single-byte text: the accented letter is the one byte E2, not a UTF-8 pair.
  EXPECT_EQ(ItemTypeName(T_SETTINGS), "Par\xE2metros do Plug");
  Messages::SetMessageLanguage(1);
  EXPECT_EQ(ItemTypeName(777), "");
  EXPECT_EQ(ItemTypeClassName(ITEM_TYPE_NONE), "");
}

TEST_F(ItemTypesTest, FlagsAndImagesOfEveryRow) {
  // Types without a row, such as 777, answer false to each flag and 0 for the image. T_SERVER_LINK
  // has a row and image 0 as well, so an image of 0 does not tell whether a type exists.
  const struct {
    int32_t type;
    bool project, page, tree, renamable, sorted, b1, b2;
    int32_t image;
  } cases[] = {
      {0, false, false, false, false, false, false, false, 0},
      {T_SETTINGS, false, true, true, true, false, true, false, 5},
      {T_PROJECT, true, true, true, false, false, true, false, 6},
      {T_USERS, true, false, true, false, false, true, false, 45},
      {T_USER, true, true, true, true, false, false, false, 46},
      {T_SERVER_LINKS, false, false, false, false, false, false, false, 4},
      {T_SERVER_LINK, false, false, false, true, false, false, false, 0},
      {777, false, false, false, false, false, false, false, 0},
      {ITEM_TYPE_NONE, false, false, false, false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(IsProjectItemType(c.type), c.project);
    EXPECT_EQ(ItemTypeHasPropertyPage(c.type), c.page);
    EXPECT_EQ(IsTreeItemType(c.type), c.tree);
    EXPECT_EQ(IsRenamableItemType(c.type), c.renamable);
    EXPECT_EQ(IsSortedItemType(c.type), c.sorted);
    EXPECT_EQ(ItemTypeFlagB1(c.type), c.b1);
    EXPECT_EQ(ItemTypeFlagB2(c.type), c.b2);
    EXPECT_EQ(ItemTypeImageIndex(c.type), c.image);
  }
}

TEST_F(ItemTypesTest, ContainersAskTheProgramsChildRule) {
  EXPECT_TRUE(IsContainerItemType(T_PROJECT));
  // This type has none of the flags set in the table above, yet it is a container: the answer
  // comes from the factory's child rule and not from the row.
  EXPECT_TRUE(IsContainerItemType(T_SERVER_LINKS));
  EXPECT_FALSE(IsContainerItemType(T_USER));
  EXPECT_FALSE(IsContainerItemType(777));
  // The rows stay installed while the factory goes, so the same type that was a container above no
  // longer is one.
  SetItemFactory(nullptr);
  EXPECT_FALSE(IsContainerItemType(T_PROJECT));
  // Starts as true to show that the flag is cleared even when the pair is refused.
  bool createdByDefault = true;
  EXPECT_FALSE(IsAllowedChildType(T_PROJECT, T_USERS, createdByDefault));
  EXPECT_FALSE(createdByDefault);
  EXPECT_EQ(CreateItemOfType(T_USER, "u", 0), nullptr);
}

}  // namespace
