// Server links: defaults, the links file's bytes and round trips, protected and older credentials,
// the file checks, validation and the file's place in the data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/pfDataProtection.h"
#include "Sources/cfServerLinks.h"
#include "Support/suScramble.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemId.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemXml.h"
#include "configTestKit.h"

namespace {

using cftest::ConfigTest;

// The start of a links file as SaveServerLinksFile writes it; the tests also put it before
// hand-written items. Version 1000 is the lowest that the loader accepts, as FileChecks shows.
constexpr const char* HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<app app_name=\"safapp\" app_version=\"1205\" file_class=\"FCN_SRV_CNF\" file_version=\"1000\">";

// Tests either save a list built by NewList and read it back, or hand LoadText a file written by
// hand. Both ways use one path in the test folder, so a test can inspect the bytes of its latest
// save through linksFile.
class ServerLinksTest : public ConfigTest {
 protected:
  std::string linksFile() const { return folder / "K3VPlug.SAF"; }

  // A list of unregistered items (ids 0), so that the bytes do not depend on other tests.
  std::unique_ptr<TServerLinks> NewList(int links) {
    // The caller owns the list, and the links are handed to it as children.
    auto list = std::make_unique<TServerLinks>("Servers", UNREGISTERED_ITEM_GROUP);
    // Names count from 1 but children from 0: Link(list, 0) is Server_1.
    for (int i = 1; i <= links; ++i)
      list->AddChild(new TServerLink("Server_" + std::to_string(i), UNREGISTERED_ITEM_GROUP));
    return list;
  }
  static TServerLink& Link(TServerLinks& list, int index) {
    // The child at this index must exist and be a TServerLink, since the cast result is used
    // without a check.
    return *dynamic_cast<TServerLink*>(list.ChildAt(index));
  }

  std::unique_ptr<TServerLinks> SaveAndLoad(TServerLinks& list) {
    // Google Test's ASSERT macros need a function returning void, so EXPECT is used here and a
    // failure does not stop the test. Callers therefore check the returned pointer before using
    // it.
    EXPECT_EQ(SaveServerLinksFile(&list, linksFile(), SERVER_LINKS_CLASS_NAME_ID, SERVER_LINKS_APP_VERSION),
              0);
    int error = -1;
    auto back = LoadServerLinksFile(linksFile(), error);
    EXPECT_EQ(error, 0);
    return back;
  }

  std::unique_ptr<TServerLinks> LoadText(const std::string& text, int& error) {
    // Replaces the whole file, so a test may call this repeatedly with different text.
    TestSupport::WriteFile(linksFile(), text);
    return LoadServerLinksFile(linksFile(), error);
  }
};

TEST_F(ServerLinksTest, DefaultsOfNewItems) {
  TServerLinks list("Servers", 0);
  EXPECT_EQ(list.Type(), 40000);
  // The format matches the link names used here: for number 1 it gives "_1", as in Server_1.
  EXPECT_EQ(list.SuffixFormat(), "_%1d");
  EXPECT_FALSE(list.FullPathNames());
  TServerLink link("Server_1", 0);
  EXPECT_EQ(link.Type(), 40001);
  EXPECT_EQ(link.transportIndex, -1);
  EXPECT_FALSE(link.IsModified());
  const ServerConnectionStruct& c = link.Connection();
  EXPECT_STREQ(c.host_name, "localhost");
  EXPECT_EQ(c.enable, 1);
  EXPECT_EQ(c.portNumber, 2500);
  EXPECT_EQ(c.access_timeout, 10000);
  EXPECT_EQ(c.time_to_reopen, 15000);
  EXPECT_STREQ(c.userName, "");
  EXPECT_STREQ(c.password, "");
  // Credentials are stored by default; tests that want a file without them have to set this to 0.
  EXPECT_EQ(c.save_psw, 1);
  EXPECT_EQ(link.Setup().logFileName, "RlxComPack.log");
  // The size must be confirmed first, since the next two checks index the list. The order counts
  // too: serial, then Ethernet.
  ASSERT_EQ(link.Setup().drivers.size(), 2u);
  EXPECT_EQ(link.Setup().drivers[0].driver.driverKind, DRIVER_SERIAL);
  EXPECT_EQ(link.Setup().drivers[1].driver.driverKind, DRIVER_ETHERNET);
}

TEST_F(ServerLinksTest, ResetWithLinksFlagAloneOnlyResetsThePort) {
  TServerLink link("Server_1", 0);
  ServerConnectionStruct& c = link.Connection();
  std::strcpy(c.host_name, "gw.example");
  c.portNumber = 9;
  c.access_timeout = 3000;
  link.SetModified(true);
  // With the links bit as the only flag, just the port returns to its default, and the modified
  // mark is cleared. Host name and timeout keep their edited values.
  link.ResetData(CDF_SERVER_LINKS);
  EXPECT_EQ(c.portNumber, 2500);
  EXPECT_STREQ(c.host_name, "gw.example");
  EXPECT_EQ(c.access_timeout, 3000);
  EXPECT_FALSE(link.IsModified());
  c.portNumber = 9;
  link.ResetData(CDF_PROJECT);  // no links bit: nothing
  EXPECT_EQ(c.portNumber, 9);
  // The full set of flags also resets the host name, which the two calls before left alone.
  link.ResetData(CDF_ALL);
  EXPECT_STREQ(c.host_name, "localhost");
}

TEST_F(ServerLinksTest, FileBytesWithoutStoredCredentials) {
  auto list = NewList(2);
  ServerConnectionStruct& c = Link(*list, 1).Connection();
  // With 0 the userName and password attributes are left out of the element completely, not
  // written empty.
  c.save_psw = 0;
  std::strcpy(c.userName, "c2VjcmV0");  // kept in memory, never written
  // One byte, e1, in memory; the file must hold the UTF-8 pair c3 a1, and the load must turn it
  // back into e1.
  std::strcpy(c.host_name, "m\xe1quina");
  Link(*list, 0).Connection().save_psw = 0;
  ASSERT_EQ(
      SaveServerLinksFile(list.get(), linksFile(), SERVER_LINKS_CLASS_NAME_ID, SERVER_LINKS_APP_VERSION), 0);
  EXPECT_EQ(
      TestSupport::ReadFile(linksFile()),
      std::string(HEADER) +
          "<TServerLinks name=\"Servers\" type=\"40000\" id=\"0\">"
          "<TServerLink name=\"Server_1\" type=\"40001\" id=\"0\" enable=\"1\" portNumber=\"2500\" "
          "host_name=\"localhost\" access_timeout=\"10000\" time_to_reopen=\"15000\" save_psw=\"0\"/>"
          "<TServerLink name=\"Server_2\" type=\"40001\" id=\"0\" enable=\"1\" portNumber=\"2500\" "
          "host_name=\"m\xc3\xa1quina\" access_timeout=\"10000\" time_to_reopen=\"15000\" save_psw=\"0\"/>"
          "</TServerLinks></app>\n");
  // Saves the same list a second time before loading. The user name comes back empty because it
  // never reached the file, and transportIndex is at its default because the file has no attribute
  // for it.
  auto back = SaveAndLoad(*list);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->ChildCount(), 2);
  EXPECT_STREQ(Link(*back, 1).Connection().host_name, "m\xe1quina");
  EXPECT_STREQ(Link(*back, 1).Connection().userName, "");
  EXPECT_EQ(Link(*back, 1).transportIndex, -1);
}

TEST_F(ServerLinksTest, StoredCredentialsAreProtectedAndComeBackScrambled) {
  auto list = NewList(1);
  ServerConnectionStruct& c = Link(*list, 0).Connection();
  // The record holds scrambled text, and the file a protected form marked by the prefix dp1:.
  // Neither scrambled string may appear in the file, yet both must be back in the record after the
  // load.
  const std::string user = XorBase64Text("operator", false), password = XorBase64Text("pa55word", false);
  std::strcpy(c.userName, user.c_str());
  std::strcpy(c.password, password.c_str());
  c.portNumber = 2525;
  c.enable = 0;
  c.access_timeout = 5000;
  c.time_to_reopen = 6000;
  auto back = SaveAndLoad(*list);
  const std::string bytes = TestSupport::ReadFile(linksFile());
  EXPECT_EQ(bytes.find(user), std::string::npos);
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_NE(bytes.find("save_psw=\"1\" userName=\"dp1:"), std::string::npos);
  EXPECT_NE(bytes.find("\" password=\"dp1:"), std::string::npos);
  ASSERT_NE(back, nullptr);
  // Compares the raw record, including what lies behind the end of each string. A load that left
  // other bytes after a terminator would fail here even though the texts are equal.
  EXPECT_EQ(std::memcmp(&Link(*back, 0).Connection(), &c, sizeof c), 0) << "every byte of the record";
}

TEST_F(ServerLinksTest, CredentialsOfAnOlderFileAreReadAndProtectedAtTheNextSave) {
  // Older files hold the scrambled text directly, without the dp1: prefix, and the load takes it
  // over as it is.
  const std::string user = XorBase64Text("op", false);
  int error = -1;
  auto list =
      LoadText(std::string(HEADER) +
                   "<TServerLinks name=\"Servers\" type=\"40000\" id=\"0\">"
                   "<TServerLink name=\"Server_1\" type=\"40001\" id=\"0\" save_psw=\"1\" userName=\"" +
                   user + "\" password=\"" + std::string(40, 'q') + "\"/></TServerLinks></app>",
               error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Link(*list, 0).Connection().userName, user);
  // 40 characters were stored, but the field takes 34 plus the terminator, so the rest is dropped
  // and the load still succeeds.
  EXPECT_EQ(std::string(Link(*list, 0).Connection().password), std::string(34, 'q')) << "cut to the field";
  // The next save turns the old form into the protected one, with no step needed from the caller.
  auto back = SaveAndLoad(*list);
  EXPECT_EQ(TestSupport::ReadFile(linksFile()).find(user), std::string::npos);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Link(*back, 0).Connection().userName, user);
}

TEST_F(ServerLinksTest, CredentialsThatDoNotOpenLeaveTheFieldsEmpty) {
  std::string tooLong;
  // 35 characters are one more than the password field can take. Unlike old plain text, a
  // protected value that is too long is dropped, not cut.
  ASSERT_EQ(Platform::ProtectData(std::string(35, 'x'), tooLong), 0);
  std::string good;
  ASSERT_EQ(Platform::ProtectData("dXNlcg", good), 0);
  std::string tampered = good;
  // Index 8 lies behind the four characters of dp1:, inside the encoded data. Switching between A
  // and B guarantees a change and keeps the character valid Base64, so this case differs from the
  // one that cannot be decoded.
  tampered[8] = tampered[8] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string password;
  } cases[] = {{"longer than the field", tooLong}, {"changed", tampered}, {"not Base64", "dp1:***"}};
  // The user name is good in each case and the port is 7. Both must load, so one bad credential
  // empties only its own field and does not fail the file.
  for (const Case& c : cases) {
    int error = -1;
    auto list = LoadText(
        std::string(HEADER) +
            "<TServerLinks name=\"S\" type=\"40000\" id=\"0\"><TServerLink name=\"L\" type=\"40001\" "
            "id=\"0\" portNumber=\"7\" save_psw=\"1\" userName=\"" +
            good + "\" password=\"" + c.password + "\"/></TServerLinks></app>",
        error);
    ASSERT_EQ(error, 0) << c.what;
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(Link(*list, 0).Connection().password, "") << c.what;
    EXPECT_STREQ(Link(*list, 0).Connection().userName, "dXNlcg") << c.what;
    EXPECT_EQ(Link(*list, 0).Connection().portNumber, 7);
  }
}

TEST_F(ServerLinksTest, AnotherUsersKeyOpensNoCredentials) {
  auto list = NewList(1);
  std::strcpy(Link(*list, 0).Connection().userName, "dXNlcg");
  ASSERT_EQ(
      SaveServerLinksFile(list.get(), linksFile(), SERVER_LINKS_CLASS_NAME_ID, SERVER_LINKS_APP_VERSION), 0);
  // The protection key depends on the configuration folder. Pointing the variable at another one
  // makes the load run with a different key, as for another user.
  TestSupport::TScopedEnv other("XDG_CONFIG_HOME", folder / "other");
  int error = -1;
  auto back = LoadServerLinksFile(linksFile(), error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(Link(*back, 0).Connection().userName, "");
  EXPECT_STREQ(Link(*back, 0).Connection().host_name, "localhost");

  // Saved again under the other key, the credential that did not open is kept, not emptied.
  const std::string before = TestSupport::ReadFile(linksFile());
  // The field is empty in memory at this point, so the save has to write back the stored text the
  // load could not open.
  ASSERT_EQ(
      SaveServerLinksFile(back.get(), linksFile(), SERVER_LINKS_CLASS_NAME_ID, SERVER_LINKS_APP_VERSION), 0);
  // Returns to the folder whose key protected the first file. The two scoped settings end in
  // reverse order, so each puts back the value it found.
  TestSupport::TScopedEnv mine("XDG_CONFIG_HOME", folder / "config");
  auto again = LoadServerLinksFile(linksFile(), error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(Link(*again, 0).Connection().userName, "dXNlcg") << before;
}

TEST_F(ServerLinksTest, CredentialsThatCannotBeProtectedAreNotWritten) {
  auto list = NewList(1);
  TestSupport::WriteFile(linksFile(), "old");
  TestSupport::WriteFile(folder / "notAFolder", "x");
  // The variable now names a regular file, under which no folder can be made, so no key can be
  // had. The list's credentials are empty, yet the save still fails, because save_psw is 1 and
  // empty values are protected too.
  TestSupport::TScopedEnv broken("XDG_CONFIG_HOME", folder / "notAFolder");
  EXPECT_EQ(
      SaveServerLinksFile(list.get(), linksFile(), SERVER_LINKS_CLASS_NAME_ID, SERVER_LINKS_APP_VERSION),
      XI_WRITE_FILE_FAIL);
  // The failure must come before the existing file is touched, so its old content survives.
  EXPECT_EQ(TestSupport::ReadFile(linksFile()), "old");
}

TEST_F(ServerLinksTest, FileChecks) {
  const std::string links =
      "<TServerLinks name=\"S\" type=\"40000\" id=\"0\"><TServerLink name=\"L\" type=\"40001\" id=\"0\"/>"
      "</TServerLinks>";
  // The application name and file class are deliberately unlike the real ones: the load does not
  // check them, only the version.
  const auto header = [](const std::string& version) {
    return "<?xml version=\"1.0\"?><app app_name=\"other\" file_class=\"x\" file_version=\"" + version +
           "\">";
  };
  // Versions 1000 to 1099 are accepted. A newer one such as 1100 gets the same code as an older or
  // missing one. The first item has to be a list: a link in front of it is refused even when a
  // valid list follows.
  struct Case {
    const char* what;
    std::string text;
    int error;
  } cases[] = {
      {"1000", header("1000") + links + "</app>", 0},
      {"1099", header("1099") + links + "</app>", 0},
      {"1100", header("1100") + links + "</app>", SL_OLD_FILE_VERSION},
      {"999", header("999") + links + "</app>", SL_OLD_FILE_VERSION},
      {"no version", "<app>" + links + "</app>", SL_OLD_FILE_VERSION},
      {"a link first",
       header("1000") + "<TServerLink name=\"L\" type=\"40001\" id=\"0\"/>" + links + "</app>",
       XI_INVALID_ITEM},
      {"no item", header("1000") + "</app>", XI_ITEM_NOT_FOUND},
      {"not XML", "<app", XI_FILE_ACCESS_FAIL},
      {"unknown class", header("1000") + "<TProject name=\"p\" type=\"1000\" id=\"0\"/></app>",
       XI_ITEM_NOT_DEFINED},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a load which forgets to set it is noticed, also in the rows that expect
    // 0.
    int error = -1;
    auto list = LoadText(c.text, error);
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(list != nullptr, c.error == 0) << c.what;
    if (list) {
      EXPECT_EQ(list->ChildCount(), 1) << c.what;
    }
  }
  int error = -1;
  // Two lists in one file are not an error and are not merged: the result has one link, not two.
  auto twoLists = LoadText(header("1000") + links + links + "</app>", error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(twoLists, nullptr);
  EXPECT_EQ(twoLists->ChildCount(), 1);
  EXPECT_EQ(LoadServerLinksFile(folder / "missing.SAF", error), nullptr);
  EXPECT_EQ(error, XI_FILE_NOT_FOUND);
}

TEST_F(ServerLinksTest, ValidationMessages) {
  struct Case {
    // Rows sit on the limits. The port may be 1 to 65535; the access timeout must exceed 2000, so
    // 2001 passes; the reopen time must exceed the access timeout, so 15000 against 15000 fails
    // and 2002 against 2001 passes. The last row breaks each rule and fixes the message order.
    int32_t port, accessTimeout, reopen;
    const char* host;
    std::vector<std::string> messages;
  } cases[] = {
      {2500, 10000, 15000, "localhost", {}},
      {2500, 2000, 15000, "h", {SL_MSG_ACCESS_TIMEOUT}},
      {2500, 20000, 15000, "h", {SL_MSG_REOPEN}},
      {2500, 15000, 15000, "h", {SL_MSG_REOPEN}},
      {65535, 2001, 2002, "h", {}},
      {65536, 10000, 15000, "h", {SL_MSG_BAD_PORT}},
      {0, 2000, 1000, "", {SL_MSG_BAD_PORT, SL_MSG_REOPEN, SL_MSG_ACCESS_TIMEOUT, SL_MSG_NO_HOST}},
  };
  for (const Case& c : cases) {
    TServerLink link("L", 0);
    ServerConnectionStruct& r = link.Connection();
    r.portNumber = c.port;
    r.access_timeout = c.accessTimeout;
    r.time_to_reopen = c.reopen;
    std::strcpy(r.host_name, c.host);
    ItemValidationDataStruct data;
    data.path = "Servers";
    // Starts at 1 to show that Validate adds to the count and does not set it: the row with four
    // messages must end at 5.
    data.errorCount = 1;
    link.Validate(data);
    std::vector<std::string> expected;
    // Each message is the path with the text directly behind it; the leading space is part of the
    // text. The path itself must be unchanged after the call.
    for (const std::string& m : c.messages) expected.push_back("Servers" + m);
    EXPECT_EQ(data.messages, expected) << c.port << " " << c.accessTimeout << " " << c.reopen;
    EXPECT_EQ(data.errorCount, 1 + static_cast<int>(c.messages.size()));
    EXPECT_EQ(data.path, "Servers");
  }
  // The text is kept with one byte per letter, e1 for á, like the item strings in memory, and not
  // as UTF-8.
  EXPECT_EQ(std::string(SL_MSG_BAD_PORT), " porta ethernet inv\xe1lida");
}

TEST_F(ServerLinksTest, CopyMarksBothLinksWhenTheRecordsDiffered) {
  TServerLink a("A", 0), b("B", 0);
  // The links have different names but equal records, so nothing is marked: only the connection
  // data counts.
  EXPECT_EQ(a.CopyDataTo(&b), 0);
  EXPECT_FALSE(a.IsModified());
  EXPECT_FALSE(b.IsModified());
  a.Connection().portNumber = 2600;
  EXPECT_EQ(a.CopyDataTo(&b), 0);
  EXPECT_EQ(b.Connection().portNumber, 2600);
  // A copy that changes something marks the source as well as the target.
  EXPECT_TRUE(a.IsModified());
  EXPECT_TRUE(b.IsModified());
  TServerLinks list("S", 0);
  // A target of another item type is refused with an error.
  EXPECT_EQ(a.CopyDataTo(&list), XI_INVALID_ITEM);
}

// Needs no fixture, since only the text of the name is judged and no file has to exist.
TEST(ServerLinksFilePath, OnlyABareNameInsideTheDataFolder) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"K3VPlug.SAF", true},
      {"links file.saf", true},
      {"..x", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../K3VPlug.SAF", false},
      {"/etc/passwd", false},
      {"sub/links.SAF", false},
      {"..\\..\\x", false},
  };
  // The path starts as "x" so that the check also proves a refused name empties it. "..x" is
  // accepted: just the exact names "." and ".." are refused, besides the empty name and names with
  // a slash or backslash.
  for (const Case& c : cases) {
    std::string path = "x";
    const int error = ServerLinksFilePath("/var/lib/k3v/", c.name, path);
    EXPECT_EQ(error == 0, c.accepted) << c.name;
    EXPECT_EQ(path, c.accepted ? std::string("/var/lib/k3v/") + c.name : std::string()) << c.name;
  }
  std::string path;
  // The explicit length 3 keeps the zero byte in the string; built from the literal alone, it
  // would end after "a".
  EXPECT_NE(ServerLinksFilePath("/d/", std::string("a\0b", 3), path), 0);
}

}  // namespace
