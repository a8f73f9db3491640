// Items on the clipboard: the clipboard text, ids written as 0, pasting with generated names, and
// the refusals of CanPaste and PasteFromClipboard.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/pfClipboard.h"
#include "Support/suWindowMessages.h"
#include "Support/xiClipboard.h"
#include "Support/xiItemRegistry.h"
#include "itemXmlTestKit.h"

using namespace itemtest;

namespace {

// Lists the names by position, so a comparison checks the order of the children as well as their
// presence.
std::vector<std::string> ChildNames(const TCustomXItem& item) {
  std::vector<std::string> names;
  for (int i = 0; i < item.ChildCount(); ++i) names.push_back(item.ChildAt(i)->Name());
  return names;
}

class ClipboardTest : public ItemXmlTest {
 protected:
  void SetUp() override {
    ItemXmlTest::SetUp();
    // The tests work on a clipboard in memory. The previous one is kept because the fixture's
    // clipboard dies with the fixture and must not stay installed.
    previous = Platform::InstallClipboard(&clipboard);
    // Makes the next two ids 6 and 7. The expected texts contain these numbers, so creating
    // another item before users and admin would break them.
    SetIdCounter(5, 0);
    users = std::make_unique<TXmlContainer>("Users", T_USERS, 0);  // id 6
    admin = new TXmlUser("admin", 0);                              // id 7
    admin->level = 2;
    users->AddChild(admin);
  }
  void TearDown() override {
    users.reset();
    Platform::InstallClipboard(previous);
    ItemXmlTest::TearDown();
  }
  // A failed ASSERT leaves this helper alone, not the test that called it; the test then goes on
  // with the old clipboard content.
  void PutText(const std::string& text) { ASSERT_TRUE(clipboard.SetData(ITEM_CLIPBOARD_FORMAT, text)); }
  // The placeholder keeps "no data of this format" apart from a block that is there but empty.
  std::string ClipText() { return clipboard.GetData(ITEM_CLIPBOARD_FORMAT).value_or("<none>"); }
  // version is the attribute text with its leading blank, as in " item_version=\"1\"", or empty
  // for a document without a version.
  static std::string ClipDoc(const std::string& version, const std::string& items) {
    return "<?xml version=\"1.0\"?>\n<clip_data" + version + ">" + items + "</clip_data>\n";
  }

  Platform::TMemoryClipboard clipboard;
  Platform::IClipboard* previous = nullptr;
  std::unique_ptr<TXmlContainer> users;
  TXmlUser* admin = nullptr;
  TPostRecorder posts;
};

TEST_F(ClipboardTest, CopiedTextIsTheIndentedDocumentAndANul) {
  EXPECT_FALSE(ClipboardHasItems());
  ASSERT_EQ(users->CopyToClipboard(CDF_PROJECT, false), 0);
  EXPECT_TRUE(ClipboardHasItems());
  // The closing NUL belongs to the block and is compared with it. It is appended to a std::string
  // because a bare literal would end before it.
  EXPECT_EQ(ClipText(),
            std::string("<?xml version=\"1.0\"?>\n"
                        "<clip_data item_version=\"1\">\n"
                        "  <TUsers name=\"Users\" type=\"1010\" id=\"6\">\n"
                        "    <TUser name=\"admin\" type=\"1011\" id=\"7\" password=\"\" level=\"2\" "
                        "alias=\"\"/>\n"
                        "  </TUsers>\n"
                        "</clip_data>\n") +
                '\0');
  // The copy adds the clipboard flag to the caller's flags and hands both down to the children, as
  // seen here on admin.
  EXPECT_EQ(admin->lastSaveFlags, CDF_PROJECT | CDF_CLIPBOARD);
}

TEST_F(ClipboardTest, CopyingAListAndItsEdgeCases) {
  TXmlUser other("other", 0);
  other.level = 5;
  // Unregistered ids are passed over; shallow leaves the children out; zeroIds writes "0".
  ASSERT_EQ(CopyItemsToClipboard({users->Id(), 999999, other.Id()}, CDF_ALL, true, true), 0);
  EXPECT_EQ(ClipText(),
            std::string("<?xml version=\"1.0\"?>\n"
                        "<clip_data item_version=\"1\">\n"
                        "  <TUsers name=\"Users\" type=\"1010\" id=\"0\"/>\n"
                        "  <TUser name=\"other\" type=\"1011\" id=\"0\" password=\"\" level=\"5\" "
                        "alias=\"\"/>\n"
                        "</clip_data>\n") +
                '\0');
  // Without shallow, the ids of the whole subtree read "0".
  ASSERT_EQ(CopyItemsToClipboard({users->Id()}, CDF_ALL, true, false), 0);
  EXPECT_NE(ClipText().find("<TUsers name=\"Users\" type=\"1010\" id=\"0\">\n"
                            "    <TUser name=\"admin\" type=\"1011\" id=\"0\" "),
            std::string::npos);
  const std::string before = ClipText();
  // An empty list, and an item that cannot be saved, leave the clipboard as it was.
  EXPECT_EQ(CopyItemsToClipboard({}, CDF_ALL, false, false), 0);
  // This item type has no data of its own to save, so the copy is refused. The text on the
  // clipboard must survive that, which requires saving the items before the clipboard is touched.
  TTestItem plain("plain", T_USER, 0);
  EXPECT_EQ(CopyItemsToClipboard({plain.Id()}, CDF_ALL, false, false), XI_NO_DATA_PERSISTENCY);
  EXPECT_EQ(ClipText(), before);
}

TEST_F(ClipboardTest, PastingZeroIdsKeepsNewIdsAndGivesFreeNames) {
  ASSERT_EQ(admin->CopyToClipboard(CDF_ALL, true), 0);
  (void)posts.Take();
  EXPECT_EQ(users->CanPaste(), 0);
  // The stored id "0" lets the pasted item keep the id it got when it was made. Its name "admin"
  // is taken in this list, so it is replaced by a generated one, here "User_001".
  ASSERT_EQ(users->PasteFromClipboard(CDF_ALL), 0);
  ASSERT_EQ(ChildNames(*users), (std::vector<std::string>{"admin", "User_001"}));
  TCustomXItem* pasted = users->ChildAt(1);
  EXPECT_NE(pasted->Id(), 0u);
  EXPECT_NE(pasted->Id(), admin->Id());
  EXPECT_EQ(FindItemById(pasted->Id()), pasted);
  EXPECT_EQ(dynamic_cast<TXmlUser*>(pasted)->level, 2);
  // Loading gets the clipboard flag as well, in addition to the flags given to the paste.
  EXPECT_EQ(dynamic_cast<TXmlUser*>(pasted)->lastLoadFlags, CDF_ALL | CDF_CLIPBOARD);
  const std::vector<TPosted> posted = posts.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WindowMessages::WMS_ITEM_RENAMED);
  EXPECT_EQ(posted[0].wParam, 0u);  // the pasted item had no parent yet
  EXPECT_EQ(ItemIdFromLParam(posted[0].lParam), pasted->Id());
}

TEST_F(ClipboardTest, PastedItemWithStoredIdThatIsFree) {
  // No item has the id 4242, so the pasted item takes it over. The name is free too, so there is
  // no rename and nothing is posted.
  PutText(ClipDoc(" item_version=\"1\"", "<TUser name=\"fresh\" type=\"1011\" id=\"4242\" level=\"1\"/>"));
  ASSERT_EQ(users->PasteFromClipboard(CDF_ALL), 0);
  EXPECT_EQ(users->ChildAt(1)->Name(), "fresh");
  EXPECT_EQ(users->ChildAt(1)->Id(), 4242u);
  EXPECT_TRUE(posts.Take().empty());
}

TEST_F(ClipboardTest, RefusalsChangeNothing) {
  const std::string user = "<TUser name=\"u\" type=\"1011\" id=\"0\" level=\"1\"/>";
  // A missing format, an empty block and a block that begins with a NUL are separate inputs with
  // the same result. In the NUL case a valid document follows, but text after the first NUL is not
  // read. Item version 2 is refused as newer, whereas version 1 is accepted elsewhere in these
  // tests.
  const struct {
    const char* name;
    std::optional<std::string> block;  // nullopt: nothing of the format on the clipboard
    int result;
  } cases[] = {
      {"no data", std::nullopt, XI_FAIL_ALLOCATE},
      {"not xml", std::string("hello"), XI_FAIL_ALLOCATE},
      {"empty", std::string(), XI_FAIL_ALLOCATE},
      {"nothing before the NUL", std::string(1, '\0') + ClipDoc("", user), XI_FAIL_ALLOCATE},
      {"newer version", ClipDoc(" item_version=\"2\"", user), XI_NEWER_ITEM_VERSION},
      {"type not allowed here", ClipDoc(" item_version=\"1\"", user + "<TProject name=\"p\" type=\"1000\"/>"),
       XI_FAIL_PASTE},
      {"no type", ClipDoc(" item_version=\"1\"", "<TUser name=\"u\" level=\"1\"/>"), XI_FAIL_PASTE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.Clear();
    if (c.block) PutText(*c.block);
    // Asked before the paste, so the case also shows that both calls give the same code for the
    // same block.
    EXPECT_EQ(users->CanPaste(), c.result);
    EXPECT_EQ(users->PasteFromClipboard(CDF_ALL), c.result);
    // A disallowed item stops the paste when it is reached: the allowed one before it went in.
    if (std::string(c.name) == "type not allowed here") {
      // CanPaste refuses the block as a whole, but PasteFromClipboard adds items as it goes.
      // Calling the paste without asking first can therefore leave part of the block behind.
      EXPECT_EQ(ChildNames(*users), (std::vector<std::string>{"admin", "u"}));
      // Restores the single child so that the next case starts from the same list.
      ASSERT_EQ(users->DeleteChildByName("u"), 0);
    } else {
      EXPECT_EQ(ChildNames(*users), std::vector<std::string>{"admin"});
    }
  }
}

TEST_F(ClipboardTest, BlocksAreReadByTheirSize) {
  // No NUL at the end, or bytes after the NUL: the document is what lies before either end.
  const std::string doc = ClipDoc(" item_version=\"1\"", "<TUser name=\"a\" type=\"1011\" level=\"1\"/>");
  // The three blocks are the bare document, the document with a NUL and garbage after it, and the
  // document without its last line break.
  for (const std::string& block : {doc, doc + '\0' + "<<garbage", doc.substr(0, doc.size() - 1)}) {
    PutText(block);
    EXPECT_EQ(users->CanPaste(), 0);
  }
  // Drops "a>" and the line break, so the root element is no longer closed and the text is not a
  // document.
  PutText(doc.substr(0, doc.size() - 3));  // cut inside the closing tag
  EXPECT_EQ(users->CanPaste(), XI_FAIL_ALLOCATE);
}

TEST_F(ClipboardTest, PasteStopsAtAnItemErrorAndKeepsWhatWentIn) {
  // The second user has no level attribute, and loading it fails for that reason. The first is
  // already in the list by then and stays there.
  PutText(ClipDoc(" item_version=\"1\"",
                  "<TUser name=\"a\" type=\"1011\" level=\"1\"/><TUser name=\"b\" type=\"1011\"/>"
                  "<TUser name=\"c\" type=\"1011\" level=\"1\"/>"));
  // The counter also includes items made earlier, so the test compares the difference.
  const int before = xmlFactory.created;
  EXPECT_EQ(users->PasteFromClipboard(CDF_ALL), XML_TEST_LOAD_FIELD_FAIL);
  EXPECT_EQ(ChildNames(*users), (std::vector<std::string>{"admin", "a"}));
  EXPECT_EQ(xmlFactory.created - before, 2);  // "b" was made and destroyed, "c" never made
}

TEST_F(ClipboardTest, AnItemThatStillCannotBeAddedIsDropped) {
  // Settings may go below a project here, so that a generated name can break the name rule: the
  // display name "Plug Parameters" holds a blank.
  struct TSettingsInProject : TXmlFactory {
    bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) override {
      // Sets createdByDefault to false and returns true in one expression: the assignment yields
      // false, and the negation turns that into "allowed".
      if (parentType == T_PROJECT && childType == T_SETTINGS) return !(createdByDefault = false);
      return TXmlFactory::IsAllowedChildType(parentType, childType, createdByDefault);
    }
  } settingsFactory;
  SetItemFactory(&settingsFactory);
  TXmlContainer project("Projeto", T_PROJECT, 0);
  // Occupies the name that the first pasted item brings along, so that item needs a generated
  // name.
  project.AddChild(new TXmlSettings("Plug Parameters", 0));
  PutText(ClipDoc(" item_version=\"1\"",
                  "<TServerConfig name=\"Plug Parameters\" type=\"100\"><PrivateData><SERVER_PARMS/>"
                  "</PrivateData></TServerConfig>"
                  "<TServerConfig name=\"Other\" type=\"100\"><PrivateData><SERVER_PARMS/></PrivateData>"
                  "</TServerConfig>"));
  (void)posts.Take();
  const int before = settingsFactory.created;
  // The first item can neither keep its name nor take the generated one, because the name rule
  // refuses the blank. It is dropped without an error code, and the paste goes on to "Other".
  EXPECT_EQ(project.PasteFromClipboard(CDF_ALL), 0);
  // Both items were made; the one that could not be added was destroyed again.
  EXPECT_EQ(settingsFactory.created - before, 2);
  EXPECT_EQ(ChildNames(project), (std::vector<std::string>{"Plug Parameters", "Other"}));
  EXPECT_TRUE(posts.Take().empty());  // the refused rename posted nothing
}

}  // namespace
