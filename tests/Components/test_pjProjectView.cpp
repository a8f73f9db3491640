// The project view offscreen: tree selection shows the item's page, the user's page change
// selects the node, and no page stays bound to an item that is gone.
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <memory>

#include "Components/peDynamicPView.h"
#include "Components/pjProjectView.h"
#include "Components/pjProjectViewAdapter.h"
#include "Components/tpCommandImages.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/mdProjectViewHooks.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "componentsTestKit.h"
#include "tempFolder.h"

using namespace componentstest;
using namespace WindowMessages;

namespace {

// The item bound to the page that the view shows, or null.
TCustomXItem* ShownItem(const TProjectInterface& view) {
  TDynamicPViewEditor* editor = view.PropertyPanel()->ActiveEditor();
  return editor == nullptr ? nullptr : editor->Item();
}

class ProjectViewTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    MakeItems();
    mainWindow = std::make_unique<QWidget>();
    mainWindow->resize(640, 300);
    treeParent = new QWidget(mainWindow.get());
    treeParent->setGeometry(0, 0, 217, 300);
    pageParent = new QWidget(mainWindow.get());
    pageParent->setGeometry(220, 0, 420, 300);
    mainWindow->show();
  }
  void TearDown() override {
    view.reset();
    mainWindow.reset();
    ComponentsTest::TearDown();
  }

  // A view with the settings and the project as roots, as the main window builds it, with the
  // settings selected once the tree is built.
  void MakeView(QWidget* trees, QWidget* pages) {
    view = std::make_unique<TProjectInterface>(window, trees, pages);
    view->SetImages(CommandImages());
    view->OnEditorCreated = [this](TDynamicPViewEditor*, uint32_t id) { created.push_back(id); };
    ASSERT_EQ(view->AddRootItem(settings.get()), 0);
    ASSERT_EQ(view->AddRootItem(project.get()), 0);
  }
  void MakeFullView() {
    MakeView(treeParent, pageParent);
    ASSERT_EQ(view->RefreshView(ITEM_TYPE_SERVER_CONFIG), 0);
    AdvanceMs(TDeferredRebuild::DELAY_MS);
    ProcessQtEvents();
  }

  // The captions of the property pages and the item bound to the page shown.
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    const QTabWidget* tabs = view->PropertyPanel()->PageControl();
    for (int i = 0; i < tabs->count(); ++i) captions.push_back(tabs->tabText(i).toStdString());
    return captions;
  }
  TCustomXItem* Shown() const { return ShownItem(*view); }
  void Click(const TCustomXItem* item) {
    ClickNode(view->TreePanel(), view->TreePanel()->FindNodeData(item->Id())->node);
    ProcessQtEvents();
  }

  std::unique_ptr<QWidget> mainWindow;
  QWidget* treeParent = nullptr;
  QWidget* pageParent = nullptr;
  std::unique_ptr<TProjectInterface> view;
  std::vector<uint32_t> created;
};

TEST_F(ProjectViewTest, PanelsAreMadeOnceAndOnlyWithAParent) {
  TProjectInterface none(window, nullptr, nullptr);
  EXPECT_EQ(none.AddRootItem(settings.get()), -1);
  EXPECT_TRUE(none.RootItems().empty());

  view = std::make_unique<TProjectInterface>(window, treeParent, pageParent);
  EXPECT_EQ(view->RefreshView(ITEM_TYPE_SERVER_CONFIG), -1) << "no root items";
  EXPECT_EQ(view->TreePanel(), nullptr);
  ASSERT_EQ(view->AddRootItem(nullptr), 0);
  TTreeviewPanel* tree = view->TreePanel();
  TPropertyPanel* pages = view->PropertyPanel();
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(view->AddRootItem(settings.get()), 0);
  EXPECT_EQ(view->TreePanel(), tree);
  EXPECT_EQ(view->PropertyPanel(), pages);
  EXPECT_EQ(view->RootItems(), std::vector<uint32_t>{settings->Id()});
  EXPECT_EQ(treeParent->findChildren<TTreeviewPanel*>().size(), 1);
  EXPECT_EQ(pageParent->findChildren<QTabWidget*>().size(), 1);
}

TEST_F(ProjectViewTest, SelectingItemsShowsTheirPages) {
  MakeFullView();
  EXPECT_EQ(Captions(), std::vector<std::string>{"Plug Parameters [ Settings ]"});
  EXPECT_EQ(Shown(), settings.get());
  EXPECT_EQ(created, std::vector<uint32_t>{settings->Id()});

  struct Step {
    TCustomXItem* node;
    std::vector<std::string> captions;
    TCustomXItem* shown;
  };
  const Step steps[] = {
      {project.get(), {"Project [ default ]"}, project.get()},
      {users, {}, nullptr},  // the user list is no property item
      {operatorUser, {"User [ Operator ]"}, operatorUser},
      {settings.get(), {"Plug Parameters [ Settings ]"}, settings.get()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.node->Name());
    Click(step.node);
    EXPECT_EQ(Captions(), step.captions);
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(view->CurrentItemId(), step.node->Id());
  }
  EXPECT_EQ(created.size(), 4u);
  EXPECT_EQ(TakePosted({WMS_ITEM_SELECTED}).size(), 5u);  // the settings at the start, then each click
}

TEST_F(ProjectViewTest, AUserPageChangeSelectsTheNodeAndPosts) {
  MakeFullView();
  Click(ann);
  // A second page, added and shown by the program: that posts nothing.
  TPropertyPanel* pages = view->PropertyPanel();
  ASSERT_EQ(pages->AddItemPage(ITEM_TYPE_USER, bob->Id()), 0);
  ASSERT_EQ(pages->AddItemPage(ITEM_TYPE_USER, bob->Id()), 0);
  ASSERT_EQ(pages->PageCount(), 2);
  ASSERT_EQ(pages->ActivateItemPage(bob->Id()), 0);
  ASSERT_EQ(pages->ActivateItemPage(ann->Id()), 0);
  (void)TakePosted();

  // The user goes to bob's page: the tree selects bob, whose page then replaces both.
  QTabWidget* tabs = pages->PageControl();
  tabs->setCurrentIndex(1);
  ProcessQtEvents();
  std::vector<TPosted> got = TakePosted({WMS_ITEM_SELECTED, WMS_ITEM_DESELECTED});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg, WMS_ITEM_DESELECTED);
  EXPECT_EQ(got[1].lParam, static_cast<Platform::LPARAM>(bob->Id()));  // from the tree
  EXPECT_EQ(got[2].lParam, static_cast<Platform::LPARAM>(bob->Id()));  // from the page change
  EXPECT_EQ(view->TreePanel()->SelectedItemId(), static_cast<int64_t>(bob->Id()));
  EXPECT_EQ(Captions(), std::vector<std::string>{"User [ bob ]"});

  // A page change to the page of the node already selected leaves the tree as it is.
  ASSERT_EQ(pages->AddItemPage(ITEM_TYPE_USER, ann->Id()), 0);
  tabs->setTabVisible(1, true);
  tabs->setCurrentIndex(1);  // ann
  tabs->setCurrentIndex(0);  // bob again
  got = TakePosted({WMS_ITEM_SELECTED, WMS_ITEM_DESELECTED});
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got.back().msg, WMS_ITEM_SELECTED);
  EXPECT_EQ(got.back().lParam, static_cast<Platform::LPARAM>(bob->Id()));
}

TEST_F(ProjectViewTest, ADeletedItemLeavesNoPageBound) {
  MakeFullView();
  Click(ann);
  TDynamicPViewEditor* editor = view->PropertyPanel()->ActiveEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(users->DeleteChild(ann), 0);
  ann = nullptr;
  EXPECT_EQ(view->PropertyPanel()->PageCount(), 0);
  EXPECT_EQ(editor->Item(), nullptr);
  EXPECT_EQ(view->CurrentItemId(), 0u);
  ProcessQtEvents();  // paints and deferred deletes run: nothing reads the item
  // The user's node stays until the next rebuild and does nothing.
  ASSERT_EQ(view->TreePanel()->topLevelItemCount(), 2);
  EXPECT_EQ(view->RefreshView(ITEM_TYPE_PROJECT), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(view->TreePanel()->FindNodeData(users->Id())->node->childCount(), 2);
}

TEST_F(ProjectViewTest, AProjectClosedWhileItsPageIsShown) {
  MakeFullView();
  Click(project.get());
  ASSERT_EQ(Shown(), project.get());
  TDynamicPViewEditor* editor = view->PropertyPanel()->ActiveEditor();
  DestroyProject();
  EXPECT_EQ(view->PropertyPanel()->PageCount(), 0);
  EXPECT_EQ(editor->Item(), nullptr);
  EXPECT_EQ(view->RootItems(), std::vector<uint32_t>{settings->Id()});
  ProcessQtEvents();
  // The tree is rebuilt without the project, and the settings' page comes back.
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  ProcessQtEvents();
  EXPECT_EQ(view->TreePanel()->topLevelItemCount(), 1);
  EXPECT_EQ(Shown(), settings.get());

  // A new project joins the view as the main window adds it.
  MakeProject();
  ASSERT_EQ(view->AddRootItem(project.get()), 0);
  ASSERT_EQ(view->RefreshView(ITEM_TYPE_PROJECT), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(view->TreePanel()->topLevelItemCount(), 2);
  EXPECT_EQ(Shown(), project.get());
}

TEST_F(ProjectViewTest, APageReplacedWhileItsEditorDispatchesStaysAliveUntilItReturns) {
  MakeFullView();
  Click(project.get());
  QPointer<TDynamicPViewEditor> editor = view->PropertyPanel()->ActiveEditor();
  ASSERT_FALSE(editor.isNull());
  // An edit of the project stops the plug and dispatches the pending messages (as a commit does);
  // meanwhile a deferred rebuild selects the settings, which replaces the project's page.
  ASSERT_EQ(view->RefreshView(ITEM_TYPE_SERVER_CONFIG), 0);
  clock.AdvanceMs(TDeferredRebuild::DELAY_MS);
  (void)Platform::ProcessMessages();
  EXPECT_EQ(Shown(), settings.get());
  EXPECT_FALSE(editor.isNull()) << "freed under its own handler";
  EXPECT_EQ(editor->Item(), project.get());
  ProcessQtEvents();
  EXPECT_TRUE(editor.isNull());
}

TEST_F(ProjectViewTest, ProjectManagerCloseAndDeleteLeaveNoPageBound) {
  TestSupport::TTempFolder folder;
  TestSupport::TScopedEnv configHome("XDG_CONFIG_HOME", folder / "config");
  TBaseMan manager;
  manager.SetMainWindow(window);
  ASSERT_EQ(manager.NewProject(folder / "plug.PRJ"), 0);
  view = std::make_unique<TProjectInterface>(window, treeParent, pageParent);
  ASSERT_EQ(view->AddRootItem(settings.get()), 0);
  ASSERT_EQ(view->AddRootItem(FindItemById(manager.FindItemIdByType(ITEM_TYPE_PROJECT))), 0);
  ASSERT_EQ(view->RefreshView(ITEM_TYPE_USER), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  const uint32_t userId = manager.FindItemIdByType(ITEM_TYPE_USER);
  ASSERT_NE(userId, 0u);
  ASSERT_EQ(view->CurrentItemId(), userId);

  // A monitor client deletes the user whose page is shown.
  ASSERT_EQ(manager.DeleteItem(userId), 0);
  EXPECT_EQ(view->PropertyPanel()->PageCount(), 0);
  ProcessQtEvents();

  // The project page is shown when the project is closed.
  view->TreePanel()->SelectItem(manager.FindItemIdByType(ITEM_TYPE_PROJECT));
  ASSERT_EQ(view->PropertyPanel()->PageCount(), 1);
  TDynamicPViewEditor* editor = view->PropertyPanel()->ActiveEditor();
  ASSERT_EQ(manager.CloseProject(), 0);
  EXPECT_EQ(view->PropertyPanel()->PageCount(), 0);
  EXPECT_EQ(editor->Item(), nullptr);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  ProcessQtEvents();
  EXPECT_EQ(view->TreePanel()->topLevelItemCount(), 1);
  EXPECT_EQ(Shown(), settings.get());
}

TEST_F(ProjectViewTest, WithoutATreeTheRootOfATypeIsShown) {
  MakeView(nullptr, pageParent);
  EXPECT_EQ(view->TreePanel(), nullptr);
  EXPECT_EQ(view->RefreshView(ITEM_TYPE_PROJECT), 0);
  EXPECT_EQ(Shown(), project.get());
  EXPECT_EQ(view->SelectItemOfType(ITEM_TYPE_USER), -1) << "no root of that type";
  EXPECT_EQ(view->SelectItemOfType(ITEM_TYPE_SERVER_CONFIG), 0);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Project [ default ]", "Plug Parameters [ Settings ]"}));
  EXPECT_EQ(Shown(), settings.get());
  // Only one page per type: another item of a type that has a page gets none.
  ASSERT_EQ(view->AddRootItem(ann), 0);
  ASSERT_EQ(view->AddRootItem(bob), 0);
  EXPECT_EQ(view->SelectItemOfType(ITEM_TYPE_USER), 0);
  EXPECT_EQ(view->PropertyPanel()->ShowItemPage(bob->Id()), -1);
  EXPECT_EQ(view->PropertyPanel()->ShowItemPage(users->Id()), -1) << "no property page for the user list";
  EXPECT_TRUE(TakePosted({WMS_ITEM_SELECTED}).empty()) << "the program's page changes post nothing";
}

TEST_F(ProjectViewTest, ClosingTheViewLeavesTheItems) {
  MakeView(treeParent, pageParent);
  ASSERT_EQ(view->RefreshView(ITEM_TYPE_SERVER_CONFIG), 0);
  view->CloseView();  // a rebuild was pending
  EXPECT_EQ(view->TreePanel(), nullptr);
  EXPECT_EQ(view->PropertyPanel(), nullptr);
  EXPECT_TRUE(view->RootItems().empty());
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  ProcessQtEvents();
  EXPECT_TRUE(treeParent->findChildren<TTreeviewPanel*>().empty());
  EXPECT_TRUE(pageParent->findChildren<QTabWidget*>().empty());
  EXPECT_EQ(settings->Name(), "Settings");
  DestroyProject();  // no watch of the closed view is called
  view.reset();
}

TEST_F(ProjectViewTest, TheMainWindowHooksDriveTheView) {
  TPlugProjectView hooks;
  auto adapter =
      std::make_unique<TProjectViewAdapter>(window, treeParent, pageParent, CommandImages(), nullptr);
  TProjectInterface& shown = adapter->View();
  view.reset();
  hooks.Create(std::move(adapter), settings.get());
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(ShownItem(shown), settings.get());

  hooks.OnProjectLoaded(project.get());
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(ShownItem(shown), project.get());

  hooks.View()->SelectItem(users->Id());
  ASSERT_TRUE(hooks.ContextPopup().addItem);
  ASSERT_EQ(hooks.AddItem(), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  EXPECT_EQ(shown.TreePanel()->FindNodeData(users->Id())->node->childCount(), 4);
  EXPECT_EQ(ShownItem(shown), ann) << "the first user is selected";

  hooks.View()->SelectItem(bob->Id());
  ASSERT_TRUE(hooks.ContextPopup().delItem);
  ASSERT_EQ(hooks.DeleteItem(), 0);
  bob = nullptr;
  EXPECT_EQ(shown.PropertyPanel()->PageCount(), 0);
  AdvanceMs(TDeferredRebuild::DELAY_MS);
  ProcessQtEvents();
  EXPECT_EQ(shown.TreePanel()->FindNodeData(users->Id())->node->childCount(), 3);
  EXPECT_EQ(ShownItem(shown), ann);
  hooks.Destroy();
}

}  // namespace
