// The remote functions that the main window serves to local clients, each called by a local client
// program over a real loopback connection of the listen thread: the connection's pack reaches the
// window as WMS_REMOTE_COMMAND (as a local client's request arrives; nothing in the plug posts it),
// and the answer is read back from the client's socket. A call without answer is followed by one
// that answers: on one connection answers keep their order, so the next thing the client reads
// shows whether the first call answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"
#include "ComClass/csRemoteCommands.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/mdRemoteFunctions.h"
#include "Support/mnMessagesMan.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemXml.h"
#include "localClientKit.h"
#include "mainWindowKit.h"

namespace mwtest {
namespace {

using namespace WindowMessages;
namespace fs = std::filesystem;

// The plug's side for these tests: every pack of a local connection goes to the window as a remote
// command (or is held, to be posted later), and every message the window offers the plug is kept.
class TRemoteCommandHooks final : public TMainWindowHooks {
 public:
  // Takes the pack messages away from the window and leaves them out of offered, which therefore
  // shows only what the requests set off. All other messages are noted first and then go the usual
  // way through the base class. handled is set for a held pack too, since its block is still
  // needed.
  void HandlePlugMessage(const TWindowMessage& message, bool& handled) override {
    if (message.msg == WMS_CLI_K3V_PACK) {
      handled = true;
      if (holdRequests)
        held.push_back(message.lParam);
      else
        PostRequest(message.lParam);
      return;
    }
    offered.push_back(message);
    TMainWindowHooks::HandlePlugMessage(message, handled);
  }
  void OnClientConnected(uint32_t clientId) override { connected.push_back(clientId); }

  // An ASSERT in a helper leaves only the helper, so after a failed post the test itself runs on
  // with a recorded failure.
  void PostRequest(Platform::LPARAM block) const {
    ASSERT_TRUE(Platform::PostMessage(Window()->Handle(), WMS_REMOTE_COMMAND, 0, block));
  }
  // The offered messages of one number.
  [[nodiscard]] std::vector<TWindowMessage> Offered(uint32_t msg) const {
    // Returns copies, so a result stays valid after the test clears offered.
    std::vector<TWindowMessage> found;
    for (const TWindowMessage& m : offered)
      if (m.msg == msg) found.push_back(m);
    return found;
  }

  // While true, packs pile up in held and the window sees no request until the test posts them
  // itself.
  bool holdRequests = false;
  // The message parameters of blocks that are still out of the pool. They have to be posted in the
  // end, or the check that all blocks are back fails.
  std::vector<Platform::LPARAM> held;
  std::vector<TWindowMessage> offered;
  // Ids in the order in which the window reported them; Connect takes the last one as its own.
  std::vector<uint32_t> connected;
};

// A function's arguments as a client writes them ('u' has the layout of 'i' with its own tag).
class TArgs {
 public:
  TArgs() = default;
  // The marshaller writes into the params array of this very object, so a copy would go on writing
  // into the first object's array.
  TArgs(const TArgs&) = delete;
  TArgs& operator=(const TArgs&) = delete;
  TArgs& I(int32_t value) {
    m_out.PutInt(value);
    return *this;
  }
  TArgs& U(uint32_t value) {
    // The position is noted before the write, because PutInt moves it on and puts its own tag
    // there. As a first argument the value has its tag at params[0]; that byte is then overwritten
    // with the unsigned tag. Setting the tag before PutInt would lose it.
    const int32_t at = m_out.Position();
    m_out.PutInt(static_cast<int32_t>(value));
    params[at] = MARSHALL_TAG_UNSIGNED;
    return *this;
  }
  TArgs& S(const std::string& text) {
    m_out.PutString(text.c_str());
    return *this;
  }
  // Declared ahead of the marshaller, as members are initialised in order of declaration: the
  // array is zeroed before m_out is built over it. Send copies the whole array, so the part behind
  // the last argument goes out as zeros.
  uint8_t params[PACK_PARAMS_SIZE] = {};

 private:
  Marshall m_out{params, static_cast<int32_t>(PACK_PARAMS_SIZE)};
};

// One connection together with the id the window reported for it. The id stays 0 when no report
// came in time.
struct TClient {
  std::unique_ptr<lctest::TLocalClient> socket;
  uint16_t id = 0;
};

// What one read from the socket gave. When received is false the other two say nothing about an
// answer.
struct TPack {
  bool received = false;
  DataPack pack{};
  std::string ext;
};

// Changes only the letters a to z, whatever the locale, so digits and underscores stay:
// "getremotefile" becomes "GETREMOTEFILE".
std::string Upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// The target is stored as given and need not exist. A relative one is resolved from the folder
// that holds the link, so "notes.txt" means the file next to the link.
void Symlink(const std::string& target, const std::string& link) {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

// Starts a window with a live listen thread for each test. Send, Read and Call talk to it as a
// client; ExpectNothingMoreFor, LoggedCodes and ExpectEveryBlockBack then check for silence,
// logged errors and lost blocks.
class RemoteFunctions : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    auto made = std::make_unique<TRemoteCommandHooks>();
    // Kept as a plain pointer, since the next line gives the hooks away; they must be in place
    // before the window is created.
    plug = made.get();
    frameworkHooks = std::move(made);
    ASSERT_EQ(CreateWindow(), 0);
    Pump();  // the start state: the default project and the listen thread
    ASSERT_NE(GetAppComm()->listener, nullptr);
    // Must come before the switch message, which carries the address of these settings. A port of
    // 0 lets the tests run beside other programs without a clash.
    Settings().Data().effectiveListenPort = 0;  // the system chooses
    ASSERT_TRUE(Platform::PostMessage(window->Handle(), WMS_SWITCH_LISTENING, 1,
                                      reinterpret_cast<Platform::LPARAM>(&Settings())));
    // The listen thread opens the port on its own time, so the test waits for a real number before
    // a client may use it.
    ASSERT_TRUE(lctest::DispatchUntil([] { return GetAppComm()->listener->ListenPort() != 0; }));
  }

  [[nodiscard]] uint16_t Port() const { return GetAppComm()->listener->ListenPort(); }

  TClient Connect() {
    TClient client{std::make_unique<lctest::TLocalClient>(Port()), 0};
    EXPECT_TRUE(client.socket->Connected());
    EXPECT_TRUE(client.socket->ReadReady());
    // The window learns of the connection through a message, so the count is taken before
    // dispatching and the wait is for it to grow. The newest id is taken as this client's, which
    // holds only while clients are connected one after another.
    const size_t before = plug->connected.size();
    EXPECT_TRUE(lctest::DispatchUntil([&] { return plug->connected.size() > before; }));
    if (plug->connected.size() > before) client.id = static_cast<uint16_t>(plug->connected.back());
    return client;
  }

  // Runs work on a thread of its own while the window dispatches, until it is done.
  template <class Work>
  auto WhileDispatching(Work work) {
    // A client's read blocks, and the answer it waits for is made by the window on this thread.
    // Reading here directly would stop the dispatching and wait for ever. The zero timeout only
    // asks whether the work is done; if the wait gives up, get() still waits for the thread to
    // end.
    auto done = std::async(std::launch::async, work);
    EXPECT_TRUE(lctest::DispatchUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
  }

  // Sends without waiting for an answer. The counter starts at 1000 and is raised first, so the
  // first pack carries 1001. The number is returned to let the caller recognise the answer.
  int32_t Send(TClient& client, const std::string& name, const TArgs& args, const std::string& ext = {}) {
    DataPack pack = lctest::MakePack(++m_transaction, static_cast<int32_t>(ext.size()));
    EXPECT_EQ(SetPackName(pack, name), 0);
    std::memcpy(pack.params, args.params, sizeof pack.params);
    EXPECT_TRUE(client.socket->Send(pack, std::vector<uint8_t>(ext.begin(), ext.end())));
    return m_transaction;
  }

  TPack Read(TClient& client) {
    // The client is captured by reference, which is sound because WhileDispatching returns only
    // after the thread has finished.
    return WhileDispatching([&client] {
      TPack read;
      std::vector<uint8_t> ext;
      read.received = client.socket->Read(read.pack, ext);
      read.ext.assign(ext.begin(), ext.end());
      return read;
    });
  }

  // Calls the function and reads its answer, which must be that call's.
  TPack Call(TClient& client, const std::string& name, const TArgs& args, const std::string& ext = {}) {
    const int32_t transaction = Send(client, name, args, ext);
    TPack answer = Read(client);
    EXPECT_TRUE(answer.received) << name;
    EXPECT_EQ(answer.pack.transaction_id, transaction) << name;
    EXPECT_EQ(answer.pack.command, sctRemoteCommand);
    // An answer bears the called name in capitals with an underscore behind it, whatever spelling
    // the client used: both GetRemoteFile and getremotefile come back as GETREMOTEFILE_.
    EXPECT_EQ(std::string(PackName(answer.pack)), Upper(name) + "_");
    EXPECT_EQ(answer.pack.ext_length, static_cast<int32_t>(answer.ext.size()));
    return answer;
  }

  // The next thing the client reads is the answer of a later call: nothing came before it.
  void ExpectNothingMoreFor(TClient& client) {
    // The probe is a function that answers and changes nothing. If a silent call was 1001 and the
    // probe is 1002, reading 1001 here means that the first call did answer. Use it after calls
    // that should be silent, and before looking at their effects, since it also pumps the window.
    const int32_t transaction = Send(client, "GetRemoteItemByType", TArgs().I(ITEM_TYPE_SERVER_CONFIG));
    const TPack next = Read(client);
    EXPECT_TRUE(next.received);
    EXPECT_EQ(next.pack.transaction_id, transaction) << "the client got " << PackName(next.pack);
    Pump();  // what the calls before it posted
  }

  // The codes the window logged for remote commands since the last call.
  std::vector<int32_t> LoggedCodes() {
    // Lets waiting messages run first, so that their errors are already in the file.
    Pump();
    const std::string log = ReadText(LogFile());
    const std::string mark = "WMS_REMOTE_COMMAND error = code: ";
    std::vector<int32_t> codes;
    for (size_t at = log.find(mark, m_logSeen); at != std::string::npos; at = log.find(mark, at + 1))
      codes.push_back(std::stoi(log.substr(at + mark.size())));
    // Moves past all the text read, so a code is returned once and the next call sees only new
    // ones. A test that skips this call finds the older codes in its next result.
    m_logSeen = log.size();
    return codes;
  }

  // Compares the pool's free blocks with all its blocks, which finds a block lost on any path. It
  // dispatches and waits, because a block may come back a little after the client has read its
  // answer.
  void ExpectEveryBlockBack() {
    TMessagesMan* man = GetMessagesMan();
    EXPECT_TRUE(lctest::DispatchUntil([man] { return man->freeCount() == man->count(); }))
        << man->count() - man->freeCount() << " blocks still out";
  }

  [[nodiscard]] TCustomXItem* ItemOfType(int32_t type) const {
    return FindItemById(GetBaseMan()->FindItemIdByType(type));
  }
  // The text is built from the reported length. A failed export gives an empty string, which a
  // replacing call would refuse as a document.
  [[nodiscard]] std::string Document(TCustomXItem& item) const {
    int length = 0;
    const std::unique_ptr<char[]> text = GetBaseMan()->ExportItemsXml(TItemList{&item}, length, false);
    return text != nullptr ? std::string(text.get(), static_cast<size_t>(length)) : std::string();
  }
  // The items of a document, made and handed to the caller.
  [[nodiscard]] std::vector<std::unique_ptr<TCustomXItem>> Items(const std::string& document) const {
    TItemList made;
    EXPECT_EQ(GetBaseMan()->ImportItemsXml(document.data(), static_cast<int>(document.size()), 0, made), 0);
    std::vector<std::unique_ptr<TCustomXItem>> items;
    // The import hands out plain pointers, so they are wrapped at once and deleted with the
    // vector. They are separate items and do not belong to the open project.
    for (TCustomXItem* item : made) items.emplace_back(item);
    return items;
  }
  // The user list of the open project, with a second user after the first.
  TCustomXItem& UsersWithTwo() {
    TCustomXItem* users = ItemOfType(ITEM_TYPE_USERS);
    // Not an ASSERT, because that returns without a value and this function must return a
    // reference.
    EXPECT_NE(users, nullptr);
    // Creating the user leaves the project modified, which some tests rely on when they check that
    // a call saves or does not save. The pump handles the messages of the creation, so they do not
    // mix with those of the test.
    if (users->ChildCount() < 2) {
      int error = 0;
      EXPECT_NE(GetBaseMan()->CreateChildItem(users->Id(), ITEM_TYPE_USER, users->Group(), error), 0u);
      Pump();
    }
    return *users;
  }

  // Observes the hooks that frameworkHooks was given; it owns nothing.
  TRemoteCommandHooks* plug = nullptr;

 private:
  int32_t m_transaction = 1000;
  // Length of the log text that earlier calls of LoggedCodes have already gone through.
  size_t m_logSeen = 0;
};

// --- Files

TEST_F(RemoteFunctions, FilesAreReadFromThePlugsFoldersOnly) {
  TestSupport::WriteFile(DataFolder() + "notes.txt", "data notes");
  TestSupport::WriteFile(DataFolder() + "empty.txt", "");
  fs::create_directories(DataFolder() + "sub");
  TestSupport::WriteFile(DataFolder() + "big.bin", "");
  // Setting the size avoids writing the content. One byte above the limit tests the border itself.
  fs::resize_file(DataFolder() + "big.bin", static_cast<uintmax_t>(MAX_EXT_LENGTH) + 1);
  ASSERT_EQ(::mkfifo((DataFolder() + "pipe").c_str(), 0600), 0);  // opening it must not wait for a writer
  const std::string outside = folder / "outside/";
  TestSupport::WriteFile(outside + "secret.txt", "secret");
  // The absolute target leads out of the data folder, while the relative one on the next line
  // stays inside. Both names look harmless, so only the resolved path can tell them apart.
  Symlink(outside + "secret.txt", DataFolder() + "link-out");
  Symlink("notes.txt", DataFolder() + "link-in");
  Symlink(outside, UserDataFolder() + "dir-out");
  // The start state has already written this file. Its text is the expected content of the #U row.
  const std::string project = ReadText(UserDataFolder() + "Projects/default.PRJ");
  ASSERT_FALSE(project.empty());

  struct Case {
    std::string folder, name;
    int32_t ret;
    std::string bytes;
  };
  // The result tells which check spoke. An unknown folder mark gives -1, and marks are case
  // sensitive, as "#a" shows. A real path in place of a mark counts as outside. "sub/../notes.txt"
  // would end inside the data folder and is refused all the same, so the dots alone are enough,
  // whereas a link is judged by where it leads.
  const Case cases[] = {
      {"#A", "notes.txt", 0, "data notes"},
      {"#A", "link-in", 0, "data notes"},  // a link that stays inside
      {"#B", "K3VPlug", 0, "program"},
      {"#U", "Projects/default.PRJ", 0, project},
      {"#A", "missing.txt", RF_FILE_NOT_FOUND, ""},
      {"#A", "", RF_FILE_NOT_FOUND, ""},
      {"#A", "empty.txt", RF_INVALID_FILE, ""},
      {"#A", "sub", RF_READ_FAILED, ""},
      {"#A", "pipe", RF_READ_FAILED, ""},
      {"#A", "big.bin", RF_NO_MEMORY, ""},  // more than a pack may announce
      {"#Q", "notes.txt", -1, ""},
      {"#a", "notes.txt", -1, ""},
      {"", "notes.txt", -1, ""},
      // Ways out of the folders.
      {"#A", "../../../../../../outside/secret.txt", RF_OUTSIDE_FOLDERS, ""},
      {"#A", "sub/../notes.txt", RF_OUTSIDE_FOLDERS, ""},
      {"#A", "..", RF_OUTSIDE_FOLDERS, ""},
      {"#A", ".", RF_OUTSIDE_FOLDERS, ""},
      {"#A", outside + "secret.txt", RF_OUTSIDE_FOLDERS, ""},
      {"#A", "link-out", RF_OUTSIDE_FOLDERS, ""},
      {"#U", "dir-out/secret.txt", RF_OUTSIDE_FOLDERS, ""},
      {outside, "secret.txt", RF_OUTSIDE_FOLDERS, ""},
      {DataFolder(), "notes.txt", RF_OUTSIDE_FOLDERS, ""},  // a folder only by its prefix
  };
  // All rows share one connection, so a refused request must also leave it fit for the next one.
  TClient client = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    const TPack answer = Call(client, "GetRemoteFile", TArgs().S(c.folder).S(c.name));
    EXPECT_EQ(answer.pack.ret, c.ret);
    EXPECT_EQ(answer.ext, c.bytes);
  }
  // Extended data sent with the request does not come back with the answer.
  const TPack answer = Call(client, "getremotefile", TArgs().S("#A").S("notes.txt"), "ignored bytes");
  // The request used a name in small letters and was still served, so function names are matched
  // without regard to case.
  EXPECT_EQ(answer.ext, "data notes");

  // Arguments that cannot be read: no answer.
  (void)Send(client, "GetRemoteFile", TArgs().I(7));
  // An integer stands where the folder's text belongs. The call is dropped with a logged code
  // instead of an answer.
  ExpectNothingMoreFor(client);
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{MARSHALL_ERR_TYPE});
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, FilesAreWrittenIntoTheDataFolderOnly) {
  const std::string outside = folder / "outside/";
  TestSupport::WriteFile(outside + "secret.txt", "secret");
  fs::create_directories(DataFolder() + "sub");
  Symlink(outside + "secret.txt", DataFolder() + "link-out");
  Symlink(outside, DataFolder() + "dir-out");
  Symlink("sub", DataFolder() + "dir-in");
  // The target is missing, unlike that of link-out. That difference decides between replacing the
  // link and refusing the write.
  Symlink(outside + "nothing.bin", DataFolder() + "dangling-out");

  struct Case {
    std::string name, bytes;
    int32_t ret;
    std::string written;  // the file that then holds the bytes; empty: none
  };
  // The rows run in order on the same folder. upload.bin is written three times and checked after
  // each: the longer text replaces the shorter one, and the empty upload leaves an empty file.
  // dir-in leads to sub, so its file is expected there. link-out is refused because its target
  // exists outside, while dangling-out is replaced by a plain file.
  const Case cases[] = {
      {"upload.bin", "first", 0, DataFolder() + "upload.bin"},
      {"upload.bin", "second, longer", 0, DataFolder() + "upload.bin"},  // replaced whole
      {"upload.bin", "", 0, DataFolder() + "upload.bin"},
      {"sub/new.bin", "below", 0, DataFolder() + "sub/new.bin"},
      {"dir-in/linked.bin", "linked", 0, DataFolder() + "sub/linked.bin"},
      {"nosuchdir/x.bin", "x", RF_CREATE_FAILED, ""},
      {"sub", "x", RF_CREATE_FAILED, ""},
      {"", "x", RF_CREATE_FAILED, ""},
      // Ways out of the data folder.
      {"../escape.bin", "x", RF_OUTSIDE_FOLDERS, ""},
      {outside + "absolute.bin", "x", RF_OUTSIDE_FOLDERS, ""},
      {"dir-out/through.bin", "x", RF_OUTSIDE_FOLDERS, ""},
      {"link-out", "overwritten", RF_OUTSIDE_FOLDERS, ""},
      {"dangling-out", "in place of the link", 0, DataFolder() + "dangling-out"},
  };
  TClient client = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPack answer = Call(client, "SetRemoteFile", TArgs().S(c.name), c.bytes);
    EXPECT_EQ(answer.pack.ret, c.ret);
    EXPECT_TRUE(answer.ext.empty());
    // Refused rows name no file, so they are checked by the return code here and by the state of
    // the folders after the loop.
    if (!c.written.empty()) {
      EXPECT_EQ(ReadText(c.written), c.bytes);
    }
  }
  // A failed write must not make the missing folder on its way.
  EXPECT_FALSE(fs::exists(DataFolder() + "nosuchdir"));
  EXPECT_FALSE(fs::exists(DataFolder() + "../escape.bin"));
  // The link itself has become a regular file, so the bytes did not go through it to the place it
  // named.
  EXPECT_FALSE(fs::is_symlink(DataFolder() + "dangling-out"));
  EXPECT_EQ(ReadText(outside + "secret.txt"), "secret");
  // Only secret.txt is left outside. The count of one covers absolute.bin, through.bin and
  // nothing.bin together.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

  (void)Send(client, "SetRemoteFile", TArgs().I(1), "unread bytes");
  ExpectNothingMoreFor(client);
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{MARSHALL_ERR_TYPE});
  ExpectEveryBlockBack();
}

// --- Items

TEST_F(RemoteFunctions, ItemsAreReadAsItemTextDocuments) {
  TCustomXItem* project = ItemOfType(ITEM_TYPE_PROJECT);
  ASSERT_NE(project, nullptr);
  TCustomXItem& users = UsersWithTwo();
  // The same text serves three requests below. Its parts are separated by backslashes, as the path
  // of the missing child shows.
  const std::string usersPath = GetItemPath(users.Id(), project->Id());
  ASSERT_TRUE(GetBaseMan()->IsProjectModified());  // the second user is not saved yet
  TClient client = Connect();

  TPack answer = Call(client, "GetRemoteItemByType", TArgs().I(ITEM_TYPE_SERVER_CONFIG));
  EXPECT_EQ(answer.pack.ret, 0);
  auto items = Items(answer.ext);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->Type(), ITEM_TYPE_SERVER_CONFIG);
  // The list holds two users, so the request is ambiguous and the order in the list decides.
  answer = Call(client, "GetRemoteItemByType", TArgs().I(ITEM_TYPE_USER));
  EXPECT_EQ(answer.pack.ret, 0);
  items = Items(answer.ext);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->Name(), users.ChildAt(0)->Name());  // the first of its type

  // The last argument chooses the extent: with 0 the list comes with its two users, with 1 the
  // same list comes without children.
  answer = Call(client, "GetRemoteItemByPath", TArgs().S(usersPath).I(0));
  EXPECT_EQ(answer.pack.ret, 0);
  items = Items(answer.ext);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->Type(), ITEM_TYPE_USERS);
  EXPECT_EQ(items[0]->ChildCount(), 2);
  answer = Call(client, "GetRemoteItemByPath", TArgs().S(usersPath).I(1));  // the item alone
  EXPECT_EQ(answer.pack.ret, 0);
  items = Items(answer.ext);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->ChildCount(), 0);
  items.clear();
  answer = Call(client, "GetRemoteItemByPath", TArgs().S(project->Name()).I(0));
  EXPECT_EQ(answer.pack.ret, 0);
  EXPECT_TRUE(GetBaseMan()->IsProjectModified()) << "reading the items saves nothing";

  // A well-formed request for something that is not there is answered with a code and no data, and
  // nothing is logged. This differs from the out-of-range type further down, which is logged and
  // gets no answer.
  answer = Call(client, "GetRemoteItemByType", TArgs().I(4242));
  EXPECT_EQ(answer.pack.ret, XI_INVALID_ITEM_TYPE);
  EXPECT_TRUE(answer.ext.empty());
  answer = Call(client, "GetRemoteItemByPath", TArgs().S(usersPath + "\\nobody").I(0));
  EXPECT_EQ(answer.pack.ret, XI_INVALID_ITEM_TYPE);
  EXPECT_TRUE(answer.ext.empty());
  EXPECT_TRUE(LoggedCodes().empty());

  // A type out of range and arguments that cannot be read: no answer.
  (void)Send(client, "GetRemoteItemByType", TArgs().I(RF_ITEM_TYPE_LIMIT));
  (void)Send(client, "GetRemoteItemByPath", TArgs().S(usersPath));
  ExpectNothingMoreFor(client);
  // One probe covers both silent calls, and the codes stand in the order of sending: first the
  // type at the limit, then the path without its flag, where the reader finds no integer tag.
  EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{XI_INVALID_ITEM_TYPE, MARSHALL_ERR_TYPE}));
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, ReplacedItemTakesTheOldOnesPlace) {
  TCustomXItem* project = ItemOfType(ITEM_TYPE_PROJECT);
  ASSERT_NE(project, nullptr);
  TCustomXItem& users = UsersWithTwo();
  TClient client = Connect();
  TBaseMan* manager = GetBaseMan();

  // A child, by each of the three keys: the new user stands where the old one stood.
  const std::string which[] = {"SetRemoteItemByType", "SetRemoteItemByPath", "setRemoteItemById"};
  for (const std::string& function : which) {
    SCOPED_TRACE(function);
    // Fetched anew in each round, because the replacement of the round before is now the first
    // user.
    TCustomXItem* old = users.ChildAt(0);
    // The id and the sibling's name are copied before the call, which removes the old item and
    // leaves its pointer useless.
    const uint32_t oldId = old->Id();
    const std::string second = users.ChildAt(1)->Name();
    // The loop variable is a reference into the array, so the difference is its index and the
    // names run from Replacing_0 to Replacing_2. Different names keep a new user from clashing
    // with a sibling.
    TUser replacement("Replacing_" + std::to_string(&function - which), 0);
    ASSERT_EQ(replacement.SetPassword("secret-" + function), 0);
    TArgs args;
    // The key is the first argument and its kind depends on the function: a type, a path or an
    // unsigned id. The group is appended in the call below, so it always comes last.
    if (function == which[0]) args.I(ITEM_TYPE_USER);
    if (function == which[1]) args.S(GetItemPath(oldId, project->Id()));
    if (function == which[2]) args.U(oldId);
    const TPack answer = Call(client, function, args.I(3), Document(replacement));
    EXPECT_EQ(answer.pack.ret, 0);
    EXPECT_EQ(FindItemById(oldId), nullptr);
    ASSERT_EQ(users.ChildCount(), 2);
    // Read from the list by position, which shows that the new user was not just appended. The
    // cast also proves that a real user was made and its password can be tested.
    const auto* fresh = dynamic_cast<const TUser*>(users.ChildAt(0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Name(), replacement.Name());
    EXPECT_TRUE(fresh->PasswordMatches("secret-" + function));
    EXPECT_EQ(fresh->Group(), 3);  // the id group the request named
    EXPECT_EQ(users.ChildAt(1)->Name(), second);
  }

  // A top item keeps its place among the top items: the settings item stays the first.
  TServerConfig& settings = Settings();
  const uint32_t oldSettings = settings.Id();
  const int32_t files = settings.Data().maxLogFiles;
  // The value is raised only for the export and then put back. The document so differs from the
  // live settings by one, and the check below can tell the replaced item from the old one.
  settings.Data().maxLogFiles = files + 1;
  const std::string document = Document(settings);
  settings.Data().maxLogFiles = files;
  const std::vector<uint32_t> before = manager->TopItems();
  const TPack answer = Call(client, "SetRemoteItemByType", TArgs().I(ITEM_TYPE_SERVER_CONFIG).I(0), document);
  EXPECT_EQ(answer.pack.ret, 0);
  // The reference taken above belongs to the replaced item from here on, so the checks ask
  // Settings() again.
  EXPECT_EQ(FindItemById(oldSettings), nullptr);
  // The sizes must agree before the index below is used and before the two lists are compared
  // element by element.
  ASSERT_EQ(manager->TopItems().size(), before.size());
  EXPECT_NE(manager->TopItems()[0], oldSettings);
  EXPECT_EQ(manager->TopItems()[0], Settings().Id());
  EXPECT_EQ(Settings().Data().maxLogFiles, files + 1);
  // Compares from the second place on, as only the first id may have changed.
  EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), manager->TopItems().begin() + 1));
  EXPECT_TRUE(LoggedCodes().empty());
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, ReplacementThatCannotTakeThePlaceLeavesEverythingAsItWas) {
  TCustomXItem* project = ItemOfType(ITEM_TYPE_PROJECT);
  ASSERT_NE(project, nullptr);
  TCustomXItem& users = UsersWithTwo();
  const uint32_t first = users.ChildAt(0)->Id();
  const uint32_t second = users.ChildAt(1)->Id();
  // Carries the second user's name, so putting it in the first user's place creates a duplicate.
  // The rows that fail for want of a target use it as a document that is valid in itself.
  const std::string secondsDocument = Document(*users.ChildAt(1));
  // A tree the project manager does not keep.
  std::unique_ptr<TCustomXItem> stray(CreateItemOfType(ITEM_TYPE_USERS, "Stray", 0));
  ASSERT_NE(stray, nullptr);
  // A copy of the id list, so it can be compared after the calls.
  const std::vector<uint32_t> topItems = GetBaseMan()->TopItems();
  TClient client = Connect();

  struct Case {
    const char* what;
    std::string function;
    uint32_t id;  // setRemoteItemById; else the type or the path below
    int32_t type;
    std::string path, document;
    int32_t ret;
  };
  // The first three rows name a real user and fail because of the document; the others bring a
  // proper document and fail because of the target. The stray item can be found by its id, yet it
  // is refused because the manager does not keep its tree.
  const Case cases[] = {
      {"a sibling bears the name", "setRemoteItemById", first, 0, "", secondsDocument,
       XI_ITEM_NAME_DUPLICATED},
      {"no document", "setRemoteItemById", first, 0, "", "", XI_XML_BLOCK_PARSE_FAIL},
      {"no item text", "setRemoteItemById", first, 0, "", "<not an item", XI_XML_BLOCK_PARSE_FAIL},
      {"no such id", "setRemoteItemById", 0x0BADBEEFu, 0, "", secondsDocument, XI_INVALID_ITEM},
      {"not the manager's", "setRemoteItemById", stray->Id(), 0, "", Document(*stray), XI_INVALID_ITEM},
      {"no such type", "SetRemoteItemByType", 0, 4242, "", secondsDocument, XI_INVALID_ITEM},
      {"no such path", "SetRemoteItemByPath", 0, 0, "Nothing\\here", secondsDocument, XI_INVALID_ITEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TArgs args;
    if (c.function == "setRemoteItemById") args.U(c.id);
    if (c.function == "SetRemoteItemByType") args.I(c.type);
    if (c.function == "SetRemoteItemByPath") args.S(c.path);
    const TPack answer = Call(client, c.function, args.I(0), c.document);
    EXPECT_EQ(answer.pack.ret, c.ret);
    ASSERT_EQ(users.ChildCount(), 2);
    // The ids are compared, not the names: an item removed and made again from the same text would
    // look alike but bear a new id.
    EXPECT_EQ(users.ChildAt(0)->Id(), first);
    EXPECT_EQ(users.ChildAt(1)->Id(), second);
    EXPECT_EQ(GetBaseMan()->TopItems(), topItems);
    EXPECT_EQ(FindItemById(stray->Id()), stray.get());
  }
  // Arguments that cannot be read (the flag is missing): no answer, nothing replaced.
  (void)Send(client, "setRemoteItemById", TArgs().U(first), Document(*users.ChildAt(0)));
  ExpectNothingMoreFor(client);
  // The document sent was the first user's own, so its unchanged id is what shows that nothing was
  // replaced.
  EXPECT_EQ(users.ChildAt(0)->Id(), first);
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{MARSHALL_ERR_TYPE});
  ExpectEveryBlockBack();
}

// --- Field values

TEST_F(RemoteFunctions, FieldTextIsWrittenThroughItsDescriptorAndToldToTheMonitors) {
  auto* project = dynamic_cast<TProjectInfo*>(ItemOfType(ITEM_TYPE_PROJECT));
  ASSERT_NE(project, nullptr);
  auto& record = project->Record();
  // The field is addressed by its byte distance from the start of the record. It is computed here,
  // so the test follows a change of the record's layout.
  const std::string offset =
      std::to_string(reinterpret_cast<const char*>(&record.k3vPort) - reinterpret_cast<const char*>(&record));
  TClient monitor = Connect();
  TClient caller = Connect();
  (void)Send(monitor, "proccessMonitorCommand", TArgs().I('M').I(0).I(0).S(""));
  // The probe's answer comes after the registration, so the monitor is known to be registered
  // before the first field is written.
  ExpectNothingMoreFor(monitor);

  struct Case {
    const char* what;
    uint32_t item;
    std::string text;
    int32_t port;       // the field afterwards
    bool changed;       // WMS_ITEM_FIELD_CHANGED was posted
    bool monitorsTold;  // the monitor client got the text
    int32_t logged;     // the call's result; 0 none
  };
  const int32_t port = record.k3vPort;
  // The rows depend on their order: the first sets the port to 2600 and the others must leave it
  // so. The second still posts the change message but tells no monitor. The third aims four bytes
  // past the field, where no descriptor begins, and the fourth names an item that does not exist.
  const Case cases[] = {
      {"written", project->Id(), "46129:" + offset + ":I:2600", 2600, true, true, 0},
      {"a button", project->Id(), "46129:" + offset + ":E:x", 2600, true, false, AC_NOT_IMPLEMENTED},
      {"no descriptor there", project->Id(), "46129:" + std::to_string(std::stoi(offset) + 4) + ":I:7", 2600,
       false, false, AC_FIELD_NOT_AVAILABLE},
      {"no such item", 0x0BADBEEFu, "46129:" + offset + ":I:2700", 2600, false, false, AC_ITEM_NOT_FOUND},
  };
  // With a port that was 2600 from the start, the first row would prove nothing.
  ASSERT_NE(port, 2600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plug->offered.clear();
    (void)Send(caller, "notifyItemFieldChange", TArgs().I(ItemIdToInt32(c.item)).S(c.text));
    // The notification itself has no answer. The probe also makes sure that the change has been
    // handled before the field and the messages are checked.
    ExpectNothingMoreFor(caller);
    EXPECT_EQ(record.k3vPort, c.port);
    const auto changed = plug->Offered(WMS_ITEM_FIELD_CHANGED);
    ASSERT_EQ(changed.size(), c.changed ? 1u : 0u);
    if (c.changed) {
      EXPECT_EQ(changed[0].wParam, static_cast<Platform::WPARAM>(FID_K3V_PORT));
      EXPECT_EQ(ItemIdFromLParam(changed[0].lParam), project->Id());
    }
    if (c.monitorsTold) {
      const TPack update = Read(monitor);
      ASSERT_TRUE(update.received);
      // This pack is sent on the plug's own account and is no answer, so its name keeps small
      // letters.
      EXPECT_EQ(std::string(PackName(update.pack)), "processMonitorCommand_");
      Unmarshall read(update.pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
      // zero starts at -1, so that a failed read cannot pass for a received 0. The reads must
      // follow the order of the arguments: letter, id, zero, text.
      int32_t letter = 0, id = 0, zero = -1;
      std::string text;
      read.GetInt(letter);
      read.GetInt(id);
      read.GetInt(zero);
      read.GetStringDup(text);
      EXPECT_EQ(letter, 'U');
      EXPECT_EQ(ItemIdFromInt32(id), project->Id());
      EXPECT_EQ(text, c.text);
    }
    // Rows that tell no monitor rely on this check, and for the first row it shows that the update
    // came only once.
    ExpectNothingMoreFor(monitor);
    EXPECT_EQ(LoggedCodes(), c.logged != 0 ? std::vector<int32_t>{c.logged} : std::vector<int32_t>{});
  }
  ExpectEveryBlockBack();
}

// --- Monitor commands

TEST_F(RemoteFunctions, MonitorLettersWithoutActionAndUnknownOnes) {
  TClient client = Connect();
  struct Case {
    char letter;
    std::vector<int32_t> logged;
  };
  // The first six letters are accepted without a visible effect. 'Z' and 'a' are logged with -1,
  // so letters are case sensitive, unlike the names of the functions.
  const Case cases[] = {{'A', {}}, {'E', {}}, {'N', {}},   {'X', {}},
                        {'R', {}}, {'U', {}}, {'Z', {-1}}, {'a', {-1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    plug->offered.clear();
    (void)Send(client, "proccessMonitorCommand", TArgs().I(c.letter).I(5).I(6).S("text"));
    ExpectNothingMoreFor(client);
    // The probe posts nothing to the plug either, so an empty list speaks for the letter alone.
    EXPECT_TRUE(plug->offered.empty()) << plug->offered.front().msg;
    EXPECT_EQ(LoggedCodes(), c.logged);
  }
  (void)Send(client, "proccessMonitorCommand", TArgs().I('S').I(0).I(0));  // the text is missing
  ExpectNothingMoreFor(client);
  // The save needs none of its arguments, yet the missing text stops it: all of them are read
  // before the letter is acted on.
  EXPECT_TRUE(plug->Offered(WMS_PROJECT_SAVE).empty());
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{MARSHALL_ERR_TYPE});
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, MonitorLettersDeleteCreateAndSave) {
  TCustomXItem& users = UsersWithTwo();
  // Only the id is kept, as the user is deleted by the first command.
  const uint32_t doomed = users.ChildAt(1)->Id();
  TClient client = Connect();

  (void)Send(client, "proccessMonitorCommand", TArgs().I('D').I(ItemIdToInt32(doomed)).I(0).S(""));
  ExpectNothingMoreFor(client);
  ASSERT_EQ(plug->Offered(WMS_DELETE_ITEM).size(), 1u);
  EXPECT_EQ(ItemIdFromWParam(plug->Offered(WMS_DELETE_ITEM)[0].wParam), doomed);
  EXPECT_EQ(FindItemById(doomed), nullptr);

  plug->offered.clear();
  (void)Send(client, "proccessMonitorCommand",
             TArgs().I('I').I(ItemIdToInt32(users.Id())).I(ITEM_TYPE_USER).S(""));
  ExpectNothingMoreFor(client);
  // One user was left after the deletion, so two means that exactly one was created.
  EXPECT_EQ(users.ChildCount(), 2);
  EXPECT_EQ(plug->Offered(WMS_ITEM_CREATED).size(), 1u);

  // The modified project is saved without the save question.
  ASSERT_TRUE(GetBaseMan()->IsProjectModified());
  (void)Send(client, "proccessMonitorCommand", TArgs().I('S').I(0).I(0).S(""));
  ExpectNothingMoreFor(client);
  ASSERT_EQ(plug->Offered(WMS_PROJECT_SAVE).size(), 1u);
  EXPECT_EQ(plug->Offered(WMS_PROJECT_SAVE)[0].wParam, 1u);
  // The message names the client that asked for the save.
  EXPECT_EQ(plug->Offered(WMS_PROJECT_SAVE)[0].lParam, client.id);
  EXPECT_FALSE(GetBaseMan()->IsProjectModified());
  // A save question would have left its text in the message box record.
  EXPECT_TRUE(box.texts.empty());
  EXPECT_TRUE(LoggedCodes().empty());
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, MonitorLettersRegisterReportAndReset) {
  TClient monitor = Connect();
  TClient other = Connect();
  TListenThread* listener = GetAppComm()->listener;

  (void)Send(monitor, "proccessMonitorCommand", TArgs().I('M').I(0).I(0).S(""));
  ExpectNothingMoreFor(monitor);
  // Registration belongs to the connection that sent the letter; the other client on the same port
  // is not affected.
  EXPECT_TRUE(listener->IsMonitorClient(Port(), monitor.id));
  EXPECT_FALSE(listener->IsMonitorClient(Port(), other.id));

  // The loaded project is reported to the client that asked.
  (void)Send(other, "proccessMonitorCommand", TArgs().I('P').I(0).I(0).S(""));
  // The report is a pack of its own with its own name, so it is taken with Read. Call would look
  // for the transaction and name of an answer.
  const TPack report = Read(other);
  ASSERT_TRUE(report.received);
  EXPECT_EQ(std::string(PackName(report.pack)), "reportLoadedProject_");
  Unmarshall read(report.pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  std::string path;
  read.GetStringDup(path);
  // The path is given relative to the user data folder, the same form the open command takes.
  EXPECT_EQ(path, "Projects/default.PRJ");
  ExpectNothingMoreFor(other);

  // A reset drops the clients that are no monitor.
  (void)Send(monitor, "proccessMonitorCommand", TArgs().I('T').I(0).I(0).S(""));
  // The sender is a monitor and survives its own reset, as the answered probe shows.
  ExpectNothingMoreFor(monitor);
  // Waiting for the close blocks, so it runs on a second thread while the window goes on
  // dispatching. Only then is the listener asked for the dropped client.
  EXPECT_TRUE(WhileDispatching([&other] { return other.socket->WaitClosed(); }));
  EXPECT_EQ(listener->FindClient(other.id, 0), nullptr);
  EXPECT_NE(listener->FindClient(monitor.id, 0), nullptr);
  EXPECT_TRUE(LoggedCodes().empty());
  ExpectEveryBlockBack();
}

TEST_F(RemoteFunctions, OpenLetterOpensProjectsBelowTheUserDataFolderOnly) {
  const std::string outside = folder / "outside/";
  fs::create_directories(outside);
  Symlink(outside, UserDataFolder() + "dir-out");
  TClient client = Connect();

  struct Case {
    std::string text;
    int32_t logged;  // 0: opened
  };
  // An empty text is refused with the same code as a way out. A missing folder below the user data
  // folder gives a different code, because the path itself is allowed. The successful row stands
  // last, as it changes the open project.
  const Case cases[] = {
      {"../outside/p.PRJ", RF_OUTSIDE_FOLDERS},
      {"Projects/../../p.PRJ", RF_OUTSIDE_FOLDERS},
      {outside + "p.PRJ", RF_OUTSIDE_FOLDERS},
      {"dir-out/p.PRJ", RF_OUTSIDE_FOLDERS},
      {"", RF_OUTSIDE_FOLDERS},
      {"Missing/p.PRJ", XI_FILE_NOT_FOUND},
      {"Projects/other.PRJ", 0},  // made, then opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    plug->offered.clear();
    (void)Send(client, "proccessMonitorCommand", TArgs().I('O').I(0).I(0).S(c.text));
    // Also pumps, so the open message and the log entry are there before they are checked.
    ExpectNothingMoreFor(client);
    EXPECT_EQ(LoggedCodes(), c.logged != 0 ? std::vector<int32_t>{c.logged} : std::vector<int32_t>{});
    EXPECT_EQ(plug->Offered(WMS_PROJECT_OPEN).size(), c.logged == 0 ? 1u : 0u);
  }
  EXPECT_EQ(GetBaseMan()->ProjectPath(), UserDataFolder() + "Projects/other.PRJ");
  EXPECT_TRUE(fs::exists(UserDataFolder() + "Projects/other.PRJ"));
  // Three of the refused paths lead into this folder, and none of them may have left a project
  // file in it.
  EXPECT_TRUE(fs::is_empty(outside));
  ExpectEveryBlockBack();
}

// --- Requests that no function serves, and answers for clients that have gone

TEST_F(RemoteFunctions, EveryRequestsBlockGoesBackAnsweredOrNot) {
  TClient client = Connect();
  (void)Send(client, "noSuchFunction", TArgs().I(1), "extended");
  ExpectNothingMoreFor(client);
  // An unknown name is logged and not answered, so a client that waits for the answer gets none.
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ERR_COMMAND_NOT_PROCESSED});

  // A pack of another kind is no remote command.
  DataPack other = lctest::MakePack(77, 0);
  // The name set next is a valid one, so it is the kind of command alone that gets the pack
  // refused.
  other.command = sctProtocolCommand;
  (void)SetPackName(other, "GetRemoteFile");
  ASSERT_TRUE(client.socket->Send(other, {}));
  ExpectNothingMoreFor(client);
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ERR_COMMAND_NOT_PROCESSED});
  ExpectEveryBlockBack();

  // Requests whose client goes before they are served: the answer, with its data, is dropped, and
  // a request without answer finds no connection to give its block to.
  TestSupport::WriteFile(DataFolder() + "notes.txt", "data notes");
  // Holding the requests gives the test time to close the connection before the window sees them.
  plug->holdRequests = true;
  (void)Send(client, "GetRemoteFile", TArgs().S("#A").S("notes.txt"), "request data");
  (void)Send(client, "proccessMonitorCommand", TArgs().I('R').I(0).I(0).S(""));
  // Both packs must have arrived before the socket is closed, or the second might be lost with it.
  ASSERT_TRUE(lctest::DispatchUntil([this] { return plug->held.size() == 2; }));
  client.socket->Close();
  // The listener must have forgotten the client first; otherwise the answer could still find a
  // connection.
  ASSERT_TRUE(lctest::DispatchUntil([] { return GetAppComm()->listener->TotalClientCount() == 0; }));
  for (const Platform::LPARAM block : plug->held) plug->PostRequest(block);
  plug->held.clear();
  Pump();
  // Two requests were served but only one code was logged.
  EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{-1});
  // The client is gone, so the blocks cannot come back by way of a sent answer; they must be
  // returned where the answer is dropped.
  ExpectEveryBlockBack();
}

}  // namespace
}  // namespace mwtest
