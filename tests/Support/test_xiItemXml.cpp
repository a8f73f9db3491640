// Items as XML elements: the element's bytes, loading onto an item, stored ids, children, and
// creating items from elements.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Support/suWindowMessages.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemXml.h"
#include "Support/xiXmlText.h"
#include "itemXmlTestKit.h"

using namespace itemtest;

namespace {

// Dumps one element with its subtree, at level 0 and without formatting, so no indentation gets
// into the compared text. The element must not be null because its document is read from it.
std::string NodeText(TXmlElement element) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, element->doc, element, 0, 0);
  // Copies the bytes by length before the buffer that owns them is freed.
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

// Gives the names in child order, so one comparison checks the count, the names and the order
// together.
std::vector<std::string> ChildNames(const TCustomXItem& item) {
  std::vector<std::string> names;
  for (int i = 0; i < item.ChildCount(); ++i) names.push_back(item.ChildAt(i)->Name());
  return names;
}

class ItemXmlElementTest : public ItemXmlTest {
 protected:
  // A project with a user list of two users, ids 5 to 8 of group 0.
  void MakeProject() {
    // The next four items of group 0 get 5 to 8 in the order they are created: project, users,
    // admin, guest. The expected XML and several tests rely on these numbers, so a new item in
    // between would shift them.
    SetIdCounter(4, 0);
    project = std::make_unique<TXmlContainer>("Projeto", T_PROJECT, 0);
    auto* users = new TXmlContainer("Users", T_USERS, 0);
    project->AddChild(users);
    auto* admin = new TXmlUser("admin", 0);
    // Holds a byte outside ASCII as well as characters that XML must escape, so both conversions
    // are exercised by one value.
    admin->password = "s3cr\xE9t <&>";
    admin->level = 2;
    std::strcpy(admin->alias, "Jos\xE9");
    users->AddChild(admin);
    auto* guest = new TXmlUser("Convidado J\xFAnior", 0);  // loaded names need not follow the name rule
    guest->level = -1;
    users->AddChild(guest);
  }
  // The element of the item's tree inside a document of its own.
  TXmlElement Save(TCustomXItem& item, int flags = CDF_ALL, bool shallow = false, int* result = nullptr) {
    // Replaces the document of an earlier Save or Parse and frees its nodes with it. An element
    // returned earlier must not be used after this.
    document = NewXmlDocument("root");
    // The item is saved below an empty root element. If nothing was written the root has no child
    // and the returned element is null.
    const int r = item.SaveToXml(XmlRootElement(document.get()), flags, shallow);
    if (result != nullptr) *result = r;
    return XmlFirstElement(XmlRootElement(document.get()));
  }
  // The root element of text, parsed.
  TXmlElement Parse(const std::string& text) {
    document = ParseXmlBytes(text);
    return XmlRootElement(document.get());
  }
  // The parsed document stays in the member while the item is created from it. An item can come
  // back together with an error, so callers check the two separately; the default group 3 differs
  // from the group 0 used by MakeProject.
  std::unique_ptr<TCustomXItem> Create(const std::string& text, int& error, int32_t group = 3) {
    return std::unique_ptr<TCustomXItem>(CreateItemFromXml(Parse(text), CDF_ALL, error, group));
  }

  std::unique_ptr<TCustomXItem> project;
  TXmlDocPtr document;
  TPostRecorder posts;
};

TEST_F(ItemXmlElementTest, ElementBytesNameTypeIdThenClassDataThenChildren) {
  MakeProject();
  // Dumped without an encoding, as in the memory form: characters outside ASCII as references.
  EXPECT_EQ(
      NodeText(Save(*project)),
      "<TProject name=\"Projeto\" type=\"1000\" id=\"5\">"
      "<TUsers name=\"Users\" type=\"1010\" id=\"6\">"
      "<TUser name=\"admin\" type=\"1011\" id=\"7\" password=\"s3cr&#xE9;t &lt;&amp;&gt;\" level=\"2\" "
      "alias=\"Jos&#xE9;\"/>"
      "<TUser name=\"Convidado J&#xFA;nior\" type=\"1011\" id=\"8\" password=\"\" level=\"-1\" alias=\"\"/>"
      "</TUsers></TProject>");

  // This class stores its data in a PrivateData child element, while the user class above writes
  // attributes. The id is read from the item because the counter of group 63 was not set here.
  TXmlSettings settings("Plug Parameters", 63);
  const std::string id = ItemIdToText(settings.Id());
  ASSERT_EQ(id[0], '-');  // group 63 ids read negative
  EXPECT_EQ(NodeText(Save(settings)), "<TServerConfig name=\"Plug Parameters\" type=\"100\" id=\"" + id +
                                          "\"><PrivateData><SERVER_PARMS port=\"2500\" title=\"none\"/>"
                                          "</PrivateData></TServerConfig>");
}

TEST_F(ItemXmlElementTest, SavingClearsOnlyTheFlagsOfWhatWasSaved) {
  MakeProject();
  TCustomXItem* users = project->ChildAt(0);
  project->SetModified(true);
  // Marking the user also shows on its parents: IsModified answers for the items below as well,
  // which the checks after the shallow save depend on.
  users->ChildAt(0)->SetModified(true);
  // A shallow save writes the project's own element and leaves out the children.
  EXPECT_EQ(NodeText(Save(*project, CDF_ALL, true)), "<TProject name=\"Projeto\" type=\"1000\" id=\"5\"/>");
  EXPECT_TRUE(project->IsModified());  // the shallow save left the children's flags alone
  EXPECT_TRUE(users->IsModified());
  (void)Save(*project);
  EXPECT_FALSE(project->IsModified());
}

TEST_F(ItemXmlElementTest, SaveErrorsStopAndPassThrough) {
  // A type without class name writes nothing.
  TXmlContainer unnamed("x", 555, 0);
  // There is no row for type 555, so no element name can be found for it. The error is returned
  // and the root stays empty.
  int result = 0;
  EXPECT_EQ(Save(unnamed, CDF_ALL, false, &result), nullptr);
  EXPECT_EQ(result, XI_INVALID_ITEM_TYPE);

  // A class without persistence (the base's SaveData) stops the walk of its parent.
  MakeProject();
  // The list already holds admin and guest. The failing item goes in third and another good one
  // fourth, so the test can see that the walk ends at the failure and does not skip over it.
  TCustomXItem* users = project->ChildAt(0);
  users->AddChild(new TTestItem("plain", T_USER, 0));
  users->AddChild(new TXmlUser("after", 0));
  project->SetModified(true);
  (void)Save(*project, CDF_ALL, false, &result);
  EXPECT_EQ(result, XI_NO_DATA_PERSISTENCY);
  // The save did not complete, so the project has to go on counting as modified.
  EXPECT_TRUE(project->IsModified());
  EXPECT_EQ(NodeText(XmlFirstElement(document.get()->children)).find("after"), std::string::npos);
}

TEST_F(ItemXmlElementTest, LoadedTreeComesBackWithNamesTypesIdsAndData) {
  MakeProject();
  // The dump is plain ASCII because other characters are written as references, so it can be
  // parsed again without naming an encoding.
  const std::string text = "<?xml version=\"1.0\"?>" + NodeText(Save(*project));
  const std::vector<uint32_t> ids = {5, 6, 7, 8};
  // If the original were still alive its ids would be in use, and the loaded items would be given
  // new ones instead of 5 to 8.
  project.reset();  // the stored ids are free again

  int error = -1;
  const std::unique_ptr<TCustomXItem> loaded = Create(text, error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Name(), "Projeto");
  // Create asked for group 3, but the stored id 5 belongs to group 0. A free stored id wins over
  // the group the item was created in.
  EXPECT_EQ(loaded->Id(), 5u);
  EXPECT_EQ(FindItemById(5), loaded.get());
  EXPECT_FALSE(loaded->IsModified());
  ASSERT_EQ(loaded->ChildCount(), 1);
  const TCustomXItem* users = loaded->ChildAt(0);
  EXPECT_EQ(users->Type(), T_USERS);
  EXPECT_EQ(users->Id(), 6u);
  EXPECT_EQ(ChildNames(*users), (std::vector<std::string>{"admin", "Convidado J\xFAnior"}));
  // The cast shows that the factory made the class belonging to the type, which is also needed to
  // reach the fields below.
  const auto* admin = dynamic_cast<const TXmlUser*>(users->ChildAt(0));
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->Id(), 7u);
  EXPECT_EQ(admin->password, "s3cr\xE9t <&>");
  EXPECT_EQ(admin->level, 2);
  EXPECT_STREQ(admin->alias, "Jos\xE9");
  // The flags given for the project have been passed down two levels to the user.
  EXPECT_EQ(admin->lastLoadFlags, CDF_ALL);
  EXPECT_EQ(users->ChildAt(1)->Id(), 8u);
  EXPECT_TRUE(posts.Take().empty());  // no id was taken
}

TEST_F(ItemXmlElementTest, AStoredIdHeldElsewhereGivesANewIdAndIsPosted) {
  MakeProject();
  // The project stays alive here, so its admin goes on holding id 7 while a copy is loaded from
  // the same text.
  const std::string text = NodeText(Save(*project->ChildAt(0)->ChildAt(0)));  // admin, id 7
  int error = -1;
  const auto loaded = Create(text, error, 0);
  ASSERT_EQ(error, 0);
  EXPECT_NE(loaded->Id(), 7u);
  EXPECT_EQ(FindItemById(loaded->Id()), loaded.get());
  EXPECT_EQ(FindItemById(7), project->ChildAt(0)->ChildAt(0));
  const std::vector<TPosted> posted = posts.Take();
  // One message tells the window about the change, with the stored id in wParam and the new one in
  // lParam, so that references to the old id can be followed.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WindowMessages::WMS_ITEM_ID_CHANGED);
  EXPECT_EQ(ItemIdFromWParam(posted[0].wParam), 7u);
  EXPECT_EQ(ItemIdFromLParam(posted[0].lParam), loaded->Id());
}

TEST_F(ItemXmlElementTest, StoredIdsOnExistingItems) {
  // A stored id of a group-63 item that is free: the item takes it.
  const uint32_t stored = MakeItemId(63, 4242);
  TXmlUser user("u", 3);
  const uint32_t before = user.Id();
  ASSERT_EQ(user.LoadFromXml(
                Parse("<TUser name=\"u\" type=\"1011\" id=\"" + ItemIdToText(stored) + "\" level=\"1\"/>"),
                CDF_ALL),
            0);
  EXPECT_EQ(user.Id(), stored);
  EXPECT_EQ(FindItemById(stored), &user);
  EXPECT_EQ(FindItemById(before), nullptr);

  // Id 0, a missing or a non-numeric id change nothing.
  for (const char* id : {"id=\"0\"", "", "id=\"x\""}) {
    SCOPED_TRACE(id);
    // The level attribute has to be present in each element, because a user without it fails to
    // load and the id check would never be reached.
    ASSERT_EQ(user.LoadFromXml(Parse(std::string("<TUser name=\"u\" type=\"1011\" ") + id + " level=\"1\"/>"),
                               CDF_ALL),
              0);
    EXPECT_EQ(user.Id(), stored);
  }

  // An unregistered item takes the stored id and stays unregistered.
  TXmlUser unregistered("n", UNREGISTERED_ITEM_GROUP);
  ASSERT_EQ(unregistered.Id(), 0u);
  ASSERT_EQ(
      unregistered.LoadFromXml(Parse("<TUser name=\"n\" type=\"1011\" id=\"777\" level=\"1\"/>"), CDF_ALL),
      0);
  // The item now reports 777, but the table has no entry for it: being unregistered is kept apart
  // from having an id.
  EXPECT_EQ(unregistered.Id(), 777u);
  EXPECT_EQ(FindItemById(777), nullptr);
  // Also on a second load, and when the stored id names a registered item.
  ASSERT_EQ(unregistered.LoadFromXml(
                Parse("<TUser name=\"n\" type=\"1011\" id=\"" + ItemIdToText(stored) + "\" level=\"1\"/>"),
                CDF_ALL),
            0);
  // This id belongs to the registered user. The unregistered item may carry it too, since it takes
  // no place in the table, and so no new id is drawn and nothing is posted.
  EXPECT_EQ(unregistered.Id(), stored);
  EXPECT_EQ(FindItemById(stored), &user);
  EXPECT_TRUE(posts.Take().empty());
}

TEST_F(ItemXmlElementTest, LoadingOntoAnItemChecksTheElementsType) {
  TXmlUser user("u", 3);
  user.password = "kept?";
  user.SetModified(true);
  // The element is valid in itself, name and type agree, but it describes a user list and not a
  // user, so it cannot be loaded onto this item.
  EXPECT_EQ(user.LoadFromXml(Parse("<TUsers name=\"u\" type=\"1010\" id=\"0\"/>"), CDF_ALL), XI_INVALID_ITEM);
  EXPECT_EQ(user.password, "");  // reset comes first
  // A failed load does not clear the modified flag; the successful one at the end of the test
  // does.
  EXPECT_TRUE(user.IsModified());
  // Here the class name has no row, which gives a different error from a known type that does not
  // fit the item.
  EXPECT_EQ(user.LoadFromXml(Parse("<TNobody name=\"u\" type=\"1011\"/>"), CDF_ALL), XI_ITEM_NOT_DEFINED);
  EXPECT_EQ(user.LoadFromXml(Parse("<TUser name=\"u\" type=\"1011\"/>"), CDF_ALL),
            XML_TEST_LOAD_FIELD_FAIL);  // LoadData's result passes through
  EXPECT_EQ(user.LoadFromXml(Parse("<TUser name=\"u\" type=\"1011\" level=\"3\"/>"), CDF_ALL), 0);
  EXPECT_EQ(user.level, 3);
  EXPECT_FALSE(user.IsModified());
}

TEST_F(ItemXmlElementTest, CreateItemFromXmlFailures) {
  // A class name and a type must both be there and belong to the same row. A missing name
  // attribute fails while an empty one is accepted. A failure inside LoadData still hands over the
  // item, so the caller then owns an object in spite of the error.
  const struct {
    const char* element;
    int error;
    bool created;
  } cases[] = {
      {"<TNobody name=\"a\" type=\"1011\" level=\"1\"/>", XI_ITEM_NOT_DEFINED, false},
      {"<TUser name=\"a\" type=\"1010\" level=\"1\"/>", XI_ITEM_NOT_DEFINED, false},
      {"<TUser name=\"a\" level=\"1\"/>", XI_ITEM_NOT_DEFINED, false},
      {"<TUser name=\"a\" type=\"1011x\" level=\"1\"/>", XI_ITEM_NOT_DEFINED, false},
      {"<TUser type=\"1011\" level=\"1\"/>", XI_FAIL_CREATE_ITEM, false},
      {"<TUser name=\"\xE2\x82\xAC\" type=\"1011\" level=\"1\"/>", XI_FAIL_CREATE_ITEM, false},
      {"<CLASS_NONE name=\"a\" type=\"0\"/>", XI_FAIL_CREATE_ITEM, false},  // the factory makes nothing
      {"<TUser name=\"a\" type=\"1011\"/>", XML_TEST_LOAD_FIELD_FAIL, true},
      {"<TUser name=\"\" type=\"1011\" level=\"1\"/>", 0, true},
      {"<TUser name=\"Plug Par\xC3\xA2meters\" type=\"1011\" level=\"1\"/>", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // Starts at -1 so that the rows expecting 0 prove that the call sets it on success too.
    int error = -1;
    const auto item = Create(c.element, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(item != nullptr, c.created);
  }
  int error = -1;
  // The two UTF-8 bytes of the letter become the single byte E2. The euro sign in the table above
  // has no such form, which is why that name is refused.
  EXPECT_EQ(Create("<TUser name=\"Plug Par\xC3\xA2meters\" type=\"1011\" level=\"1\"/>", error)->Name(),
            "Plug Par\xE2meters");
}

TEST_F(ItemXmlElementTest, ChildrenDuplicatesAreDroppedAndAChildErrorStopsAfterAddingIt) {
  int error = -1;
  // The second "a" differs in its level, so the check below can tell which of the two was kept:
  // the first. Dropping the duplicate is not an error.
  auto users = Create(
      "<TUsers name=\"Users\" type=\"1010\">"
      "<TUser name=\"a\" type=\"1011\" level=\"1\"/><TUser name=\"a\" type=\"1011\" level=\"2\"/>"
      "<TUser name=\"b\" type=\"1011\" level=\"1\"/></TUsers>",
      error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ChildNames(*users), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dynamic_cast<TXmlUser*>(users->ChildAt(0))->level, 1);

  // Counting what the factory makes shows where the reading stopped: the list, "a" and "bad" make
  // 3.
  const int createdBefore = xmlFactory.created;
  users = Create(
      "<TUsers name=\"Users\" type=\"1010\">"
      "<TUser name=\"a\" type=\"1011\" level=\"1\"/><TUser name=\"bad\" type=\"1011\"/>"
      "<TUser name=\"c\" type=\"1011\" level=\"1\"/></TUsers>",
      error);
  EXPECT_EQ(error, XML_TEST_LOAD_FIELD_FAIL);
  ASSERT_NE(users, nullptr);
  // The child whose data failed to load is still added before the error is passed up, so the
  // parent owns it and it is destroyed with the parent.
  EXPECT_EQ(ChildNames(*users), (std::vector<std::string>{"a", "bad"}));
  EXPECT_EQ(xmlFactory.created - createdBefore, 3);  // "c" was never made
}

TEST_F(ItemXmlElementTest, ChildElementsOnlyAndNoChildTypeRule) {
  // Text, comments and "PrivateData" are no children; the server links below the settings are not
  // a pair the interface creates, and stored settings files hold them.
  int error = -1;
  // The id 0 in the elements means that none is stored, so the items keep the ids they draw when
  // they are created.
  const auto settings = Create(
      "<TServerConfig name=\"Plug Parameters\" type=\"100\" id=\"0\">\n  <!-- c -->\n"
      "  <PrivateData><SERVER_PARMS port=\"4000\" title=\"T\xC3\xADtulo\"/></PrivateData>\n"
      "  <TServerLinks name=\"Servidores\" type=\"40000\" id=\"0\">"
      "<TServerLink name=\"Server_1\" type=\"40001\" id=\"0\"/></TServerLinks>text</TServerConfig>",
      error);
  ASSERT_EQ(error, 0);
  const auto* config = dynamic_cast<const TXmlSettings*>(settings.get());
  ASSERT_NE(config, nullptr);
  // PrivateData gives no child item, but its content still reaches the settings through their own
  // loading code.
  EXPECT_EQ(config->port, 4000);
  EXPECT_EQ(config->title, "T\xEDtulo");
  EXPECT_EQ(ChildNames(*settings), (std::vector<std::string>{"Servidores"}));
  EXPECT_EQ(ChildNames(*settings->ChildAt(0)), (std::vector<std::string>{"Server_1"}));
}

}  // namespace
