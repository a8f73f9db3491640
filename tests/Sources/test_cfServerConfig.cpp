// The settings item: defaults, the settings file's bytes, load cases, the run-time values and the
// grid rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemId.h"
#include "Support/xiItemResults.h"
#include "configTestKit.h"

namespace {

using cftest::ConfigTest;

// Must agree byte for byte with what Save produces: the four values here are the ones Save passes
// to TItemToXML. No line break follows the app element, because the first item is written directly
// after it.
constexpr const char* HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<app app_name=\"k3v_plug\" app_version=\"1205\" file_class=\"FCN_SRVCFG\" file_version=\"1000\">";

// The id 0 is what an item created with UNREGISTERED_ITEM_GROUP gets, and the name must match the
// one SettingsFileBytesOfTheDefaults gives its item, since the whole file is compared.
std::string SettingsElement(const std::string& privateData) {
  return "<TServerConfig name=\"Plug Parameters\" type=\"100\" id=\"0\"><PrivateData>" + privateData +
         "</PrivateData></TServerConfig>";
}

// Serves twice: as the expected output for a default item, and as the base text the load tests
// edit with find and replace. Changing an attribute's spelling or order here therefore breaks
// those searches as well as the byte comparison. The folder holds é as the two UTF-8 bytes c3 a9;
// in memory the same letter is the single byte e9.
const std::string DEFAULT_SECTIONS =
    "<SERVER_PARMS listen_port=\"2500\" inactive_connection_tmo=\"0\" shutdown_tmo=\"0\"/>"
    "<PROJECT cur_language=\"2048\" project_folder=\"/srv/K3V/Proj\xc3\xa9tos/\" start_project_name=\"\"/>"
    "<LOGGER log_enable=\"1\" max_log_files=\"10\" max_log_file_size=\"10000000\" log_Info=\"1\" "
    "log_Status=\"1\" log_Events=\"1\" log_Report=\"0\" log_Warning=\"1\" log_Trace=\"0\" log_Errors=\"1\" "
    "log_DataTrace=\"0\" log_UserL0=\"0\" log_UserL1=\"0\" log_UserL2=\"0\" log_UserL3=\"0\" "
    "log_UserL4=\"0\" "
    "log_UserL5=\"0\" log_UserL6=\"0\" log_UserL7=\"0\"/>"
    "<PANELS main_left=\"10\" main_top=\"10\" main_width=\"750\" main_height=\"550\" appMaximized=\"0\"/>"
    "<REMOTE_SERVER server_auto_connect=\"0\" server_access_file_name=\"K3VPlug.SAF\" "
    "server_registry_entry=\"\"/>";

// Gives each test a way out to disk and a way back. Save and LoadSections share one path in the
// test folder, so a later call replaces the file an earlier one left. The folder and
// defaultProjectFolder come from ConfigTest.
class ServerConfigTest : public ConfigTest {
 protected:
  std::string settingsFile() const { return folder / "K3VPlug.SXF"; }

  // Returns the first error met: the file is written only when the document was built. The list
  // just points at the caller's item, which may live on the stack.
  [[nodiscard]] int Save(TServerConfig& config, int flags = CDF_ALL) {
    TItemToXML file("app", "k3v_plug", "1205", "FCN_SRVCFG", 1000);
    int error = file.BuildItemsDocument(TItemList{&config}, flags, false);
    return error != 0 ? error : file.WriteDocument(settingsFile(), false);
  }

  // Loads the first item of a settings file holding the sections given.
  std::unique_ptr<TServerConfig> LoadSections(const std::string& sections, int& error, int flags = CDF_ALL) {
    // Text is written as given, so a test can leave out or damage a section that Save would always
    // produce correctly.
    TestSupport::WriteFile(settingsFile(), std::string(HEADER) + SettingsElement(sections) + "</app>\n");
    TItemList items;
    error = LoadItemsFromFile(settingsFile(), items, false, flags, nullptr);
    // A failed load leaves the list empty; the caller then gets null and has to look at error for
    // the reason.
    if (items.empty()) return nullptr;
    // Loaded items belong to the caller. Extras are deleted here and the first one passes to the
    // returned unique_ptr, so nothing in the list may be used afterwards.
    for (size_t i = 1; i < items.size(); ++i) delete items[i];
    return std::unique_ptr<TServerConfig>(dynamic_cast<TServerConfig*>(items.front()));
  }
};

TEST_F(ServerConfigTest, DefaultsOfANewItem) {
  TServerConfig config("Plug Parameters", 0);
  const ServerConfigStruct& d = config.Data();
  EXPECT_EQ(config.Type(), 100);
  EXPECT_EQ(config.SuffixFormat(), "");
  EXPECT_FALSE(config.Sorted());
  EXPECT_FALSE(config.IsModified());
  EXPECT_EQ((std::vector<int32_t>{d.mainLeft, d.mainTop, d.mainWidth, d.mainHeight, d.maximized}),
            (std::vector<int32_t>{10, 10, 750, 550, 0}));
  EXPECT_EQ((std::vector<int32_t>{d.logEnable, d.maxLogFiles, d.maxLogFileSize}),
            (std::vector<int32_t>{1, 10, 10000000}));
  // The ones stand at indexes 0, 1, 2, 4 and 6, the places where the LOGGER section lists
  // log_Info, log_Status, log_Events, log_Warning and log_Errors. Indexes 8 to 15 line up with
  // log_UserL0 to log_UserL7.
  EXPECT_EQ(std::vector<int32_t>(std::begin(d.logKinds), std::end(d.logKinds)),
            (std::vector<int32_t>{1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(d.projectFolder, defaultProjectFolder);
  EXPECT_EQ(d.startProjectName, "");
  EXPECT_EQ(d.language, 2048);
  EXPECT_EQ((std::vector<int32_t>{d.listenPort, d.inactivityTimeout, d.shutdownTimeout, d.serverAutoConnect}),
            (std::vector<int32_t>{2500, 0, 0, 0}));
  EXPECT_EQ(d.serverAccessFileName, "K3VPlug.SAF");
  EXPECT_EQ(d.serverRegistryEntry, "");
  // From here on, the values have no attribute in DEFAULT_SECTIONS: they live at run time only and
  // must get their start values from the item itself. The effective port starts out equal to the
  // configured one.
  EXPECT_EQ(d.currentServerLink, 0u);
  EXPECT_EQ(d.libraryInterfaceVersion, 0);
  EXPECT_EQ(d.serverText, "?");
  EXPECT_EQ(d.serverLinks, nullptr);
  EXPECT_EQ(d.effectiveListenPort, 2500);
  EXPECT_EQ(d.startProjectGiven, 0);
  ASSERT_EQ(config.YesNoList().Count(), 2);
  EXPECT_EQ(config.YesNoList().Strings(0), "No");
  EXPECT_EQ(config.YesNoList().Strings(1), "Yes");
}

// Three project names are set to different values so that a mix-up between them would show. The
// reset empties startProjectName and clears startProjectGiven, but startProject and
// loadedStartProjectName survive it.
TEST_F(ServerConfigTest, ResetKeepsOnlyTheStartProject) {
  TServerConfig config("cfg", 0);
  ServerConfigStruct& d = config.Data();
  d.listenPort = 7;
  d.effectiveListenPort = 8;
  d.logKinds[15] = 1;
  d.serverText = "gw";
  d.startProjectGiven = 1;
  d.startProject = "a.PRJ";
  d.loadedStartProjectName = "b.PRJ";
  d.startProjectName = "c.PRJ";
  config.SetModified(true);
  // No flag bit is passed, and the record is still reset. TServerLink::ResetData differs here: it
  // does nothing unless the links bit is set.
  config.ResetData(0);
  EXPECT_EQ(d.listenPort, 2500);
  EXPECT_EQ(d.effectiveListenPort, 2500);
  EXPECT_EQ(d.logKinds[15], 0);
  EXPECT_EQ(d.serverText, "?");
  EXPECT_EQ(d.startProjectGiven, 0);
  EXPECT_EQ(d.startProjectName, "");
  EXPECT_EQ(d.startProject, "a.PRJ");
  EXPECT_EQ(d.loadedStartProjectName, "b.PRJ");
  EXPECT_FALSE(config.IsModified());
}

TEST_F(ServerConfigTest, SettingsFileBytesOfTheDefaults) {
  TServerConfig config("Plug Parameters", UNREGISTERED_ITEM_GROUP);
  // Replaces the default folder, which depends on the test folder, with a fixed path so the bytes
  // can be compared. It also covers the conversion to UTF-8: e9 in memory has to come out as c3
  // a9.
  config.Data().projectFolder = "/srv/K3V/Proj\xe9tos/";
  ASSERT_EQ(Save(config), 0);
  EXPECT_EQ(TestSupport::ReadFile(settingsFile()),
            std::string(HEADER) + SettingsElement(DEFAULT_SECTIONS) + "</app>\n");
}

TEST_F(ServerConfigTest, EveryValueRoundTrips) {
  // The folder must exist before the load, because a project folder that is missing on disk is
  // replaced by the default and the comparison below would fail.
  std::filesystem::create_directories(folder / "projects");
  TServerConfig config("cfg", 0);
  ServerConfigStruct& d = config.Data();
  int32_t value = 100;
  // Consecutive numbers make a swapped or forgotten field visible. The thirteen fields get 100 to
  // 112 in this order, so listenPort is 109, and the sixteen log kinds continue with 113 to 128.
  // None is limited on the way: maximized comes back as 104.
  for (int32_t* field : {&d.mainLeft, &d.mainTop, &d.mainWidth, &d.mainHeight, &d.maximized, &d.logEnable,
                         &d.maxLogFiles, &d.maxLogFileSize, &d.language, &d.listenPort, &d.inactivityTimeout,
                         &d.shutdownTimeout, &d.serverAutoConnect})
    *field = value++;
  for (int32_t& kind : d.logKinds) kind = value++;
  d.mainLeft = -20;  // a window left of the first screen
  d.projectFolder = folder / "projects";
  // Mixes a subfolder with a letter outside ASCII, so both the separator and the character
  // conversion must survive the round trip.
  d.startProjectName = "sub/\xc1rvore.PRJ";
  d.serverAccessFileName = "links.SAF";
  // Holds the characters XML reserves; they have to be escaped in the attribute and restored by
  // the load.
  d.serverRegistryEntry = "entry <&\"'>";
  ASSERT_EQ(Save(config), 0);

  TItemList items;
  ASSERT_EQ(LoadItemsFromFile(settingsFile(), items, false, CDF_ALL, nullptr), 0);
  ASSERT_EQ(items.size(), 1u);
  std::unique_ptr<TServerConfig> back(dynamic_cast<TServerConfig*>(items[0]));
  ASSERT_NE(back, nullptr);
  const ServerConfigStruct& b = back->Data();
  EXPECT_EQ(b.mainLeft, -20);
  EXPECT_EQ((std::vector<int32_t>{b.mainTop, b.mainWidth, b.mainHeight, b.maximized, b.logEnable,
                                  b.maxLogFiles, b.maxLogFileSize, b.language, b.listenPort,
                                  b.inactivityTimeout, b.shutdownTimeout, b.serverAutoConnect}),
            (std::vector<int32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112}));
  EXPECT_EQ(std::vector<int32_t>(std::begin(b.logKinds), std::end(b.logKinds)),
            std::vector<int32_t>(std::begin(d.logKinds), std::end(d.logKinds)));
  // Neither the effective port nor the next two project names are stored. The load derives them:
  // the port from listen_port, and both startProject and loadedStartProjectName from
  // start_project_name.
  EXPECT_EQ(b.effectiveListenPort, 109);
  EXPECT_EQ(b.projectFolder, d.projectFolder);
  EXPECT_EQ(b.startProjectName, d.startProjectName);
  EXPECT_EQ(b.startProject, d.startProjectName);
  EXPECT_EQ(b.loadedStartProjectName, d.startProjectName);
  EXPECT_EQ(b.serverAccessFileName, "links.SAF");
  EXPECT_EQ(b.serverRegistryEntry, d.serverRegistryEntry);
  EXPECT_FALSE(back->IsModified());
}

TEST_F(ServerConfigTest, TheServerLinksChildIsWrittenWithProtectedCredentials) {
  TServerConfig config("cfg", 0);
  auto* list = new TServerLinks("Servers", 0);
  auto* link = new TServerLink("Server_1", 0);
  // The tree is built from the inside out, config over list over link. The children are created
  // with new and handed to their parents; this test deletes none of them.
  list->AddChild(link);
  config.AddChild(list);
  // The connection record keeps credentials in scrambled form. The check after the save looks for
  // that scrambled text, so the file must hold neither it nor a copy under weaker cover. save_psw
  // is 1 by default, which is why the name is stored at all.
  const std::string user = XorBase64Text("operator", false);
  std::strcpy(link->Connection().userName, user.c_str());
  ASSERT_EQ(Save(config), 0);
  EXPECT_EQ(TestSupport::ReadFile(settingsFile()).find(user), std::string::npos);

  TItemList items;
  ASSERT_EQ(LoadItemsFromFile(settingsFile(), items, false, CDF_ALL, nullptr), 0);
  ASSERT_EQ(items.size(), 1u);
  std::unique_ptr<TCustomXItem> back(items[0]);
  ASSERT_EQ(back->ChildCount(), 1);
  auto* backList = dynamic_cast<TServerLinks*>(back->ChildAt(0));
  ASSERT_NE(backList, nullptr);
  auto* backLink = dynamic_cast<TServerLink*>(backList->ChildAt(0));
  ASSERT_NE(backLink, nullptr);
  EXPECT_EQ(backLink->Connection().userName, user);
}

TEST_F(ServerConfigTest, EachMissingSectionFailsTheLoad) {
  const char* sections[] = {"SERVER_PARMS", "PROJECT", "LOGGER", "PANELS", "REMOTE_SERVER"};
  for (const char* name : sections) {
    std::string text = DEFAULT_SECTIONS;
    // The space after the name makes the search match the complete element name. The section then
    // ends at the first "/>", which works because no attribute value in DEFAULT_SECTIONS contains
    // that pair.
    const size_t begin = text.find(std::string("<") + name + " ");
    const size_t end = text.find("/>", begin) + 2;
    text.erase(begin, end - begin);
    int error = 0;
    auto config = LoadSections(text, error);
    EXPECT_EQ(error, SC_LOAD_FIELD_FAIL) << name;
    EXPECT_EQ(config, nullptr) << "a failed file leaves no item";
  }
  int error = 0;
  // The last case has no PrivateData element at all and must fail with the same code as a single
  // missing section.
  TestSupport::WriteFile(settingsFile(),
                         std::string(HEADER) + "<TServerConfig name=\"x\" type=\"100\" id=\"0\"/></app>");
  TItemList items;
  EXPECT_EQ(LoadItemsFromFile(settingsFile(), items, false, CDF_ALL, nullptr), SC_LOAD_FIELD_FAIL);
  EXPECT_TRUE(items.empty());
  (void)error;
}

TEST_F(ServerConfigTest, LoadCases) {
  std::filesystem::create_directories(folder / "there");
  // Each row replaces one piece of the default text and lists what the load must then yield. A bad
  // value does not fail the load; it falls back to its default, so "abc" as the port gives 2500.
  struct Case {
    const char* what;
    std::string from, to;
    int32_t listenPort, effectivePort;
    // Rows that leave the folder alone still expect defaultProjectFolder, because the /srv path in
    // the base text is taken not to exist on the test machine. A links file name containing a
    // slash or backslash gives K3VPlug.SAF, while a plain name such as mine.saf is kept.
    std::string projectFolder, accessFile;
  } cases[] = {
      {"port 3000", "listen_port=\"2500\"", "listen_port=\"3000\"", 3000, 3000, defaultProjectFolder,
       "K3VPlug.SAF"},
      {"port not a number", "listen_port=\"2500\"", "listen_port=\"abc\"", 2500, 2500, defaultProjectFolder,
       "K3VPlug.SAF"},
      {"missing folder", "/srv/K3V/Proj\xc3\xa9tos/", folder / "nowhere/", 2500, 2500, defaultProjectFolder,
       "K3VPlug.SAF"},
      {"existing folder", "/srv/K3V/Proj\xc3\xa9tos/", folder / "there/", 2500, 2500, folder / "there/",
       "K3VPlug.SAF"},
      {"other links file", "K3VPlug.SAF", "mine.saf", 2500, 2500, defaultProjectFolder, "mine.saf"},
      {"links file outside", "K3VPlug.SAF", "../../etc/x", 2500, 2500, defaultProjectFolder, "K3VPlug.SAF"},
      {"links file absolute", "K3VPlug.SAF", "/tmp/x.SAF", 2500, 2500, defaultProjectFolder, "K3VPlug.SAF"},
      {"links file backslash", "K3VPlug.SAF", "..\\x.SAF", 2500, 2500, defaultProjectFolder, "K3VPlug.SAF"},
  };
  for (const Case& c : cases) {
    std::string text = DEFAULT_SECTIONS;
    text.replace(text.find(c.from), c.from.size(), c.to);
    int error = -1;
    auto config = LoadSections(text, error);
    ASSERT_EQ(error, 0) << c.what;
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Data().listenPort, c.listenPort) << c.what;
    EXPECT_EQ(config->Data().effectiveListenPort, c.effectivePort) << c.what;
    EXPECT_EQ(config->Data().projectFolder, c.projectFolder) << c.what;
    EXPECT_EQ(config->Data().serverAccessFileName, c.accessFile) << c.what;
  }
}

TEST_F(ServerConfigTest, FlagsWithoutSettingsBitLeaveTheDefaults) {
  std::string text = DEFAULT_SECTIONS;
  // 18 is the length of listen_port="2500", 11 for the name and 7 for the rest, so exactly the old
  // attribute is replaced.
  text.replace(text.find("listen_port=\"2500\""), 18, "listen_port=\"3000\"");
  int error = -1;
  // Without the settings bit the sections are skipped, but the item is still created and the load
  // succeeds, hence 2500 and not 3000.
  auto config = LoadSections(text, error, CDF_PROJECT | CDF_SERVER_LINKS);
  ASSERT_EQ(error, 0);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->Data().listenPort, 2500);

  // Saving without that bit writes the bare element with no PrivateData. Loading such a file with
  // CDF_ALL fails, as EachMissingSectionFailsTheLoad shows.
  TServerConfig other("cfg", UNREGISTERED_ITEM_GROUP);
  ASSERT_EQ(Save(other, CDF_PROJECT), 0);
  EXPECT_EQ(TestSupport::ReadFile(settingsFile()),
            std::string(HEADER) + "<TServerConfig name=\"cfg\" type=\"100\" id=\"0\"/></app>\n");
}

TEST_F(ServerConfigTest, ACommandLineProjectDoesNotReplaceTheRememberedOne) {
  int error = -1;
  std::string text = DEFAULT_SECTIONS;
  // 21 is the length of the attribute with its empty value. The load remembers last.PRJ separately
  // from the name that later changes.
  text.replace(text.find("start_project_name=\"\""), 21, "start_project_name=\"last.PRJ\"");
  auto config = LoadSections(text, error);
  ASSERT_NE(config, nullptr);
  ServerConfigStruct& d = config->Data();
  // The command line names another project; opening it sets the start project name.
  d.startProject = "/tmp/other.PRJ";
  // While this flag is set, the save writes the name that came from the file instead of
  // startProjectName.
  d.startProjectGiven = 1;
  d.startProjectName = "other.PRJ";
  ASSERT_EQ(Save(*config), 0);
  EXPECT_NE(TestSupport::ReadFile(settingsFile()).find("start_project_name=\"last.PRJ\""), std::string::npos);
  // With the flag cleared, the same record saves other.PRJ, so the flag alone decides which name
  // is kept.
  d.startProjectGiven = 0;
  ASSERT_EQ(Save(*config), 0);
  EXPECT_NE(TestSupport::ReadFile(settingsFile()).find("start_project_name=\"other.PRJ\""),
            std::string::npos);
}

TEST_F(ServerConfigTest, GridRows) {
  TServerConfig config("cfg", 0);
  config.BuildFieldTable();
  int count = 0;
  const FieldDescriptorStruct* rows = config.GetFieldTable(count);
  ServerConfigStruct& d = config.Data();
  // A null value means the address is not compared, as for the group and action rows. Row ids of
  // log kinds are 30265 plus the index, so logKinds[4] is 30269; kinds 3, 5 and 7 to 15 have no
  // row.
  struct Row {
    int32_t id, type, flags;
    const void* value;
  } expected[] = {
      {30260, FT_GROUP, 0, nullptr},
      {30262, FT_LIST, MAIN_GROUP, &d.logEnable},
      {30265, FT_LIST, GROUP_ITEM, &d.logKinds[0]},
      {30266, FT_LIST, GROUP_ITEM, &d.logKinds[1]},
      {30267, FT_LIST, GROUP_ITEM, &d.logKinds[2]},
      {30269, FT_LIST, GROUP_ITEM, &d.logKinds[4]},
      {30271, FT_LIST, GROUP_ITEM, &d.logKinds[6]},
      {30272, FT_INTEGER, 0, &d.maxLogFileSize},
      {30273, FT_INTEGER, 0, &d.maxLogFiles},
      {30306, FT_ACTION, 0, nullptr},
  };
  // Has to stop the test on a mismatch, because the loop and the fixed indexes below would
  // otherwise read past the table.
  ASSERT_EQ(count, static_cast<int>(std::size(expected)));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(rows[i].fieldId, expected[i].id) << i;
    EXPECT_EQ(rows[i].type, expected[i].type) << i;
    EXPECT_EQ(rows[i].flags, expected[i].flags) << i;
    if (expected[i].value != nullptr) {
      EXPECT_EQ(FieldValueAddress(rows[i]), expected[i].value) << i;
    }
    // The list rows share the item's own Yes/No list, where No is entry 0 and Yes entry 1,
    // matching the stored 0 and 1.
    if (rows[i].type == FT_LIST) {
      EXPECT_EQ(rows[i].list, &config.YesNoList()) << i;
    }
  }
  // Row 7 is the file size and row 8 the file count. The defaults, 10000000 and 10, lie inside
  // these limits.
  EXPECT_EQ(rows[7].minimum, 100000);
  EXPECT_EQ(rows[7].maximum, 100000000);
  EXPECT_EQ(rows[8].minimum, 1);
  EXPECT_EQ(rows[8].maximum, 50);
  EXPECT_EQ(*std::get<std::string*>(rows[9].value), "click to open log file");
}

TEST_F(ServerConfigTest, OpenLogFilePostsToTheMainWindow) {
  // Must exist before the action runs, as it receives what is posted to the main window.
  cftest::TMainWindowRecorder window;
  TServerConfig config("cfg", 0);
  config.BuildFieldTable();
  int refresh = 0;
  // An action on another row posts nothing, which shows that the message below depends on the
  // field id.
  config.OnFieldAction(SCF_MAX_LOG_FILES, refresh, nullptr);
  EXPECT_TRUE(window.Take().empty());
  config.OnFieldAction(SCF_OPEN_LOG_FILE, refresh, nullptr);
  const auto posted = window.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WindowMessages::WMS_OPEN_LOG_FILE);
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(posted[0].lParam, 0);
  EXPECT_EQ(refresh, 0);
}

TEST_F(ServerConfigTest, ChangingALogRowOnlyMarksTheItemModified) {
  cftest::TMainWindowRecorder window;
  TServerConfig config("cfg", 0);
  config.BuildFieldTable();
  // A copy, not a reference: the record is edited next, and the comparison needs the earlier
  // values.
  const ServerConfigStruct before = config.Data();
  config.Data().logKinds[0] = 0;  // the editor stores the edited value
  int refresh = 0;
  EXPECT_EQ(config.NotifyFieldChanged(SCF_LOG_INFO, refresh, nullptr), 0);
  EXPECT_TRUE(config.IsModified());
  EXPECT_EQ(refresh, 0);
  // Turning off one kind must leave the general log switch and unrelated settings alone.
  EXPECT_EQ(config.Data().logEnable, before.logEnable);
  EXPECT_EQ(config.Data().listenPort, before.listenPort);
  (void)window.Take();
}

}  // namespace
