// Client and server socket threads on real loopback connections (ephemeral ports): connect and
// accept, refused connects and ports in use, many clients, peers that close or reset, back-pressure
// with partial sends, framing errors and an exhausted pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "ComClass/csClientSocket.h"
#include "ComClass/csServerSocket.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"
#include "support_socketPeers.h"

using namespace TestSockets;
using TestPacks::Expected;
using TestPacks::MakePack;
using TestPacks::TReceived;

namespace {

class ClientServerTest : public TSocketTest {
 protected:
  // A close that waits 100 or 200 ms: answered, or answered too late on a loaded machine (the
  // command still runs); the tests then wait for its effect.
  static bool Closed(int32_t result) { return result == 0 || result == SOCK_SYNC_TIMEOUT; }
};

TEST_F(ClientServerTest, ConnectAcceptExchangeAndClose) {
  TTestClient acceptor(&m_man, "Acceptor");
  TTestServer server(&m_man, "Server", {&acceptor});
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  // The queries wait 100 ms: on a loaded machine an answer may come late, so ask again.
  EXPECT_TRUE(PollUntil([&] { return server.IsListeningOnPort(port); }));
  EXPECT_FALSE(server.IsListeningOnPort(static_cast<uint16_t>(port + 1)));

  TTestClient client(&m_man, "Client");
  const int32_t slot = client.Connect(port);
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
  ASSERT_TRUE(server.Wait([&] { return server.HasLocked(SEV_CLIENT_ADDED); }));
  EXPECT_EQ(server.CountOf(SEV_ACCEPT_CHECK), 1u);
  EXPECT_EQ(server.CountOf(SEV_CREATE_CLIENT), 1u);
  EXPECT_EQ(server.ClientsAdded(), 1u);
  const int32_t accepted = static_cast<int32_t>(server.ArgumentOf(SEV_CLIENT_ADDED));
  ASSERT_TRUE(acceptor.Wait([&] { return acceptor.HasLocked(SEV_ATTACHED, accepted); }));
  SocketSlotStruct info;
  ASSERT_TRUE(PollUntil([&] {
    return acceptor.GetSlotInfo(&info, accepted) == 0 && info.state == SS_CONNECTED;
  })) << "an accepted slot becomes connected when it can take data";
  EXPECT_EQ(info.remote_address, Platform::INADDR_LOOPBACK_V4);

  // Both ways, extended data of 0 bytes to several reads.
  std::vector<TReceived> toServer;
  std::vector<TReceived> toClient;
  const int32_t sizes[] = {0, 1, 10, 1023, 1024, 4096, 100000, 0};
  for (int32_t i = 0; i < 8; ++i) {
    const DataPack up = MakePack(-2 - i, sizes[i]);
    const DataPack down = MakePack(-100 - i, sizes[7 - i]);
    SendPack(client, slot, up);
    SendPack(acceptor, accepted, down);
    toServer.push_back(Expected(up));
    toClient.push_back(Expected(down));
  }
  ASSERT_TRUE(acceptor.Wait([&] { return acceptor.PackCount(accepted) == toServer.size(); }));
  ASSERT_TRUE(client.Wait([&] { return client.PackCount(slot) == toClient.size(); }));
  EXPECT_EQ(acceptor.Packs(accepted), toServer);
  EXPECT_EQ(client.Packs(slot), toClient);

  // A graceful close: the peer's slot reports the close and is freed; so is the closing one.
  EXPECT_TRUE(Closed(client.CloseClientSocket(slot)));
  ASSERT_TRUE(acceptor.Wait([&] { return acceptor.HasLocked(SEV_CLOSED, accepted); }));
  ASSERT_TRUE(acceptor.Wait([&] { return acceptor.HasLocked(SEV_CLOSING, accepted); }));
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
  Settle(acceptor);
  Settle(client);
  EXPECT_EQ(acceptor.WaitCount(), 2);
  EXPECT_EQ(client.WaitCount(), 2);
  EXPECT_TRUE(acceptor.FramingResults().empty());
}

// Packs sent back from the socket thread that received them go out at once and in order, also
// while the slot is blocked and behind sends that wait.
TEST_F(ClientServerTest, EchoFromTheSocketThread) {
  TTestClient acceptor(&m_man, "Echo");
  acceptor.SetEcho(true);
  TTestServer server(&m_man, "Server", {&acceptor});
  const uint16_t port = server.Listen();
  TTestClient client(&m_man, "Client");
  const int32_t slot = client.Connect(port);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
  std::vector<TReceived> expected;
  for (int32_t i = 0; i < 60; ++i) {
    const DataPack pack = MakePack(-2 - i, i % 5 == 0 ? 400000 : i * 3);
    SendPack(client, slot, pack);
    expected.push_back(Expected(pack));
  }
  ASSERT_TRUE(client.Wait([&] { return client.PackCount(slot) == expected.size(); }));
  EXPECT_EQ(client.Packs(slot), expected);
}

TEST_F(ClientServerTest, ConnectByNameAndUnknownName) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "ByName");
  int32_t slot = -1;
  ASSERT_EQ(client.OpenClientSocketByName("localhost", PlainListenerPort(listener), SOCK_TYPE_TCP,
                                          client.EventClosure(), client.DataClosure(), &slot),
            0);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
  int32_t other = -1;
  EXPECT_EQ(client.OpenClientSocketByName("no-such-host.invalid", 80, SOCK_TYPE_TCP, client.EventClosure(),
                                          client.DataClosure(), &other),
            SOCK_INVALID_URL);
  int32_t next = -1;
  ASSERT_EQ(client.AllocSocketSlot(&next), 0);
  EXPECT_EQ(next, slot + 1) << "the failed open reserved no slot";
  client.FreeReservedSlot(next);
  Platform::CloseSocket(listener);
}

TEST_F(ClientServerTest, ListenOnAPortInUseFails) {
  TTestServer first(&m_man, "First", {});
  const uint16_t port = first.Listen();
  ASSERT_NE(port, 0);
  TTestServer second(&m_man, "Second", {});
  EXPECT_EQ(second.Listen(port), 0);
  EXPECT_EQ(second.ArgumentOf(SEV_LISTEN_FAILED), PackCodeArgument(SOCK_PORT_IN_USE, port));
  EXPECT_FALSE(second.IsListeningOnPort(port)) << "the failed slot was released";
  EXPECT_TRUE(PollUntil([&] { return first.IsListeningOnPort(port); }));
  Settle(second);
  EXPECT_EQ(second.WaitCount(), 2);
  // Closing the first listener frees the port for the second.
  SocketSlotStruct info;
  ASSERT_EQ(first.GetSlotInfo(&info, first.ListeningSlot()), 0);
  EXPECT_TRUE(Closed(first.CloseServerSocket(info.socket)));
  ASSERT_TRUE(PollUntil([&] { return first.FindSlotBySocket(info.socket) < 0; }));
  EXPECT_EQ(first.CloseServerSocket(info.socket), -1);
  EXPECT_EQ(second.Listen(port), port);
}

TEST_F(ClientServerTest, AcceptOfManyClients) {
  constexpr int kClients = 45;
  TTestClient acceptorA(&m_man, "AcceptorA");
  TTestClient acceptorB(&m_man, "AcceptorB");
  TTestServer server(&m_man, "Server", {&acceptorA, &acceptorB});
  const uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  TTestClient clients(&m_man, "Clients");  // one thread serving all the outgoing slots
  std::vector<int32_t> slots;
  for (int i = 0; i < kClients; ++i) {
    slots.push_back(clients.Connect(port));
    ASSERT_GE(slots.back(), 0);
  }
  ASSERT_TRUE(clients.Wait([&] { return clients.CountLocked(SEV_CONNECTED) == kClients; }));
  ASSERT_TRUE(server.Wait([&] { return server.ClientsAddedLocked() == static_cast<size_t>(kClients); }));
  for (int i = 0; i < kClients; ++i)
    SendPack(clients, slots[static_cast<size_t>(i)], MakePack(-2 - i, i * 10));
  ASSERT_TRUE(acceptorA.Wait([&] { return acceptorA.TotalPacks() == (kClients + 1) / 2; }));
  ASSERT_TRUE(acceptorB.Wait([&] { return acceptorB.TotalPacks() == kClients / 2; }));
  // Every pack arrived whole on its own connection.
  std::set<int32_t> ids;
  for (TTestClient* acceptor : {&acceptorA, &acceptorB})
    for (int32_t slot : acceptor->Slots(SEV_ATTACHED))
      for (const TReceived& r : acceptor->Packs(slot)) {
        EXPECT_EQ(r, Expected(MakePack(r.id, (-2 - r.id) * 10)));
        ids.insert(r.id);
      }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
}

TEST_F(ClientServerTest, RefusedAtTheCheckClosesTheConnection) {
  TTestClient acceptor(&m_man, "Acceptor");
  TTestServer server(&m_man, "Server", {&acceptor});
  const uint16_t port = server.Listen();
  server.SetRefuse(true);
  Platform::SOCKET far = ConnectPlain(port);
  ASSERT_NE(far, Platform::INVALID_SOCKET);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadToEnd(far, bytes)) << "the refused connection is closed";
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(server.CountOf(SEV_ACCEPT_CHECK), 1u);
  EXPECT_EQ(server.CountOf(SEV_CREATE_CLIENT), 0u);
  EXPECT_EQ(server.CountOf(SEV_CLIENT_ADDED), 0u);
  EXPECT_EQ(acceptor.CountOf(SEV_ATTACHED), 0u);
  Platform::CloseSocket(far);
}

// The peer sends packs and closes at once: every byte is read before the close is reported.
TEST_F(ClientServerTest, PeerThatClosesAfterSending) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Client");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);
  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  for (int32_t i = 0; i < 30; ++i) {
    const DataPack pack = MakePack(-2 - i, i * 97);
    TestPacks::AppendPatternPack(stream, pack);
    expected.push_back(Expected(pack));
  }
  ASSERT_EQ(Platform::SendRaw(far, stream.data(), static_cast<int>(stream.size())),
            static_cast<int>(stream.size()));
  Platform::CloseSocket(far);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
  EXPECT_EQ(client.Packs(slot), expected);
  const std::vector<TRecordedEvent> events = client.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].event, SEV_CLOSED);
  EXPECT_EQ(events.back().event, SEV_CLOSING);
  EXPECT_EQ(client.CountOf(SEV_ERROR), 0u);
  Settle(client);
  EXPECT_EQ(client.WaitCount(), 2);
  Platform::CloseSocket(listener);
}

// A reset while sends are waiting: the close is reported, the waiting sends are freed, and a
// later send on the gone connection neither raises SIGPIPE nor leaks.
TEST_F(ClientServerTest, PeerThatResetsWhileSendsWait) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Client");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  for (int i = 0; i < 30; ++i) SendPack(client, slot, MakePack(-2 - i, 200000));
  Settle(client);
  ASSERT_EQ(Platform::SetLinger(far, true, 0), 0);
  Platform::CloseSocket(far);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
  EXPECT_EQ(client.CountOf(SEV_CLOSED), 1u);
  SendPack(client, slot, MakePack(-99, 10));  // the slot is gone: dropped and freed
  Settle(client);
  EXPECT_EQ(client.WaitCount(), 2);
  Platform::CloseSocket(listener);
}

// A peer that reads slowly through small buffers: many large packs go out in partial sends and
// arrive complete and in order; the overflow is logged when detected and when recovered.
TEST_F(ClientServerTest, BackPressureWithPartialSends) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("k3v_sockbp_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string logPath = (folder / "socket.log").string();
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(logPath, "back-pressure", false), 0);
  logger.EnableFileOutput(true);

  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Sender");
  client.SetLogger(&logger);
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetReceiveBufferSize(far, 16384), 0);
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);

  std::vector<TReceived> expected;
  std::mt19937 random(7);
  size_t total = 0;
  for (int32_t i = 0; i < 120; ++i) {
    const int32_t ext = i % 4 == 0 ? 0 : static_cast<int32_t>(random() % 150000);
    const DataPack pack = MakePack(-2 - i, ext);
    SendPack(client, slot, pack);
    expected.push_back(Expected(pack));
    total += PACK_SIZE + static_cast<size_t>(ext);
  }
  Settle(client);
  SocketSlotStruct info;
  ASSERT_EQ(client.GetSlotInfo(&info, slot), 0);
  EXPECT_TRUE(info.blocked) << "the peer has not read yet";
  std::vector<uint8_t> bytes(total);
  size_t got = 0;
  while (got < total) {
    const size_t n = std::min<size_t>(total - got, 3000);
    ASSERT_TRUE(ReadExactly(far, bytes.data() + got, n)) << "after " << got << " of " << total << " bytes";
    got += n;
  }
  EXPECT_EQ(CutPacks(bytes), expected);
  Settle(client);
  ASSERT_EQ(client.GetSlotInfo(&info, slot), 0);
  EXPECT_FALSE(info.blocked);
  EXPECT_EQ(info.sent_bytes, static_cast<int64_t>(total));
  client.SetLogger(nullptr);
  std::ifstream in(logPath, std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Buffer overflow detected. Socket inx: " + std::to_string(slot)),
            std::string::npos);
  EXPECT_NE(log.str().find("Buffer overflow recovered. Socket inx: " + std::to_string(slot)),
            std::string::npos);
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
  std::filesystem::remove_all(folder);
}

// A graceful close asked while sends wait: the end of stream follows the last of them.
TEST_F(ClientServerTest, GracefulCloseAfterTheWaitingSends) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Closer");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);
  std::vector<TReceived> expected;
  for (int32_t i = 0; i < 20; ++i) {
    const DataPack pack = MakePack(-2 - i, 300000);
    SendPack(client, slot, pack);
    expected.push_back(Expected(pack));
  }
  EXPECT_TRUE(Closed(client.CloseClientSocket(slot)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadToEnd(far, bytes));
  EXPECT_EQ(CutPacks(bytes), expected);
  Platform::CloseSocket(far);  // the peer's close completes ours
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
  Platform::CloseSocket(listener);
}

// A corrupted header: the driver answers 20223, and nothing read after it is delivered, neither
// the rest of that read nor a valid pack that comes later: its place in the stream is unknown.
TEST_F(ClientServerTest, NothingAfterAnInvalidHeaderIsDelivered) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Client");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);
  std::vector<uint8_t> stream;
  TestPacks::AppendPatternPack(stream, MakePack(-2, 5));
  DataPack bad = MakePack(-3, 0);
  bad.ext_length = -20;
  TestPacks::AppendPack(stream, bad, {});
  TestPacks::AppendPatternPack(stream, MakePack(-4, 0));
  ASSERT_EQ(Platform::SendRaw(far, stream.data(), static_cast<int>(stream.size())),
            static_cast<int>(stream.size()));
  ASSERT_TRUE(client.Wait([&] { return client.FramingCountLocked() > 0; }));
  std::vector<uint8_t> next;
  TestPacks::AppendPatternPack(next, MakePack(-5, 7));
  ASSERT_EQ(Platform::SendRaw(far, next.data(), static_cast<int>(next.size())),
            static_cast<int>(next.size()));
  ASSERT_TRUE(client.Wait([&] { return client.FramingCountLocked() > 1; })) << "the later read was refused";
  EXPECT_EQ(client.FramingResults(), (std::vector<int32_t>{ERR_INVALID_DATA_BLOCK, ERR_INVALID_DATA_BLOCK}));
  EXPECT_EQ(client.Packs(slot), std::vector<TReceived>{Expected(MakePack(-2, 5))});
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

// No block left in the pool: the connection stops reading instead of dropping packs, and reads on
// once blocks come back; nothing is lost or reordered, and the peer's close is reported only after
// the last pack.
TEST_F(ClientServerTest, EmptyPoolPausesReadingUntilBlocksComeBack) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  TTestClient client(&m_man, "Receiver");
  int32_t slot = -1;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);

  TMessagePlug* hog = m_man.addPlug(false, "Hog");
  std::vector<MessageStruct*> held;
  while (MessageStruct* m = hog->newMessage(0, 0)) held.push_back(m);
  ASSERT_EQ(m_man.freeCount(), 0);

  std::vector<uint8_t> stream;
  std::vector<TReceived> expected;
  for (int32_t i = 0; i < 200; ++i) {
    const DataPack pack = MakePack(-2 - i, i % 3 == 0 ? 0 : 2000 + i);
    TestPacks::AppendPatternPack(stream, pack);
    expected.push_back(Expected(pack));
  }
  std::thread writer([&] {  // then the peer closes: the close comes after every pack
    (void)Platform::SendRaw(far, stream.data(), static_cast<int>(stream.size()));
    (void)Platform::ShutdownRaw(far, Platform::SD_SEND);
  });
  ASSERT_TRUE(client.Wait([&] { return client.PausesLocked() > 0; }));
  EXPECT_EQ(client.TotalPacks(), 0u);
  // One block is enough: each pack's block goes back as soon as the pack was taken.
  (void)hog->freeMessage(held.back());
  held.pop_back();
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSED, slot); }));
  writer.join();
  EXPECT_EQ(client.Packs(slot), expected);
  EXPECT_TRUE(client.FramingResults().empty());
  for (MessageStruct* m : held) (void)hog->freeMessage(m);
  m_man.removePlug(hog);
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

}  // namespace
