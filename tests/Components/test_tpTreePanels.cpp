// The item tree panels offscreen: deferred and immediate rebuilds, nodes and images, selection
// messages, label editing through the item's rules, and key commands.
#include <QApplication>
#include <QLineEdit>
#include <memory>

#include "Components/tpCommandImages.h"
#include "Components/tpTreeviewPanel.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemTypes.h"
#include "componentsTestKit.h"
#include "viewTestKit.h"

using namespace componentstest;
using namespace WindowMessages;
using viewtest::SendKey;

namespace {

// Gives each test a shown panel with an empty tree: SetUp makes the items and collects the root
// ids but loads nothing, so a test calls LoadItems itself with the wanted type.
class TreePanelTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    MakeItems();
    roots = RootIds();
    panel = std::make_unique<TTreeviewPanel>(nullptr, window, CommandImages());
    // The callback records into the fixture, so selectedCalls can be compared with the posted
    // messages: the messages tell of both gains and losses, the callback of gains.
    panel->OnSelect = [this](uint32_t id) { selectedCalls.push_back(id); };
    panel->resize(300, 400);
    panel->show();
  }
  void TearDown() override {
    // The panel goes before the base fixture takes down its part, because it was built on that
    // fixture's window and shows its items.
    panel.reset();
    ComponentsTest::TearDown();
  }

  // Null when the panel keeps no data for the item's id. The item itself is dereferenced, so it
  // must still exist.
  QTreeWidgetItem* NodeOf(const TCustomXItem* item) const {
    const PanelDataInfoStruct* data = panel->FindNodeData(item->Id());
    return data == nullptr ? nullptr : data->node;
  }
  // The selection messages since the last call, as "+id" and "-id" in order.
  std::vector<std::string> SelectionMessages() {
    std::vector<std::string> texts;
    // Both kinds are taken in one call, which keeps their order relative to each other; two
    // separate calls would lose it.
    for (const TPosted& record : TakePosted({WMS_ITEM_SELECTED, WMS_ITEM_DESELECTED}))
      texts.push_back((record.msg == WMS_ITEM_SELECTED ? "+" : "-") + std::to_string(record.lParam));
    return texts;
  }
  static std::string Plus(const TCustomXItem* item) { return "+" + std::to_string(item->Id()); }
  static std::string Minus(const TCustomXItem* item) { return "-" + std::to_string(item->Id()); }
  // Selects the item, presses F2 as a user would and lets Qt create the editor. Null means that
  // the panel refused to edit the label. The selection it makes can post messages of its own.
  QLineEdit* OpenEditor(const TCustomXItem* item) {
    panel->SelectItem(item->Id());
    SendKey(panel.get(), Qt::Key_F2);
    ProcessQtEvents();
    return panel->IsEditing() ? panel->findChild<QLineEdit*>() : nullptr;
  }

  std::vector<uint32_t> roots;
  std::unique_ptr<TTreeviewPanel> panel;
  std::vector<uint32_t> selectedCalls;
};

// An immediate load builds the nodes before LoadItems returns, so the tree can be checked without
// moving the clock.
TEST_F(TreePanelTest, RebuildShowsTheTreeTypesWithTheirImagesAndSelectsTheWantedNode) {
  EXPECT_EQ(panel->LoadItems(&roots, ITEM_TYPE_USER, true), 0);
  ASSERT_EQ(panel->topLevelItemCount(), 2);
  QTreeWidgetItem* settingsNode = panel->topLevelItem(0);
  EXPECT_EQ(settingsNode->text(0), "Settings");
  EXPECT_EQ(settingsNode->childCount(), 0);  // the server links are not shown in trees
  QTreeWidgetItem* usersNode = NodeOf(users);
  ASSERT_NE(usersNode, nullptr);
  EXPECT_EQ(usersNode->parent(), panel->topLevelItem(1));
  EXPECT_EQ(usersNode->childCount(), 3);
  for (QTreeWidgetItem* node : {settingsNode, usersNode, NodeOf(ann)}) EXPECT_FALSE(node->icon(0).isNull());

  // The first user is selected and can be seen: its parents are expanded.
  EXPECT_EQ(panel->SelectedItemId(), static_cast<int64_t>(ann->Id()));
  EXPECT_EQ(panel->SelectedItemType(), ITEM_TYPE_USER);
  EXPECT_TRUE(usersNode->isExpanded());
  EXPECT_TRUE(panel->topLevelItem(1)->isExpanded());
  // Nothing was selected before, so a single selection message is expected and no deselection.
  EXPECT_EQ(SelectionMessages(), (std::vector<std::string>{Plus(ann)}));
  EXPECT_EQ(selectedCalls, (std::vector<uint32_t>{ann->Id()}));
}

// While a deferred rebuild is waiting, a second request is turned away with TREE_UNDER_PROCESSING
// and its roots are dropped. The single settings node afterwards shows that the first request was
// the one carried out.
TEST_F(TreePanelTest, DeferredRebuildRunsOnceWithTheFirstRequest) {
  const std::vector<uint32_t> settingsOnly{settings->Id()};
  EXPECT_EQ(panel->LoadItems(&settingsOnly, ITEM_TYPE_SERVER_CONFIG, false), 0);
  EXPECT_EQ(panel->LoadItems(&roots, ITEM_TYPE_PROJECT, false), TREE_UNDER_PROCESSING);
  // One millisecond before the delay ends the tree is still empty; the next millisecond builds it.
  AdvanceMs(TDeferredRebuild::DELAY_MS - 1);
  EXPECT_EQ(panel->topLevelItemCount(), 0);
  AdvanceMs(1);
  ASSERT_EQ(panel->topLevelItemCount(), 1);
  EXPECT_EQ(panel->SelectedItemId(), static_cast<int64_t>(settings->Id()));
  // Once the rebuild has run, a new request is accepted again and brings its own roots.
  EXPECT_EQ(panel->LoadItems(&roots, ITEM_TYPE_PROJECT, false), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(panel->topLevelItemCount(), 2);
}

TEST_F(TreePanelTest, RebuildsReportOnlyRealSelectionChanges) {
  // This first load selects ann, the selection from which the cases start.
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_USER, true), 0);
  (void)SelectionMessages();
  const std::vector<uint32_t> settingsOnly{settings->Id()};
  struct Case {
    const char* name;
    const std::vector<uint32_t>* roots;
    int32_t wantedType;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"the same node again: no change", &roots, ITEM_TYPE_USER, {}},
      {"no wanted node: clearing posts nothing", &roots, ITEM_TYPE_NONE, {}},
      {"another node: the old one has a node again",
       &roots,
       ITEM_TYPE_SERVER_CONFIG,
       {Minus(ann), Plus(settings.get())}},
      {"an old node that is gone is not reported", &settingsOnly, ITEM_TYPE_NONE, {}},
  };
  // The cases share one panel, and each starts from the selection the one before it left, so their
  // order matters. The second case clears ann without a message, which is why the third still has
  // to report ann as deselected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)panel->RebuildTree(*c.roots, c.wantedType);
    EXPECT_EQ(SelectionMessages(), c.messages);
  }
  // The first case left ann recorded as selected without a node; selecting the project now
  // reports only the project.
  ASSERT_EQ(panel->RebuildTree(roots, ITEM_TYPE_PROJECT), 0);
  // The last case chose no node and posted nothing, so settings had not yet been reported as
  // deselected. This rebuild reports that first and then the project.
  EXPECT_EQ(SelectionMessages(), (std::vector<std::string>{Minus(settings.get()), Plus(project.get())}));
}

// The load leaves ann selected, and every step builds on the selection of the step before. After
// Ctrl on bob both are selected, so the plain click on a third user reports two losses and one
// gain.
TEST_F(TreePanelTest, ClicksSelectAmongSiblings) {
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_USER, true), 0);
  (void)SelectionMessages();
  // Drops the call the load made for ann, so that the list checked at the end holds the clicks'
  // calls alone.
  selectedCalls.clear();
  struct Step {
    const char* name;
    TCustomXItem* node;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> messages;
  };
  const Step steps[] = {
      {"Ctrl adds a sibling", bob, Qt::LeftButton, Qt::ControlModifier, {Plus(bob)}},
      {"a click on a third replaces both",
       operatorUser,
       Qt::LeftButton,
       Qt::NoModifier,
       {Minus(ann), Minus(bob), Plus(operatorUser)}},
      {"Shift selects the range of siblings", ann, Qt::LeftButton, Qt::ShiftModifier, {Plus(bob), Plus(ann)}},
      {"Ctrl on another parent's child starts anew",
       settings.get(),
       Qt::LeftButton,
       Qt::ControlModifier,
       {Minus(operatorUser), Minus(bob), Minus(ann), Plus(settings.get())}},
      {"the right button selects the node under the pointer",
       users,
       Qt::RightButton,
       Qt::NoModifier,
       {Minus(settings.get()), Plus(users)}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ClickNode(panel.get(), NodeOf(step.node), step.button, step.modifiers);
    // The order counts too. Shift runs from the operator, the node clicked last, towards ann, so
    // bob is reported before ann; the next step deselects them in the order they were selected.
    EXPECT_EQ(SelectionMessages(), step.messages);
  }
  // One call for each newly selected node, in the order of the "+" messages: the Shift click makes
  // two calls, and deselections make none.
  EXPECT_EQ(selectedCalls, (std::vector<uint32_t>{bob->Id(), operatorUser->Id(), bob->Id(), ann->Id(),
                                                  settings->Id(), users->Id()}));
  // The history keeps the latest selected node at its front.
  EXPECT_EQ(panel->Selection().History().front(), users->Id());
}

TEST_F(TreePanelTest, LabelEditsRenameThroughTheItemsRules) {
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_PROJECT, true), 0);
  EXPECT_EQ(OpenEditor(project.get()), nullptr) << "the project's type is not renamable";
  EXPECT_EQ(OpenEditor(users), nullptr) << "the user list's type is not renamable";

  struct Case {
    const char* typed;
    const char* name;  // the user's name afterwards, also the label
    bool renamed;
  };
  const Case cases[] = {
      {"carl", "carl", true},        // accepted: the label shows the new name at once
      {"bob", "carl", false},        // a sibling bears it
      {"two words", "carl", false},  // the name rule
      {"carl", "carl", false},       // the same name posts nothing
  };
  // The cases run on the same user, so the name accepted first, "carl", is what the refused edits
  // must fall back to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Return closes the editor, so each case opens a new one.
    QLineEdit* editor = OpenEditor(ann);
    ASSERT_NE(editor, nullptr);
    editor->setText(c.typed);
    SendKey(editor, Qt::Key_Return);
    ProcessQtEvents();
    EXPECT_EQ(ann->Name(), c.name);
    // The label is checked apart from the name: after a refusal the typed text must not stay on
    // the node.
    EXPECT_EQ(NodeOf(ann)->text(0), c.name);
    EXPECT_EQ(TakePosted({WMS_ITEM_RENAMED}).size(), c.renamed ? 1u : 0u);
  }
}

TEST_F(TreePanelTest, AnEditOfANodeWhoseItemIsGoneChangesNothing) {
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_USER, true), 0);
  QLineEdit* editor = OpenEditor(ann);
  ASSERT_NE(editor, nullptr);
  // Fetched while the item still exists, because NodeOf reads the item's id.
  QTreeWidgetItem* node = NodeOf(ann);
  ASSERT_EQ(users->DeleteChild(ann), 0);
  // The fixture's pointer is cleared, since after the delete it no longer points to a user.
  ann = nullptr;
  editor->setText("zed");
  SendKey(editor, Qt::Key_Return);
  ProcessQtEvents();
  // The node outlives its item here and keeps the old label, as the typed name has no item to go
  // to.
  EXPECT_EQ(node->text(0), "ann");
  EXPECT_EQ(users->FindChildByName("zed"), nullptr);
}

TEST_F(TreePanelTest, KeyCommandsPostToTheOwner) {
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_USER, true), 0);
  // The load selected ann and Ctrl adds bob, so the copy and delete commands below have two items
  // to carry.
  ClickNode(panel.get(), NodeOf(bob), Qt::LeftButton, Qt::ControlModifier);
  (void)TakePosted();

  SendKey(panel.get(), Qt::Key_C, Qt::ControlModifier);
  std::vector<TPosted> got = TakePosted({WMS_TREE_COPY});
  ASSERT_EQ(got.size(), 1u);
  // The message carries all selected ids, in the order in which they were selected.
  EXPECT_EQ(got[0].ids, (std::vector<uint32_t>{ann->Id(), bob->Id()}));
  SendKey(panel.get(), Qt::Key_Delete);
  got = TakePosted({WMS_TREE_DELETE});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ids, (std::vector<uint32_t>{ann->Id(), bob->Id()}));

  panel->SelectItem(users->Id());
  (void)TakePosted();
  SendKey(panel.get(), Qt::Key_Insert);
  got = TakePosted({WMS_TREE_INSERT});
  ASSERT_EQ(got.size(), 1u);
  // Insert names the parent in wParam and the type of child it can hold in lParam: a user under
  // the user list.
  EXPECT_EQ(got[0].wParam, users->Id());
  EXPECT_EQ(got[0].lParam, ITEM_TYPE_USER);
  SendKey(panel.get(), Qt::Key_Return);
  got = TakePosted({WMS_ITEM_OPEN});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lParam, static_cast<Platform::LPARAM>(users->Id()));

  panel->SelectItem(ann->Id());
  (void)TakePosted();
  SendKey(panel.get(), Qt::Key_Insert);  // a user may hold nothing
  SendKey(panel.get(), Qt::Key_Down, Qt::AltModifier);
  // Both kinds are taken together, so a single message proves that Insert on a user posted nothing
  // and Alt+Down posted its move.
  got = TakePosted({WMS_TREE_INSERT, WMS_TREE_MOVE_ITEM});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, WMS_TREE_MOVE_ITEM);
  EXPECT_EQ(got[0].wParam, 1u);
  EXPECT_EQ(panel->SelectedItemId(), static_cast<int64_t>(ann->Id())) << "Alt+Down is consumed";

  QLineEdit* editor = OpenEditor(ann);
  ASSERT_NE(editor, nullptr);
  // The key goes to the panel and not to the editor, so it is the panel that has to hold back its
  // commands during an edit.
  SendKey(panel.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(TakePosted({WMS_TREE_COPY}).empty()) << "a label is being edited";
}

TEST_F(TreePanelTest, AltUpWithoutSelectionPostsNothing) {
  // With no wanted type the load selects nothing; the panel then answers -1 for the id and
  // ITEM_TYPE_NONE for the type, and there is no item to move.
  ASSERT_EQ(panel->LoadItems(&roots, ITEM_TYPE_NONE, true), 0);
  ASSERT_EQ(panel->SelectedItemId(), -1);
  EXPECT_EQ(panel->SelectedItemType(), ITEM_TYPE_NONE);
  SendKey(panel.get(), Qt::Key_Up, Qt::AltModifier);
  EXPECT_TRUE(TakePosted({WMS_TREE_MOVE_ITEM}).empty());
}

}  // namespace
