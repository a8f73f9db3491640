// Local-client connections on real loopback sockets: the ready report, packs with extended data
// both ways, error replies, a client that closes, resets or breaks the framing, the inactivity
// limit on the manual clock, an exhausted pool, and connections destroyed while packs flow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "Platform/pfManualClock.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Support/suWindowMessages.h"
#include "localClientKit.h"

using namespace lctest;
using namespace WindowMessages;

namespace {

using ConnectionTest = ListenTest;

// Compares the whole header as raw memory, so a difference in any field fails it; extended data
// lies outside the header and callers compare it separately.
bool SamePack(const DataPack& a, const DataPack& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(ConnectionTest, ReportsReadyFirstAndRelaysPacksBothWaysUnchangedAndInOrder) {
  const uint16_t port = Listen();
  ASSERT_NE(port, 0);
  TLocalClient client(port);
  ASSERT_TRUE(client.Connected());

  DataPack first;
  std::vector<uint8_t> ext;
  ASSERT_TRUE(client.Read(first, ext));
  EXPECT_EQ(first.size, PACK_SIZE);
  EXPECT_EQ(first.version, PACK_VERSION);
  EXPECT_EQ(first.command, sctServerStateReport);
  EXPECT_EQ(GetServerState(first), SRV_READY);
  EXPECT_EQ(first.ret, 0);
  EXPECT_EQ(first.ext_length, 0);

  // The id comes from the connected message, and 0 means that none arrived; it is the key for
  // finding the connection in the listener and for matching the window's messages below.
  const uint16_t id = AwaitConnected(1);
  ASSERT_NE(id, 0);
  TClientConnection* connection = listener->FindClient(id, port);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->PeerAddress(), "127.0.0.1");
  EXPECT_EQ(connection->PeerHostName(), "127.0.0.1");
  EXPECT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_TRAY_REFRESH) >= 1; }));
  EchoPacks();

  // Covers no data, odd sizes, a block exactly as long as a header and a full megabyte. The 0 and
  // 3 after the megabyte show that the reader still finds the next header at the right byte after
  // a long block.
  const std::vector<int32_t> lengths = {0, 1, 7, PACK_SIZE, 65536, 1 << 20, 0, 3};
  std::vector<DataPack> sent;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const auto packId = static_cast<int32_t>(100 + i);
    sent.push_back(MakePack(packId, lengths[i], 3));
    ASSERT_TRUE(client.Send(sent.back(), ExtPattern(packId, lengths[i])));
  }
  // The window's messages are handled on this thread, so the packs are dispatched here first; only
  // then are there echoes for the reads below.
  ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == sent.size(); }));
  for (size_t i = 0; i < sent.size(); ++i) {
    const TPackSeen& seen = window->packs[i];
    EXPECT_TRUE(SamePack(seen.pack, sent[i])) << "pack " << i;
    EXPECT_EQ(seen.ext, ExtPattern(sent[i].transaction_id, lengths[i])) << "pack " << i;
    EXPECT_EQ(seen.clientId, id);
    EXPECT_EQ(seen.slot, connection->Slot());
    EXPECT_EQ(seen.state, MS_TAKEN);
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    DataPack back;
    ASSERT_TRUE(client.Read(back, ext)) << "echo " << i;
    EXPECT_TRUE(SamePack(back, sent[i])) << "echo " << i;
    EXPECT_EQ(ext, ExtPattern(sent[i].transaction_id, lengths[i])) << "echo " << i;
  }
  EXPECT_EQ(connection->TickCount(), 0) << "no inactivity timer without a limit";
}

// Each round sends a bad pack and then a good one, with ids 1 and 2, then 3 and 4, then 5 and 6.
// The bad one still carries 10 bytes, which the connection has to take off the stream or the good
// pack behind it would be read from the wrong place.
TEST_F(ConnectionTest, PackOfAnUnsupportedPriorityIsAnsweredAndGoesNoFurther) {
  const uint16_t port = Listen();
  TLocalClient client(port);
  ASSERT_TRUE(client.ReadReady());
  std::vector<uint8_t> ext;
  int32_t nextId = 1;
  for (const int32_t priority : {6, 1000, -1}) {
    SCOPED_TRACE(priority);
    const DataPack bad = MakePack(nextId++, 10, priority);
    const DataPack good = MakePack(nextId++, 5, 1);
    ASSERT_TRUE(client.Send(bad, ExtPattern(bad.transaction_id, 10)));
    ASSERT_TRUE(client.Send(good, ExtPattern(good.transaction_id, 5)));
    DataPack reply;
    ASSERT_TRUE(client.Read(reply, ext));
    EXPECT_EQ(reply.transaction_id, bad.transaction_id);
    EXPECT_EQ(reply.ret, MM_BAD_PRIORITY);
    EXPECT_EQ(reply.ext_length, 0) << "the reply carries no extended data";
    EXPECT_TRUE(ext.empty());
    // The good pack was sent last, so once it has arrived, a count of exactly one proves that the
    // bad pack did not reach the window before it.
    ASSERT_TRUE(DispatchUntil([&] { return !window->packs.empty(); }));
    ASSERT_EQ(window->packs.size(), 1u);
    EXPECT_TRUE(SamePack(window->packs.front().pack, good));
    EXPECT_EQ(window->packs.front().ext, ExtPattern(good.transaction_id, 5));
    window->packs.clear();
  }
}

enum class TEnd { Close, Reset, BadHeader };

class ConnectionEndTest : public ListenTest, public ::testing::WithParamInterface<TEnd> {};

TEST_P(ConnectionEndTest, EndIsReportedOnceAfterThePacksAndNothingFollows) {
  const uint16_t port = Listen();
  TLocalClient client(port);
  const uint16_t id = AwaitConnected(1);
  ASSERT_NE(id, 0);
  for (int32_t i = 1; i <= 3; ++i) ASSERT_TRUE(client.Send(MakePack(i, i * 100), ExtPattern(i, i * 100)));
  // The packs must be in before the connection ends: a reset may discard data the receiver has not
  // read yet, which would make the expected list depend on timing.
  ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == 3; }));
  switch (GetParam()) {
    case TEnd::Close:
      client.Close();
      break;
    case TEnd::Reset:
      client.Reset();
      break;
    case TEnd::BadHeader: {
      DataPack broken = MakePack(4, 0);
      // One byte off the only valid header size is enough to break the framing, since the start of
      // the next pack can then no longer be trusted.
      broken.size = PACK_SIZE - 1;
      ASSERT_TRUE(client.Send(broken, {}));
      ASSERT_TRUE(client.Send(MakePack(5, 0), {}));  // cannot be told from garbage: never delivered
      EXPECT_TRUE(client.WaitClosed()) << "the plug closes a stream it cannot read on";
      break;
    }
  }
  // The removal request carries the client's id in its last parameter, while the destroyed message
  // further down carries it in the first.
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_CLIENT_REMOVE, 0, id) == 1; }));
  // All three ends must give this same sequence: the packs already received, then the close, then
  // the request for removal.
  const std::vector<uint32_t> expected = {WMS_CLIENT_CONNECTED, WMS_CLI_K3V_PACK,  WMS_CLI_K3V_PACK,
                                          WMS_CLI_K3V_PACK,     WMS_CLIENT_CLOSED, WMS_CLIENT_REMOVE};
  EXPECT_EQ(window->MessagesOfClient(id), expected);

  // The request alone destroys nothing: the receiver of the message has to call RemoveClient,
  // which this test does itself. The second call below finds nothing left on the port and returns
  // an error code.
  EXPECT_EQ(listener->RemoveClient(id, port), 0);
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_CLIENT_DESTROYED, id, 0) == 1; }));
  EXPECT_EQ(listener->ClientCountOfPort(port), 0);
  EXPECT_EQ(listener->RemoveClient(id, port), LT_PORT_NOT_FOUND) << "a removal for a connection gone";
  // Exactly one message more than before, the destroyed one, so neither the close nor the removal
  // was reported twice.
  EXPECT_EQ(window->MessagesOfClient(id).size(), expected.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectionEndTest,
                         ::testing::Values(TEnd::Close, TEnd::Reset, TEnd::BadHeader));

TEST_F(ConnectionTest, SilentClientIsRemovedAfterTheInactivityLimitOfTheClock) {
  Platform::TManualClock clock;
  Platform::TScopedClock scoped(clock);
  // The listener's threads read the clock: they end before it goes, however the test ends.
  struct TStopFirst {
    // Locals are destroyed in reverse order, so this guard runs before the clock and its scope go,
    // even when an ASSERT returns early. The listener belongs to the fixture and would otherwise
    // outlive both.
    std::unique_ptr<TListenThread>& listener;
    ~TStopFirst() { listener.reset(); }
  } stopFirst{listener};
  TListenRequest request;
  request.inactivityMinutes = 1;
  TListenTimings timings;
  timings.inactivityTickMs = 2;
  const uint16_t port = Listen(request, timings);
  TLocalClient client(port);
  const uint16_t id = AwaitConnected(1);
  ASSERT_NE(id, 0);
  TClientConnection* connection = listener->FindClient(id, port);
  ASSERT_NE(connection, nullptr);
  // The connection's timer runs on the clock as well: each advance brings one tick (periods
  // missed meanwhile merge into it), and the check on it sees the advanced time.
  const auto advanceAndTick = [&](uint64_t ms) {
    // The count is read before the clock moves, so a tick that comes at once is not missed.
    const int32_t from = connection->TickCount();
    clock.AdvanceMs(ms);
    return DispatchUntil([&] { return connection->TickCount() > from; });
  };

  // The limit is 60,000 ms. The pack arrives at 59,000, and the next advance leads to 118,000,
  // which is only 59,000 after it, so nothing is removed. The last 1,000 complete the minute, and
  // reaching the limit exactly is enough.
  ASSERT_TRUE(advanceAndTick(59'000));
  ASSERT_TRUE(client.Send(MakePack(1, 0), {}));  // activity: the minute starts again
  // The pack must have arrived before the clock moves again, or its activity would be stamped with
  // the later time.
  ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == 1; }));
  ASSERT_TRUE(advanceAndTick(59'000));
  EXPECT_EQ(window->CountOf(WMS_CLIENT_REMOVE), 0u);

  ASSERT_TRUE(advanceAndTick(1'000));
  ASSERT_TRUE(DispatchUntil([&] { return window->CountOf(WMS_CLIENT_REMOVE, 0, id) >= 1; }));
  EXPECT_EQ(window->CountOf(WMS_CLIENT_CLOSED), 0u) << "the client did not close";
  EXPECT_EQ(listener->RemoveClient(id, port), 0);
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(ConnectionTest, ExhaustedPoolPausesReadingAndLosesNothing) {
  const uint16_t port = Listen();
  TLocalClient client(port);
  ASSERT_TRUE(client.ReadReady());
  ASSERT_NE(AwaitConnected(1), 0);

  std::vector<MessageStruct*> taken;  // leave a handful of blocks for the connection
  while (man.freeCount() > 8) taken.push_back(man.takeFromPool());
  window->holdPacks = true;
  constexpr int32_t kPacks = 200;
  for (int32_t i = 1; i <= kPacks; ++i) ASSERT_TRUE(client.Send(MakePack(i, i % 50), ExtPattern(i, i % 50)));
  // An empty pool with fewer than 200 packs delivered shows that reading stopped for want of
  // blocks; the rest wait in the connection or the socket buffers.
  ASSERT_TRUE(DispatchUntil([&] { return man.freeCount() == 0 && !window->packs.empty(); }));
  EXPECT_LT(window->packs.size(), static_cast<size_t>(kPacks));

  // Holding is switched off before the release, so that packs arriving from now on give their
  // blocks back and reading can go on.
  window->holdPacks = false;
  window->ReleaseHeld();
  for (MessageStruct* block : taken) ASSERT_EQ(man.returnToPool(block), 0);
  ASSERT_TRUE(DispatchUntil([&] { return window->packs.size() == static_cast<size_t>(kPacks); }));
  // Ids in unbroken order from 1 to 200 prove that nothing was lost, doubled or reordered across
  // the pause.
  for (int32_t i = 1; i <= kPacks; ++i) {
    const TPackSeen& seen = window->packs[static_cast<size_t>(i - 1)];
    EXPECT_EQ(seen.pack.transaction_id, i);
    EXPECT_EQ(seen.ext, ExtPattern(i, i % 50));
  }
}

TEST_F(ConnectionTest, DestroyedWhileClientsAreConnectedAndPacksFlow) {
  const uint16_t port = Listen();
  EchoPacks();
  window->onMessage = [this](const TPosted& message) {  // as the main window does
    // The null check matters at the end: removal requests still queued when the listener is reset
    // are dispatched after it has gone.
    if (message.msg == WMS_CLIENT_REMOVE && listener != nullptr)
      (void)listener->RemoveClient(static_cast<uint32_t>(message.lParam), 0);
  };
  constexpr int kClients = 4;
  std::atomic<int> echoes{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TLocalClient client(port);
      std::mt19937 random(static_cast<uint32_t>(c));
      if (!client.ReadReady()) return;
      DataPack pack;
      std::vector<uint8_t> ext;
      // A few packs in flight, then one more for each echo, until the plug goes away.
      for (int32_t i = 0; i < 4; ++i) {
        const auto length = static_cast<int32_t>(random() % 4096);
        if (!client.Send(MakePack(i, length), ExtPattern(i, length))) return;
      }
      // This loop has no count of its own; it ends when a read or send fails, which is how the
      // client notices that the listener has gone.
      for (int32_t i = 4;; ++i) {
        if (!client.Read(pack, ext)) return;
        echoes.fetch_add(1);
        const auto length = static_cast<int32_t>(random() % 4096);
        if (!client.Send(MakePack(i, length), ExtPattern(i, length))) return;
      }
    });
  }
  // And clients that come and go meanwhile: accepts under way while the listener goes.
  std::atomic<int> churned{0};
  std::thread churn([&] {
    for (;;) {
      TLocalClient client(port);
      if (!client.ReadReady()) return;
      churned.fetch_add(1);
    }
  });
  // The result is kept and checked after the joins: an ASSERT here would return with joinable
  // threads, and destroying those terminates the process.
  const bool flowed = DispatchUntil([&] { return echoes.load() >= 1000 && churned.load() >= 10; });
  // Must come before the joins, since the client threads run until their connections break.
  listener.reset();
  for (std::thread& t : clients) t.join();
  churn.join();
  EXPECT_TRUE(flowed) << echoes.load() << " echoes, " << churned.load() << " clients came and went";
  // Dispatches what was posted during the teardown, so that each connection reported as connected
  // can be matched by one reported as destroyed.
  Platform::ProcessMessages();
  EXPECT_EQ(window->CountOf(WMS_CLIENT_DESTROYED), window->CountOf(WMS_CLIENT_CONNECTED));
}

}  // namespace
