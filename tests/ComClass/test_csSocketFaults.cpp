// The socket threads over a socket layer that injects faults: reads and writes cut short, calls
// that would block, a reset at a chosen byte, a refused connect. Whatever the calls do, packs
// arrive whole and in order, a would-block is no error, and a connection ends exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "ComClass/csClientSocket.h"
#include "ComClass/csServerSocket.h"
#include "Platform/pfSocketFaults.h"
#include "Support/mnMessagesMan.h"
#include "support_socketPeers.h"

using namespace TestSockets;
using Platform::TFaultKind;
using Platform::TSocketCall;
using Platform::TSocketFault;
using TestPacks::Expected;
using TestPacks::MakePack;
using TestPacks::TReceived;

namespace {

class SocketFaultsTest : public TSocketTest {
 protected:
  Platform::TFaultySocketLayer m_faults;
};

// Packs go from a client to an echoing acceptor and back, both socket threads meeting the faults.
TEST_F(SocketFaultsTest, PacksArriveWholeWhateverTheCallsDo) {
  struct Case {
    const char* what;
    std::vector<TSocketFault> faults;
  };
  const Case cases[] = {
      {"one-byte reads", {{TSocketCall::Recv, TFaultKind::Short, 0, 0, -1, 1}}},
      {"short reads and writes",
       {{TSocketCall::Recv, TFaultKind::Short, 0, 0, -1, 7},
        {TSocketCall::Send, TFaultKind::Short, 0, 0, -1, 13}}},
      {"writes that would block",
       {{TSocketCall::Send, TFaultKind::WouldBlock, 0, 100, 40, 1},
        {TSocketCall::Send, TFaultKind::Short, 0, 0, -1, 500}}},
      {"reads that would block", {{TSocketCall::Recv, TFaultKind::WouldBlock, 0, 1000, 40, 1}}},
      {"accepts that would block", {{TSocketCall::Accept, TFaultKind::WouldBlock, 0, 0, 3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::TFaultySocketLayer faults;
    for (const TSocketFault& f : c.faults) (void)faults.Add(f);
    Platform::TScopedSocketLayer layer(faults);
    TTestClient acceptor(&m_man, "Echo");
    acceptor.SetEcho(true);
    TTestServer server(&m_man, "Server", {&acceptor});
    const uint16_t port = server.Listen();
    ASSERT_NE(port, 0);
    TTestClient client(&m_man, "Client");
    const int32_t slot = client.Connect(port);
    ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
    std::vector<TReceived> expected;
    const int32_t sizes[] = {0, 1, 10, 383, 384, 1000, 5000, 30000, 0, 7};
    for (int32_t i = 0; i < 10; ++i) {
      const DataPack pack = MakePack(-2 - i, sizes[i]);
      SendPack(client, slot, pack);
      expected.push_back(Expected(pack));
    }
    ASSERT_TRUE(client.Wait([&] { return client.PackCount(slot) == expected.size(); }));
    EXPECT_EQ(client.Packs(slot), expected);
    EXPECT_EQ(client.CountOf(SEV_ERROR), 0u);
    EXPECT_EQ(acceptor.CountOf(SEV_ERROR), 0u);
    EXPECT_EQ(server.CountOf(SEV_ERROR), 0u);
    EXPECT_TRUE(client.FramingResults().empty());
    for (size_t i = 0; i < c.faults.size(); ++i) EXPECT_GT(faults.Strikes(i), 0) << "fault " << i;
    client.Stop();
    acceptor.Stop();
    server.Stop();
  }
}

// A reset met at a chosen byte: what came before it is delivered, the close is reported once, the
// slot is freed; nothing after it arrives.
TEST_F(SocketFaultsTest, AResetAtAChosenByteEndsTheConnectionOnce) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  const uint16_t port = PlainListenerPort(listener);
  std::vector<uint8_t> stream;
  std::vector<TReceived> before;
  for (int32_t i = 0; i < 6; ++i) {
    const DataPack pack = MakePack(-2 - i, 700 * i);
    TestPacks::AppendPatternPack(stream, pack);
    if (i < 3) before.push_back(Expected(pack));
  }
  const int64_t resetAt = PACK_SIZE * 3 + 700 * (0 + 1 + 2) + 100;  // inside the fourth pack
  const size_t fault = m_faults.Add({TSocketCall::Recv, TFaultKind::Reset, port, resetAt, 1, 1});
  Platform::TScopedSocketLayer layer(m_faults);
  {
    TTestClient client(&m_man, "Client");
    int32_t slot = -1;
    Platform::SOCKET far = Platform::INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
    ASSERT_EQ(Platform::SetBlocking(far, true), 0);
    ASSERT_EQ(Platform::SendRaw(far, stream.data(), static_cast<int>(stream.size())),
              static_cast<int>(stream.size()));
    ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
    Settle(client);
    EXPECT_EQ(m_faults.Strikes(fault), 1);
    EXPECT_EQ(client.Packs(slot), before);
    EXPECT_EQ(client.CountOf(SEV_CLOSED), 1u);
    EXPECT_EQ(client.WaitCount(), 2) << "the slot is free";
    client.Stop();
    Platform::CloseSocket(far);
  }
  Platform::CloseSocket(listener);
}

// A send that meets a reset ends the connection as a reset by the peer does; the sends queued
// behind it are freed.
TEST_F(SocketFaultsTest, ASendThatMeetsAResetEndsTheConnection) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  const uint16_t port = PlainListenerPort(listener);
  (void)m_faults.Add({TSocketCall::Send, TFaultKind::Reset, port, 5000, 1, 1});
  Platform::TScopedSocketLayer layer(m_faults);
  {
    TTestClient client(&m_man, "Client");
    int32_t slot = -1;
    Platform::SOCKET far = Platform::INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(ConnectToPlainPeer(client, listener, slot, far));
    for (int32_t i = 0; i < 10; ++i) SendPack(client, slot, MakePack(-2 - i, 2000));
    ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING, slot); }));
    Settle(client);
    EXPECT_EQ(client.CountOf(SEV_CLOSED), 1u);
    EXPECT_EQ(client.WaitCount(), 2);
    client.Stop();
    Platform::CloseSocket(far);
  }
  Platform::CloseSocket(listener);
}

// A connect refused at once takes the path of a connect that fails later: SEV_CONNECT_FAILED with
// its code, the slot given back; the next connect goes through.
TEST_F(SocketFaultsTest, ARefusedConnectFailsAndFreesItsSlot) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  const uint16_t port = PlainListenerPort(listener);
  (void)m_faults.Add({TSocketCall::Connect, TFaultKind::Refuse, port, 0, 1, 1});
  Platform::TScopedSocketLayer layer(m_faults);
  TTestClient client(&m_man, "Client");
  const int32_t refused = client.Connect(port);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECT_FAILED); }));
  EXPECT_EQ(client.ArgumentOf(SEV_CONNECT_FAILED), PackCodeArgument(SOCK_REFUSED, refused));
  Settle(client);
  EXPECT_EQ(client.WaitCount(), 2);
  const int32_t slot = client.Connect(port);
  EXPECT_EQ(slot, refused) << "the slot was given back";
  EXPECT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
  client.Stop();
  Platform::CloseSocket(listener);
}

}  // namespace
