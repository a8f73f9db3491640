// The listen thread on real loopback sockets: client ids, the idle count, listening by scope and
// its failures, removals, the limit of a port, the idle shutdown, a hand-over that fails, the
// monitor clients and the senders of remote functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ComClass/csMarshall.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "localClientKit.h"
#include "tempFolder.h"

using namespace lctest;
using namespace WindowMessages;

namespace {

// Ids are handed out going round rather than lowest first: with 1 and 2 out and 1 released, the
// next answer is 3, and 1 returns only once the round is complete. This keeps a late message for a
// client that has gone from reaching a new client under the same id.
TEST(ClientIdAllocatorTest, IdsAreUniqueAndComeBackOnlyAfterRelease) {
  TClientIdAllocator ids;
  EXPECT_EQ(ids.Allocate(), 1);
  EXPECT_EQ(ids.Allocate(), 2);
  ids.Release(1);
  EXPECT_EQ(ids.Allocate(), 3) << "a released id waits until the others came round";
  // 2 and 3 are still held here; 1 is left out because it was released, so its insert must succeed
  // when it comes round again. The loop ends on 0, the answer when no id is free.
  std::set<uint16_t> handedOut = {2, 3};
  for (uint16_t id = ids.Allocate(); id != 0; id = ids.Allocate()) {
    EXPECT_TRUE(handedOut.insert(id).second) << id;
    EXPECT_LT(id, CLIENT_ALL_OF_FIRST_PORT) << "never a broadcast target";
  }
  EXPECT_EQ(handedOut.size(), size_t{TClientIdAllocator::LAST}) << "1 came back once the others were out";
  // With the whole range out, 500 is the one free id, so it has to be the next answer, and the
  // call after it finds nothing again.
  ids.Release(500);
  EXPECT_EQ(ids.Allocate(), 500);
  EXPECT_EQ(ids.Allocate(), 0);
}

// AdvancePortIdle is called once a tick and told whether clients are there. With limit 3 the first
// three empty ticks answer no and the fourth is the first idle one. A tick with a client sets the
// count back: in "...C...." three more empty ticks have to pass, so idle comes on the eighth.
// Limit 0 switches the idle state off however many ticks go by.
TEST(PortIdleTest, PortIsIdleFromTheTickAfterTheLimitUntilAClientComes) {
  // '.' a tick without clients, 'C' one with; the expected answers: 'I' idle, '-' not.
  struct TCase {
    int32_t limit;
    std::string ticks;
    std::string idle;
  };
  const TCase cases[] = {
      {0, std::string(5, '.'), std::string(5, '-')},
      {1, "....", "-III"},
      {3, "......", "---III"},
      {3, "...C....", "-------I"},
      {3, "....C.....", "---I----II"},
  };
  for (const TCase& c : cases) {
    // The count so far comes first, then the limit in ticks. The state is made anew for each case
    // and carried through its ticks by reference.
    TPortIdle idle{0, c.limit};
    std::string got;
    for (char tick : c.ticks) got += AdvancePortIdle(idle, tick == 'C') ? 'I' : '-';
    EXPECT_EQ(got, c.idle) << "limit " << c.limit << ", ticks " << c.ticks;
  }
  // The loop has no bound of its own and stops at the first idle answer, so a port that never
  // turned idle would hang here rather than fail.
  TPortIdle minute{0, 60};
  int32_t first = 0;
  for (int32_t tick = 1; first == 0; ++tick)
    if (AdvancePortIdle(minute, false)) first = tick;
  EXPECT_EQ(first, 61) << "one minute of ticks: idle on the 61st";
}

using ListenerTest = ListenTest;

// The first address of this machine that is not a loopback one, 0 when there is none.
uint32_t ExternalAddress() {
  for (uint32_t address : Platform::LocalIPv4Addresses())
    if ((address >> 24) != 127) return address;
  return 0;
}

// Both scopes go through the same steps and differ in one expectation, whether a connection
// through the machine's outside address gets in. Loopback has to work for both.
TEST_F(ListenerTest, LocalClientPortIsLoopbackOnlyAndClientPlugPortIsOnEveryAddress) {
  const uint32_t external = ExternalAddress();
  for (const TListenScope scope : {TListenScope::LocalClients, TListenScope::ClientPlugs}) {
    SCOPED_TRACE(scope == TListenScope::LocalClients ? "local clients" : "client plugs");
    TListenRequest request;
    request.scope = scope;
    const uint16_t port = Listen(request);
    ASSERT_NE(port, 0);
    EXPECT_EQ(listener->ListenPort(), port);
    // This connection stays open across StopListening, so that the stop has a live client to
    // close.
    TLocalClient local(port);
    EXPECT_TRUE(local.Connected());
    if (external != 0) {
      TLocalClient outside(port, external);
      EXPECT_EQ(outside.Connected(), scope == TListenScope::ClientPlugs);
    }
    // Start and stop are not repeatable: a second start while listening and a second stop both
    // answer -1 and leave the state as it was.
    EXPECT_EQ(listener->StartListening(request), -1) << "listening already";
    EXPECT_EQ(listener->StopListening(), 0);
    EXPECT_EQ(listener->StopListening(), -1);
    EXPECT_EQ(listener->ListeningPortCount(), 0);
    EXPECT_TRUE(local.WaitClosed()) << "the port's connections go with it";
    // Ends this round's listen thread, so that nothing of the first scope is left when the second
    // begins.
    listener.reset();
  }
  // The skip stands after the loop on purpose: the loopback checks have run by then, and a failure
  // among them still fails the test.
  if (external == 0) GTEST_SKIP() << "this machine has no address besides loopback";
}

TEST_F(ListenerTest, SwitchOpensTheSettingsPortAndTheSamePortListensAgainAfterOff) {
  EXPECT_EQ(SwitchListening(nullptr, true, nullptr, TListenScope::LocalClients, nullptr), -1);
  // The resolver is static and so shared by the settings objects of the whole process. It is set
  // just for this construction and taken off at once, so that later tests do not inherit it.
  TServerConfig::SetProjectFolderResolver([](const std::string&) { return std::string(); });
  TServerConfig settings("Plug Parameters", SERVER_CONFIG_DEFAULT_GROUP);
  TServerConfig::SetProjectFolderResolver(nullptr);
  // Port 0 lets the system pick a free port, so the test cannot collide with another program. The
  // port actually opened is read back from ListenPort.
  settings.Data().effectiveListenPort = 0;
  listener = std::make_unique<TListenThread>(&man, TListenThread::THREAD_NAME, window->Handle(), nullptr);
  // A listener without settings is told apart from no listener at all: LT_NO_SERVER_ITEM here, -1
  // above.
  EXPECT_EQ(SwitchListening(listener.get(), true, nullptr, TListenScope::LocalClients, nullptr),
            LT_NO_SERVER_ITEM);
  EXPECT_FALSE(listener->IsListening());
  ASSERT_EQ(SwitchListening(listener.get(), true, &settings, TListenScope::LocalClients, nullptr), 0);
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_LISTEN_PORT_STATE) == 1; }));
  // The refused switch without settings counts too: one refresh for it and one for the switch that
  // opened the port.
  EXPECT_EQ(window->CountOf(WMS_TRAY_REFRESH), 2u) << "after each switch";
  const uint16_t port = listener->ListenPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(SwitchListening(listener.get(), true, &settings, TListenScope::LocalClients, nullptr), 0);
  EXPECT_EQ(listener->ListeningPortCount(), 1) << "on while listening changes nothing";
  {
    TLocalClient client(port);
    // The switch off has to meet a connected client, otherwise there would be no connection to
    // close and none to leave its trace on the port.
    ASSERT_NE(AwaitConnected(1), 0);
    EXPECT_EQ(SwitchListening(listener.get(), false, &settings, TListenScope::LocalClients, nullptr), 0);
    EXPECT_FALSE(listener->IsListening());
    EXPECT_TRUE(client.WaitClosed());
  }
  // The number of the port just closed is asked for now instead of 0. In TCP the side that closes
  // first stays in TIME_WAIT, here the server, so this start has to bind over that remainder.
  settings.Data().effectiveListenPort = port;
  ASSERT_EQ(SwitchListening(listener.get(), true, &settings, TListenScope::LocalClients, nullptr), 0);
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_LISTEN_PORT_STATE) == 2; }));
  EXPECT_EQ(window->CountOf(WMS_LISTEN_PORT_STATE, port, 0), 2u) << "the port in TIME_WAIT is taken again";
  TLocalClient again(port);
  ASSERT_NE(AwaitConnected(2), 0);
  // 70000 does not fit in 16 bits. Simply cut down it would become 70000 - 65536 = 4464, a usable
  // port, so the failure shows that the value is not silently narrowed. Listening is stopped first
  // because a start while listening is refused for that reason alone.
  settings.Data().effectiveListenPort = 70000;
  EXPECT_EQ(listener->StopListening(), 0);
  EXPECT_EQ(listener->StartListening(settings, TListenScope::LocalClients), SOCK_CREATE_FAILED);
}

TEST_F(ListenerTest, PortInUseIsReportedAndKeptUntilListeningStops) {
  // A plain socket outside the listener holds the port. The system picks the number, and
  // GetSockName tells which one the listener then has to ask for.
  const Platform::SOCKET taken = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  ASSERT_NE(taken, Platform::INVALID_SOCKET);
  Platform::TSockAddrIn address;
  ASSERT_EQ(Platform::GetSockName(taken, &address), 0);
  TListenRequest request;
  request.port = address.port;
  EXPECT_EQ(Listen(request), 0);
  // The state message carries the port in its first parameter and the error in its second; a port
  // that opened is reported with 0 there.
  ASSERT_EQ(window->CountOf(WMS_LISTEN_PORT_STATE, address.port, SOCK_PORT_IN_USE), 1u);
  EXPECT_GE(window->CountOf(WMS_TRAY_REFRESH), 1u);
  TPortInfo info;
  ASSERT_TRUE(listener->FindPortEntry(address.port, &info));
  EXPECT_EQ(info.error, SOCK_PORT_IN_USE);
  EXPECT_EQ(info.socket, Platform::INVALID_SOCKET);
  // IsListening stays true although the one port asked for has no socket. The failed entry remains
  // in the table with its error, and StopListening is what removes it.
  EXPECT_TRUE(listener->IsListening());
  EXPECT_EQ(listener->StopListening(), 0);
  EXPECT_FALSE(listener->FindPortEntry(address.port, &info));
  (void)Platform::CloseSocket(taken);
}

TEST_F(ListenerTest, RemovedSecondClientGoesWhileTheFirstRelaysAndIdsStayUnique) {
  const uint16_t port = Listen();
  EchoPacks();
  TLocalClient first(port);
  const uint16_t firstId = AwaitConnected(1);
  TLocalClient second(port);
  const uint16_t secondId = AwaitConnected(2);
  ASSERT_NE(firstId, 0);
  ASSERT_NE(secondId, 0);
  EXPECT_NE(firstId, secondId);
  // One count is for the port and the other for the whole listener; they agree here because a
  // single port is open.
  EXPECT_EQ(listener->ClientCountOfPort(port), 2);
  EXPECT_EQ(listener->TotalClientCount(), 2);

  EXPECT_EQ(listener->RemoveClientFromPort(secondId, port), 0);
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(listener->FindClient(secondId, port), nullptr);
  // A client that is gone and a port that was never opened give the same code, so a caller cannot
  // tell the two apart by the answer.
  EXPECT_EQ(listener->RemoveClientFromPort(secondId, port), LT_PORT_NOT_FOUND);
  EXPECT_EQ(listener->RemoveClientFromPort(firstId, static_cast<uint16_t>(port + 1)), LT_PORT_NOT_FOUND);
  EXPECT_EQ(listener->RemoveListenPort(static_cast<uint16_t>(port + 1)), LT_PORT_NOT_FOUND);

  // The ready message is taken off the connection first, because the Read below expects the echoed
  // pack to be the next thing there.
  ASSERT_TRUE(first.ReadReady());
  DataPack pack;
  std::vector<uint8_t> ext;
  // The pack has transaction id 9 and 300 bytes of extension. Both must come back unchanged, which
  // shows that removing the second client did not disturb the relay of the first.
  ASSERT_TRUE(first.Send(MakePack(9, 300), ExtPattern(9, 300)));
  ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == 1; }));
  ASSERT_TRUE(first.Read(pack, ext));
  EXPECT_EQ(pack.transaction_id, 9);
  EXPECT_EQ(ext, ExtPattern(9, 300));

  TLocalClient third(port);
  // AwaitConnected counts the connections reported since the start, not the clients present: two
  // are connected now, but this is the third report.
  const uint16_t thirdId = AwaitConnected(3);
  EXPECT_NE(thirdId, 0);
  EXPECT_NE(thirdId, firstId);
  EXPECT_NE(thirdId, secondId) << "a released id is not handed out again at once";
}

TEST_F(ListenerTest, SixtyFourthClientOfAPortIsAcceptedAndTheNextRefused) {
  const uint16_t port = Listen();
  // The clients are kept in the vector so that their connections stay open; one that went early
  // would free a place and let the next client in.
  std::vector<std::unique_ptr<TLocalClient>> clients;
  for (int i = 0; i < LT_MAX_CLIENTS_PER_PORT; ++i) clients.push_back(std::make_unique<TLocalClient>(port));
  ASSERT_NE(AwaitConnected(LT_MAX_CLIENTS_PER_PORT), 0);
  // The ids are taken from the posted reports. As a set they collapse when two are equal, so its
  // size shows that the 64 ids are distinct.
  std::set<Platform::WPARAM> ids;
  for (const TPosted& p : window->posted)
    if (p.msg == WMS_CLIENT_CONNECTED) ids.insert(p.wParam);
  EXPECT_EQ(ids.size(), static_cast<size_t>(LT_MAX_CLIENTS_PER_PORT));
  EXPECT_EQ(listener->ClientCountOfPort(port), LT_MAX_CLIENTS_PER_PORT);

  // The refusal shows as a connection that the server closes, not as a connect that fails, so the
  // client has to wait for the close.
  TLocalClient refused(port);
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(listener->ClientCountOfPort(port), LT_MAX_CLIENTS_PER_PORT);
}

// One limit in minutes and whether the program is asked to close under it. A limit of 0 switches
// the idle shutdown off.
struct TIdleCase {
  int32_t minutes;
  bool closes;
};

class IdleShutdownTest : public ListenTest, public ::testing::WithParamInterface<TIdleCase> {};

TEST_P(IdleShutdownTest, EveryPortIdlePastTheLimitAsksTheProgramToClose) {
  TListenTimings timings;
  // A minute counts as 60 ticks whatever their length. At 2 ms a tick the 61 ticks to the first
  // close request take about 122 ms instead of a minute.
  timings.idleTickMs = 2;
  listener =
      std::make_unique<TListenThread>(&man, TListenThread::THREAD_NAME, window->Handle(), nullptr, timings);
  const auto closes = [&] { return window->CountOf(Platform::WM_CLOSE); };
  TListenRequest request;
  request.shutdownMinutes = GetParam().minutes;
  // Read before the port is added, so that ticks passing during StartListening cannot make the
  // lower bound below fail.
  const int32_t added = listener->TickCount();
  ASSERT_EQ(listener->StartListening(request), 0);
  if (!GetParam().closes) {
    // 150 ticks are more than twice the 61 after which a limit of one minute would have asked, so
    // silence until then means that the shutdown is off.
    ASSERT_TRUE(DispatchUntil([&] { return listener->TickCount() >= added + 150; }));
    EXPECT_EQ(closes(), 0u);
    return;
  }
  ASSERT_TRUE(DispatchUntil([&] { return closes() >= 1; }));
  // The 61st tick after the port was added; the tick under way when it was may be the first.
  // The tick count is read on this thread while the listen thread counts: a few ticks of slack,
  // far from the one tick that an idle count not kept would take.
  EXPECT_GE(listener->TickCount(), added + 55) << "not before the 61st tick";
  ASSERT_TRUE(DispatchUntil([&] { return closes() >= 2; })) << "asked again on every tick";

  TLocalClient client(listener->ListenPort());
  const uint16_t id = AwaitConnected(1);
  ASSERT_NE(id, 0);
  const size_t before = closes();  // the client is in the table before its report comes
  const int32_t connected = listener->TickCount();
  // 100 ticks go well past the 61 that would bring a request without a client, so an unchanged
  // number shows that the client holds the count back.
  ASSERT_TRUE(DispatchUntil([&] { return listener->TickCount() >= connected + 100; }));
  EXPECT_EQ(closes(), before) << "not while a client is connected";

  EXPECT_EQ(listener->RemoveClient(id, listener->ListenPort()), 0);
  // The count was held at zero by the client, so about 61 further ticks are due from here; 55
  // leaves the same slack as above.
  const int32_t removed = listener->TickCount();
  ASSERT_TRUE(DispatchUntil([&] { return closes() > before; }));
  EXPECT_GE(listener->TickCount(), removed + 55) << "the count started again with the client";
}

INSTANTIATE_TEST_SUITE_P(Limits, IdleShutdownTest,
                         ::testing::Values(TIdleCase{0, false}, TIdleCase{1, true}));

TEST_F(ListenerTest, ConnectionWhoseSocketCannotBeHandedOverIsRefusedAndDestroyed) {
  TListenTimings timings;
  timings.idleTickMs = 2;
  const uint16_t port = Listen({}, timings);
  ASSERT_TRUE(listener->SendSyncCommand(SCMD_NOP, 0, kWaitMs));  // its blocks of the start are back
  // With the pool drained until it answers null, the listen thread finds no block to hand the
  // accepted socket over with. The blocks are kept here so that they can be given back later.
  std::vector<MessageStruct*> taken;
  while (MessageStruct* block = man.takeFromPool()) taken.push_back(block);
  {
    TLocalClient refused(port);
    EXPECT_TRUE(refused.WaitClosed());
  }
  // The window is told of the end of a client whose connection was never announced, so a handler
  // of this message must cope with an id it does not know.
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_CLIENT_DESTROYED) == 1; }));
  EXPECT_EQ(window->CountOf(WMS_CLIENT_CONNECTED), 0u);
  EXPECT_EQ(listener->ClientCountOfPort(port), 0);
  // The blocks go back before the next connection, which needs one. That client then gets in, so
  // the failed hand-over has not harmed the port.
  for (MessageStruct* block : taken) ASSERT_EQ(man.returnToPool(block), 0);
  TLocalClient accepted(port);
  EXPECT_NE(AwaitConnected(1), 0);
}

// ---------------------------------------------------------------------------------------------
// Monitor clients and senders

class TPlainItem : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  void ResetData(int) override {}
};

// The project as the item senders see it.
class TFakeItemSource : public IListenItemSource {
 public:
  // The list is filled even when listResult reports an error, so a sender has to go by the result
  // and not by the list.
  int32_t ProjectTopItems(std::vector<TCustomXItem*>& out) override {
    out = items;
    return listResult;
  }
  std::string LoadedProjectPath() override { return "Projects/plant.PRJ"; }
  // The text shows which arguments arrived: a list starting with Plant and a flag other than 0
  // give "<items>Plant shallow". An empty list or an empty xml gives no text, which stands for
  // nothing to describe.
  std::string ExportItemsXml(const std::vector<TCustomXItem*>& list, int32_t flag) override {
    if (list.empty() || xml.empty()) return {};
    return xml + list.front()->Name() + (flag != 0 ? " shallow" : "");
  }
  // Borrowed pointers: the items belong to the test and must live as long as calls may ask for
  // them.
  std::vector<TCustomXItem*> items;
  int32_t listResult = 0;
  std::string xml = "<items>";
};

// A remote command as a client read it, its parameter block read back by the sequence of tags.
struct TCall {
  std::string name;
  // Stays -1 when nothing could be read, so a failed read cannot pass for a call with a real
  // priority.
  int32_t priority = -1;
  std::vector<std::string> values;  // each value as text
  std::string ext;
};

// When the read fails, the call comes back with an empty name and no values, and the caller's
// comparisons then fail.
TCall ReadCall(TLocalClient& client, const std::string& tags) {
  DataPack pack;
  std::vector<uint8_t> ext;
  TCall call;
  if (!client.Read(pack, ext)) return call;
  EXPECT_EQ(pack.command, sctRemoteCommand);
  EXPECT_EQ(pack.ext_length, static_cast<int32_t>(ext.size()));
  call.name = std::string(PackName(pack));
  call.priority = pack.priority;
  call.ext.assign(ext.begin(), ext.end());
  Unmarshall reader(pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE));
  for (char tag : tags) {
    // The tag i reads a 32-bit number and keeps it as decimal text; another letter, S in these
    // tests, reads a string. The tags must follow the order in which the sender wrote the values:
    // "iiiS" turns a monitor update into "85", "77", "0", "on".
    if (tag == 'i') {
      int32_t value = 0;
      reader.GetInt(value);
      call.values.push_back(std::to_string(value));
    } else {
      std::string value;
      reader.GetStringDup(value);
      call.values.push_back(value);
    }
  }
  return call;
}

class SenderTest : public ListenTest {
 protected:
  void SetUp() override {
    ListenTest::SetUp();
    port = Listen();
    for (auto& client : clients) {
      client = std::make_unique<TLocalClient>(port);
      ASSERT_TRUE(client->ReadReady());
    }
    // Each client names itself with a pack: the client id it arrives with is that client's.
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(clients[i]->Send(MakePack(i, 0), {}));
    ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == 3; }));
    // The transaction id is the index of the client that sent the pack, so the ids land in the
    // right places even if the packs arrive in another order.
    for (const TPackSeen& seen : window->packs) ids[seen.pack.transaction_id] = seen.clientId;
    listener->SetItemSource(&source);
  }

  uint16_t port = 0;
  std::unique_ptr<TLocalClient> clients[3];
  uint16_t ids[3] = {};
  TFakeItemSource source;
};

TEST_F(SenderTest, TargetsReachTheMonitorClientsTheFirstPortOrOneClient) {
  // Each call is read where it went before the next is made (a connection writes its blocks by
  // priority); the next call shows that nothing else reached a client meanwhile.
  EXPECT_EQ(listener->SignalServerReady(CLIENT_ALL_MONITORS, 0, 1205), LT_CLIENT_NOT_FOUND);
  listener->AddMonitorClient(ids[0]);
  EXPECT_TRUE(listener->IsMonitorClient(port, ids[0]));
  ASSERT_EQ(listener->SignalServerReady(CLIENT_ALL_MONITORS, 0, 1205), 0);
  TCall call = ReadCall(*clients[0], "iii");
  EXPECT_EQ(call.name, "signalServerReady_");
  EXPECT_EQ(call.priority, 3);
  // The first two values are the arguments; the closing 1 is added by the sender.
  EXPECT_EQ(call.values, (std::vector<std::string>{"0", "1205", "1"}));

  listener->AddMonitorClient(ids[1]);
  ASSERT_EQ(listener->SendMonitorUpdate(CLIENT_ALL_MONITORS, 77, "on"), 0);
  for (int c : {0, 1}) {
    call = ReadCall(*clients[c], "iiiS");
    EXPECT_EQ(call.name, "processMonitorCommand_") << c;
    EXPECT_EQ(call.priority, 3);
    EXPECT_EQ(call.values, (std::vector<std::string>{"85", "77", "0", "on"}));
  }
  // This target takes in clients that are no monitors as well, so the third client reads the call
  // too. A delete goes out with priority 2 and an empty text, an update with priority 3.
  ASSERT_EQ(listener->SendMonitorDelete(CLIENT_ALL_OF_FIRST_PORT, 78), 0);
  for (int c : {0, 1, 2}) {
    call = ReadCall(*clients[c], "iiiS");
    EXPECT_EQ(call.name, "processMonitorCommand_") << c;
    EXPECT_EQ(call.priority, 2);
    EXPECT_EQ(call.values, (std::vector<std::string>{"68", "78", "0", ""}));
  }
  ASSERT_EQ(listener->SignalServerReady(ids[2], 48, 1), 0);
  call = ReadCall(*clients[2], "iii");
  EXPECT_EQ(call.name, "signalServerReady_");
  EXPECT_EQ(call.values, (std::vector<std::string>{"48", "1", "1"}));
  EXPECT_EQ(listener->SignalServerReady(0x1234, 48, 1), LT_CLIENT_NOT_FOUND);

  // A reset spares the monitor clients: of the three, the two added as monitors stay connected.
  EXPECT_EQ(listener->ResetPortClients(port), 0);
  EXPECT_TRUE(clients[2]->WaitClosed()) << "the client that is no monitor goes";
  EXPECT_EQ(listener->ClientCountOfPort(port), 2);
  EXPECT_EQ(listener->ResetPortClients(static_cast<uint16_t>(port + 1)), -1);
  // Removing a client also takes away its monitor mark. DropClientsOfPort below does so for the
  // rest, and after it the monitor target finds nobody.
  EXPECT_EQ(listener->RemoveClient(ids[0], port), 0);
  EXPECT_FALSE(listener->IsMonitorClient(port, ids[0]));
  listener->DropClientsOfPort(port);
  EXPECT_TRUE(clients[1]->WaitClosed());
  EXPECT_FALSE(listener->IsMonitorClient(port, ids[1]));
  EXPECT_EQ(listener->SendMonitorDelete(CLIENT_ALL_MONITORS, 1), LT_CLIENT_NOT_FOUND);
}

TEST_F(SenderTest, ItemSendersDescribeTheProjectAndItemsWithTheirXml) {
  TPlainItem root("Plant", 1000, 0);
  auto* child = new TPlainItem("Pump", 1011, 0);
  root.AddChild(child);
  source.items = {&root};

  ASSERT_EQ(listener->SendReportLoadedProject(ids[0], 1), 0);
  TCall call = ReadCall(*clients[0], "Si");
  EXPECT_EQ(call.name, "reportLoadedProject_");
  EXPECT_EQ(call.priority, 3);
  EXPECT_EQ(call.values, (std::vector<std::string>{"Projects/plant.PRJ", "1"}));
  EXPECT_EQ(call.ext, "<items>Plant shallow");

  // The item is named by its id, but the client receives its path, since that is the first value
  // of the call.
  ASSERT_EQ(listener->SendRemoteItemByPath(ids[0], child->Id(), 0), 0);
  call = ReadCall(*clients[0], "Si");
  EXPECT_EQ(call.name, "getRemoteItemByPath_");
  EXPECT_EQ(call.priority, 2);
  EXPECT_EQ(call.values, (std::vector<std::string>{GetItemPath(child->Id(), 0), "0"}));
  EXPECT_EQ(call.ext, "<items>Pump");

  // Nothing to describe: nothing is sent.
  EXPECT_EQ(listener->SendRemoteItemByPath(ids[0], 0x7FFFFFF, 0), LT_NOTHING_TO_DESCRIBE);
  // An empty project counts as success with nothing sent, unlike a missing source or an empty
  // export, which give LT_NOTHING_TO_DESCRIBE.
  source.items.clear();
  EXPECT_EQ(listener->SendReportLoadedProject(ids[0], 0), 0) << "no top items: nothing to report";
  source.items = {&root};
  // An error of the source is passed on to the caller unchanged.
  source.listResult = 15443;
  EXPECT_EQ(listener->SendReportLoadedProject(ids[0], 0), 15443);
  source.listResult = 0;
  source.xml.clear();
  EXPECT_EQ(listener->SendReportLoadedProject(ids[0], 0), LT_NOTHING_TO_DESCRIBE);
  EXPECT_EQ(listener->SendRemoteItemByPath(ids[0], child->Id(), 0), LT_NOTHING_TO_DESCRIBE);
  listener->SetItemSource(nullptr);
  EXPECT_EQ(listener->SendReportLoadedProject(ids[0], 0), LT_NOTHING_TO_DESCRIBE);

  // The next thing the client reads is what is sent now.
  ASSERT_EQ(listener->SignalServerReady(ids[0], 1, 2), 0);
  EXPECT_EQ(ReadCall(*clients[0], "iii").name, "signalServerReady_");
}

TEST_F(SenderTest, ProjectManagersProjectIsDescribedUnlessAnotherSourceIsSet) {
  TestSupport::TTempFolder folder;  // a protected value of the project would make its key there
  TestSupport::TScopedEnv configHome{"XDG_CONFIG_HOME", folder / "config"};
  // Replaces the fake source of the fixture, so the description now comes from the real project
  // manager.
  listener->SetItemSource(ProjectItemSource());
  TBaseMan* projects = GetBaseMan();
  auto* project = new TProjectInfo("Plant", 3);
  projects->AddTopItem(project->Id());  // the manager owns it from now on
  ASSERT_EQ(listener->SendReportLoadedProject(ids[1], 0), 0);
  const TCall call = ReadCall(*clients[1], "Si");
  EXPECT_EQ(call.name, "reportLoadedProject_");
  EXPECT_EQ(call.values, (std::vector<std::string>{"", "0"})) << "no project file is open";
  EXPECT_NE(call.ext.find("<app_itens"), std::string::npos) << call.ext;
  EXPECT_NE(call.ext.find("name=\"Plant\""), std::string::npos) << call.ext;
  // The manager is shared by the whole process. It is freed here together with the project it
  // owns, so that a later test does not find Plant still loaded.
  FreeBaseMan();
  RemovePlugItemTables();
}

}  // namespace
