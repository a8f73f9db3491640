// The selection record of the tree view panel and its key commands.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "Support/suWindowMessages.h"
#include "Support/tvTreeKeys.h"
#include "Support/tvTreeSelection.h"
#include "itemTestKit.h"

using namespace itemtest;
using namespace WindowMessages;

namespace {

TEST(TreeSelectionTest, UpdatesReportWhatLeftAndWhatEntered) {
  struct Step {
    const char* name;
    std::vector<uint32_t> selected;
    // The ids that have a tree node when the update runs; the predicate passed to Update answers
    // from this set.
    std::set<uint32_t> withNode;
    std::vector<uint32_t> deselected, entered;
  };
  const std::set<uint32_t> all{1, 2, 3, 4};
  // The steps share one selection record, so each builds on the state left by the step before, and
  // reordering them changes the expected differences. "3 alone" follows {1, 2}, hence 1 and 2
  // leave and 3 enters.
  const Step steps[] = {
      {"select 1", {1}, all, {}, {1}},
      {"add 2", {1, 2}, all, {}, {2}},
      {"3 alone", {3}, all, {1, 2}, {3}},
      {"the same again", {3}, all, {}, {}},
      {"ids without a node are not reported as left", {4}, {4}, {}, {4}},
      {"clearing", {}, all, {4}, {}},
  };
  TTreeSelection selection;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // In the step that selects 4, only 4 has a node. Id 3 leaves the selection as well, but
    // without a node it is not reported.
    const TTreeSelection::TChange change =
        selection.Update(step.selected, [&](uint32_t id) { return step.withNode.count(id) != 0; });
    EXPECT_EQ(change.deselected, step.deselected);
    EXPECT_EQ(change.selected, step.entered);
    // The newly selected ids belong to the latest update alone: selecting the same id again, or
    // clearing, empties them.
    EXPECT_EQ(selection.NewlySelected(), step.entered);
    EXPECT_EQ(selection.Current(), step.selected);
  }
  // The history lists entered ids with the newest first. Clearing the selection leaves it intact,
  // and the repeated selection of 3 adds no second entry.
  EXPECT_EQ(std::vector<uint32_t>(selection.History().begin(), selection.History().end()),
            (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST(TreeSelectionTest, HistoryKeepsTheNewest50) {
  TTreeSelection selection;
  // Each update replaces the selection, so 51 ids enter one after another. The record holds 50, so
  // id 1 drops out and the ids from 51 down to 2 remain.
  for (uint32_t id = 1; id <= 51; ++id) (void)selection.Update({id}, [](uint32_t) { return true; });
  ASSERT_EQ(selection.History().size(), TTreeSelection::HISTORY_SIZE);
  EXPECT_EQ(selection.History().front(), 51u);
  EXPECT_EQ(selection.History().back(), 2u);
}

// Supplies one item that can take a child, the users list, and one that cannot, the user. Insert
// gives different results for the two.
class TreeKeysTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    users = std::make_unique<TTestItem>("Users", T_USERS, 3);
    user = new TTestItem("ann", T_USER, 3);
    users->AddChild(user);
  }
  void TearDown() override {
    users.reset();
    ItemTest::TearDown();
  }
  std::unique_ptr<TTestItem> users;
  TTestItem* user = nullptr;
};

TEST_F(TreeKeysTest, KeysGiveTheirCommands) {
  // Stands for an empty selection. Item ids are unsigned 32-bit values, so in 64 signed bits -1
  // cannot collide with one.
  const int64_t none = -1;
  const int64_t gone = 0x0300FFFF;  // names no item
  const int64_t list = users->Id();
  const int64_t one = user->Id();
  // The explicit cast is needed because brace initialisers refuse narrowing. w(-1) serves both as
  // "no selection" for a paste and as one step up for a move.
  const auto w = [](int64_t v) { return static_cast<Platform::WPARAM>(v); };
  struct Case {
    const char* name;
    TKeyCode key;
    TShiftState shift;
    bool editing;
    int64_t selected;
    // A value of 0 means that the key gives no message, although the flags can still be set.
    uint32_t msg;
    Platform::WPARAM wParam;
    Platform::LPARAM lParam;
    // In the cases below, withSelection goes with copy, cut and delete, startEdit with F2 alone,
    // and consumed with Alt plus an arrow or page key.
    bool withSelection, processMessages, startEdit, consumed;
  };
  // Alt+Up and Alt+Down are consumed even when there is nothing to move. Insert and the Alt moves
  // need an id that names an existing item, while Enter passes on the id of a gone one. While a
  // name is being edited, Ctrl+C and Delete give no command. Insert on a user sends no message but
  // still asks for messages to be processed.
  const Case cases[] = {
      {"Ctrl+C", 'C', SS_CTRL, false, one, WMS_TREE_COPY, 0, 0, true, true, false, false},
      {"Ctrl+X", 'X', SS_CTRL, false, one, WMS_TREE_CUT, 0, 0, true, true, false, false},
      {"Ctrl+V", 'V', SS_CTRL, false, list, WMS_TREE_PASTE, w(list), 0, false, true, false, false},
      {"Ctrl+V without selection", 'V', SS_CTRL, false, none, WMS_TREE_PASTE, w(-1), 0, false, true, false,
       false},
      {"Ctrl+C while editing", 'C', SS_CTRL, true, one, 0, 0, 0, false, false, false, false},
      {"Ctrl wins over Alt", 'C', SS_CTRL | SS_ALT, false, one, WMS_TREE_COPY, 0, 0, true, true, false,
       false},
      {"Ctrl+Delete", VirtualKey::DELETE_KEY, SS_CTRL, false, one, 0, 0, 0, false, false, false, false},
      {"Alt+PgUp", VirtualKey::PRIOR, SS_ALT, false, none, WMS_TREE_PAGE_UP, 0, 0, false, false, false, true},
      {"Alt+PgDn", VirtualKey::NEXT, SS_ALT, false, none, WMS_TREE_PAGE_DOWN, 0, 0, false, false, false,
       true},
      {"Alt+Up", VirtualKey::UP, SS_ALT, false, one, WMS_TREE_MOVE_ITEM, w(-1), one, false, false, false,
       true},
      {"Alt+Down", VirtualKey::DOWN, SS_ALT | SS_SHIFT, false, one, WMS_TREE_MOVE_ITEM, 1, one, false, false,
       false, true},
      {"Alt+Up without selection", VirtualKey::UP, SS_ALT, false, none, 0, 0, 0, false, false, false, true},
      {"Alt+Up on a gone item", VirtualKey::UP, SS_ALT, false, gone, 0, 0, 0, false, false, false, true},
      {"Alt+Delete", VirtualKey::DELETE_KEY, SS_ALT, false, one, 0, 0, 0, false, false, false, false},
      {"Enter", VirtualKey::RETURN, 0, false, one, WMS_ITEM_OPEN, 0, one, false, false, false, false},
      {"Shift+Enter", VirtualKey::RETURN, SS_SHIFT, false, gone, WMS_ITEM_OPEN, 0, gone, false, false, false,
       false},
      {"Enter without selection", VirtualKey::RETURN, 0, false, none, 0, 0, 0, false, false, false, false},
      {"Insert on the users list", VirtualKey::INSERT, 0, false, list, WMS_TREE_INSERT, w(list), T_USER,
       false, true, false, false},
      {"Insert on a user", VirtualKey::INSERT, 0, false, one, 0, 0, 0, false, true, false, false},
      {"Insert on a gone item", VirtualKey::INSERT, 0, false, gone, 0, 0, 0, false, false, false, false},
      {"Delete", VirtualKey::DELETE_KEY, 0, false, one, WMS_TREE_DELETE, 0, 0, true, true, false, false},
      {"Delete while editing", VirtualKey::DELETE_KEY, 0, true, one, 0, 0, 0, false, false, false, false},
      {"F2", VirtualKey::F2, 0, false, one, 0, 0, 0, false, false, true, false},
      {"a letter", 'A', 0, false, one, 0, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the selected id is passed in, so the fixture's items must be registered for the insert
    // and move cases to find them.
    const TTreeKeyCommand command = TreeKeyCommand(c.key, c.shift, c.editing, c.selected);
    EXPECT_EQ(command.msg, c.msg);
    EXPECT_EQ(command.wParam, c.wParam);
    EXPECT_EQ(command.lParam, c.lParam);
    EXPECT_EQ(command.withSelection, c.withSelection);
    EXPECT_EQ(command.processMessages, c.processMessages);
    EXPECT_EQ(command.startEdit, c.startEdit);
    EXPECT_EQ(command.consumed, c.consumed);
  }
}

TEST(PostedSelectionTest, TheReceiverGetsACopyThatOutlivesTheSender) {
  Platform::WPARAM posted = 0;
  {
    std::vector<uint32_t> selection{7, 9};
    // The posted number stands for a separate copy. Taking it hands that copy to a unique_ptr, so
    // a posted value may be taken once at most.
    posted = NewPostedSelection(selection);
    // Clearing the vector and then leaving its scope would both spoil the result if the message
    // merely referred to the sender's list.
    selection.clear();
  }
  const std::unique_ptr<std::vector<uint32_t>> received = TakePostedSelection(posted);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(*received, (std::vector<uint32_t>{7, 9}));
}

}  // namespace
