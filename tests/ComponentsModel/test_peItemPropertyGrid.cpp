// The property grid bound to an item: rows from the field table, the item asked before and told
// after every change, the refresh its flags ask for, an item that goes away, and the plug's own
// settings, project and user items edited as a person would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Components/Model/peItemPropertyGrid.h"
#include "Platform/pfMessageQueue.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "gridFakes.h"

namespace {

using gridtest::TFakeView;
namespace WM = WindowMessages;

// A message as it was dispatched. For WMS_ITEM_FIELD_VALUE the text behind lParam is already freed
// when the record is made, so lParam must not be followed.
struct TPosted {
  uint32_t msg;
  Platform::WPARAM wParam;
  Platform::LPARAM lParam;
};

// English texts and a main window that records what reaches it.
struct ItemGridFixture : ::testing::Test {
  ItemGridFixture() {
    Messages::SetMessageLanguage(1);
    window =
        Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
          // This message hands over a text allocated with malloc, and the receiver has to free it.
          if (msg == WM::WMS_ITEM_FIELD_VALUE) std::free(reinterpret_cast<char*>(lParam));
          posted.push_back({msg, wParam, lParam});
          // Called after the message is recorded, so a handler that destroys the item still leaves
          // the message in the record.
          if (onMessage) onMessage(msg);
        });
    SetItemNotifyWindow(window);
  }
  ~ItemGridFixture() override {
    // The order matters: first no new notifications can reach the window, then the queued ones are
    // dispatched so that their texts are freed, and then the window goes. The grid and view are
    // destroyed after this body and find no window to notify.
    SetItemNotifyWindow(Platform::NULL_HWND);
    (void)Platform::ProcessMessages();
    Platform::DestroyMessageWindow(window);
  }
  // The messages dispatched so far, by number; the record starts anew.
  std::vector<uint32_t> TakePosted() {
    (void)Platform::ProcessMessages();
    std::vector<uint32_t> msgs;
    for (const TPosted& p : posted) msgs.push_back(p.msg);
    posted.clear();
    return msgs;
  }
  std::vector<int32_t> Shown() const {
    std::vector<int32_t> ids;
    // Property rows are asked for from grid row 1 until the grid returns null, so the list follows
    // the order on screen.
    for (int n = 1; const TPropEditorField* row = grid.RowAtGridRow(n); ++n) ids.push_back(row->fieldId);
    return ids;
  }
  void Bind(TPropertyXItem& item) {
    // The table has to be built first: binding reads the item's fields and does not build them
    // itself, as the log of the first test shows.
    item.BuildFieldTable();
    grid.BindItem(&item);
  }
  void TypeAndEnter(const std::string& text) {
    // Type marks the edit as modified as real typing does; Enter then makes the grid commit the
    // text.
    view.edit.Type(text);
    char ch = '\r';
    grid.EditKeyPress(ch);
  }
  void Choose(int line) {
    // The line is set before the grid is told, because the grid reads the choice from the list.
    view.list.index = line;
    grid.ListChanged();
  }

  Platform::HWND window = Platform::NULL_HWND;
  std::vector<TPosted> posted;
  std::function<void(uint32_t)> onMessage;
  TItemPropertyGrid grid;
  TFakeView view;
};

// --- A scripted item.

enum : int32_t {
  F_GROUP = 1,   // MAIN_GROUP integer 0 to 100
  F_MEMBER = 2,  // its GROUP_ITEM
  F_TEXT = 3,    // text of at most 15
  F_ACTION = 4,  // MAIN_GROUP action
  F_ACTION_MEMBER = 5,
  F_HIDDEN = 6,  // HIDDEN_FIELD
  F_NO_POST = 7,
  F_EXTRA = 8,  // appears after a rebuild
};

// Logs the calls the grid makes and answers them with the flags a test has set. Together, the log
// gives the order of the calls and the record shows what was stored.
class TScriptedItem : public TPropertyXItem {
 public:
  TScriptedItem() : TPropertyXItem("Scripted", 5000, 7) {}
  void ResetData(int) override {}
  void* DataRecord(int) override { return &record; }
  void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& flags) override {
    // The item only accepts or refuses here. It writes nothing itself; an accepted value reaches
    // the record through the pointer given in the field table.
    log.push_back("set " + std::to_string(fieldId) + " " + text);
    accepted = accept;
    flags = setFlags;
  }
  void OnFieldChanged(int32_t fieldId, int& flags, IFieldEditor*) override {
    log.push_back("changed " + std::to_string(fieldId));
    flags = changedFlags;
  }
  void OnFieldAction(int32_t fieldId, int& flags, IFieldEditor*) override {
    log.push_back("action " + std::to_string(fieldId));
    flags = actionFlags;
  }
  void OnFieldKey(int32_t fieldId, IFieldEditor*, int& flags, TShiftState shift, TKeyCode& key) override {
    log.push_back("key " + std::to_string(fieldId) + " " + std::to_string(key) + " " + std::to_string(shift));
    flags = keyFlags;
  }
  void UpdateFieldValues() override { log.push_back("update"); }
  void BuildFieldTable() override {
    log.push_back("build");
    NewFieldTable();
    // Returning after the new table is begun leaves an item that has a table without fields, the
    // empty case of the binding.
    if (emptyTable) return;
    // The order of these calls is the order of the rows, and a GROUP_ITEM belongs to the
    // MAIN_GROUP before it.
    AddIntegerField(F_GROUP, 0, 100, &record.number, MAIN_GROUP, 0, "Group");
    AddIntegerField(F_MEMBER, 0, 0, &record.member, GROUP_ITEM, 0, "Member");
    AddTextField(F_TEXT, 15, record.text, 0, 0, "Text");
    AddActionField(F_ACTION, &actionText, MAIN_GROUP, 0, "Action");
    AddIntegerField(F_ACTION_MEMBER, 0, 0, &record.member, GROUP_ITEM, 0, "Action member");
    AddIntegerField(F_HIDDEN, 0, 0, &record.member, HIDDEN_FIELD, 0, "Hidden");
    // Limits of 0 and 0 set no bound: a later test stores 3 in this field. Several fields share
    // record.member, because no test looks at their separate values.
    AddIntegerField(F_NO_POST, 0, 0, &record.member, NO_VALUE_POST, 0, "No post");
    if (withExtra) AddIntegerField(F_EXTRA, 0, 0, &record.member, 0, 0, "Extra");
  }

  struct {
    int32_t number = 5;
    int32_t member = 0;
    char text[16] = "text";
  } record;
  std::string actionText = "press";
  std::vector<std::string> log;
  bool accept = true, emptyTable = false, withExtra = false;
  int setFlags = 0, changedFlags = 0, actionFlags = 0, keyFlags = 0;
};

TEST_F(ItemGridFixture, RowsComeFromTheTableExceptHiddenFields) {
  TScriptedItem item;
  view.Attach(grid);
  Bind(item);
  // The two group members are missing because groups start collapsed; the hidden field has no row
  // at all, and asking to show it is answered with PG_INVALID_FIELD.
  EXPECT_EQ((std::vector<int32_t>{F_GROUP, F_TEXT, F_ACTION, F_NO_POST}), Shown());
  EXPECT_EQ(PG_INVALID_FIELD, grid.SetFieldVisible(F_HIDDEN, true));
  EXPECT_EQ(&item, grid.Item());
  // One build by Bind and one refresh of the values by the grid; a second "build" would mean that
  // binding rebuilds the table.
  EXPECT_EQ((std::vector<std::string>{"build", "update"}), item.log);

  item.emptyTable = true;
  Bind(item);
  EXPECT_TRUE(grid.Rows().empty());
  // RowCount is 2 even without property rows, so an empty grid is recognised by Rows and not by
  // this count.
  EXPECT_EQ(2, grid.RowCount());

  class TPlainItem : public TCustomXItem {
   public:
    TPlainItem() : TCustomXItem("plain", 5001, 7) {}
    void ResetData(int) override {}
  } plain;
  grid.BindItem(&plain);  // not a property item: an empty grid
  EXPECT_EQ(nullptr, grid.Item());
  EXPECT_TRUE(grid.Rows().empty());
  grid.BindItem(nullptr);
  EXPECT_TRUE(grid.Rows().empty());
}

// Follows one edit through the whole chain: the item is asked, the value is stored, the item is
// told, and the owner gets its messages.
TEST_F(ItemGridFixture, AnAcceptedEditIsAskedStoredAndAnnouncedTwice) {
  TScriptedItem item;
  view.Attach(grid);
  Bind(item);
  ASSERT_TRUE(grid.SelectField(F_GROUP));
  (void)TakePosted();
  item.log.clear();
  TypeAndEnter("42");
  EXPECT_EQ(42, item.record.number);
  EXPECT_EQ("set 1 42", item.log.at(0));
  EXPECT_EQ("changed 1", item.log.at(1));
  EXPECT_EQ("42", item.PendingText());
  // The commit is announced first. The item's own change message and value text lie between it and
  // the last change message; the field marked NO_VALUE_POST below lacks those two.
  EXPECT_EQ((std::vector<uint32_t>{WM::WMS_ITEM_FIELD_COMMITTED, WM::WMS_ITEM_FIELD_CHANGED,
                                   WM::WMS_ITEM_FIELD_VALUE, WM::WMS_ITEM_FIELD_CHANGED}),
            TakePosted());

  ASSERT_TRUE(grid.SelectField(F_NO_POST));  // no value text: the item's own message is not posted
  TypeAndEnter("3");
  EXPECT_EQ((std::vector<uint32_t>{WM::WMS_ITEM_FIELD_COMMITTED, WM::WMS_ITEM_FIELD_CHANGED}), TakePosted());

  ASSERT_TRUE(grid.SelectField(F_TEXT));
  item.accept = false;
  TypeAndEnter("refused");
  // A refusal leaves the record alone, puts the old text back into the edit and posts nothing.
  EXPECT_STREQ("text", item.record.text);
  EXPECT_EQ("text", view.edit.text);
  EXPECT_TRUE(TakePosted().empty());
}

// What the grid does after an item call, by the refresh flags the item set.
enum class TReaction { NONE, VALUES, REBUILD, EXPAND, COLLAPSE };
// The four ways by which the grid calls the item; each takes its flags from a different method of
// the scripted item.
enum class TCall { REFUSED_EDIT, STORED_EDIT, BUTTON, KEY };

// The flags are ranked: rebuild before expand, expand before collapse, and RF_VALUES last. Thus
// RF_EXPAND, RF_COLLAPSE and RF_VALUES together expand the group and do nothing else.
TReaction Expected(int flags, TCall call) {
  if (flags & RF_REBUILD) return TReaction::REBUILD;
  if (flags & RF_EXPAND) return TReaction::EXPAND;
  if (flags & RF_COLLAPSE) return TReaction::COLLAPSE;
  // RF_VALUES works in opposite ways. Edits and the button refresh the values by themselves and
  // the flag holds that back; a key refreshes nothing unless the flag asks for it.
  if (flags & RF_VALUES) return call == TCall::KEY ? TReaction::VALUES : TReaction::NONE;
  return call == TCall::KEY ? TReaction::NONE : TReaction::VALUES;
}

TEST_F(ItemGridFixture, TheRefreshFollowsTheItemsFlags) {
  const int flagSets[] = {0,
                          RF_REBUILD,
                          RF_EXPAND,
                          RF_COLLAPSE,
                          RF_VALUES,
                          RF_REBUILD | RF_COLLAPSE,
                          RF_EXPAND | RF_COLLAPSE | RF_VALUES};
  view.Attach(grid);
  for (TCall call : {TCall::REFUSED_EDIT, TCall::STORED_EDIT, TCall::BUTTON, TCall::KEY}) {
    for (int flags : flagSets) {
      // Every pair of call and flags gets a new item, so no expanded group, changed value or flag
      // is carried over from the pair before.
      TScriptedItem item;
      Bind(item);
      const TReaction expected = Expected(flags, call);
      // The button works on an action field, the other calls on the integer field; both are main
      // groups, so expanding and collapsing can be seen on either.
      const int32_t subject = call == TCall::BUTTON ? F_ACTION : F_GROUP;
      int index = 0;
      // The group is opened first, or the check that it is closed at the end would pass without
      // any collapse.
      if (expected == TReaction::COLLAPSE) grid.ToggleGroup(subject, true);
      ASSERT_TRUE(grid.SelectField(subject));
      // Binding has logged "build" and "update" already; without this the checks below would find
      // those entries.
      item.log.clear();
      switch (call) {
        case TCall::REFUSED_EDIT:
          item.accept = false;
          // A refused edit ends at SetFieldText, so its flags come from there. A stored one goes
          // on to OnFieldChanged, whose flags are set in the next case.
          item.setFlags = flags;
          TypeAndEnter("9");
          break;
        case TCall::STORED_EDIT:
          item.changedFlags = flags;
          TypeAndEnter("9");
          break;
        case TCall::BUTTON:
          item.actionFlags = flags;
          grid.ButtonClicked();
          break;
        case TCall::KEY: {
          item.keyFlags = flags;
          TKeyCode key = 'A';
          grid.KeyDown(key, 0);
          break;
        }
      }
      const auto has = [&](const char* entry) {
        return std::find(item.log.begin(), item.log.end(), entry) != item.log.end();
      };
      const std::string what =
          "call " + std::to_string(static_cast<int>(call)) + " flags " + std::to_string(flags);
      EXPECT_EQ(expected == TReaction::REBUILD, has("build")) << what;
      // A rebuild refreshes the values as well, so "update" is expected for both reactions.
      EXPECT_EQ(expected == TReaction::REBUILD || expected == TReaction::VALUES, has("update")) << what;
      // The row is looked up again after the call, because a rebuild makes the table anew and an
      // older row pointer could be stale.
      const TPropEditorField* group = grid.FindRow(subject, index);
      ASSERT_NE(nullptr, group) << what;
      EXPECT_EQ(expected == TReaction::EXPAND, (group->flags & GROUP_EXPANDED) != 0) << what;
    }
  }
}

TEST_F(ItemGridFixture, ARebuildAskedByTheItemShowsItsNewFieldsAtOnce) {
  TScriptedItem item;
  view.Attach(grid);
  Bind(item);
  ASSERT_TRUE(grid.SelectField(F_GROUP));
  // Set after binding, so the extra field can appear only if the grid has the item build its table
  // again.
  item.withExtra = true;
  item.changedFlags = RF_REBUILD;
  item.log.clear();
  TypeAndEnter("1");
  EXPECT_EQ((std::vector<int32_t>{F_GROUP, F_TEXT, F_ACTION, F_NO_POST, F_EXTRA}), Shown());
  // The item is told of the change before its table is rebuilt, so the new table can depend on the
  // value just stored.
  const std::vector<std::string> order(item.log.begin() + 1, item.log.end());  // after "set"
  EXPECT_EQ((std::vector<std::string>{"changed 1", "build", "update"}), order);
}

TEST_F(ItemGridFixture, KeysReachTheItemWithTheirModifiers) {
  TScriptedItem item;
  view.Attach(grid);
  Bind(item);
  ASSERT_TRUE(grid.SelectField(F_TEXT));
  item.log.clear();
  TKeyCode key = VirtualKey::F1;
  grid.EditKeyDown(key, SS_CTRL);
  // Set again because the key is passed by reference as far as the item, and a handler may change
  // it.
  key = VirtualKey::F1;
  grid.EditKeyDown(key, 0);
  // Field 3 is F_TEXT, 112 is the code of F1, and the last number is the shift state: 4 with Ctrl,
  // 0 without.
  EXPECT_EQ((std::vector<std::string>{"key 3 112 4", "key 3 112 0"}), item.log);
}

TEST_F(ItemGridFixture, AnItemThatGoesAwayLeavesAnEmptyGrid) {
  auto item = std::make_unique<TScriptedItem>();
  view.Attach(grid);
  Bind(*item);
  ASSERT_TRUE(grid.SelectField(F_GROUP));
  item.reset();
  // The edit now holds a modified text for a field whose memory is gone. Losing the focus normally
  // commits such a text, so the grid has to notice first that it has no item.
  view.edit.Type("5");
  grid.EditFocusLost();  // would write into the gone item
  EXPECT_EQ(nullptr, grid.Item());
  EXPECT_TRUE(grid.Rows().empty());
  EXPECT_FALSE(view.Shown(TInPlaceEditor::EDIT));
  (void)grid.Paint(15);
}

TEST_F(ItemGridFixture, AnItemDestroyedWhileItCommitsIsNotWritten) {
  auto item = std::make_unique<TScriptedItem>();
  view.Attach(grid);
  Bind(*item);
  ASSERT_TRUE(grid.SelectField(F_GROUP));
  // The commit message is dispatched while the edit is still in progress, so its handler can
  // destroy the item before the value is written. The grid must look at the item again after that
  // message.
  onMessage = [&](uint32_t msg) {
    if (msg == WM::WMS_ITEM_FIELD_COMMITTED) item.reset();
  };
  TypeAndEnter("7");
  EXPECT_EQ(nullptr, item);
  EXPECT_TRUE(grid.Rows().empty());
  // No change or value message follows, as the edit stops once the item is gone.
  EXPECT_EQ((std::vector<uint32_t>{WM::WMS_ITEM_FIELD_COMMITTED}), TakePosted());
}

// --- The plug's items.

TEST_F(ItemGridFixture, TheSettingsPage) {
  // Replaces the folder lookup for this test and removes it again in the destructor, also when an
  // ASSERT leaves the test early. Declared before the settings, it outlives them.
  struct TFolderResolver {
    TFolderResolver() {
      TServerConfig::SetProjectFolderResolver(
          [](const std::string&) { return std::string("/nonexistent/"); });
    }
    ~TFolderResolver() { TServerConfig::SetProjectFolderResolver(nullptr); }
  } resolver;
  TServerConfig settings("Settings", SERVER_CONFIG_DEFAULT_GROUP);
  view.Attach(grid);
  Bind(settings);
  EXPECT_EQ((std::vector<int32_t>{SCF_LOG_GROUP, SCF_LOG_ENABLE, SCF_MAX_LOG_FILE_SIZE, SCF_MAX_LOG_FILES,
                                  SCF_OPEN_LOG_FILE}),
            Shown());
  int index = 0;
  EXPECT_EQ("Yes", grid.FindRow(SCF_LOG_ENABLE, index)->ValueText());
  EXPECT_EQ("click to open log file", grid.FindRow(SCF_OPEN_LOG_FILE, index)->ValueText());
  grid.ToggleGroup(SCF_LOG_ENABLE, true);
  // Opening the group adds its five members to the five rows shown at first; SCF_LOG_INFO,
  // selected next, was not among those.
  EXPECT_EQ(10u, Shown().size());

  ASSERT_TRUE(grid.SelectField(SCF_LOG_INFO));
  (void)TakePosted();
  Choose(0);
  EXPECT_EQ(0, settings.Data().logKinds[0]);
  EXPECT_TRUE(settings.IsModified());

  ASSERT_TRUE(grid.SelectField(SCF_MAX_LOG_FILES));
  // The values just outside the limits are refused and the default of 10 stays; 50, the highest
  // allowed, is stored.
  for (const char* outside : {"0", "51"}) {
    TypeAndEnter(outside);
    EXPECT_EQ(10, settings.Data().maxLogFiles) << outside;
  }
  TypeAndEnter("50");
  EXPECT_EQ(50, settings.Data().maxLogFiles);

  ASSERT_TRUE(grid.SelectField(SCF_OPEN_LOG_FILE));
  EXPECT_TRUE(view.Shown(TInPlaceEditor::BUTTON));
  (void)TakePosted();
  grid.ButtonClicked();
  // The button posts the request to open the log and nothing else: no field was changed, so there
  // are no commit or change messages.
  EXPECT_EQ((std::vector<uint32_t>{WM::WMS_OPEN_LOG_FILE}), TakePosted());
}

// The rows of a client project in their order on screen. The first six are the same as in
// ServerRows; the rest depends on the mode.
std::vector<int32_t> ClientRows() {
  return {FID_PLUG_CONFIGURATION, FID_ENABLED,     FID_APPLICATION_ADDRESS,
          FID_PLUG_MODE,          FID_K3V_URL,     FID_K3V_PORT,
          FID_CLIENT_GROUP,       FID_TARGET_USER, FID_TARGET_PASSWORD,
          FID_CLIENT_LISTEN_PORT};
}

std::vector<int32_t> ServerRows() {
  return {FID_PLUG_CONFIGURATION,
          FID_ENABLED,
          FID_APPLICATION_ADDRESS,
          FID_PLUG_MODE,
          FID_K3V_URL,
          FID_K3V_PORT,
          FID_SERVER_GROUP,
          FID_TARGET_SERVER_ADDRESS,
          FID_TARGET_SERVER_PORT,
          FID_INFORMATIONS,
          FID_MAC_ADDRESS};
}

// Changing the mode changes which rows exist, while the editor stands on the very row that caused
// it. The grid has to replace the rows and still keep that row current.
TEST_F(ItemGridFixture, AProjectSwitchedFromClientToServerShowsTheServerRows) {
  TProjectInfo project("Project", 3);
  view.Attach(grid, 400, 400);
  Bind(project);
  EXPECT_EQ(ClientRows(), Shown());
  ASSERT_TRUE(grid.SelectField(FID_PLUG_MODE));
  EXPECT_EQ((std::vector<std::string>{"Client", "Server"}), view.list.lines);
  (void)TakePosted();
  Choose(1);
  EXPECT_EQ(1, project.Record().plugMode);
  EXPECT_EQ(ServerRows(), Shown());
  EXPECT_EQ(FID_PLUG_MODE, grid.CurrentRow()->fieldId);  // the editor stays on its row
  const std::vector<uint32_t> msgs = TakePosted();
  const auto stop = std::find(msgs.begin(), msgs.end(), WM::WMS_PLUG_STOP);
  ASSERT_NE(msgs.end(), stop);
  // The search starts at the stop message, so it also proves the order: the plug is stopped before
  // it is checked whether it should run.
  EXPECT_NE(msgs.end(), std::find(stop, msgs.end(), WM::WMS_PLUG_CHECK_ENABLED));

  // The MAC address is shown in red and never takes an editor.
  int index = 0;
  const int mac = grid.GridRowOf(grid.FindRow(FID_MAC_ADDRESS, index));
  EXPECT_FALSE(grid.PlaceEditor(mac));
  // A click in the value column of the address row, 20 to the right of the first column and 5
  // below the row's top. The mode row stays current, so the click moved nothing.
  grid.MouseDown(grid.ColWidth(0) + 20, grid.CellRect(1, mac).top + 5);
  EXPECT_EQ(FID_PLUG_MODE, grid.CurrentRow()->fieldId);

  // A page built anew for the server project shows the same rows; back to client, the client rows.
  Bind(project);
  EXPECT_EQ(ServerRows(), Shown());
  ASSERT_TRUE(grid.SelectField(FID_PLUG_MODE));
  Choose(0);
  EXPECT_EQ(ClientRows(), Shown());
}

// The limits are kept by the grid from the field table: a refused port posts nothing and leaves
// the default of 2525.
TEST_F(ItemGridFixture, PortsAreBoundedBeforeTheProjectIsAsked) {
  TProjectInfo project("Project", 3);
  view.Attach(grid, 400, 400);
  Bind(project);
  ASSERT_TRUE(grid.SelectField(FID_K3V_PORT));
  // Just below and just above the range, a negative number and a text that is no number.
  for (const char* outside : {"0", "65536", "-1", "port"}) {
    TypeAndEnter(outside);
    EXPECT_EQ(2525, project.Record().k3vPort) << outside;
    EXPECT_TRUE(TakePosted().empty()) << outside;
    ASSERT_TRUE(grid.SelectField(FID_K3V_PORT));
  }
  // The upper limit itself is allowed.
  TypeAndEnter("65535");
  EXPECT_EQ(65535, project.Record().k3vPort);
}

TEST_F(ItemGridFixture, TheTargetPasswordIsNeverShownAndItsEditPostsNoValue) {
  TProjectInfo project("Project", 3);
  project.Record().targetPassword = "hidden-secret";
  view.Attach(grid, 400, 400);
  Bind(project);
  ASSERT_TRUE(grid.SelectField(FID_TARGET_PASSWORD));
  // The edit starts empty instead of showing a masked password, so not even its length can be
  // seen.
  EXPECT_EQ("", view.edit.text);
  EXPECT_TRUE(view.edit.password);
  // Searches every text the grid would paint, which also covers the row while its editor is open.
  for (const TPaintOp& op : grid.Paint(15)) EXPECT_EQ(std::string::npos, op.text.find("hidden-secret"));
  (void)TakePosted();
  TypeAndEnter("changed");
  EXPECT_EQ("changed", project.Record().targetPassword);
  const std::vector<uint32_t> msgs = TakePosted();
  // The value message is missing because it would carry the new password as text; the owner still
  // learns that the field changed.
  EXPECT_EQ((std::vector<uint32_t>{WM::WMS_ITEM_FIELD_COMMITTED, WM::WMS_ITEM_FIELD_CHANGED}), msgs);
  EXPECT_TRUE(project.IsModified());
}

TEST_F(ItemGridFixture, AUserIsRenamedThroughItsNameRowUnlessTheNameIsTaken) {
  TUsers users("Users", 3);
  auto* operatorUser = new TUser("Operator", 3);
  users.AddChild(operatorUser);
  users.AddChild(new TUser("Admin", 3));
  view.Attach(grid);
  Bind(*operatorUser);
  ASSERT_TRUE(grid.SelectField(FID_USER_NAME));
  EXPECT_EQ("Operator", view.edit.text);
  // The name belongs to the other user in the list, so the edit is refused and the old name
  // returns to the edit.
  TypeAndEnter("Admin");
  EXPECT_EQ("Operator", operatorUser->Name());
  EXPECT_EQ("Operator", view.edit.text);
  ASSERT_TRUE(grid.SelectField(FID_USER_NAME));
  TypeAndEnter("Night-Shift");
  EXPECT_EQ("Night-Shift", operatorUser->Name());
  // The item's name and the user's name change together; the row edits both as one value.
  EXPECT_EQ("Night-Shift", operatorUser->UserName());
}

}  // namespace
