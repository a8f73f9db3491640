// The project manager: new, save, open and close on real files with the messages the main window
// receives, the header check of each refusal, failed opens that leave nothing behind, older
// credentials, texts with control characters, the item operations, lookups and the item text
// exchange.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/pfFiles.h"
#include "Platform/pfMessageQueue.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/cfUsers.h"
#include "Support/msMessageService.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemId.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "configTestKit.h"

namespace {

using cftest::TPosted;
using namespace WindowMessages;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Gives the XML declaration and the opening root tag; the caller appends the items and the closing
// tag. The version is passed as a whole attribute with its leading blank, so an empty text leaves
// the attribute out.
std::string Header(const std::string& root, const std::string& fileClass, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
         " app_name=\"k3v_plug\" app_version=\"1205\" file_class=\"" + fileClass + "\"" + version + ">";
}
// Must equal what the manager writes for a project, because the first test compares the start of a
// saved file with it.
const std::string PROJECT_HEADER = Header("app", "FCN_PROJ", " file_version=\"1100\"");

std::string Id(int32_t group, uint32_t counter) {
  return ItemIdToText(MakeItemId(group, counter));
}

// A project with its user list and one user, stored under ids 3:501 to 3:503.
const std::string PROJECT_ELEMENT = "<TProject name=\"P\" type=\"1000\" id=\"" + Id(3, 501) +
                                    "\" k3v_port=\"4711\"><TUsers name=\"Users\" type=\"1010\" id=\"" +
                                    Id(3, 502) + "\"><TUser name=\"A\" type=\"1011\" id=\"" + Id(3, 503) +
                                    "\" user=\"A\"/></TUsers></TProject>";
// A server-links list, which has no place in a project file, stored under id 63:601.
const std::string LINKS_ELEMENT =
    "<TServerLinks name=\"Servers\" type=\"40000\" id=\"" + Id(63, 601) + "\"/>";
// These must match the ids in the two elements above. The project's id comes first, and the case
// that opens successfully relies on that.
const uint32_t STORED_IDS[] = {MakeItemId(3, 501), MakeItemId(3, 502), MakeItemId(3, 503),
                               MakeItemId(63, 601)};

// A hit means that an item read from a test file is still alive, even if it hangs in no list or
// tree.
bool AnyStoredIdRegistered() {
  for (uint32_t id : STORED_IDS)
    if (FindItemById(id) != nullptr) return true;
  return false;
}

// The settings fixture (temporary folder, the data-protection key inside it, English texts) with
// the manager in place of the kit's tables, a settings item as first top item and a main window
// that records what it receives and may act on it.
class BaseManTest : public cftest::ConfigTest {
 protected:
  // The base fixture goes first, as the folder and the key must exist before the manager works
  // with files. The window is set before the settings item is added, so the manager can report
  // from then on.
  void SetUp() override {
    ConfigTest::SetUp();
    window =
        Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
          // The message is stored before the test's handler runs, so the record is complete even
          // when the handler deletes the item concerned.
          posted.push_back({msg, wParam, lParam});
          if (onMessage) onMessage(msg, wParam, lParam);
        });
    baseMan = GetBaseMan();
    baseMan->SetMainWindow(window);
    settings = dynamic_cast<TServerConfig*>(
        CreateItemOfType(ITEM_TYPE_SERVER_CONFIG, ItemTypeName(ITEM_TYPE_SERVER_CONFIG), 0));
    ASSERT_NE(settings, nullptr);
    // From here on FreeBaseMan deletes the item. A test that wants to delete it itself has to take
    // it out of the top items first.
    baseMan->AddTopItem(settings->Id());
  }
  void TearDown() override {
    // A handler may refer to local variables of the finished test, so it must be gone before
    // freeing the manager or emptying the queue can bring more messages.
    onMessage = nullptr;
    FreeBaseMan();
    (void)Platform::ProcessMessages();
    // Comes after the manager is freed and the queue is emptied, so nothing is left that would
    // post to the window.
    Platform::DestroyMessageWindow(window);
    RemovePlugItemTables();
    ConfigTest::TearDown();
  }

  // Posted messages wait in the queue until they are processed here. Taking them also empties the
  // record, so the next call returns just what came later.
  std::vector<TPosted> Take() {
    (void)Platform::ProcessMessages();
    return std::exchange(posted, {});
  }
  // The states of the WMS_APP_STATE messages posted so far (the others are dropped).
  std::vector<Platform::WPARAM> TakeStates() {
    std::vector<Platform::WPARAM> states;
    for (const TPosted& p : Take())
      if (p.msg == WMS_APP_STATE) states.push_back(p.wParam);
    return states;
  }
  std::vector<uint32_t> Top() const { return baseMan->TopItems(); }
  // Looked up anew at each call because opening a file replaces the item. With no project the type
  // search gives 0, for which no item is found, and the result is null.
  TProjectInfo* Project() const {
    return dynamic_cast<TProjectInfo*>(FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_PROJECT)));
  }
  TCustomXItem* Users() const { return FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_USERS)); }
  // A new project in the folder, its messages taken.
  void NewLoadedProject(const std::string& name = "a.PRJ") {
    // ASSERT leaves just this helper on failure, not the calling test, which then goes on without
    // a project.
    ASSERT_EQ(baseMan->NewProject(folder / name), 0);
    (void)Take();
  }

  Platform::HWND window = Platform::NULL_HWND;
  std::vector<TPosted> posted;
  // Runs inside the window's handler, that is while messages are being processed, and is skipped
  // when empty.
  std::function<void(uint32_t, Platform::WPARAM, Platform::LPARAM)> onMessage;
  TBaseMan* baseMan = nullptr;
  // Goes stale when a test deletes the item or frees the manager, so such a test sets it to null
  // or to the item loaded instead.
  TServerConfig* settings = nullptr;
};

TEST_F(BaseManTest, NewProjectWritesTheDefaultItemsThenOpensThem) {
  const std::string path = folder / "new.PRJ";
  ASSERT_EQ(baseMan->NewProject(path), 0);

  const std::string text = ReadFile(path);
  // A search backwards from position 0 can match at the start alone, so this checks what the file
  // begins with.
  EXPECT_EQ(text.rfind(PROJECT_HEADER + "<TProject name=\"Project\" type=\"1000\"", 0), 0u) << text;
  EXPECT_NE(text.find("<TUsers name=\"Users\" type=\"1010\""), std::string::npos) << text;
  EXPECT_NE(text.find("<TUser name=\"User1\" type=\"1011\""), std::string::npos) << text;

  // Closed first, then saved, closed and opened again; the loaded state carries the path.
  std::vector<Platform::WPARAM> states;
  std::vector<Platform::LPARAM> created;
  Platform::LPARAM loadedName = 0;
  for (const TPosted& p : Take()) {
    if (p.msg == WMS_ITEM_CREATED) created.push_back(p.lParam);
    if (p.msg != WMS_APP_STATE) continue;
    states.push_back(p.wParam);
    if (p.wParam == APP_STATE_PROJECT_LOADED) loadedName = p.lParam;
  }
  // The first closed state comes although no project was open. The second belongs to the
  // reopening, which drops the items just built and reads them back from the file.
  EXPECT_EQ(states, (std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED, APP_STATE_PROJECT_SAVED,
                                                   APP_STATE_PROJECT_CLOSED, APP_STATE_PROJECT_LOADED}));
  // The project item itself is not reported, and neither are the items read back from the file, or
  // there would be more than two.
  EXPECT_EQ(created.size(), 2u) << "the user list and its user";
  // The message carries the address of the manager's own name buffer and not a copy, so the
  // pointers themselves must be equal.
  ASSERT_EQ(loadedName, reinterpret_cast<Platform::LPARAM>(baseMan->PostedFileName()));
  EXPECT_EQ(std::string(baseMan->PostedFileName()), path);

  EXPECT_TRUE(baseMan->Loaded());
  // Loading does not make a project ready; SetProjectReady does that separately.
  EXPECT_FALSE(baseMan->Ready());
  EXPECT_EQ(baseMan->ProjectPath(), path);
  ASSERT_NE(Project(), nullptr);
  EXPECT_EQ(Top(), (std::vector<uint32_t>{settings->Id(), Project()->Id()}))
      << "the settings item stays first";
  EXPECT_EQ(ItemIdGroup(Project()->Id()), PROJECT_DEFAULT_GROUP);
  EXPECT_FALSE(baseMan->IsProjectModified());
}

TEST_F(BaseManTest, SaveCloseAndOpenKeepTheProject) {
  NewLoadedProject();
  const std::string path = folder / "a.PRJ";
  Project()->Record().k3vPort = 4711;
  Project()->SetModified(true);
  // Marked as well, to show that a save clears the project's flag alone and that a changed
  // settings item does not count as a changed project.
  settings->SetModified(true);
  EXPECT_TRUE(baseMan->IsProjectModified());

  ASSERT_EQ(baseMan->SaveProject(path), 0);
  EXPECT_EQ(TakeStates(), std::vector<Platform::WPARAM>{APP_STATE_PROJECT_SAVED});
  EXPECT_FALSE(baseMan->IsProjectModified());
  EXPECT_TRUE(settings->IsModified()) << "the settings item is not part of the project";

  EXPECT_EQ(baseMan->CloseProject(), 0);
  EXPECT_EQ(TakeStates(), std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED});
  EXPECT_FALSE(baseMan->Loaded());
  EXPECT_EQ(baseMan->ProjectPath(), "");
  EXPECT_EQ(Top(), std::vector<uint32_t>{settings->Id()});
  EXPECT_EQ(Project(), nullptr);

  ASSERT_EQ(baseMan->OpenProject(path), 0);
  EXPECT_EQ(TakeStates(), std::vector<Platform::WPARAM>{APP_STATE_PROJECT_LOADED});
  ASSERT_NE(Project(), nullptr);
  // The earlier item was deleted by the close, so the port can have come from the file alone.
  EXPECT_EQ(Project()->Record().k3vPort, 4711);
  EXPECT_FALSE(baseMan->IsProjectModified());

  // Opening over an open project closes it first.
  ASSERT_EQ(baseMan->OpenProject(path), 0);
  EXPECT_EQ(TakeStates(),
            (std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED, APP_STATE_PROJECT_LOADED}));
  EXPECT_EQ(Top().size(), 2u);
}

TEST_F(BaseManTest, RefusedOrBrokenFilesLeaveTheProjectClosedWithNothingLoaded) {
  // The version cases sit on the borders: 1099 is too old, 1199 still opens and 1200 is too new. A
  // file without a version counts as old. The last two cases fail after items were already built,
  // one beside the project and one inside its user list.
  struct Case {
    const char* what;
    std::string text;
    int expected;
  } cases[] = {
      {"version 1199 opens", Header("app", "FCN_PROJ", " file_version=\"1199\"") + PROJECT_ELEMENT + "</app>",
       0},
      {"version 1200 is newer",
       Header("app", "FCN_PROJ", " file_version=\"1200\"") + PROJECT_ELEMENT + "</app>",
       BM_FILE_VERSION_NEWER},
      {"version 1099 is older",
       Header("app", "FCN_PROJ", " file_version=\"1099\"") + PROJECT_ELEMENT + "</app>", XI_OLD_FILE_VERSION},
      {"no version", Header("app", "FCN_PROJ", "") + PROJECT_ELEMENT + "</app>", XI_OLD_FILE_VERSION},
      {"another root", Header("foo", "FCN_PROJ", " file_version=\"1100\"") + PROJECT_ELEMENT + "</foo>",
       BM_FILE_NOT_RECOGNIZED},
      {"unknown class", Header("app", "FCN_XYZ", " file_version=\"1100\"") + PROJECT_ELEMENT + "</app>",
       BM_FILE_NOT_RECOGNIZED},
      {"class in lower case",
       Header("app", "fcn_proj", " file_version=\"1100\"") + PROJECT_ELEMENT + "</app>",
       BM_FILE_NOT_RECOGNIZED},
      {"no item", PROJECT_HEADER + "</app>", XI_ITEM_NOT_FOUND},
      {"an item that is not a project's", PROJECT_HEADER + PROJECT_ELEMENT + LINKS_ELEMENT + "</app>",
       XI_INVALID_ITEM},
      {"not XML", "not a project", XI_FILE_ACCESS_FAIL},
      {"cut short", (PROJECT_HEADER + PROJECT_ELEMENT).substr(0, PROJECT_HEADER.size() + 120),
       XI_FILE_ACCESS_FAIL},
      {"fails after its first item",
       PROJECT_HEADER + PROJECT_ELEMENT + "<TNothing name=\"x\" type=\"5\" id=\"0\"/></app>",
       XI_ITEM_NOT_DEFINED},
      {"fails inside the user list",
       PROJECT_HEADER +
           std::string(PROJECT_ELEMENT)
               .insert(PROJECT_ELEMENT.find("</TUsers>"), "<TNothing name=\"x\" type=\"5\" id=\"0\"/>") +
           "</app>",
       XI_ITEM_NOT_DEFINED},
  };
  const std::string path = folder / "case.PRJ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an open project, so the refusals also show what becomes of the project
    // that was open before.
    NewLoadedProject();
    WriteFile(path, c.text);
    EXPECT_EQ(baseMan->OpenProject(path), c.expected);
    const std::vector<Platform::WPARAM> states = TakeStates();
    if (c.expected == 0) {
      EXPECT_TRUE(baseMan->Loaded());
      EXPECT_EQ(states, (std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED, APP_STATE_PROJECT_LOADED}));
      ASSERT_NE(Project(), nullptr);
      // The id stored in the file is kept and not replaced by a new one.
      EXPECT_EQ(Project()->Id(), STORED_IDS[0]);
      EXPECT_EQ(Project()->Record().k3vPort, 4711);
      continue;
    }
    // The earlier project is closed before the file is judged and is not brought back after a
    // refusal.
    EXPECT_FALSE(baseMan->Loaded());
    EXPECT_EQ(baseMan->ProjectPath(), "");
    EXPECT_EQ(states, std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED}) << "no loaded state";
    EXPECT_EQ(Top(), std::vector<uint32_t>{settings->Id()});
    // The registry finds items by id even when they are in no list, so this catches a half-built
    // tree that was dropped without being deleted.
    EXPECT_FALSE(AnyStoredIdRegistered()) << "no item of the file stays";
  }
}

TEST_F(BaseManTest, OlderFilesWithClearOrScrambledCredentialsStillOpen) {
  const std::string path = folder / "old.PRJ";
  WriteFile(
      path,
      PROJECT_HEADER +
          "<TProject name=\"P\" type=\"1000\" id=\"0\" target_user=\"A\" target_password=\"secret\">"
          "<TUsers name=\"Users\" type=\"1010\" id=\"0\">"
          "<TUser name=\"A\" type=\"1011\" id=\"0\" user=\"A\" password=\"pw\"/></TUsers></TProject></app>");
  ASSERT_EQ(baseMan->OpenProject(path), 0);
  ASSERT_NE(Project(), nullptr);
  EXPECT_EQ(Project()->Record().targetPassword, "secret");
  EXPECT_EQ(CheckUserPassword(Users(), "A", "pw"), 0);
  Project()->SetModified(true);
  ASSERT_EQ(baseMan->SaveProject(path), 0);
  const std::string saved = ReadFile(path);
  // The credentials were clear text in the file, and one save is enough to remove them.
  EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("password=\"pw\""), std::string::npos) << saved;
  // Opening once more shows that the newly stored form still gives the same credentials, not just
  // that the clear text is gone.
  ASSERT_EQ(baseMan->OpenProject(path), 0);
  EXPECT_EQ(Project()->Record().targetPassword, "secret");
  EXPECT_EQ(CheckUserPassword(Users(), "A", "pw"), 0);

  // A settings file whose server links hold only the scrambled credentials of older versions.
  const std::string settingsFile = folder / "K3VPlug.SXF";
  // Saving first gives a settings file with a valid header, into which the old links are then
  // inserted.
  ASSERT_EQ(baseMan->SaveItemOfClass(settingsFile, FILE_CLASS_SERVER_CONFIG), 0);
  // The scrambled text serves as both user name and password, so one search at the end covers
  // both.
  const std::string user = XorBase64Text("operator", false);
  std::string text = ReadFile(settingsFile);
  // Inserted before the closing tag, the list becomes a child of the settings item and not a
  // second item of the file.
  text.insert(text.find("</TServerConfig>"),
              "<TServerLinks name=\"Servers\" type=\"40000\" id=\"0\"><TServerLink name=\"Server_1\" "
              "type=\"40001\" id=\"0\" save_psw=\"1\" userName=\"" +
                  user + "\" password=\"" + user + "\"/></TServerLinks>");
  WriteFile(settingsFile, text);
  // Taken off the list before the delete, so that the manager keeps no id of a deleted item and
  // the loaded item is the only settings item.
  ASSERT_EQ(baseMan->RemoveTopItemOfType(ITEM_TYPE_SERVER_CONFIG), 0);
  delete settings;
  settings = nullptr;
  ASSERT_EQ(baseMan->LoadItemFile(settingsFile), 0);
  auto* link = dynamic_cast<TServerLink*>(FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_SERVER_LINK)));
  ASSERT_NE(link, nullptr);
  // Loading leaves the scrambled text as it was stored; it is the next save that replaces it in
  // the file.
  EXPECT_EQ(link->Connection().userName, user);
  EXPECT_EQ(link->Connection().password, user);
  ASSERT_EQ(baseMan->SaveItemOfClass(settingsFile, FILE_CLASS_SERVER_CONFIG), 0);
  EXPECT_EQ(ReadFile(settingsFile).find(user), std::string::npos) << "protected at the next save";
}

TEST_F(BaseManTest, TextsWithControlCharactersAreSavedAndReadBack) {
  NewLoadedProject();
  const std::string path = folder / "a.PRJ";
  // XML 1.0 allows no characters below 0x20 except tab, line feed and carriage return. The 0x01,
  // 0x1F and 0x1B are therefore lost on the way through the file, while the three allowed ones
  // come back.
  Project()->Record().applicationAddress = "gw\x01host\x1F";
  Project()->Record().proxyUser = "a\tb\nc\rd\x1B";
  // 0x7F lies above the forbidden range and is kept, whereas 0x02 is dropped.
  settings->Data().serverRegistryEntry = "entry\x02\x7F";
  ASSERT_EQ(baseMan->SaveProject(path), 0);
  const std::string settingsFile = folder / "K3VPlug.SXF";
  ASSERT_EQ(baseMan->SaveItemOfClass(settingsFile, FILE_CLASS_SERVER_CONFIG), 0);

  ASSERT_EQ(baseMan->OpenProject(path), 0);
  ASSERT_NE(Project(), nullptr);
  EXPECT_EQ(Project()->Record().applicationAddress, "gwhost");
  EXPECT_EQ(Project()->Record().proxyUser, "a\tb\nc\rd");

  ASSERT_EQ(baseMan->RemoveTopItemOfType(ITEM_TYPE_SERVER_CONFIG), 0);
  delete settings;
  ASSERT_EQ(baseMan->LoadItemFile(settingsFile), 0);
  // The old pointer was deleted above, so it is set to the item that was read from the file.
  settings = dynamic_cast<TServerConfig*>(FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_SERVER_CONFIG)));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->Data().serverRegistryEntry, "entry\x7F");
}

TEST_F(BaseManTest, SaveNamesAndFailures) {
  NewLoadedProject();
  const std::string path = folder / "a.PRJ";
  const std::string before = ReadFile(path);

  EXPECT_EQ(baseMan->SaveProject(""), BM_INVALID_PROJECT_NAME);
  EXPECT_TRUE(Take().empty());

  // Another extension becomes the project's; the project's own in another case is kept.
  ASSERT_EQ(baseMan->SaveProject(folder / "b.txt"), 0);
  EXPECT_TRUE(Platform::FileExists(folder / "b.PRJ"));
  EXPECT_FALSE(Platform::FileExists(folder / "b.txt"));
  ASSERT_EQ(baseMan->SaveProject(folder / "c.prj"), 0);
  EXPECT_TRUE(Platform::FileExists(folder / "c.prj"));
  // Holds on a file system that tells upper from lower case; elsewhere "c.prj" would also be found
  // under this name.
  EXPECT_FALSE(Platform::FileExists(folder / "c.PRJ"));
  EXPECT_EQ(TakeStates(), (std::vector<Platform::WPARAM>{APP_STATE_PROJECT_SAVED, APP_STATE_PROJECT_SAVED}));
  EXPECT_EQ(baseMan->ProjectPath(), path) << "a save under another name does not change the project's";

  // A write that fails midway leaves the old file and reports no save.
  Project()->Record().k3vPort = 1;
  // The port was changed just before, so a new file would differ from the old text. Equal contents
  // therefore mean that the old file was left in place.
  Platform::FailNextFileReplace(20);
  EXPECT_EQ(baseMan->SaveProject(path), XI_WRITE_FILE_FAIL);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(TakeStates().empty());

  // A missing file changes nothing and names itself.
  const std::string missing = folder / "missing.PRJ";
  EXPECT_EQ(baseMan->OpenProject(missing), XI_FILE_NOT_FOUND);
  // The message text includes the name of the file from the failed call.
  EXPECT_NE(Messages::GetMessageText(XI_FILE_NOT_FOUND).find(missing), std::string::npos);
  // A missing file is noticed before the open project is closed, unlike a file that exists but is
  // refused.
  EXPECT_TRUE(baseMan->Loaded());
  EXPECT_TRUE(TakeStates().empty());

  // A new project of another extension is written as ".PRJ", and the name given is then missing.
  EXPECT_EQ(baseMan->NewProject(folder / "n.txt"), XI_FILE_NOT_FOUND);
  // The save used the corrected name and the reopening the given one. The file is there, but no
  // project is loaded, because the earlier one was closed at the start.
  EXPECT_TRUE(Platform::FileExists(folder / "n.PRJ"));
  EXPECT_FALSE(baseMan->Loaded());
  EXPECT_EQ(Top(), std::vector<uint32_t>{settings->Id()});

  // A new project that cannot be written leaves no item of it.
  EXPECT_EQ(baseMan->NewProject(folder / "no/such/folder/x.PRJ"), XI_WRITE_FILE_FAIL);
  EXPECT_FALSE(baseMan->Loaded());
  EXPECT_EQ(Top(), std::vector<uint32_t>{settings->Id()});
}

TEST_F(BaseManTest, ReadyAndLoadedStates) {
  NewLoadedProject();
  baseMan->SetProjectReady(true);
  EXPECT_TRUE(baseMan->Ready());
  EXPECT_EQ(TakeStates(), std::vector<Platform::WPARAM>{APP_STATE_PROJECT_READY});
  EXPECT_EQ(baseMan->CloseProject(), 0);
  // Closing also takes back the ready state, without a message of its own for it.
  EXPECT_FALSE(baseMan->Ready());
  EXPECT_EQ(TakeStates(), std::vector<Platform::WPARAM>{APP_STATE_PROJECT_CLOSED});

  // Without a window nothing is posted and nothing else changes.
  baseMan->SetMainWindow(Platform::NULL_HWND);
  ASSERT_EQ(baseMan->OpenProject(folder / "a.PRJ"), 0);
  EXPECT_TRUE(baseMan->Loaded());
  EXPECT_TRUE(Take().empty());
}

TEST_F(BaseManTest, LookupsAmongTheTopItems) {
  TItemList list;
  // Without a project there is nothing to save, which is reported as -1 and not just as an empty
  // list.
  EXPECT_EQ(baseMan->ProjectFileItems(list), -1);
  EXPECT_TRUE(list.empty());
  NewLoadedProject();
  // A path joins item names with backslashes and starts with the name of the top item itself.
  TCustomXItem* user = FindItemByPath("Project\\Users\\User1", Project()->Id());
  ASSERT_NE(user, nullptr);

  EXPECT_EQ(baseMan->FindItemIdByType(ITEM_TYPE_SERVER_CONFIG), settings->Id());
  EXPECT_EQ(baseMan->FindItemIdByType(ITEM_TYPE_USER), user->Id());
  // 0 means that no item has the type.
  EXPECT_EQ(baseMan->FindItemIdByType(12345), 0u);
  EXPECT_EQ(baseMan->FindProjectItemByPath("Project\\Users\\User1"), user);
  // The search covers all top items, so the settings item is found by its own name although it is
  // not part of the project.
  EXPECT_EQ(baseMan->FindProjectItemByPath("Plug Parameters"), settings);
  EXPECT_EQ(baseMan->FindProjectItemByPath("Project\\Nobody"), nullptr);

  // A later top item of the same type comes after the project's subtree.
  auto* loose = new TUsers("Loose", 0);
  baseMan->AddTopItem(loose->Id());
  // The search goes through the whole subtree of one top item before it turns to the next. The
  // user list inside the project therefore wins over the loose one, which is itself a top item.
  EXPECT_EQ(baseMan->FindItemIdByType(ITEM_TYPE_USERS), Project()->ChildAt(0)->Id());

  list.clear();
  baseMan->ProjectTopItems(list);
  // The project's top items are the ones other than the settings item, loose ones included, while
  // the list for the file holds just the project.
  EXPECT_EQ(list, (TItemList{Project(), loose}));
  list.clear();
  EXPECT_EQ(baseMan->ProjectFileItems(list), 0);
  EXPECT_EQ(list, TItemList{Project()});

  // A top item taken out of the list stays; a loose project item is deleted with the project.
  TProjectInfo* project = Project();
  // Removing takes the item off the list without deleting it, so a second call finds none and
  // returns -1.
  EXPECT_EQ(baseMan->RemoveTopItemOfType(ITEM_TYPE_PROJECT), 0);
  EXPECT_EQ(baseMan->RemoveTopItemOfType(ITEM_TYPE_PROJECT), -1);
  EXPECT_EQ(Top(), (std::vector<uint32_t>{settings->Id(), loose->Id()}));
  // The id is copied first, because the item is gone after the next call and must not be touched.
  const uint32_t looseId = loose->Id();
  baseMan->DeleteProjectItems();
  EXPECT_EQ(FindItemById(looseId), nullptr);
  EXPECT_EQ(FindItemById(project->Id()), project);
  // The item is no longer in the manager's list, so the manager will not delete it and the test
  // has to.
  delete project;
}

TEST_F(BaseManTest, ChildItemsAreCreatedAndReported) {
  NewLoadedProject();
  const uint32_t usersId = Users()->Id();
  // Starts at -1 so that the 0 below must have been written by the call.
  int error = -1;
  const uint32_t second = baseMan->CreateChildItem(usersId, ITEM_TYPE_USER, PROJECT_DEFAULT_GROUP, error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(FindItemById(second), nullptr);
  // The default user took the name "User1", and the new one gets the next free number.
  EXPECT_EQ(FindItemById(second)->Name(), "User2");
  EXPECT_EQ(FindItemById(second)->Parent(), Users());
  std::vector<TPosted> got = Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, WMS_ITEM_CREATED);
  EXPECT_EQ(got[0].wParam, 0u);
  // The message carries the item's id and not a pointer, so a receiver can check whether the item
  // still exists.
  EXPECT_EQ(ItemIdFromLParam(got[0].lParam), second);
  EXPECT_TRUE(baseMan->IsProjectModified());

  // The two refusals differ: an unknown parent means that no list is selected, while a type that
  // does not fit under a user list fails at creation. Neither of them sends a message.
  EXPECT_EQ(baseMan->CreateChildItem(MakeItemId(3, 9999), ITEM_TYPE_USER, 3, error), 0u);
  EXPECT_EQ(error, BM_NO_LIST_SELECTED);
  EXPECT_EQ(baseMan->CreateChildItem(usersId, 12345, 3, error), 0u);
  EXPECT_EQ(error, XI_FAIL_CREATE_ITEM);
  EXPECT_TRUE(Take().empty());

  // Default children: a user list brings a user; the project's one user list has the only name a
  // user list can have; a server link is made only when forced.
  EXPECT_EQ(baseMan->CreateDefaultChildren(MakeItemId(3, 9999), false, 3), -1);
  ASSERT_EQ(baseMan->CreateDefaultChildren(usersId, false, PROJECT_DEFAULT_GROUP), 0);
  ASSERT_EQ(Users()->ChildCount(), 3);
  EXPECT_EQ(Users()->ChildAt(2)->Type(), ITEM_TYPE_USER);
  EXPECT_EQ(Take().size(), 1u);
  EXPECT_EQ(baseMan->CreateDefaultChildren(Project()->Id(), false, PROJECT_DEFAULT_GROUP),
            XI_FAIL_CREATE_ITEM);
  EXPECT_EQ(Project()->ChildCount(), 1);
  EXPECT_TRUE(Take().empty());
  // This list is a local item outside the top items. The manager still finds it, because its calls
  // look items up by id.
  TServerLinks links("Servers", 0);
  ASSERT_EQ(baseMan->CreateDefaultChildren(links.Id(), false, 0), 0);
  EXPECT_EQ(links.ChildCount(), 0);
  ASSERT_EQ(baseMan->CreateDefaultChildren(links.Id(), true, 0), 0);
  ASSERT_EQ(links.ChildCount(), 1);
  EXPECT_EQ(links.ChildAt(0)->Type(), ITEM_TYPE_SERVER_LINK);
}

TEST_F(BaseManTest, DeletingAnItemIsReportedBeforeAndAfter) {
  NewLoadedProject();
  const uint32_t userId = baseMan->FindItemIdByType(ITEM_TYPE_USER);

  EXPECT_EQ(baseMan->DeleteItem(MakeItemId(3, 9999)), XI_INVALID_ITEM);
  // The settings item is refused before anything happens to it, so not even the first of the two
  // messages is sent.
  EXPECT_EQ(baseMan->DeleteItem(settings->Id()), BM_ITEM_NOT_DELETABLE);
  EXPECT_EQ(FindItemById(settings->Id()), settings);
  EXPECT_TRUE(Take().empty());

  std::vector<bool> existedAtMessage;
  onMessage = [&](uint32_t, Platform::WPARAM, Platform::LPARAM lParam) {
    // Notes for each message whether the item still exists at the moment of its delivery.
    existedAtMessage.push_back(FindItemById(ItemIdFromLParam(lParam)) != nullptr);
  };
  ASSERT_EQ(baseMan->DeleteItem(userId), 0);
  std::vector<TPosted> got = Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, WMS_ITEM_DELETING);
  EXPECT_EQ(got[0].wParam, 0u);
  EXPECT_EQ(got[1].msg, WMS_ITEM_DELETED);
  // The item can no longer be looked up by then, so the message brings its type along.
  EXPECT_EQ(got[1].wParam, static_cast<Platform::WPARAM>(ITEM_TYPE_USER));
  for (const TPosted& p : got) EXPECT_EQ(ItemIdFromLParam(p.lParam), userId);
  // The first message must be handled within DeleteItem, while the item is alive. If it just
  // waited for Take, both entries would be false.
  EXPECT_EQ(existedAtMessage, (std::vector<bool>{true, false}));
  EXPECT_EQ(Users()->ChildCount(), 0);
  EXPECT_TRUE(baseMan->IsProjectModified());

  // A handler that deletes the item itself while it is being deleted.
  onMessage = [](uint32_t msg, Platform::WPARAM, Platform::LPARAM lParam) {
    if (msg == WMS_ITEM_DELETING) delete FindItemById(ItemIdFromLParam(lParam));
  };
  const uint32_t usersId = Users()->Id();
  // The call still returns 0 and sends both messages, so the item must not be deleted a second
  // time after the handler has done it.
  ASSERT_EQ(baseMan->DeleteItem(usersId), 0);
  EXPECT_EQ(FindItemById(usersId), nullptr);
  EXPECT_EQ(Take().size(), 2u);

  // A project's top item leaves the top items with it.
  onMessage = nullptr;
  ASSERT_EQ(baseMan->DeleteItem(Project()->Id()), 0);
  EXPECT_EQ(Top(), std::vector<uint32_t>{settings->Id()});
}

TEST_F(BaseManTest, SingleItemFiles) {
  const std::string settingsFile = folder / "K3VPlug.SXF";
  ASSERT_EQ(baseMan->SaveItemOfClass(settingsFile, FILE_CLASS_SERVER_CONFIG), 0);
  const std::string text = ReadFile(settingsFile);
  // Settings files count their versions apart from projects: 1000 here against 1100 there.
  EXPECT_EQ(text.rfind(Header("app", "FCN_SRVCFG", " file_version=\"1000\"") +
                           "<TServerConfig name=\"Plug Parameters\"",
                       0),
            0u)
      << text;
  // Without a project in the top items the save stops before it creates a file.
  EXPECT_EQ(baseMan->SaveItemOfClass(folder / "p.PRJ", FILE_CLASS_PROJECT), XI_ITEM_NOT_FOUND);
  EXPECT_FALSE(Platform::FileExists(folder / "p.PRJ"));

  ASSERT_EQ(baseMan->RemoveTopItemOfType(ITEM_TYPE_SERVER_CONFIG), 0);
  delete settings;
  settings = nullptr;
  EXPECT_EQ(baseMan->LoadItemFile(folder / "missing.SXF"), XI_FILE_NOT_FOUND);

  // Only the first item of a file becomes a top item.
  const size_t element = text.find("<TServerConfig");
  // Cuts out the settings element up to the closing root tag, so that it can be placed in a file
  // twice.
  const std::string item = text.substr(element, text.find("</app>") - element);
  std::string second = item;
  // The 5 skips the blank, the name, the equals sign and the opening quote, which leaves the
  // position of the first character of the id.
  const size_t id = second.find(" id=\"") + 5;
  // A known id of its own lets the checks below find out whether the second item was left behind.
  second.replace(id, second.find('"', id) - id, Id(1, 777));
  // The 15 is the length of "Plug Parameters", so the whole name is replaced.
  second.replace(second.find("Plug Parameters"), 15, "Second");
  WriteFile(settingsFile, text.substr(0, element) + item + second + "</app>\n");
  ASSERT_EQ(baseMan->LoadItemFile(settingsFile), 0);
  ASSERT_EQ(Top().size(), 1u);
  EXPECT_EQ(FindItemById(Top()[0])->Name(), "Plug Parameters");
  // The second item is not just kept off the list but also gone from the registry.
  EXPECT_EQ(FindItemById(MakeItemId(1, 777)), nullptr);

  struct Case {
    const char* what;
    std::string text;
    int expected;
  } cases[] = {
      {"no item", Header("app", "FCN_SRVCFG", " file_version=\"1000\"") + "</app>", XI_ITEM_NOT_FOUND},
      {"older", Header("app", "FCN_SRVCFG", " file_version=\"999\"") + second + "</app>",
       XI_OLD_FILE_VERSION},
      {"newer", Header("app", "FCN_SRVCFG", " file_version=\"1100\"") + second + "</app>",
       BM_FILE_VERSION_NEWER},
  };
  // The item from the earlier load is still there, and a failed load must leave it alone. This
  // differs from a failed open, which closes the project.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(settingsFile, c.text);
    EXPECT_EQ(baseMan->LoadItemFile(settingsFile), c.expected);
    EXPECT_EQ(Top().size(), 1u);
    EXPECT_EQ(FindItemById(MakeItemId(1, 777)), nullptr);
  }
}

TEST_F(BaseManTest, ItemTextExchange) {
  NewLoadedProject();
  int length = -1;
  const auto deep = baseMan->ExportItemsXml({Project()}, length, false);
  ASSERT_NE(deep, nullptr);
  // The length returned by the call sets the end of the text, so the test does not depend on a
  // terminator.
  const std::string text(deep.get(), static_cast<size_t>(length));
  EXPECT_NE(text.find("<app_itens app_name=\"zt_app\" app_version=\"1000\""), std::string::npos) << text;
  EXPECT_NE(text.find("<TUser name=\"User1\""), std::string::npos) << text;
  // The last argument leaves the children out, so the project is written without its user list.
  const auto shallow = baseMan->ExportItemsXml({Project()}, length, true);
  ASSERT_NE(shallow, nullptr);
  EXPECT_EQ(std::string(shallow.get(), static_cast<size_t>(length)).find("<TUsers"), std::string::npos);

  TItemList items;
  // The imported items go into the group given here, so the copy is in group 5 while its source
  // stays in group 3.
  ASSERT_EQ(baseMan->ImportItemsXml(text.data(), static_cast<int>(text.size()), 5, items), 0);
  ASSERT_EQ(items.size(), 1u);
  // The caller has to delete what it imported, and the pointer does so even if a later check ends
  // the test.
  std::unique_ptr<TCustomXItem> copy(items[0]);
  EXPECT_EQ(copy->Type(), ITEM_TYPE_PROJECT);
  EXPECT_EQ(copy->Group(), 5);
  ASSERT_EQ(copy->ChildCount(), 1);
  EXPECT_EQ(copy->ChildAt(0)->ChildCount(), 1);
  EXPECT_EQ(Top().size(), 2u) << "imported items are the caller's, not top items";

  items.clear();
  // Text that is not XML and a null block of length 0 give the same error, and neither adds to the
  // list.
  EXPECT_EQ(baseMan->ImportItemsXml("garbage", 7, 5, items), XI_XML_BLOCK_PARSE_FAIL);
  EXPECT_EQ(baseMan->ImportItemsXml(nullptr, 0, 5, items), XI_XML_BLOCK_PARSE_FAIL);
  EXPECT_TRUE(items.empty());
}

TEST_F(BaseManTest, TheSingletonInstallsTheTablesAndDeletesItsItems) {
  EXPECT_EQ(GetBaseMan(), baseMan);
  EXPECT_EQ(ItemTypeClassName(ITEM_TYPE_PROJECT), "TProject");
  EXPECT_EQ(baseMan->RootName(), "app");
  NewLoadedProject();
  const uint32_t projectId = Project()->Id();
  const uint32_t settingsId = settings->Id();
  FreeBaseMan();
  EXPECT_EQ(FindItemById(projectId), nullptr);
  EXPECT_EQ(FindItemById(settingsId), nullptr);
  // The next call makes a new manager with no top items, and TearDown frees that one.
  baseMan = GetBaseMan();
  EXPECT_TRUE(baseMan->TopItems().empty());
  // FreeBaseMan deleted the settings item, so the pointer is cleared.
  settings = nullptr;
}

// The part after the last dot of the file name is replaced, so "x.a.b" becomes "x.a.PRJ". A dot in
// a folder name does not count: "/p.d/x" has no extension and gets one added.
TEST(ProjectClassFileName, ExtensionAndFolder) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"/p/x.PRJ", "/p/x.PRJ"}, {"/p/x.prj", "/p/x.prj"}, {"/p/x.txt", "/p/x.PRJ"},
      {"/p/x", "/p/x.PRJ"},     {"/p.d/x", "/p.d/x.PRJ"}, {"x.a.b", "x.a.PRJ"},
  };
  // There is no fixture here, so the test chooses the message language itself.
  Messages::SetMessageLanguage(1);
  for (const Case& c : cases)
    EXPECT_EQ(ProjectClassFileName(c.given, FILE_CLASS_PROJECT), c.expected) << c.given;
}

}  // namespace
