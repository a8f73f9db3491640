// The transport's timers on a clock the test drives: the 8000 ms wait for the server's state and
// the 2000 ms ageing of the callback and reply tables, which first comes 8000 ms after the server
// reported ready. The library's units run in this process (its own copy of them), so that they
// use this test's clock; a round trip through the connection thread tells that the thread has
// looked at its timer since the clock moved.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Platform/pfManualClock.h"
#include "SharedSrc/rlxInProcess.h"
#include "SharedSrc/rlxScriptedPeer.h"
#include "SharedSrc/rlxStandIn.h"

namespace {

using TestSupport::TPeerConnection;
using TestSupport::TRecorder;
using TestSupport::TScriptedPeer;

// Answers every remote call at once, except those named "late...", which it answers only when a
// call named "flush" comes (before answering that one).
void EchoPeer(TPeerConnection& peer, bool ready) {
  if (ready && !peer.SendServerState()) return;
  std::vector<DataPack> held;
  auto answer = [&](DataPack pack) {
    pack.ret = 0;
    SetReplyName(pack);
    return peer.SendPack(pack);
  };
  while (!peer.Stopping()) {
    DataPack request;
    if (!peer.ReadPack(request, nullptr, 200)) continue;
    const std::string name(PackName(request));
    if (name.rfind("late", 0) == 0) {
      held.push_back(request);
      continue;
    }
    if (name == "flush") {
      for (const DataPack& h : held)
        if (!answer(h)) return;
      held.clear();
    }
    if (!answer(request)) return;
  }
}

// The clock is in force from before the first transport is made until after the last went.
class RlxTransportTimers : public TestSupport::TInProcessLibrary {
 protected:
  // A round trip through the connection thread: once it returns, the thread has served its timer
  // at least once since the clock last moved.
  static void RoundTrip(IRlxTransport* transport, const char* name = "echo") {
    MessageStruct* request = Request(transport, name);
    MessageStruct* reply = nullptr;
    ASSERT_EQ(transport->SendAndWait(request, &reply), 0);
    EXPECT_EQ(transport->ReleaseMessage(reply), 0);
    EXPECT_EQ(transport->ReleaseMessage(request), 0);
  }

  Platform::TManualClock m_clock;
  Platform::TScopedClock m_scopedClock{m_clock};
};

TEST_F(RlxTransportTimers, AServerThatNeverReportsIsGivenUpAfter8000Ms) {
  TScriptedPeer peer([](TPeerConnection& c) { EchoPeer(c, false); });
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  const ServerConnectionStruct record = peer.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(1));
  EXPECT_EQ(recorder.States(), std::vector<int32_t>{4});
  m_clock.AdvanceMs(7999);
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport));
  EXPECT_EQ(recorder.States(), std::vector<int32_t>{4}) << "not before 8000 ms";
  EXPECT_EQ(transport->GetLinkState(), SS_WAITING_CONNECTION);
  m_clock.AdvanceMs(1);
  ASSERT_TRUE(recorder.WaitForStates(2));
  EXPECT_EQ(recorder.States(), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(transport->GetLinkState(), SS_ERROR);
  transport->Release();
}

struct TCallbackCount {
  std::atomic<int> calls{0};
  static int32_t Reply(void* context, MessageStruct*) {
    static_cast<TCallbackCount*>(context)->calls.fetch_add(1);
    return 0;
  }
};

// An asynchronous entry of 2000 ms lives through one ageing tick and not through a second; a reply
// route of 2000 ms does not live through the first; a reply that finds no entry reaches the host.
TEST_F(RlxTransportTimers, AgeingDropsExpiredEntriesAndLateRepliesReachTheHost) {
  TScriptedPeer peer([](TPeerConnection& c) { EchoPeer(c, true); });
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  const ServerConnectionStruct record = peer.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(2));
  ASSERT_EQ(recorder.States(), (std::vector<int32_t>{4, 7}));

  TMessagePlug* replies = m_man.addPlug(false, "Replies");
  int32_t plugId = 0;
  ASSERT_EQ(transport->RegisterReplyPlug(&plugId, replies), 0);
  TCallbackCount callback;
  MessageStruct* first = Request(transport, "late1");
  ASSERT_EQ(transport->SendWithCallback(first, TCallbackCount::Reply, &callback, 2000), 0);
  MessageStruct* routed = Request(transport, "late2");
  ASSERT_EQ(transport->SendWithPlugReply(routed, plugId, 2000), 0);
  m_clock.AdvanceMs(7999);
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport));  // no tick yet
  m_clock.AdvanceMs(1);
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport));  // the first tick: the route is gone
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport, "flush"));
  EXPECT_EQ(callback.calls.load(), 1) << "the entry lived through one tick";
  EXPECT_EQ(replies->total(), 0);
  EXPECT_EQ(recorder.CountName("late2_"), 1u) << "the route had expired: the reply went to the host";

  MessageStruct* second = Request(transport, "late3");
  ASSERT_EQ(transport->SendWithCallback(second, TCallbackCount::Reply, &callback, 2000), 0);
  m_clock.AdvanceMs(2000);
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport));
  m_clock.AdvanceMs(2000);
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport));
  ASSERT_NO_FATAL_FAILURE(RoundTrip(transport, "flush"));
  EXPECT_EQ(callback.calls.load(), 1) << "the entry did not live through two ticks";
  EXPECT_EQ(recorder.CountName("late3_"), 1u);

  EXPECT_EQ(transport->UnregisterReplyPlug(plugId), 0);
  for (MessageStruct* m : {first, routed, second}) EXPECT_EQ(transport->ReleaseMessage(m), 0);
  transport->Release();
  m_man.removePlug(replies);
}

}  // namespace
