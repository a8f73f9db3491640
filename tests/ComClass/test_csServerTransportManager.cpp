// The server transport manager: binding the transport library (every way a load fails, and that a
// failed load leaves nothing loaded), the library beside the program, the table of 32 places with its
// tags, the server-parameters dialog, and the real library bound once and unloaded in order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Platform/pfMessageBox.h"
#include "SharedSrc/rlxStandIn.h"
#include "SharedSrc/rlxTestHost.h"
#include "Sources/cfServerLinks.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "tests/tempFolder.h"

namespace {

using TestSupport::TestLibraryPath;
using WindowMessages::WM_COM_SERVER_CALLBACK;

// Whether the process still has the library at path loaded.
bool StillLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

class TRecordingBox final : public Platform::IMessageBox {
 public:
  int Show(const std::string& text, const std::string&, uint32_t) override {
    shown.push_back(text);
    return Platform::IDOK;
  }
  std::vector<std::string> shown;
};

TEST(ServerTransportManager, AFailedLoadNamesTheFaultAndLeavesNothingBound) {
  TestSupport::TTempFolder temp;
  TestSupport::WriteFile(temp / "libText.so", "this is no shared library\n");
  struct Case {
    std::string path;
    int32_t expected;
    int32_t version;  // reported back
  } cases[] = {
      {temp / "libMissing.so", 20150, 0},
      {temp / "libText.so", 20151, 0},
      {TestLibraryPath("rlxUnresolved"), 20151, 0},
      {TestLibraryPath("rlxNoExport"), 20152, 0},
      {TestLibraryPath("rlxRefuses20160"), 20160, 3001},
      {TestLibraryPath("rlxRefuses20161"), 20161, 3001},
      {TestLibraryPath("rlxRefuses20162"), 20162, 3001},
      {TestLibraryPath("rlxRefuses0"), 20162, 3001},  // no interface, whatever the error says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TServerTransportManager manager;
    EXPECT_EQ(manager.LastResult(), 20150);
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing stayed loaded: the second fails alike
      int32_t version = -1;
      EXPECT_EQ(manager.LoadTransportLibrary(c.path, WM_COM_SERVER_CALLBACK, version), c.expected);
      EXPECT_EQ(version, c.version);
      if (c.expected <= 20152) {
        EXPECT_NE(Messages::GetMessageText(c.expected).find(c.path), std::string::npos);
      }
      EXPECT_EQ(manager.LastResult(), c.expected);
      EXPECT_FALSE(manager.IsLoaded());
      EXPECT_EQ(manager.Interface(), nullptr);
      EXPECT_EQ(manager.ReleasePoolMessage(nullptr), -1);
      EXPECT_FALSE(StillLoaded(c.path));
    }
  }
}

TEST(ServerTransportManager, AMissingLibraryBesideTheProgramIsShownAndTheProgramGoesOn) {
  TRecordingBox box;
  Platform::IMessageBox* previous = Platform::InstallMessageBox(&box);
  int32_t version = -1;
  EXPECT_EQ(LoadProgramTransportLibrary(WM_COM_SERVER_CALLBACK, version), 20150);
  Platform::InstallMessageBox(previous);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_NE(box.shown[0].find(ProgramTransportLibraryPath()), std::string::npos) << box.shown[0];
  EXPECT_NE(ProgramTransportLibraryPath().find("/libRlxTransport.so"), std::string::npos);
  // The manager was freed with what it loaded: a new one starts unloaded.
  TServerTransportManager* manager = GetTransportManager();
  EXPECT_FALSE(manager->IsLoaded());
  EXPECT_EQ(manager->LastResult(), 20150);
  FreeTransportManager();
}

// Without a library the transports are plain objects in the table: enough to test its places.
TEST(ServerTransportManager, TheTableGivesTheFirstFreePlaceAndATagNamesOneRegistration) {
  TServerTransportManager manager;
  std::vector<std::unique_ptr<TServerTransport>> transports;
  for (int32_t i = 0; i < 32; ++i) {
    transports.push_back(std::make_unique<TServerTransport>(&manager, Platform::NULL_HWND, "T"));
    EXPECT_EQ(transports.back()->Index(), i);
    EXPECT_EQ(manager.TransportAt(i), transports.back().get());
    EXPECT_EQ(manager.TransportByTag(transports.back()->Tag()), transports.back().get());
  }
  TServerTransport full(&manager, Platform::NULL_HWND, "Full");
  EXPECT_EQ(full.Index(), -1);
  EXPECT_EQ(full.Tag(), 0u);
  EXPECT_EQ(manager.TransportByTag(full.Tag()), nullptr);
  EXPECT_EQ(manager.TransportAt(-1), nullptr);
  EXPECT_EQ(manager.TransportAt(32), nullptr);

  const uintptr_t oldTag = transports[5]->Tag();
  transports[5].reset();  // leaves its place
  EXPECT_EQ(manager.TransportAt(5), nullptr);
  EXPECT_EQ(manager.TransportByTag(oldTag), nullptr);
  TServerTransport next(&manager, Platform::NULL_HWND, "Next");
  EXPECT_EQ(next.Index(), 5);
  EXPECT_NE(next.Tag(), oldTag);
  EXPECT_EQ(manager.TransportByTag(oldTag), nullptr)
      << "a message for the old one must not reach the new one";
  EXPECT_EQ(manager.TransportByTag(next.Tag()), &next);
  EXPECT_EQ(manager.RegisterTransport(&next), 5);  // registered once
  EXPECT_EQ(next.ConnectServerLink(nullptr), 20171);
}

TEST(ServerTransportManager, FindTransportByNameIgnoresCaseAndSkipsTransportsWithoutLink) {
  TServerTransportManager manager;
  TServerLink first("Server_1", SERVER_LINKS_DEFAULT_GROUP);
  TServerLink second("Server_2", SERVER_LINKS_DEFAULT_GROUP);
  TServerTransport unconnected(&manager, Platform::NULL_HWND, "A");
  TServerTransport a(&manager, Platform::NULL_HWND, "B");
  TServerTransport b(&manager, Platform::NULL_HWND, "C");
  EXPECT_EQ(a.ConnectServerLink(&first), 20171);  // no library: the link is still taken
  EXPECT_EQ(b.ConnectServerLink(&second), 20171);
  EXPECT_EQ(first.transportIndex, a.Index());
  EXPECT_EQ(second.transportIndex, b.Index());
  EXPECT_EQ(manager.FindTransportByName("SERVER_1"), &a);
  EXPECT_EQ(manager.FindTransportByName("server_2"), &b);
  EXPECT_EQ(manager.FindTransportByName("Server_3"), nullptr);
  EXPECT_EQ(a.DisconnectServerLink(), 20171);
  EXPECT_EQ(unconnected.DisconnectServerLink(), 0);  // nothing was ever connected
}

class TFakeDialog final : public IServerParmsDialog {
 public:
  TFakeDialog(bool accept, bool modify, int& destroyed)
      : m_accept(accept), m_modify(modify), m_destroyed(destroyed) {}
  ~TFakeDialog() override { ++m_destroyed; }
  bool ShowModal(TServerLinks* links, int32_t) override {
    if (m_modify) links->SetModified(true);
    return m_accept;
  }

 private:
  bool m_accept;
  bool m_modify;
  int& m_destroyed;
};

TEST(ServerTransportManager, EditServerLinksRefusesOnlyACancelledChange) {
  struct Case {
    bool dialog;
    bool accept;
    bool modify;
    int32_t expected;
  } cases[] = {
      {false, false, false, 0}, {true, true, true, 0}, {true, false, false, 0}, {true, false, true, -1}};
  for (const Case& c : cases) {
    TServerTransportManager manager;
    TServerLinks links("Links", SERVER_LINKS_DEFAULT_GROUP);
    links.SetModified(false);
    int destroyed = 0;
    if (c.dialog) {
      manager.SetServerParmsDialogFactory(
          [&] { return std::make_unique<TFakeDialog>(c.accept, c.modify, destroyed); });
    }
    manager.SetServerLinksItem(&links);
    EXPECT_EQ(manager.ServerLinksItem(), &links);
    EXPECT_EQ(manager.EditServerLinks(&links, 0), c.expected) << c.dialog << c.accept << c.modify;
    EXPECT_EQ(destroyed, c.dialog ? 1 : 0);
  }
}

TEST(ServerTransportManager, TheProgramsDialogOutlivesAFreedManager) {
  int destroyed = 0;
  GetTransportManager()->SetServerParmsDialogFactory(
      [&destroyed] { return std::make_unique<TFakeDialog>(false, true, destroyed); });
  FreeTransportManager();  // as after a library that did not load
  TServerLinks links("Links", SERVER_LINKS_DEFAULT_GROUP);
  EXPECT_EQ(GetTransportManager()->EditServerLinks(&links, 0), -1);
  EXPECT_EQ(destroyed, 1);
  GetTransportManager()->SetServerParmsDialogFactory(nullptr);
  FreeTransportManager();
}

// The real library, once in this program: bound with its messages manager, not loaded twice, and
// unloaded in order, so that no transport keeps a pointer into it.
TEST(ServerTransportManager, TheLibraryIsBoundOnceAndUnloadedInOrder) {
  const std::string path = TestSupport::TransportLibraryPath();
  TServerTransportManager manager;
  int32_t version = 0;
  ASSERT_EQ(manager.LoadTransportLibrary(path, WM_COM_SERVER_CALLBACK, version), 0);
  EXPECT_EQ(version, 1002);
  EXPECT_EQ(manager.InterfaceVersion(), 1002);
  EXPECT_EQ(manager.LastResult(), 0);
  EXPECT_EQ(manager.WindowMessage(), WM_COM_SERVER_CALLBACK);
  ASSERT_TRUE(manager.IsLoaded());
  version = 0;
  EXPECT_EQ(manager.LoadTransportLibrary("/no/such/library.so", 1, version), 0);  // already bound
  EXPECT_EQ(version, 1002);
  EXPECT_EQ(manager.WindowMessage(), WM_COM_SERVER_CALLBACK);

  // The messages manager was made: a transport can be created, and it draws from the full pool
  // (less the blocks that a transport keeps for its connection reports).
  TServerTransport transport(&manager, Platform::NULL_HWND, "Bound");
  ASSERT_NE(transport.Transport(), nullptr);
  EXPECT_EQ(TestSupport::CountFreeLibraryBlocks(transport.Transport()), 2000 - 3);
  EXPECT_EQ(manager.ReleasePoolMessage(nullptr), 0);

  manager.UnloadTransportLibrary();
  EXPECT_FALSE(manager.IsLoaded());
  EXPECT_EQ(manager.TransportAt(0), nullptr);
  EXPECT_EQ(transport.Transport(), nullptr);
  TServerLink link("Server_1", SERVER_LINKS_DEFAULT_GROUP);
  EXPECT_EQ(transport.ConnectServerLink(&link), 20171);
  EXPECT_EQ(manager.ReleasePoolMessage(nullptr), -1);
  EXPECT_EQ(manager.ProcessCallbackMessage(transport.Tag(), 1), 15401);  // never read
  EXPECT_FALSE(StillLoaded(path));
}

}  // namespace
