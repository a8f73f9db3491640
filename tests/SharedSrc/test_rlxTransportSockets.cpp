// The transport over a socket layer that injects faults (the library's units in this process, so
// that they use its layer): short reads and writes, a reset in the middle of a reply, a refused
// connect, and a pool that runs dry while packs arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/pfSocketFaults.h"
#include "SharedSrc/rlxInProcess.h"
#include "SharedSrc/rlxScriptedPeer.h"

namespace {

using Platform::TFaultKind;
using Platform::TSocketCall;
using TestSupport::TLatch;
using TestSupport::TPeerConnection;
using TestSupport::TRecorder;
using TestSupport::TScriptedPeer;
using TestSupport::TStandInServer;

// Polls a condition that nothing announces (a count of a socket layer) until it holds, bounded.
template <class P>
bool Eventually(P condition, int timeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class RlxTransportSockets : public TestSupport::TInProcessLibrary {
 protected:
  IRlxTransport* Connected(const ServerConnectionStruct& record, TRecorder& recorder) {
    IRlxTransport* transport = Create(recorder);
    EXPECT_EQ(transport->Connect(&record), 0);
    EXPECT_TRUE(recorder.WaitForStates(2));
    EXPECT_EQ(recorder.States(), (std::vector<int32_t>{4, 7}));
    return transport;
  }

  Platform::TFaultySocketLayer m_faults;
};

TEST_F(RlxTransportSockets, AnExchangeThroughShortReadsAndWrites) {
  TStandInServer server({});
  (void)m_faults.Add({TSocketCall::Recv, TFaultKind::Short, 0, 0, -1, 3});
  (void)m_faults.Add({TSocketCall::Send, TFaultKind::Short, 0, 0, -1, 5});
  Platform::TScopedSocketLayer layer(m_faults);
  TRecorder recorder;
  IRlxTransport* transport = Connected(server.Record(), recorder);
  constexpr uint32_t kExt = 20000;
  MessageStruct* request = Request(transport, "echo", kExt);
  uint8_t* buffer = request->ext_buf;
  MessageStruct* reply = nullptr;
  ASSERT_EQ(transport->SendAndWait(request, &reply), 0);
  ASSERT_EQ(reply->ext_len, kExt);
  for (uint32_t i = 0; i < kExt; ++i) ASSERT_EQ(reply->ext_buf[i], static_cast<uint8_t>(i * 7 + 3)) << i;
  FreeExtBuffer(buffer);
  EXPECT_EQ(transport->ReleaseMessage(reply), 0);
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  transport->Release();
}

// A reset in the middle of the reply's extended data ends the call at once with the reset's code,
// and the host hears of the close; no part of the reply is delivered.
TEST_F(RlxTransportSockets, AResetInTheMiddleOfAReplyEndsTheCallAtOnce) {
  TStandInServer server({});
  // The server's state report and its "signalServerReady_" come first: 768 bytes.
  const size_t reset = m_faults.Add({TSocketCall::Recv, TFaultKind::Reset,
                                     static_cast<uint16_t>(server.Port()), 768 + PACK_SIZE + 5000, 1, 1});
  Platform::TScopedSocketLayer layer(m_faults);
  TRecorder recorder;
  IRlxTransport* transport = Connected(server.Record(30000), recorder);
  MessageStruct* request = Request(transport, "echo", 40000);
  uint8_t* buffer = request->ext_buf;
  MessageStruct* reply = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(transport->SendAndWait(request, &reply), 20069);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not its time-out";
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(m_faults.Strikes(reset), 1);
  ASSERT_TRUE(recorder.WaitForStates(3));
  EXPECT_EQ(recorder.States().back(), SS_IDLE);
  EXPECT_EQ(recorder.CountName("echo_"), 0u);
  FreeExtBuffer(buffer);
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  transport->Release();
}

TEST_F(RlxTransportSockets, ARefusedConnectIsReportedAndTheNextOneGoesThrough) {
  TStandInServer server({});
  (void)m_faults.Add(
      {TSocketCall::Connect, TFaultKind::Refuse, static_cast<uint16_t>(server.Port()), 0, 1, 1});
  Platform::TScopedSocketLayer layer(m_faults);
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  const ServerConnectionStruct record = server.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(1));
  EXPECT_EQ(recorder.States(), std::vector<int32_t>{SS_ERROR});
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(3));
  EXPECT_EQ(recorder.States(), (std::vector<int32_t>{2, 4, 7}));
  transport->Release();
}

// With every block taken, the connection stops reading instead of dropping packs; once blocks come
// back every pack arrives, in order and whole, and the close report still gets through. The layer
// tells when the library has read packs that it could not deliver.
TEST_F(RlxTransportSockets, AnEmptyPoolHoldsPacksBackWithoutLosingThem) {
  constexpr int kPushes = 40;
  TLatch poolTaken;
  TLatch poolTakenAgain;
  TScriptedPeer peer([&](TPeerConnection& c) {
    if (!c.SendServerState() || !poolTaken.Wait()) return;
    for (int n = 0; n < kPushes; ++n) {
      DataPack call{};
      InitPackHeader(call, 0, sctRemoteCommand, 0);
      (void)SetPackName(call, "pushData_");
      Marshall args(call.params, PACK_PARAMS_SIZE);
      args.PutInt(n);
      std::vector<uint8_t> ext(3000);
      for (size_t i = 0; i < ext.size(); ++i) ext[i] = static_cast<uint8_t>(i % 251);
      call.ext_length = static_cast<int32_t>(ext.size());
      if (!c.SendPack(call, ext)) return;
    }
    (void)poolTakenAgain.Wait();  // then the peer closes
  });
  Platform::TScopedSocketLayer layer(m_faults);
  TRecorder recorder;
  IRlxTransport* transport = Connected(peer.Record(), recorder);
  std::vector<MessageStruct*> held;
  const auto takeAll = [&] {
    // Every block but the connection's reserve of 3 for its reports.
    return Eventually([&] {
      while (MessageStruct* m = transport->AllocMessage(sctRemoteCommand, 0)) held.push_back(m);
      return held.size() == static_cast<size_t>(kBlocks - 3);
    });
  };
  ASSERT_TRUE(takeAll());
  const int64_t before = m_faults.ReceivedOn(peer.Port());
  poolTaken.Open();
  ASSERT_TRUE(Eventually([&] { return m_faults.ReceivedOn(peer.Port()) > before; })) << "a push was read";
  EXPECT_EQ(recorder.CountName("pushData_"), 0u) << "nothing without a block";
  for (MessageStruct* m : held) EXPECT_EQ(transport->ReleaseMessage(m), 0);
  held.clear();
  ASSERT_TRUE(recorder.WaitFor([&](const std::vector<TestSupport::TSeen>& seen) {
    return std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.name == "pushData_"; }) ==
           kPushes;
  })) << recorder.CountName("pushData_")
      << " pushes seen";
  int expected = 0;
  for (const TestSupport::TSeen& seen : recorder.Seen()) {
    if (seen.name != "pushData_") continue;
    EXPECT_EQ(seen.firstInt, expected++);
    ASSERT_EQ(seen.ext.size(), 3000u);
    EXPECT_EQ(seen.ext[2999], static_cast<uint8_t>(2999 % 251));
  }
  // The pool is empty again when the peer closes: the report comes from the connection's reserve.
  ASSERT_TRUE(takeAll());
  poolTakenAgain.Open();
  EXPECT_TRUE(recorder.WaitFor([](const std::vector<TestSupport::TSeen>& seen) {
    return !seen.empty() && seen.back().command == sctConnectionStateReport && seen.back().socketState == 0;
  }));
  for (MessageStruct* m : held) EXPECT_EQ(transport->ReleaseMessage(m), 0);
  transport->Release();
}

}  // namespace
