// The project item: defaults, its element (golden bytes), round trip with users, the field page and
// the stop and restart posted on a field change, and the MAC address text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/pfDataProtection.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfUsers.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemId.h"
#include "Support/xiItemResults.h"
#include "projectTestKit.h"
#include "tempFolder.h"

namespace {

using projecttest::ProjectTest;

// Writes one item under a K3V root; the item stays with the caller. A null buffer gives an empty
// string, and the string is built from the returned length, so the bytes need no terminating zero.
std::string SaveItem(TCustomXItem* item, int flags = CDF_ALL) {
  TItemToXML xml;
  xml.rootName = "K3V";
  int length = 0;
  auto bytes = xml.SaveToMemory({item}, length, false, flags, false);
  return bytes ? std::string(bytes.get(), static_cast<size_t>(length)) : std::string();
}

// The items of a memory-form document; the caller owns them.
TItemList LoadItems(const std::string& bytes, int flags = CDF_ALL) {
  TItemToXML xml;
  TItemList items;
  // A fatal assertion cannot be used in a function that returns a value, so a failed load still
  // returns its items. Callers therefore check the size or use at(0) before touching the first
  // one.
  EXPECT_EQ(0, xml.LoadFromMemory(bytes, items, false, flags, UNREGISTERED_ITEM_GROUP));
  return items;
}

// Frees the loaded items on scope exit, also when a fatal assertion leaves the test early. Keep it
// a local filled straight from LoadItems: a copy would delete the same items twice.
struct TOwned {
  TItemList items;
  ~TOwned() {
    for (TCustomXItem* item : items) delete item;
  }
};

TEST_F(ProjectTest, DefaultsOfANewProject) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  const auto& r = project.Record();
  EXPECT_EQ(1, r.enabled);
  EXPECT_EQ(0, r.plugMode);
  EXPECT_EQ(1, r.accessResource);
  EXPECT_EQ(DEFAULT_APPLICATION_HOST, r.applicationAddress);
  EXPECT_EQ(DEFAULT_GATEWAY_HOST, r.k3vUrl);
  EXPECT_EQ(2525, r.k3vPort);
  EXPECT_EQ(0, r.protocol);
  EXPECT_EQ(2600, r.clientListenPort);
  EXPECT_EQ("User1", r.targetUser);
  EXPECT_EQ("", r.targetPassword);
  EXPECT_EQ(0, r.useProxy);
  EXPECT_EQ(0, r.proxyPort);
  EXPECT_EQ(0, r.shutdownTmo);
  EXPECT_EQ("localhost", r.serverPlugAddress);
  EXPECT_EQ(2535, r.serverPlugPort);
  EXPECT_EQ("localhost", r.targetServerAddress);
  EXPECT_EQ(2500, r.targetServerPort);
  EXPECT_EQ(2535, r.serverPortForDc);
  // The expected text depends on the machine, so it is asked for at run time. Where no address is
  // found, both sides are empty.
  std::string mac;
  (void)LocalMacAddress(mac);
  EXPECT_EQ(mac, r.macAddress);
  // Filling in the defaults must not count as an edit.
  EXPECT_FALSE(project.IsModified());
}

TEST_F(ProjectTest, ElementHoldsEveryStoredFieldInItsOrder) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  project.Record().k3vUrl = "gw.example";
  project.Record().proxyUser = "pr\xE9";  // Latin-1 e acute
  const std::string bytes = SaveItem(&project);
  // The element is compared as one string, which fixes the names, the order and the default values
  // together. Adding, moving or renaming a stored field means changing this text too. The MAC
  // address is in the record but not among the attributes.
  const std::string element =
      "<TProject name=\"P\" type=\"1000\" id=\"0\" plug_mode=\"0\" enabled=\"1\" "
      "application_address=\"localhost\" target_user=\"User1\" target_password=\"\" access_resource=\"1\" "
      "client_listen_port=\"2600\" server_port_for_dc=\"2535\" protocol=\"0\" k3v_url=\"gw.example\" "
      "k3v_port=\"2525\" server_plug_address=\"localhost\" server_plug_port=\"2535\" useProxy=\"0\" "
      "proxyUrl=\"\" proxyPort=\"0\" proxyUser=\"pr&#xE9;\" proxyPassword=\"\" shutdown_tmo=\"0\" "
      "target_server_address=\"localhost\" target_server_port=\"2500\"/>";
  EXPECT_NE(std::string::npos, bytes.find(element)) << bytes;
}

TEST_F(ProjectTest, WithoutTheProjectFlagNothingIsWrittenOrRead) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  project.Record().k3vPort = 7000;
  const std::string bytes = SaveItem(&project, 0x2);
  EXPECT_EQ(std::string::npos, bytes.find("k3v_port")) << bytes;

  // This time the project is saved with all flags, so the bytes do hold port 7000. Getting the
  // default 2525 back shows that the flags also make the reader pass over the fields, while the
  // item itself is still created.
  TOwned loaded{LoadItems(SaveItem(&project), 0x2)};
  ASSERT_EQ(1u, loaded.items.size());
  EXPECT_EQ(2525, dynamic_cast<TProjectInfo*>(loaded.items[0])->Record().k3vPort);
}

TEST_F(ProjectTest, RoundTripWithUsers) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  // The values set here differ from the defaults, so a field lost on the way would show up as its
  // default in the checks below.
  auto& r = project.Record();
  r.enabled = 0;
  r.plugMode = 1;
  r.accessResource = 0;
  r.applicationAddress = "app.example";
  r.k3vPort = 4000;
  r.protocol = 1;
  r.clientListenPort = 4001;
  r.targetUser = "Alice";
  r.useProxy = 1;
  r.proxyUrl = "proxy.example";
  r.proxyPort = 8080;
  r.proxyUser = "pu";
  r.shutdownTmo = 5;
  r.serverPlugAddress = "plug.example";
  r.serverPlugPort = 4002;
  r.targetServerAddress = "target.example";
  // A negative number has to survive as well, so the attribute must be written and read as signed.
  r.targetServerPort = -1;
  r.serverPortForDc = 4003;
  auto* users = new TUsers("Users", UNREGISTERED_ITEM_GROUP);
  project.AddChild(users);
  auto* alice = new TUser("Alice", UNREGISTERED_ITEM_GROUP);
  users->AddChild(alice);
  ASSERT_EQ(0, alice->SetPassword("secret"));
  users->AddChild(new TUser("Bob", UNREGISTERED_ITEM_GROUP));

  const std::string bytes = SaveItem(&project);
  // The clear password of a user must not reach the file; the hash is what travels, as the checks
  // at the end of this test confirm.
  EXPECT_EQ(std::string::npos, bytes.find("secret"));
  TOwned loaded{LoadItems(bytes)};
  ASSERT_EQ(1u, loaded.items.size());
  auto* copy = dynamic_cast<TProjectInfo*>(loaded.items[0]);
  ASSERT_NE(nullptr, copy);
  const auto& c = copy->Record();
  EXPECT_EQ(0, c.enabled);
  EXPECT_EQ(1, c.plugMode);
  EXPECT_EQ(0, c.accessResource);
  EXPECT_EQ("app.example", c.applicationAddress);
  EXPECT_EQ(4000, c.k3vPort);
  EXPECT_EQ(1, c.protocol);
  EXPECT_EQ(4001, c.clientListenPort);
  EXPECT_EQ("Alice", c.targetUser);
  EXPECT_EQ(1, c.useProxy);
  EXPECT_EQ("proxy.example", c.proxyUrl);
  EXPECT_EQ(8080, c.proxyPort);
  EXPECT_EQ("pu", c.proxyUser);
  EXPECT_EQ(5, c.shutdownTmo);
  EXPECT_EQ("plug.example", c.serverPlugAddress);
  EXPECT_EQ(4002, c.serverPlugPort);
  EXPECT_EQ("target.example", c.targetServerAddress);
  EXPECT_EQ(-1, c.targetServerPort);
  EXPECT_EQ(4003, c.serverPortForDc);

  ASSERT_EQ(1, copy->ChildCount());
  TCustomXItem* list = copy->ChildAt(0);
  ASSERT_EQ(2, list->ChildCount());
  EXPECT_EQ("Alice", dynamic_cast<TUser*>(list->ChildAt(0))->UserName());
  EXPECT_EQ("Bob", dynamic_cast<TUser*>(list->ChildAt(1))->UserName());
  EXPECT_EQ(alice->PasswordHash(), dynamic_cast<TUser*>(list->ChildAt(0))->PasswordHash());
  EXPECT_EQ(0, CheckUserPassword(list, "Alice", "secret"));
  // Bob was never given a password, and empty text does not count as a match for him.
  EXPECT_EQ(USER_WRONG_PASSWORD, CheckUserPassword(list, "Bob", ""));
}

TEST_F(ProjectTest, MissingOrMalformedAttributesKeepTheDefaults) {
  // Three unusable numbers: an empty one, one with a trailing letter, and one beyond 32 bits. Each
  // leaves its default, so 12x gives 2600 and not 12. The valid plug_mode after them is still
  // read, which shows that a bad attribute does not end the reading.
  const std::string bytes =
      "<K3V><TProject name=\"P\" type=\"1000\" id=\"0\" k3v_port=\"\" client_listen_port=\"12x\" "
      "target_server_port=\"99999999999\" plug_mode=\"1\"/></K3V>";
  TOwned loaded{LoadItems(bytes)};
  ASSERT_EQ(1u, loaded.items.size());
  const auto& r = dynamic_cast<TProjectInfo*>(loaded.items[0])->Record();
  EXPECT_EQ(2525, r.k3vPort);
  EXPECT_EQ(2600, r.clientListenPort);
  EXPECT_EQ(2500, r.targetServerPort);
  EXPECT_EQ(1, r.plugMode);
  EXPECT_EQ("User1", r.targetUser);
}

// --- The field page

class TFakeEditor : public IFieldEditor {
 public:
  // Keeps the last state asked for per row. A row that was never mentioned has no entry, so
  // comparing the whole map also catches missing and surplus calls.
  int SetFieldVisible(int32_t fieldId, bool visible) override {
    visibility[fieldId] = visible;
    return 0;
  }
  std::map<int32_t, bool> visibility;
};

// Picks out the stop and check messages in the order they were posted and ignores others, so
// unrelated messages do not disturb the comparison. Both kinds must carry zero parameters.
std::vector<uint32_t> PlugMessages(const std::vector<projecttest::TPosted>& posted) {
  std::vector<uint32_t> msgs;
  for (const auto& p : posted) {
    if (p.msg == WindowMessages::WMS_PLUG_STOP || p.msg == WindowMessages::WMS_PLUG_CHECK_ENABLED) {
      EXPECT_EQ(0u, p.wParam);
      EXPECT_EQ(0, p.lParam);
      msgs.push_back(p.msg);
    }
  }
  return msgs;
}

TEST_F(ProjectTest, ChangingThePlugModeShowsTheServerRowsAndRestartsThePlug) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  // The rows are built first, and what was posted so far is then dropped, so that the later check
  // sees the messages of this change alone.
  project.BuildFieldTable();
  (void)TakePosted();
  // The new mode must be in the record before the notification, because the visible rows are
  // worked out from the record.
  project.Record().plugMode = 1;
  TFakeEditor editor;
  int refresh = 0;
  (void)project.NotifyFieldChanged(FID_PLUG_MODE, refresh, &editor);

  // Client rows go and server rows come. FID_SERVER_PORT_FOR_DC stays hidden although the mode is
  // now 1, because accessResource still has its default of 1; that row appears in mode 1 with
  // accessResource 0.
  const std::map<int32_t, bool> expected = {
      {FID_CLIENT_GROUP, false},       {FID_TARGET_USER, false},          {FID_TARGET_PASSWORD, false},
      {FID_CLIENT_LISTEN_PORT, false}, {FID_SERVER_PLUG_ADDRESS, false},  {FID_SERVER_PLUG_PORT, false},
      {FID_SERVER_GROUP, true},        {FID_TARGET_SERVER_ADDRESS, true}, {FID_TARGET_SERVER_PORT, true},
      {FID_SERVER_PORT_FOR_DC, false}, {FID_INFORMATIONS, true},          {FID_MAC_ADDRESS, true},
  };
  EXPECT_EQ(expected, editor.visibility);
  EXPECT_EQ((std::vector<uint32_t>{WindowMessages::WMS_PLUG_STOP, WindowMessages::WMS_PLUG_CHECK_ENABLED}),
            PlugMessages(TakePosted()));
  EXPECT_TRUE(project.IsModified());
}

TEST_F(ProjectTest, TheStopIsDispatchedBeforeTheCheckIsPosted) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  project.BuildFieldTable();
  // With no editor there are no rows to show or hide, but the stop and the check are still sent.
  int refresh = 0;
  (void)project.NotifyFieldChanged(FID_K3V_PORT, refresh, nullptr);
  // The change dispatched the stop itself; only the check still waits.
  EXPECT_EQ(std::vector<uint32_t>{WindowMessages::WMS_PLUG_STOP}, PlugMessages(posted));
  EXPECT_EQ((std::vector<uint32_t>{WindowMessages::WMS_PLUG_STOP, WindowMessages::WMS_PLUG_CHECK_ENABLED}),
            PlugMessages(TakePosted()));
}

TEST_F(ProjectTest, PasswordEditsPostNothingAndMarkTheProjectModified) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  project.BuildFieldTable();
  // Fills the password buffers of the rows from the record before they are edited.
  project.UpdateFieldValues();
  (void)TakePosted();
  for (int32_t field : {FID_TARGET_PASSWORD, FID_PROXY_PASSWORD}) {
    const FieldDescriptorStruct* descriptor = project.FindField(field);
    ASSERT_NE(nullptr, descriptor);
    // A password row holds a character buffer of its own, not the string in the record. The test
    // types into that buffer, and NotifyFieldChanged is what carries the text over to the record.
    std::strcpy(std::get<char*>(descriptor->value), "pw");
    int refresh = 0;
    (void)project.NotifyFieldChanged(field, refresh, nullptr);
  }
  // Unlike a change of port or mode, a new password neither stops the plug nor asks for a check;
  // it only has to mark the project for saving.
  EXPECT_TRUE(PlugMessages(TakePosted()).empty());
  EXPECT_TRUE(project.IsModified());
  EXPECT_EQ("pw", project.Record().targetPassword);
  EXPECT_EQ("pw", project.Record().proxyPassword);
}

TEST_F(ProjectTest, ATooLongTargetPasswordShowsAsAnEmptyRow) {
  TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
  project.BuildFieldTable();
  // Looked up once and read after both updates, so UpdateFieldValues must refill the existing row
  // and not build a new table.
  const auto* row = project.FindField(FID_TARGET_PASSWORD);
  ASSERT_NE(nullptr, row);
  project.Record().targetPassword = std::string(32, 'a');
  project.UpdateFieldValues();
  EXPECT_EQ(std::string(32, 'a'), std::get<char*>(row->value));
  // 32 characters are the most the row shows. One more gives an empty row, not the first 32, and
  // the text left from the previous update has to be cleared.
  project.Record().targetPassword = std::string(33, 'a');
  project.UpdateFieldValues();
  EXPECT_EQ(std::string(), std::get<char*>(row->value));
}

TEST_F(ProjectTest, RowsOfTheOtherModeAreHidden) {
  struct Case {
    int32_t plugMode, accessResource, protocol;
    std::vector<int32_t> shown;
  };
  // These rows come first in the table and are shown in each case. Order counts in the comparison,
  // so the lists below must follow table order too.
  const std::vector<int32_t> always = {FID_PLUG_CONFIGURATION, FID_ENABLED, FID_APPLICATION_ADDRESS,
                                       FID_PLUG_MODE};
  // In these cases mode 0 shows the client rows and mode 1 the server rows. accessResource 1 adds
  // the K3V address and port, and in mode 0 with protocol 1 the proxy rows; the third case has
  // protocol 1 but accessResource 0, so they stay hidden. accessResource 0 brings the plug address
  // and port in mode 0, or FID_SERVER_PORT_FOR_DC in mode 1.
  const Case cases[] = {
      {0,
       1,
       0,
       {FID_K3V_URL, FID_K3V_PORT, FID_CLIENT_GROUP, FID_TARGET_USER, FID_TARGET_PASSWORD,
        FID_CLIENT_LISTEN_PORT}},
      {0,
       1,
       1,
       {FID_K3V_URL, FID_K3V_PORT, FID_USE_PROXY, FID_PROXY_URL, FID_PROXY_PORT, FID_PROXY_USER,
        FID_PROXY_PASSWORD, FID_CLIENT_GROUP, FID_TARGET_USER, FID_TARGET_PASSWORD, FID_CLIENT_LISTEN_PORT}},
      {0,
       0,
       1,
       {FID_CLIENT_GROUP, FID_TARGET_USER, FID_TARGET_PASSWORD, FID_CLIENT_LISTEN_PORT,
        FID_SERVER_PLUG_ADDRESS, FID_SERVER_PLUG_PORT}},
      {1,
       1,
       0,
       {FID_K3V_URL, FID_K3V_PORT, FID_SERVER_GROUP, FID_TARGET_SERVER_ADDRESS, FID_TARGET_SERVER_PORT,
        FID_INFORMATIONS, FID_MAC_ADDRESS}},
      {1,
       0,
       0,
       {FID_SERVER_GROUP, FID_TARGET_SERVER_ADDRESS, FID_TARGET_SERVER_PORT, FID_SERVER_PORT_FOR_DC,
        FID_INFORMATIONS, FID_MAC_ADDRESS}},
  };
  for (const Case& c : cases) {
    TProjectInfo project("P", UNREGISTERED_ITEM_GROUP);
    // Set before BuildFieldTable, which works out the hidden flags from the record; no change is
    // notified here.
    project.Record().plugMode = c.plugMode;
    project.Record().accessResource = c.accessResource;
    project.Record().protocol = c.protocol;
    project.BuildFieldTable();
    int count = 0;
    const FieldDescriptorStruct* table = project.GetFieldTable(count);
    // The count is the same for each mode, since rows that do not apply are flagged ROW_HIDDEN and
    // not left out.
    ASSERT_EQ(23, count);
    std::vector<int32_t> shown;
    for (int i = 0; i < count; ++i) {
      if ((table[i].flags & ROW_HIDDEN) == 0) shown.push_back(table[i].fieldId);
    }
    std::vector<int32_t> expected = always;
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(expected, shown) << c.plugMode << "/" << c.accessResource << "/" << c.protocol;
  }
}

// --- The MAC address text

TEST(MacAddressText, FirstNonLoopbackAdapterByIndex) {
  using Platform::TNetAdapter;
  struct Case {
    const char* what;
    std::vector<TNetAdapter> adapters;
    int result;
    const char* text;
  };
  // An adapter is given as index, loopback flag and address bytes. The index decides, not the
  // place in the list: adapter 3 is listed after 7 and still supplies the text. Adapter 2 with
  // four bytes is passed over for adapter 4. Small bytes keep a leading zero, so 0x02 becomes 02.
  const Case cases[] = {
      {"none", {}, -1, ""},
      {"only loopback", {{1, true, {0, 0, 0, 0, 0, 0}}}, -1, ""},
      {"loopback skipped",
       {{1, true, {0, 0, 0, 0, 0, 0}}, {2, false, {0x0a, 0xb1, 0x02, 0xc3, 0xff, 0x00}}},
       0,
       "0A-B1-02-C3-FF-00"},
      {"lowest index wins",
       {{7, false, {1, 2, 3, 4, 5, 6}}, {3, false, {0xde, 0xad, 0xbe, 0xef, 0, 1}}},
       0,
       "DE-AD-BE-EF-00-01"},
      {"not six bytes skipped",
       {{2, false, {1, 2, 3, 4}}, {4, false, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}}},
       0,
       "AA-BB-CC-DD-EE-FF"},
  };
  for (const Case& c : cases) {
    // Starts filled so that the failing cases prove the text is emptied, not just left alone.
    std::string text = "stale";
    EXPECT_EQ(c.result, MacAddressText(c.adapters, text)) << c.what;
    EXPECT_EQ(c.text, text) << c.what;
  }
}

TEST(MacAddressText, ThisMachineGivesTheFormOrNothing) {
  std::string text;
  const int result = LocalMacAddress(text);
  if (result == 0) {
    // Six pairs of digits and five dashes make 17. The dashes fall on indexes 2, 5, 8, 11 and 14,
    // the ones that leave 2 when divided by 3.
    ASSERT_EQ(17u, text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (i % 3 == 2) {
        EXPECT_EQ('-', text[i]);
      } else {
        // isxdigit takes lower case too, so that is ruled out separately. The cast is needed
        // because a negative char is not a valid argument.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i])) << text;
      }
    }
  } else {
    EXPECT_EQ(-1, result);
    EXPECT_EQ("", text);
  }
}

}  // namespace

namespace {

// --- The protected passwords of the project file

class ProjectSecretsTest : public ProjectTest {
 protected:
  // Must be declared before config, whose initialiser asks it for the path. Members are destroyed
  // in reverse, so the folder also outlives the setting that points to it.
  TestSupport::TTempFolder folder;
  std::optional<TestSupport::TScopedEnv> config{std::in_place, "XDG_CONFIG_HOME", folder.Path()};
};

// The values are pasted in without escaping, so they must not contain quotes, ampersands or angle
// brackets. The attributes left out keep their defaults.
std::string ProjectElement(const std::string& target, const std::string& proxy) {
  return "<K3V><TProject name=\"P\" type=\"1000\" id=\"0\" target_password=\"" + target +
         "\" proxyPassword=\"" + proxy + "\"/></K3V>";
}

TEST_F(ProjectSecretsTest, AClearPasswordIsReadAndWrittenProtected) {
  // Neither value has the dp1: prefix, so both are taken as clear text. Saving is what turns them
  // into the protected form.
  TOwned loaded{LoadItems(ProjectElement("clear-target", "clear-proxy"))};
  auto* project = dynamic_cast<TProjectInfo*>(loaded.items.at(0));
  EXPECT_EQ("clear-target", project->Record().targetPassword);
  EXPECT_EQ("clear-proxy", project->Record().proxyPassword);
  const std::string bytes = SaveItem(project);
  EXPECT_EQ(std::string::npos, bytes.find("clear-")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("target_password=\"dp1:")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("proxyPassword=\"dp1:")) << bytes;

  // The protected form opens again because the same configuration folder is in force for saving
  // and loading.
  TOwned again{LoadItems(bytes)};
  auto* copy = dynamic_cast<TProjectInfo*>(again.items.at(0));
  EXPECT_EQ("clear-target", copy->Record().targetPassword);
  EXPECT_EQ("clear-proxy", copy->Record().proxyPassword);
}

TEST_F(ProjectSecretsTest, AValueThatCannotBeOpenedIsKeptAsItWasUntilEdited) {
  std::string foreign;
  {
    // While this scope lasts, data is protected under a different configuration folder. Once it
    // ends the fixture's folder applies again, and the value made here can no longer be opened.
    TestSupport::TTempFolder otherUser;
    TestSupport::TScopedEnv other("XDG_CONFIG_HOME", otherUser.Path());
    ASSERT_EQ(0, Platform::ProtectData("theirs", foreign));
  }
  TOwned loaded{LoadItems(ProjectElement(foreign, "dp1:broken"))};
  auto* project = dynamic_cast<TProjectInfo*>(loaded.items.at(0));
  // A value that fails to open reads as empty, and its raw text does not show up as a password.
  // That text is still remembered and saved back unchanged, so loading and saving under the wrong
  // configuration does not destroy it.
  EXPECT_EQ("", project->Record().targetPassword);
  EXPECT_EQ("", project->Record().proxyPassword);
  std::string bytes = SaveItem(project);
  EXPECT_NE(std::string::npos, bytes.find("target_password=\"" + foreign + "\"")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("proxyPassword=\"dp1:broken\"")) << bytes;

  project->BuildFieldTable();
  project->UpdateFieldValues();
  // An edit ends the keeping: the remembered text disappears from the file and the new password
  // takes its place, readable on the next load.
  std::strcpy(std::get<char*>(project->FindField(FID_TARGET_PASSWORD)->value), "mine");
  int refresh = 0;
  (void)project->NotifyFieldChanged(FID_TARGET_PASSWORD, refresh, nullptr);
  bytes = SaveItem(project);
  EXPECT_EQ(std::string::npos, bytes.find(foreign)) << bytes;
  TOwned again{LoadItems(bytes)};
  EXPECT_EQ("mine", dynamic_cast<TProjectInfo*>(again.items.at(0))->Record().targetPassword);
}

}  // namespace
