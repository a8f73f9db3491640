// Server transports and their remote calls through the real library and the stand-in server, with
// the library's messages brought to the main thread as window messages: the connection reports and
// the end of a connection, a peer's pack that looks like a report, the server's "signalServerReady_"
// with and without authentication, remote calls answered, timed out and refused, a local pack that
// names a served function, and messages for a transport that has been destroyed meanwhile. After
// every case each library block is back in the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/DLLInterface/Sources/csRpcServices.h"
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "ComClass/csMarshall.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSocket.h"
#include "SharedSrc/rlxStandIn.h"
#include "Sources/cfServerLinks.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"

namespace {

using TestSupport::TStandInServer;
using WindowMessages::WM_COM_SERVER_CALLBACK;
using WindowMessages::WMS_SERVER_CONNECT_RESULT;

constexpr int32_t kPool = 2000;
constexpr int32_t kReserve = 3;  // report blocks that each transport keeps
constexpr uint32_t kWaitMs = 20000;
constexpr uint32_t kWakeUp = 0x8001;  // a window message that only wakes the main thread

// What the closures of one transport saw.
struct TSeen {
  std::vector<int32_t> states;
  int disconnected = 0;
  int failed = 0;
  std::vector<std::string> names;     // of every other message ("#<kind>" for a pack that is no call)
  std::vector<int32_t> socketStates;  // of every other message of kind 0x6000
};

class RpcServices : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    int32_t version = 0;
    ASSERT_EQ(GetTransportManager()->LoadTransportLibrary(TestSupport::TransportLibraryPath(),
                                                          WM_COM_SERVER_CALLBACK, version),
              0);
  }
  void SetUp() override {
    manager = GetTransportManager();
    ASSERT_TRUE(manager->IsLoaded());
    window = Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM w, Platform::LPARAM l) {
      if (msg == WM_COM_SERVER_CALLBACK) {
        if (hold) {
          held.push_back({w, l});
        } else {
          (void)manager->ProcessCallbackMessage(w, l);
        }
      } else if (msg == WMS_SERVER_CONNECT_RESULT) {
        connectResults.push_back({static_cast<int32_t>(static_cast<uint32_t>(w)), static_cast<uintptr_t>(l)});
      }
    });
  }
  void TearDown() override {
    // Messages posted while the transports were released find none: they go back to the library.
    (void)Platform::ProcessMessages();
    Platform::DestroyMessageWindow(window);
    TServerTransport probe(manager, Platform::NULL_HWND, "Probe");
    EXPECT_EQ(TestSupport::CountFreeLibraryBlocks(probe.Transport()), kPool - kReserve)
        << "a library block was not given back";
  }

  std::unique_ptr<TRpcServices> Create(TSeen& seen) {
    auto services = std::make_unique<TRpcServices>(manager, window, "Test");
    EXPECT_NE(services->Transport(), nullptr);
    services->OnStateChange = [&seen](int32_t, int32_t state) { seen.states.push_back(state); };
    services->OnDisconnected = [&seen](int32_t, TServerTransport*) { ++seen.disconnected; };
    services->OnConnectFailed = [&seen](int32_t, TServerTransport*) { ++seen.failed; };
    services->OnMessage = [&seen](int32_t, MessageStruct* message) {
      const DataPack* pack = PackOf(message);
      seen.names.push_back(pack->command == sctRemoteCommand ? std::string(PackName(*pack))
                                                             : "#" + std::to_string(pack->command));
      if (pack->command == sctConnectionStateReport) seen.socketStates.push_back(GetSocketState(*pack));
    };
    return services;
  }
  // A server link to the stand-in, with the credentials scrambled as the links hold them.
  static std::unique_ptr<TServerLink> Link(const TStandInServer& server, int32_t accessTimeoutMs = 10000,
                                           const char* user = "", const char* password = "") {
    auto link = std::make_unique<TServerLink>("Server_1", SERVER_LINKS_DEFAULT_GROUP);
    link->Connection() = server.Record(accessTimeoutMs);
    std::strcpy(link->Connection().userName, XorBase64Text(user, false).c_str());
    std::strcpy(link->Connection().password, XorBase64Text(password, false).c_str());
    return link;
  }
  // A link to a port of this machine where nobody listens.
  static std::unique_ptr<TServerLink> ClosedPortLink() {
    const Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 1);
    Platform::TSockAddrIn local;
    EXPECT_EQ(Platform::GetSockName(listener, &local), 0);
    Platform::CloseSocket(listener);
    auto link = std::make_unique<TServerLink>("Server_1", SERVER_LINKS_DEFAULT_GROUP);
    std::strcpy(link->Connection().host_name, "127.0.0.1");
    link->Connection().portNumber = local.port;
    return link;
  }
  bool Until(const std::function<bool()>& done) { return Platform::WaitDispatching(done, kWaitMs); }
  static bool Has(const std::vector<int32_t>& states, int32_t state) {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  // Connects and waits until the server reported ready.
  void Connect(TRpcServices& services, TSeen& seen, TServerLink& link) {
    ASSERT_EQ(services.ConnectServerLink(&link), 0);
    ASSERT_TRUE(Until([&] { return Has(seen.states, SS_CONNECTED) || Has(seen.states, SS_ERROR); }));
    ASSERT_EQ(seen.states, (std::vector<int32_t>{4, 7}));
  }
  void Finish(TRpcServices& services, TSeen& seen) {
    (void)services.DisconnectServerLink();
    EXPECT_TRUE(Until([&] { return !seen.states.empty() && seen.states.back() == SS_IDLE; }));
  }

  struct TConnectResult {
    int32_t result;
    uintptr_t tag;
  };
  TServerTransportManager* manager = nullptr;
  Platform::HWND window = Platform::NULL_HWND;
  bool hold = false;
  std::vector<std::pair<Platform::WPARAM, Platform::LPARAM>> held;
  std::vector<TConnectResult> connectResults;
};

// ---- Connection reports ----

TEST_F(RpcServices, TheEndOfAConnectionIsALossOnlyWhenItWasConnectedAndNotAskedFor) {
  struct Case {
    const char* what;
    bool listens;
    std::vector<std::string> server;
    bool ownerDisconnects;
    std::vector<int32_t> states;
    int disconnected;
    int failed;
  } cases[] = {
      {"server closes", true, {"--close-after-ms", "300"}, false, {4, 7, 0}, 1, 0},
      {"nobody listens", false, {}, false, {2}, 0, 1},
      {"server busy", true, {"--state", "2"}, false, {4, 2}, 0, 1},
      {"owner disconnects", true, {}, true, {4, 7, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TStandInServer> server = c.listens ? std::make_unique<TStandInServer>(c.server) : nullptr;
    TSeen seen;
    auto services = Create(seen);
    auto link = c.listens ? Link(*server) : ClosedPortLink();
    ASSERT_EQ(services->ConnectServerLink(link.get()), 0);
    EXPECT_EQ(link->transportIndex, services->Index());
    if (c.ownerDisconnects) {
      ASSERT_TRUE(Until([&] { return Has(seen.states, SS_CONNECTED); }));
      EXPECT_EQ(services->DisconnectServerLink(), 20009);
    }
    ASSERT_TRUE(Until([&] { return seen.states.size() >= c.states.size(); }));
    // A refused handshake may still be followed by the report of the socket's close.
    seen.states.resize(c.states.size());
    EXPECT_EQ(seen.states, c.states);
    EXPECT_EQ(seen.disconnected, c.disconnected);
    EXPECT_EQ(seen.failed, c.failed);
    EXPECT_EQ(services->Flags(), 0);
  }
}

TEST_F(RpcServices, APeersPackOfTheReportKindIsAnOrdinaryMessage) {
  TStandInServer server({"--fake-report", "0", "--push", "0"});
  TSeen seen;
  auto services = Create(seen);
  auto link = Link(server);
  Connect(*services, seen, *link);
  // Served calls keep their names in capitals (the table's dispatch upper-cases them).
  ASSERT_TRUE(Until([&] { return !seen.names.empty() && seen.names.back() == "PUSHDATA_"; }));
  EXPECT_EQ(seen.socketStates, (std::vector<int32_t>{0}));  // seen as a message, not as a report
  EXPECT_EQ(seen.states, (std::vector<int32_t>{4, 7}));
  EXPECT_EQ(seen.disconnected, 0);
  Finish(*services, seen);
}

// A handler that keeps a library message gives it back itself, later.
TEST_F(RpcServices, AMessageTakenOverIsGivenBackByItsTaker) {
  TStandInServer server({"--push", "10"});
  TSeen seen;
  auto services = Create(seen);
  MessageStruct* kept = nullptr;
  services->OnMessage = [&](int32_t, MessageStruct* message) {
    services->TakeOverMessage(message);
    kept = message;
  };
  auto link = Link(server);
  Connect(*services, seen, *link);
  ASSERT_TRUE(Until([&] { return kept != nullptr; }));
  EXPECT_EQ(PackName(*PackOf(kept)), "PUSHDATA_");
  ASSERT_EQ(kept->ext_len, 10u);
  EXPECT_EQ(kept->ext_buf[9], 9);
  EXPECT_EQ(services->ReleaseMessage(kept), 0);
  Finish(*services, seen);
}

// ---- The server's connection functions ----

TEST_F(RpcServices, SignalServerReadyReportsTheConnectResult) {
  struct Case {
    const char* values;
    std::vector<std::string> auth;
    const char* password;
    int32_t result;
    int32_t type, version, authRequired;
    int32_t linkState;
  } cases[] = {
      {"48,1000,0", {}, "secret", 0, 48, 1000, 0, 7},
      {"48,1000", {}, "secret", 0, 48, 1000, 0, 7},
      {"", {}, "secret", 20030, 0, 0, 1, 7},
      {"48,1000,1", {"--auth", "user:secret"}, "secret", 0, 48, 1000, 1, 7},
      {"48,1000,1", {"--auth", "user:secret"}, "wrong", 20305, 48, 1000, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.values) + " " + c.password);
    std::vector<std::string> args = {"--ready-values", c.values};
    args.insert(args.end(), c.auth.begin(), c.auth.end());
    TStandInServer server(args);
    TSeen seen;
    auto services = Create(seen);
    auto link = Link(server, 10000, "user", c.password);
    Connect(*services, seen, *link);
    ASSERT_TRUE(Until([&] { return !connectResults.empty(); }));
    EXPECT_EQ(connectResults[0].result, c.result);
    EXPECT_EQ(manager->TransportByTag(connectResults[0].tag), services.get());
    EXPECT_EQ(services->ServerType, c.type);
    EXPECT_EQ(services->ServerVersion, c.version);
    EXPECT_EQ(services->AuthRequired, c.authRequired);
    EXPECT_EQ(services->Transport()->GetLinkState(), c.linkState);
    EXPECT_TRUE(seen.names.empty()) << seen.names[0];  // every call was served
    connectResults.clear();
    Finish(*services, seen);
  }
}

TEST_F(RpcServices, TheConnectResultGoesToItsClosureWhenOneIsSet) {
  TStandInServer server({});
  TSeen seen;
  auto services = Create(seen);
  std::vector<int32_t> results;
  services->OnConnectResult = [&](TRpcServices* s, int32_t result) {
    EXPECT_EQ(s, services.get());
    results.push_back(result);
  };
  auto link = Link(server);
  Connect(*services, seen, *link);
  ASSERT_TRUE(Until([&] { return !results.empty(); }));
  EXPECT_EQ(results, (std::vector<int32_t>{0}));
  EXPECT_TRUE(connectResults.empty());
  Finish(*services, seen);
}

// A local connection's pack that names a served function is no call of the server: it must not
// make the link present its credentials or report a connect result.
TEST_F(RpcServices, ALocalPackNeverReachesTheServedFunctions) {
  TStandInServer server({"--ready-values", "48,1000,0"});
  TSeen seen;
  auto services = Create(seen);
  auto link = Link(server, 10000, "user", "secret");
  Connect(*services, seen, *link);
  ASSERT_TRUE(Until([&] { return !connectResults.empty(); }));
  connectResults.clear();

  alignas(MessageStruct) uint8_t block[sizeof(MessageStruct) + sizeof(DataPack)] = {};
  auto* local = reinterpret_cast<MessageStruct*>(block);
  DataPack* pack = PackOf(local);
  InitPackHeader(*pack, 5, sctRemoteCommand, 0);
  ASSERT_EQ(SetPackName(*pack, "signalServerReady_"), 0);
  Marshall args(pack->params, PACK_PARAMS_SIZE);
  args.PutInt(99);
  args.PutInt(2000);
  args.PutInt(1);
  bool handled = false;
  EXPECT_EQ(services->processMessages(local, handled), 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(services->ServerType, 48);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"signalServerReady_"}));  // passed on, untouched
  EXPECT_EQ(local->state, 0);
  Finish(*services, seen);
  EXPECT_TRUE(connectResults.empty());
}

// ---- Remote calls ----

TEST_F(RpcServices, ARemoteCallIsAnsweredTimedOutOrRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> server;
    int32_t accessTimeoutMs;
    const char* name;
    int32_t expected;
    bool reply;
  } cases[] = {
      {"answered", {}, 10000, "echoCall", 0, true},
      {"refused", {"--refuse", "echoCall:55244"}, 10000, "echoCall", 55244, true},
      {"timed out", {"--no-reply"}, 300, "echoCall", 20002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandInServer server(c.server);
    TSeen seen;
    auto services = Create(seen);
    auto link = Link(server, c.accessTimeoutMs);
    Connect(*services, seen, *link);
    uint8_t args[PACK_PARAMS_SIZE] = {};
    Marshall out(args, PACK_PARAMS_SIZE);
    out.PutInt(7);
    out.PutString("abc");
    constexpr uint32_t kExt = 1000;
    uint8_t* ext = AllocExtBuffer(kExt);
    for (uint32_t i = 0; i < kExt; ++i) ext[i] = static_cast<uint8_t>(i * 3);
    MessageStruct* reply = nullptr;
    EXPECT_EQ(services->CallRemoteFunction(c.name, args, 1, nullptr, nullptr, &reply, kExt, ext), c.expected);
    EXPECT_EQ(ext[kExt - 1], static_cast<uint8_t>((kExt - 1) * 3));  // still the caller's
    FreeExtBuffer(ext);
    ASSERT_EQ(reply != nullptr, c.reply);
    if (reply != nullptr) {
      const DataPack* answer = PackOf(reply);
      EXPECT_EQ(std::string(PackName(*answer)), std::string(c.name) + "_");
      EXPECT_EQ(std::memcmp(answer->params, args, PACK_PARAMS_SIZE), 0);
      ASSERT_EQ(reply->ext_len, kExt);
      EXPECT_EQ(reply->ext_buf[kExt - 1], static_cast<uint8_t>((kExt - 1) * 3));
      EXPECT_EQ(services->ReleaseMessage(reply), 0);
    }
    Finish(*services, seen);
  }
}

TEST_F(RpcServices, ARemoteCallWithoutReplyHandsTheReplyToItsCallback) {
  TStandInServer server({});
  TSeen seen;
  auto services = Create(seen);
  auto link = Link(server);
  Connect(*services, seen, *link);
  struct TReplies {
    Platform::HWND window;
    std::atomic<int> count{0};
    std::atomic<int32_t> ret{-1};
    static int32_t Callback(void* context, MessageStruct* message) {
      auto* self = static_cast<TReplies*>(context);
      self->ret.store(PackOf(message)->ret);
      self->count.fetch_add(1);
      (void)Platform::PostMessage(self->window, kWakeUp, 0, 0);  // ends the main thread's wait
      return 0;                                                  // the library gives the block back
    }
  } replies{window};
  EXPECT_EQ(services->CallRemoteFunction("later", nullptr, 0, TReplies::Callback, &replies, nullptr), 0);
  ASSERT_TRUE(Until([&] { return replies.count.load() == 1; }));
  EXPECT_EQ(replies.ret.load(), 0);
  EXPECT_TRUE(seen.names.empty());
  Finish(*services, seen);
}

TEST_F(RpcServices, ARemoteCallThatCannotBeMadeSaysWhy) {
  TSeen seen;
  auto services = Create(seen);
  MessageStruct* reply = nullptr;
  const std::string longName(32, 'x');
  auto callback = [](void*, MessageStruct*) -> int32_t { return 0; };
  EXPECT_EQ(services->CallRemoteFunction(longName.c_str(), nullptr, 0, nullptr, nullptr, &reply), 20006);
  EXPECT_EQ(services->CallRemoteFunction("call", nullptr, 0, callback, nullptr, &reply), 20006);
  EXPECT_EQ(services->CallRemoteFunction("call", nullptr, 0, nullptr, nullptr, &reply),
            20171);  // not connected
  EXPECT_EQ(services->CallRemoteFunction("call", nullptr, 0, nullptr, nullptr, nullptr), 20055);
  EXPECT_EQ(services->CallRemoteFunction("call", nullptr, 99, nullptr, nullptr, nullptr), 15402);  // no block
  EXPECT_EQ(reply, nullptr);

  TServerTransportManager unbound;
  TRpcServices alone(&unbound, window, "Alone");
  EXPECT_EQ(alone.CallRemoteFunction("call", nullptr, 0, nullptr, nullptr, &reply), 20171);
  EXPECT_EQ(alone.AuthenticateServer("user", "password"), 20171);
}

// ---- Messages for a transport that is gone ----

// Messages posted while a transport lived but handled after it was destroyed, when a new transport
// has taken its place: they go back to the library, and neither they nor the connect result reach
// the new one.
TEST_F(RpcServices, AMessageForADestroyedTransportReachesNoNewOne) {
  TStandInServer server({"--push", "100", "--push-count", "3", "--close-after-ms", "0"});
  TSeen seenOld;
  auto old = Create(seenOld);
  auto link = Link(server);
  const int32_t index = old->Index();
  const uintptr_t oldTag = old->Tag();
  hold = true;
  ASSERT_EQ(old->ConnectServerLink(link.get()), 0);
  // Held until the close report came: everything of that connection is posted by then.
  ASSERT_TRUE(Until([&] {
    for (const auto& [w, l] : held) {
      const auto* message = reinterpret_cast<const MessageStruct*>(l);
      if (PackOf(message)->command == sctConnectionStateReport &&
          message->reserved1 == RLX_LOCAL_REPORT_MARK && GetSocketState(*PackOf(message)) == SS_IDLE)
        return true;
    }
    return false;
  }));
  ASSERT_EQ(held.size(), 7u);  // reports 4, 7, the ready call, three pushes, report 0
  // The ready call's connect result waits as well: handle the held messages while the old one lives.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(manager->ProcessCallbackMessage(held[i].first, held[i].second), 0);
  ASSERT_TRUE(Until([&] { return !connectResults.empty(); }));
  EXPECT_EQ(connectResults[0].tag, oldTag);

  manager->UnregisterTransport(old.get());
  old.reset();
  TSeen seenNew;
  auto next = Create(seenNew);
  ASSERT_EQ(next->Index(), index);
  EXPECT_NE(next->Tag(), oldTag);
  EXPECT_EQ(manager->TransportByTag(connectResults[0].tag), nullptr);
  for (size_t i = 3; i < held.size(); ++i)
    EXPECT_EQ(manager->ProcessCallbackMessage(held[i].first, held[i].second), 15401);
  EXPECT_TRUE(seenNew.states.empty());
  EXPECT_TRUE(seenNew.names.empty());
  EXPECT_EQ(seenNew.disconnected, 0);
  EXPECT_EQ(seenOld.names, (std::vector<std::string>{}));
  EXPECT_EQ(seenOld.states, (std::vector<int32_t>{4, 7}));
}

}  // namespace
