// Item files and the item text exchange: the bytes of each form, reading failures and header
// checks, whole-file replacement, entity safety and round trips.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/pfFiles.h"
#include "Support/msMessageService.h"
#include "Support/suScramble.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemXml.h"
#include "itemXmlTestKit.h"
#include "tempFolder.h"

using namespace itemtest;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

// Text ids, not strings: Save passes them to SaveItemsToFile, and the saved root and app_name
// carry the texts noted beside them.
constexpr int ROOT_NAME_ID = 63015;  // "app"
constexpr int APP_NAME_ID = 63040;   // "k3v_plug"
// Results that CheckProjectHeader alone gives here; Load is expected to hand them back unchanged,
// next to the XI_ codes of the exchange itself.
constexpr int FILE_NOT_RECOGNIZED = 40219;
constexpr int FILE_VERSION_NEWER = 40220;

// Reads expected bytes from the source tree, so a deliberate change to the written format needs
// the data files updated too.
std::string GoldenFile(const std::string& name) {
  return ReadFile(std::string(K3V_SOURCE_DIR) + "/tests/Support/data/" + name);
}

// The project file's header check of the program: class, versions and root name.
int CheckProjectHeader(TItemToXML& file) {
  // The order decides which result a file with several mismatches gets: a wrong class wins over
  // any version, and the root name is compared last, after an older file has already returned.
  if (file.fileClass != "FCN_PROJ") return FILE_NOT_RECOGNIZED;
  // Whole hundreds are compared, so 1199 (11 against 11) is still accepted while 1200 (12 against
  // 11) is newer.
  if (1100 / 100 < file.fileVersion / 100) return FILE_VERSION_NEWER;
  if (file.fileVersion < 1100) return XI_OLD_FILE_VERSION;
  if (file.rootName != "app") return FILE_NOT_RECOGNIZED;
  return 0;
}

// Fixture for the file tests. MakeItems builds the same small tree each time, Save and Load wrap
// the exchange with the project's header values, and loaded owns whatever a load returns.
class ItemFileTest : public ItemXmlTest {
 protected:
  void TearDown() override {
    // Loaded items have no other owner, so they are deleted before the base class tears down.
    for (TCustomXItem* item : loaded) delete item;
    ItemXmlTest::TearDown();
  }
  // A settings item (ids 5) and a project with a user list of two users (ids 6 to 9), group 0.
  void MakeItems() {
    // The next id is one above the counter, which makes the ids predictable: settings 5, project
    // 6, Users 7, admin 8, guest 9. The expected files and id checks depend on this and on the
    // creation order below.
    SetIdCounter(4, 0);
    settings = std::make_unique<TXmlSettings>("Par\xE2metros do Plug", 0);
    // The literal is split because a hex escape takes every hex digit that follows: joined, the d
    // and a of "da" would be read as part of \xED. The markup characters and quotes make the
    // writer escape them.
    settings->title =
        "Sa\xED"
        "da <1> & \"2\"";
    project = std::make_unique<TXmlContainer>("Projeto", T_PROJECT, 0);
    auto* users = new TXmlContainer("Users", T_USERS, 0);
    project->AddChild(users);
    auto* admin = new TXmlUser("admin", 0);
    // Bytes above 0x7F are single characters in item text but need conversion for the UTF-8 file,
    // so a round trip must bring back exactly these bytes.
    admin->password = "\xBFs\xE9nha?";
    admin->level = 2;
    std::strcpy(admin->alias, "Jos\xE9");
    users->AddChild(admin);
    auto* guest = new TXmlUser("guest", 0);
    guest->level = 1;
    users->AddChild(guest);
  }
  [[nodiscard]] int Save(const std::string& path, bool scrambled = false) {
    return SaveItemsToFile(path, "FCN_PROJ", 1100, ROOT_NAME_ID, APP_NAME_ID, 1205,
                           {settings.get(), project.get()}, scrambled, CDF_ALL);
  }
  // Items are appended to loaded, so a test that loads twice has to delete and clear them in
  // between. Passing another check replaces the project's header rules.
  [[nodiscard]] int Load(const std::string& path, bool scrambled = false,
                         const TItemToXML::THeaderCheck& check = CheckProjectHeader) {
    return LoadItemsFromFile(path, loaded, scrambled, CDF_ALL, check);
  }
  // The project's bytes in a file of the given header and body.
  static std::string FileText(const std::string& header, const std::string& body) {
    // The root is fixed to app; a case that needs another root name writes its document by hand.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app " + header + ">" + body + "</app>\n";
  }
  // A header that passes CheckProjectHeader, with the version exactly at 1100: neither older nor
  // newer.
  static constexpr const char* HEADER =
      "app_name=\"k3v_plug\" app_version=\"1205\" file_class=\"FCN_PROJ\" file_version=\"1100\"";

  TestSupport::TTempFolder folder;
  // Both trees stay alive, holding their ids, until a test resets them or the fixture is
  // destroyed.
  std::unique_ptr<TXmlSettings> settings;
  std::unique_ptr<TXmlContainer> project;
  TItemList loaded;
};

TEST_F(ItemFileTest, PlainFileBytes) {
  MakeItems();
  const std::string path = folder / "Project.PRJ";
  ASSERT_EQ(Save(path), 0);
  EXPECT_EQ(ReadFile(path), GoldenFile("itemFile_plain.xml"));
  EXPECT_FALSE(project->IsModified());
  // The bytes are libxml2's own UTF-8 file output of that document.
  TXmlDocPtr document = ParseXmlBytes(ReadFile(path));
  ASSERT_NE(document, nullptr);
  // xmlSaveFileEnc returns the number of bytes written or -1, so a positive result means the
  // comparison file exists.
  ASSERT_GT(xmlSaveFileEnc((folder / "libxml2.xml").c_str(), document.get(), "UTF-8"), 0);
  EXPECT_EQ(ReadFile(folder / "libxml2.xml"), ReadFile(path));
}

TEST_F(ItemFileTest, MemoryAndScrambledFormBytes) {
  MakeItems();
  TItemToXML exchange("app_itens", "zt_app", "1000");
  int length = -1;
  // With the third argument true the project is written without its children, as the expected text
  // shows. The three-argument constructor leaves the class at "none" and the version at 0.
  const std::unique_ptr<char[]> memory = exchange.SaveToMemory({project.get()}, length, true, CDF_ALL, false);
  ASSERT_NE(memory, nullptr);
  const std::string expected =
      "<?xml version=\"1.0\"?>\n"
      "<app_itens app_name=\"zt_app\" app_version=\"1000\" file_class=\"none\" file_version=\"0\">"
      "<TProject name=\"Projeto\" type=\"1000\" id=\"6\"/></app_itens>\n";
  EXPECT_EQ(std::string(memory.get(), static_cast<size_t>(length)), expected);
  // The buffer ends with a terminator that length does not count.
  EXPECT_EQ(memory[static_cast<size_t>(length)], '\0');

  // The scrambled forms: the memory form of the whole document, Base64, every character XOR the byte.
  TItemToXML scrambler("app", "k3v_plug", "1205", "FCN_PROJ", 1100);
  const std::unique_ptr<char[]> scrambled =
      scrambler.SaveToMemory({settings.get(), project.get()}, length, false, CDF_ALL, true);
  ASSERT_NE(scrambled, nullptr);
  const std::string plain =
      XorBase64Text(std::string(scrambled.get(), static_cast<size_t>(length)), true, ITEM_FILE_XOR_BYTE);
  EXPECT_EQ(plain, GoldenFile("itemFile_memory.xml"));
  const std::string path = folder / "Project.PRJ";
  ASSERT_EQ(Save(path, true), 0);
  // A scrambled file holds the scrambled memory form byte for byte, so it wraps the memory layout
  // and not that of the plain file.
  EXPECT_EQ(ReadFile(path), std::string(scrambled.get(), static_cast<size_t>(length)));
}

TEST_F(ItemFileTest, FileRoundTripsKeepNamesTypesIdsAndData) {
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    MakeItems();
    const std::string path = folder / "Project.PRJ";
    ASSERT_EQ(Save(path, scrambled), 0);
    // The originals must go before the load: while they hold ids 5 to 9, the loaded items could
    // not take the saved ids checked below.
    settings.reset();
    project.reset();  // their ids are free again
    ASSERT_EQ(Load(path, scrambled), 0);
    ASSERT_EQ(loaded.size(), 2u);
    const auto* config = dynamic_cast<TXmlSettings*>(loaded[0]);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Name(), "Par\xE2metros do Plug");
    EXPECT_EQ(config->Id(), 5u);
    EXPECT_EQ(config->title,
              "Sa\xED"
              "da <1> & \"2\"");
    // MakeItems does not assign port, so this covers a field left at its initial value.
    EXPECT_EQ(config->port, 2500);
    EXPECT_EQ(loaded[1]->Id(), 6u);
    const auto* admin = dynamic_cast<TXmlUser*>(loaded[1]->ChildAt(0)->ChildAt(0));
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->Id(), 8u);
    EXPECT_EQ(admin->password, "\xBFs\xE9nha?");
    EXPECT_STREQ(admin->alias, "Jos\xE9");
    EXPECT_EQ(admin->level, 2);
    EXPECT_EQ(loaded[1]->ChildAt(0)->ChildAt(1)->Name(), "guest");
    // Emptying the list also frees ids 5 to 9, which MakeItems hands out again in the second pass.
    for (TCustomXItem* item : loaded) delete item;
    loaded.clear();
  }
}

TEST_F(ItemFileTest, ReadFailuresLeaveNoItem) {
  MakeItems();
  ASSERT_EQ(Save(folder / "good.PRJ"), 0);
  const std::string good = ReadFile(folder / "good.PRJ");
  const std::string user = "<TUser name=\"u\" type=\"1011\" id=\"0\" level=\"1\"/>";
  // The cases follow the stages of a load: bytes that give no document, a header the check
  // refuses, then items that cannot be made. The user without a level fails after a valid one was
  // created, so that first user must be destroyed again.
  const struct {
    const char* name;
    std::string bytes;
    int result;
  } cases[] = {
      {"empty", "", XI_FILE_ACCESS_FAIL},
      {"not xml", "this is not xml", XI_FILE_ACCESS_FAIL},
      {"broken xml", good.substr(0, good.size() / 2), XI_FILE_ACCESS_FAIL},
      {"binary", std::string("\x1F\x8B\x08\x00\x00\x00\0\0", 8), XI_FILE_ACCESS_FAIL},
      {"no root", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", XI_FILE_ACCESS_FAIL},
      {"wrong root",
       "<?xml version=\"1.0\"?>\n<application " + std::string(HEADER) + ">" + user + "</application>",
       FILE_NOT_RECOGNIZED},
      {"wrong class", FileText("app_name=\"k3v_plug\" file_class=\"FCN_SRVCFG\" file_version=\"1000\"", user),
       FILE_NOT_RECOGNIZED},
      {"no class", FileText("app_name=\"k3v_plug\" file_version=\"1100\"", user), FILE_NOT_RECOGNIZED},
      {"newer version", FileText("file_class=\"FCN_PROJ\" file_version=\"1200\"", user), FILE_VERSION_NEWER},
      {"second item fails", FileText(HEADER, user + "<TUser name=\"v\" type=\"1011\" id=\"0\"/>" + user),
       XML_TEST_LOAD_FIELD_FAIL},
      {"unknown item", FileText(HEADER, user + "<TGhost name=\"g\" type=\"5\"/>"), XI_ITEM_NOT_DEFINED},
  };
  const std::string path = folder / "case.PRJ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    // Taken before each load to show that an unreadable document stops before the factory makes
    // anything; later failures may create items and discard them.
    const int before = xmlFactory.created;
    EXPECT_EQ(Load(path), c.result);
    EXPECT_TRUE(loaded.empty());
    if (c.result == XI_FILE_ACCESS_FAIL) {
      EXPECT_EQ(Messages::GetMessageText(XI_FILE_ACCESS_FAIL), "Fail to access specified file " + path);
      EXPECT_EQ(xmlFactory.created, before);
    }
  }
  // A plain file read as scrambled does not decode.
  EXPECT_EQ(Load(folder / "good.PRJ", true), XI_FILE_ACCESS_FAIL);
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ItemFileTest, MissingFileNamesItself) {
  // A missing file has its own code, distinct from one that exists but cannot be parsed.
  EXPECT_EQ(Load(folder / "none.PRJ"), XI_FILE_NOT_FOUND);
  EXPECT_EQ(Messages::GetMessageText(XI_FILE_NOT_FOUND), "File " + (folder / "none.PRJ") + " was not found");
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ItemFileTest, HeaderResultsThatStillGiveItems) {
  const std::string user = "<TUser name=\"u\" type=\"1011\" id=\"0\" level=\"1\"/>";
  const std::string path = folder / "case.PRJ";
  // A root without items.
  WriteFile(path, FileText(HEADER, "<!-- none -->"));
  EXPECT_EQ(Load(path), 0);
  EXPECT_TRUE(loaded.empty());
  // An older file: the items are made and the caller sees that they need conversion.
  WriteFile(path, FileText("app_name=\"x\" file_class=\"FCN_PROJ\" file_version=\"1000\"", user + user));
  // 1000 is not newer (10 against 11) but is below 1100. This nonzero result still delivers items,
  // so a caller must take ownership of them and not treat it as a plain failure.
  EXPECT_EQ(Load(path), XI_OLD_FILE_VERSION);
  EXPECT_EQ(loaded.size(), 2u);
  // Without a header check, any header (or none) is read, and what the header held is kept.
  for (TCustomXItem* item : loaded) delete item;
  loaded.clear();
  WriteFile(path, "<other file_version=\"7\">" + user + "</other>");
  TItemToXML file("r", "a", "v", "c", 3);
  // Reading and item creation are separate steps here. Attributes present in the file overwrite
  // the constructor's values (version 3 becomes 7), while absent ones leave "a" and "c" in place.
  ASSERT_EQ(file.ReadDocument(path, false), 0);
  EXPECT_EQ(file.rootName, "other");
  EXPECT_EQ(file.appName, "a");
  EXPECT_EQ(file.fileClass, "c");
  EXPECT_EQ(file.fileVersion, 7);
  ASSERT_EQ(file.CreateItems(loaded, CDF_ALL, 0), 0);
  EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(ItemFileTest, CreateItemsDestroysOnlyWhatItMade) {
  auto* earlier = new TXmlUser("earlier", 0);
  // An item already in the list before the load, standing for a caller's own entry.
  loaded.push_back(earlier);
  const uint32_t earlierId = earlier->Id();
  const std::string path = folder / "case.PRJ";
  WriteFile(path, FileText(HEADER,
                           "<TUser name=\"u\" type=\"1011\" level=\"1\"/><TUser name=\"v\" type=\"1011\"/>"));
  // The first user is created and the second fails for lack of a level; the rollback removes the
  // first but must stop at the entries that were there before.
  EXPECT_EQ(Load(path), XML_TEST_LOAD_FIELD_FAIL);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], earlier);
  EXPECT_EQ(FindItemById(earlierId), earlier);
}

TEST_F(ItemFileTest, AnExternalEntityReadsNothing) {
  // The target is a valid user element, so if the entity were expanded an item would turn up in
  // loaded.
  const std::string secret = folder / "secret.xml";
  WriteFile(secret, "<TUser name=\"leak\" type=\"1011\" id=\"0\" level=\"1\"/>");
  const std::string path = folder / "crafted.PRJ";
  WriteFile(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE app [<!ENTITY x SYSTEM \"file://" + secret +
                      "\">]>\n<app " + HEADER + ">&x;</app>\n");
  EXPECT_EQ(Load(path), 0);
  EXPECT_TRUE(loaded.empty());
  TItemToXML exchange;
  // The same document goes through the memory reader, which must treat the entity the same way as
  // the file reader.
  EXPECT_EQ(exchange.LoadFromMemory(ReadFile(path), loaded, false, CDF_ALL, 0), 0);
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ItemFileTest, WritesReplaceTheFileWholeOrNotAtAll) {
  MakeItems();
  const std::string path = folder / "Project.PRJ";
  WriteFile(path, "old contents");
  ASSERT_EQ(Save(path), 0);  // an existing file is replaced
  const std::string written = ReadFile(path);
  EXPECT_EQ(written, GoldenFile("itemFile_plain.xml"));

  // A write that fails midway (a full disk) leaves the old file whole, and no temporary file.
  settings->title = "changed";
  // The title was changed first, so any new content reaching the file would differ from written.
  // The forced failure applies to the next replacement.
  Platform::FailNextFileReplace(100);
  EXPECT_EQ(Save(path), XI_WRITE_FILE_FAIL);
  EXPECT_EQ(ReadFile(path), written);
  // One entry means just Project.PRJ is left; a forgotten temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  // A folder that does not exist.
  EXPECT_EQ(Save(folder / "missing/Project.PRJ"), XI_WRITE_FILE_FAIL);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

  // A document never built is never written.
  TItemToXML empty;
  EXPECT_EQ(empty.WriteDocument(path, false), XI_WRITE_FILE_FAIL);
  EXPECT_EQ(ReadFile(path), written);
}

TEST_F(ItemFileTest, ListErrors) {
  MakeItems();
  TItemToXML file("app", "k3v_plug", "1205");
  // A null entry fails the whole list, even after a valid item.
  EXPECT_EQ(file.BuildItemsDocument({project.get(), nullptr}, CDF_ALL, false), XI_ITEM_NOT_FOUND);
  int length = -1;
  EXPECT_EQ(file.SaveToMemory({nullptr}, length, false, CDF_ALL, false), nullptr);
  // A failed save sets length to 0, replacing the -1 it started with.
  EXPECT_EQ(length, 0);
}

TEST_F(ItemFileTest, MemoryFormLoadsWithoutHeaderAndRefusesGarbage) {
  MakeItems();
  TItemToXML out("app_itens", "zt_app", "1000");
  int length = 0;
  const std::unique_ptr<char[]> buffer = out.SaveToMemory({project.get()}, length, false, CDF_ALL, true);
  ASSERT_NE(buffer, nullptr);
  const std::string copy(buffer.get(), static_cast<size_t>(length));
  TItemToXML in;
  ASSERT_EQ(in.LoadFromMemory(copy, loaded, true, CDF_ALL, 0), 0);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded[0]->Id(), project->Id());  // the original still holds its id
  EXPECT_EQ(loaded[0]->ChildAt(0)->ChildCount(), 2);
  EXPECT_TRUE(in.appName.empty());  // the header is not read

  // Empty text, a cut tag, bytes with an embedded zero (hence the explicit length of 3), and the
  // scrambled buffer read as plain; each must fail to parse.
  for (const std::string& garbage :
       {std::string(), std::string("<app"), std::string("\xFF\xFE\x00", 3), copy}) {
    TItemToXML again;
    EXPECT_EQ(again.LoadFromMemory(garbage, loaded, false, CDF_ALL, 0), XI_XML_BLOCK_PARSE_FAIL);
  }
  TItemToXML headerless;
  EXPECT_EQ(headerless.LoadFromMemory("<x><TUser name=\"m\" type=\"1011\" level=\"4\"/></x>", loaded, false,
                                      CDF_ALL, 0),
            0);
  // One item from the first load plus this one: the refused buffers added nothing and removed
  // nothing.
  EXPECT_EQ(loaded.size(), 2u);
}

}  // namespace
