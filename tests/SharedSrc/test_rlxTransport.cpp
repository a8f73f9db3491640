// The transport through the real library, against the stand-in server: the connection handshake,
// blocking sends with and without reply and with progress reports, callbacks, handlers, extended
// data both ways, and that every block is back in the library's pool after each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Platform/pfSocket.h"
#include "SharedSrc/rlxScriptedPeer.h"
#include "SharedSrc/rlxStandIn.h"

namespace {

using TestSupport::TRecorder;
using TestSupport::TStandInServer;

// Base of the plain, handshake and wait cases. A test creates a transport, connects it and builds
// its requests with Request; it must give back each request and reply itself, and end the
// transport with Finish or Release.
class RlxTransport : public TestSupport::TLoadedLibraryTest {
 protected:
  // A transport whose handshake succeeded (reports 4 and 7 seen).
  IRlxTransport* Connected(TStandInServer& server, TRecorder& recorder, int32_t accessTimeoutMs = 10000) {
    IRlxTransport* transport = Create(recorder);
    const ServerConnectionStruct record = server.Record(accessTimeoutMs);
    // The checks here are EXPECT because the ASSERT macros do not compile in a function that
    // returns a value. A failed handshake is therefore recorded while the test goes on with the
    // transport.
    EXPECT_EQ(transport->Connect(&record), 0);
    // Connect answering 0 only means that the attempt began: a server that turns the connection
    // down gets the same 0. The reports tell how it ended, so nothing may be sent before they are
    // in.
    EXPECT_TRUE(recorder.WaitForStates(2));
    EXPECT_EQ(recorder.States(), (std::vector<int32_t>{4, 7}));
    EXPECT_EQ(transport->GetLinkState(), 7);
    return transport;
  }
  // The block belongs to the caller until ReleaseMessage. With extended data, the caller must also
  // keep a copy of ext_buf before sending, because a send clears that field, and must pass the
  // copy to FreeExtBuffer.
  static MessageStruct* Request(IRlxTransport* transport, const char* name, uint32_t extLength = 0) {
    MessageStruct* message = transport->AllocMessage(sctRemoteCommand, 1);
    EXPECT_NE(message, nullptr);
    EXPECT_EQ(SetPackName(*PackOf(message), name), 0);
    if (extLength > 0) {
      message->ext_buf = AllocExtBuffer(extLength);
      // Two lengths are kept: ext_len is what the buffer holds, the pack's ext_length is what the
      // message announces. They must agree here; a pack that announces more than the buffer holds
      // is refused with 20006.
      message->ext_len = extLength;
      PackOf(message)->ext_length = static_cast<int32_t>(extLength);
      // The cast keeps the low byte, so byte 37 is 259 - 256 = 3. As 7 is odd, the pattern repeats
      // only after 256 bytes, and a smaller shift of the data shows up.
      for (uint32_t i = 0; i < extLength; ++i) message->ext_buf[i] = static_cast<uint8_t>(i * 7);
    }
    return message;
  }
  // The result of Disconnect is ignored because it depends on the state: 20009 on a live
  // connection, 0 where none came about. The ready handshake case even disconnects before it gets
  // here.
  static void Finish(IRlxTransport* transport) {
    (void)transport->Disconnect();
    transport->Release();
  }
};

// ---- Handshake ----

struct HandshakeCase {
  // Also becomes the name of the test instance, so it must be unique and hold only letters and
  // digits.
  const char* what;
  std::vector<std::string> serverArgs;
  std::vector<int32_t> reports;  // the first reports the host sees
  // Not simply the last report: a connection lost during the handshake reports 4 and then 0, while
  // the link state is still expected to be 4.
  int32_t linkState;             // GetLinkState once they were seen
};

class RlxHandshake : public RlxTransport, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(RlxHandshake, ReportsAndLinkState) {
  const HandshakeCase& c = GetParam();
  TStandInServer server(c.serverArgs);
  ASSERT_NE(server.Port(), 0);
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  const ServerConnectionStruct record = server.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(c.reports.size())) << c.what;
  std::vector<int32_t> states = recorder.States();
  // More reports may have come since the wait ended, so only the leading ones are compared. The
  // wait above has made sure that there are enough of them, so this cuts and never pads.
  states.resize(c.reports.size());
  EXPECT_EQ(states, c.reports) << c.what;
  EXPECT_EQ(transport->GetLinkState(), c.linkState) << c.what;
  for (const TestSupport::TSeen& seen : recorder.Seen()) {
    if (seen.command == sctConnectionStateReport) {
      EXPECT_GE(seen.transportId, 0);
    }
  }
  // Only a finished handshake allows these steps. SetLinkEvent changes what GetLinkState answers
  // without a new report, which is why the report of the disconnect is still the third one.
  if (c.linkState == 7) {
    EXPECT_EQ(transport->Connect(&record), 20170);  // already active
    transport->SetLinkEvent(8);
    EXPECT_EQ(transport->GetLinkState(), 8);
    transport->SetLinkEvent(7);
    EXPECT_EQ(transport->GetLinkState(), 7);
    EXPECT_EQ(transport->Disconnect(), 20009);
    EXPECT_TRUE(recorder.WaitForStates(3));
    EXPECT_EQ(recorder.States().back(), 0);
  }
  Finish(transport);
}

// The reports separate a refusal from a loss but go no further: both refusing states give 4 and 2,
// and both a close and a reset give 4 and 0.
INSTANTIATE_TEST_SUITE_P(Server, RlxHandshake,
                         testing::Values(HandshakeCase{"ready", {}, {4, 7}, 7},
                                         HandshakeCase{"busy", {"--state", "2"}, {4, 2}, 2},
                                         HandshakeCase{"denied", {"--state", "4"}, {4, 2}, 2},
                                         HandshakeCase{"closed", {"--close-after", "0"}, {4, 0}, 4},
                                         HandshakeCase{"reset", {"--reset-after", "0"}, {4, 0}, 4}),
                         [](const testing::TestParamInfo<HandshakeCase>& param) {
                           return std::string(param.param.what);
                         });

TEST_F(RlxTransport, ConnectToAPortWhereNobodyListensReportsAFailure) {
  // Port 0 lets the system choose a free port. Reading its number and then closing the listener
  // leaves a port on which nobody listens.
  Platform::SOCKET probe = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 1);
  Platform::TSockAddrIn local;
  ASSERT_EQ(Platform::GetSockName(probe, &local), 0);
  Platform::CloseSocket(probe);
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  ServerConnectionStruct record{};
  InitServerConnection(&record);
  std::strcpy(record.host_name, "127.0.0.1");
  record.portNumber = local.port;
  // The failure does not show in this result. It arrives later as the single report 2, without the
  // 4 that comes first once a server was reached.
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(1));
  EXPECT_EQ(recorder.States(), std::vector<int32_t>{2});
  EXPECT_EQ(transport->GetLinkState(), 0);
  // With no connection to end, the answer is 0 and not the 20009 of a live one.
  EXPECT_EQ(transport->Disconnect(), 0);
  transport->Release();
}

TEST_F(RlxTransport, ConnectToAHostThatDoesNotResolveFails) {
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  ServerConnectionStruct record{};
  InitServerConnection(&record);
  // The top-level name "invalid" is reserved and never resolves. Unlike a refused port, this
  // failure comes back from Connect itself, and the link state stays 0.
  std::strcpy(record.host_name, "no-such-host.invalid");
  EXPECT_EQ(transport->Connect(&record), 20060);
  EXPECT_EQ(transport->GetLinkState(), 0);
  transport->Release();
}

// ---- Blocking sends ----

TEST_F(RlxTransport, SendAndWaitGetsTheReplyWithExtendedDataBothWays) {
  TStandInServer server({});
  TRecorder recorder;
  IRlxTransport* transport = Connected(server, recorder);
  constexpr uint32_t kExt = 100000;
  MessageStruct* request = Request(transport, "echo", kExt);
  // The send clears request->ext_buf, so this copy is the only way left to free the buffer
  // afterwards.
  uint8_t* buffer = request->ext_buf;
  MessageStruct* reply = nullptr;
  ASSERT_EQ(transport->SendAndWait(request, &reply), 0);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->state, 3);
  // A reply carries the name of its request with "_" appended. Other tests rely on this to find
  // late replies such as "work_" and "race_" at the host.
  EXPECT_EQ(PackName(*PackOf(reply)), "echo_");
  EXPECT_EQ(PackOf(reply)->transaction_id, PackOf(request)->transaction_id);
  ASSERT_EQ(reply->ext_len, kExt);
  // ASSERT stops at the first wrong byte; EXPECT could print up to 100000 failures.
  for (uint32_t i = 0; i < kExt; ++i) ASSERT_EQ(reply->ext_buf[i], static_cast<uint8_t>(i * 7)) << i;
  // The request's extended data was detached, not freed: it stays the caller's.
  EXPECT_EQ(request->ext_buf, nullptr);
  EXPECT_EQ(request->ext_len, 0u);
  EXPECT_EQ(PackOf(request)->ext_length, 0);
  EXPECT_EQ(PackOf(request)->ret, 0);
  FreeExtBuffer(buffer);
  EXPECT_EQ(transport->ReleaseMessage(reply), 0);
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  Finish(transport);
}

TEST_F(RlxTransport, SendAndWaitRefusesExtendedDataBeyondTheBlocksBuffer) {
  TStandInServer server({});
  TRecorder recorder;
  IRlxTransport* transport = Connected(server, recorder);
  MessageStruct* request = Request(transport, "echo", 16);
  PackOf(request)->ext_length = 17;  // one byte more than the buffer holds
  uint8_t* buffer = request->ext_buf;
  MessageStruct* reply = nullptr;
  EXPECT_EQ(transport->SendAndWait(request, &reply), 20006);
  EXPECT_EQ(reply, nullptr);
  FreeExtBuffer(buffer);
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  Finish(transport);
}

struct WaitCase {
  const char* what;
  std::vector<std::string> serverArgs;
  int32_t accessTimeoutMs;
  int32_t result;
  bool lateReplyToHost;  // the reply comes after the wait ended and goes on to the host callback
};

class RlxSendAndWait : public RlxTransport, public testing::WithParamInterface<WaitCase> {};

TEST_P(RlxSendAndWait, ResultAndWhereTheReplyGoes) {
  const WaitCase& c = GetParam();
  TStandInServer server(c.serverArgs);
  TRecorder recorder;
  IRlxTransport* transport = Connected(server, recorder, c.accessTimeoutMs);
  MessageStruct* request = Request(transport, "work");
  MessageStruct* reply = nullptr;
  EXPECT_EQ(transport->SendAndWait(request, &reply), c.result) << c.what;
  // The reply pointer is set exactly when the call answers 0, so a caller that timed out has
  // nothing to release.
  EXPECT_EQ(reply != nullptr, c.result == 0) << c.what;
  if (reply != nullptr) {
    EXPECT_EQ(transport->ReleaseMessage(reply), 0);
  }
  if (c.lateReplyToHost) {
    EXPECT_TRUE(recorder.WaitForName("work_")) << c.what;
  }
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  Finish(transport);
}

// In "late" the reply takes 900 ms against a wait of 300 ms, so the call answers 20002 and the
// host gets the reply. In "keptAliveByProgress" six reports 150 ms apart stretch over about 900
// ms, more than the 400 ms time-out, yet the call succeeds: progress must extend the wait.
// "progressStops" shows that the time-out still applies once the reports end.
INSTANTIATE_TEST_SUITE_P(
    Server, RlxSendAndWait,
    testing::Values(WaitCase{"answered", {}, 2000, 0, false},
                    WaitCase{"noReply", {"--no-reply"}, 300, 20002, false},
                    WaitCase{"late", {"--reply-delay", "900"}, 300, 20002, true},
                    WaitCase{"keptAliveByProgress", {"--progress", "6:150"}, 400, 0, false},
                    WaitCase{
                        "progressStops", {"--progress", "2:100", "--reply-delay", "1500"}, 400, 20002, true},
                    WaitCase{"duplicate", {"--duplicate"}, 2000, 0, true}),
    [](const testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.what); });

// Replies that come about when their waits end: each goes to its waiter or, once the waiter has
// given up, on to the host callback; none is lost or handed out twice.
TEST_F(RlxTransport, RepliesRacingTheEndOfTheirWaitsAreDeliveredOnce) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  // Answers each call 15 ms after it came, about when its 20 ms wait ends, and once every call was
  // answered sends "done": the connection keeps its order, so every reply comes before it.
  TestSupport::TScriptedPeer server([](TestSupport::TPeerConnection& c) {
    if (!c.SendServerState()) return;
    // Only replies that were sent are counted. A read that finds no pack goes round again, which
    // also checks Stopping, so the script cannot hang when the test ends early.
    for (int answered = 0; answered < kThreads * kCalls && !c.Stopping();) {
      DataPack request;
      if (!c.ReadPack(request, nullptr, 200)) continue;
      // One loop serves all four callers, so the delays add up: of two requests that arrive
      // together, the first is answered after about 15 ms and the second after about 30 ms, past
      // its 20 ms wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // a slow server
      // The reply is the request itself with a new result and name. Its transaction_id stays as it
      // came, and that is what the caller checks.
      request.ret = 0;
      SetReplyName(request);
      if (!c.SendPack(request)) return;
      ++answered;
    }
    DataPack done{};
    InitPackHeader(done, 0, sctRemoteCommand, 0);
    (void)SetPackName(done, "done");
    (void)c.SendPack(done);
    (void)c.WaitForEnd();
  });
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  const ServerConnectionStruct record = server.Record(20);
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(2));
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        MessageStruct* request = Request(transport, "race");
        MessageStruct* reply = nullptr;
        const int32_t result = transport->SendAndWait(request, &reply);
        if (result == 0) {
          EXPECT_NE(reply, nullptr);
          // Four calls are under way on one transport, so a reply handed to the wrong waiter would
          // show here as a foreign number.
          EXPECT_EQ(PackOf(reply)->transaction_id, PackOf(request)->transaction_id);
          EXPECT_EQ(transport->ReleaseMessage(reply), 0);
          answered.fetch_add(1);
        } else {
          EXPECT_EQ(result, 20002);
          EXPECT_EQ(reply, nullptr);
        }
        EXPECT_EQ(transport->ReleaseMessage(request), 0);
      }
    });
  }
  for (auto& t : callers) t.join();
  // The replies travel ahead of "done" on the same connection, so once it is seen no late reply is
  // still on its way and the count below is final.
  ASSERT_TRUE(recorder.WaitForName("done"));
  // Each of the 100 calls ends in one of two places: if 60 callers got their reply, the host must
  // have seen 40. A lost reply makes the sum smaller, one delivered twice makes it larger.
  EXPECT_EQ(recorder.CountName("race_") + static_cast<size_t>(answered.load()), size_t{kThreads * kCalls});
  Finish(transport);
}

TEST_F(RlxTransport, TheThirtyThirdWaiterFindsNoSlot) {
  // A peer that answers nothing and tells when the 32 calls have reached it: each took its slot
  // before it sent.
  TestSupport::TLatch allSent;
  // Both latches are declared before the peer and so destroyed after it, because its script holds
  // references to them.
  TestSupport::TLatch done;
  TestSupport::TScriptedPeer peer([&](TestSupport::TPeerConnection& c) {
    if (!c.SendServerState()) return;
    for (int seen = 0; seen < 32;) {
      DataPack request;
      if (c.ReadPack(request)) ++seen;
      if (c.Stopping()) return;
    }
    allSent.Open();
    (void)done.Wait(30000);
  });
  TRecorder recorder;
  IRlxTransport* transport = Create(recorder);
  // The time-out must outlast the whole test. A wait that expired early would free its slot, and
  // the extra call would then find one.
  const ServerConnectionStruct record = peer.Record(20000);
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(2));
  std::vector<std::thread> waiters;
  std::vector<MessageStruct*> requests;
  // The vector is filled before the first thread starts, so the threads can read it without a
  // lock.
  for (int i = 0; i < 32; ++i) requests.push_back(Request(transport, "hold"));
  for (int i = 0; i < 32; ++i) {
    waiters.emplace_back([&, i] {
      MessageStruct* reply = nullptr;
      EXPECT_EQ(transport->SendAndWait(requests[static_cast<size_t>(i)], &reply), 20056)
          << "ended by the close";
    });
  }
  // Without this wait the extra call could take a slot before all 32 others had theirs.
  ASSERT_TRUE(allSent.Wait());
  MessageStruct* extra = Request(transport, "extra");
  MessageStruct* reply = nullptr;
  EXPECT_EQ(transport->SendAndWait(extra, &reply), 20013);
  done.Open();  // the peer closes: the 32 waits end at once
  for (auto& t : waiters) t.join();
  // Only after the joins, since a waiting call may still use its request.
  for (MessageStruct* m : requests) EXPECT_EQ(transport->ReleaseMessage(m), 0);
  EXPECT_EQ(transport->ReleaseMessage(extra), 0);
  transport->Release();
}

// ---- Callbacks and handlers ----

struct CallbackLog {
  // Atomic because the library's connection thread writes while the test thread reads.
  std::atomic<int> calls{0};
  std::atomic<int32_t> transactionId{0};
  static int32_t Reply(void* context, MessageStruct* message) {
    auto* self = static_cast<CallbackLog*>(context);
    // Stored before the count goes up, so that a reader who sees the call counted also sees its
    // number.
    self->transactionId.store(PackOf(message)->transaction_id);
    self->calls.fetch_add(1);
    return 0;
  }
  // Answering 20004 leaves the message to the next taker: the host callback still receives what a
  // handler using this has seen. Answering 0, as Reply does, ends its journey.
  static int32_t PassOn(void* context, MessageStruct* message) {
    (void)Reply(context, message);
    return 20004;
  }
};

TEST_F(RlxTransport, SendWithCallbackCallsOnceAndALaterReplyReachesTheHost) {
  TStandInServer server({"--duplicate"});
  TRecorder recorder;
  IRlxTransport* transport = Connected(server, recorder);
  CallbackLog log;
  MessageStruct* request = Request(transport, "async", 64);
  uint8_t* buffer = request->ext_buf;
  // The number exists before the send, so it can be compared with the one that the callback
  // stores.
  const int32_t id = PackOf(request)->transaction_id;
  ASSERT_EQ(transport->SendWithCallback(request, CallbackLog::Reply, &log, 0), 0);
  EXPECT_EQ(request->ext_buf, nullptr);
  // Freed without waiting for the reply: once the send has returned, the library no longer needs
  // the buffer.
  FreeExtBuffer(buffer);
  EXPECT_TRUE(recorder.WaitForName("async_"));  // the duplicate, after the entry was removed
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.transactionId.load(), id);
  EXPECT_EQ(transport->ReleaseMessage(request), 0);
  Finish(transport);
}

TEST_F(RlxTransport, HandlersSeeTheirKindAndPushedExtendedDataArrivesWhole) {
  TStandInServer server({"--push", "5000"});
  TRecorder recorder;
  CallbackLog remote;
  IRlxTransport* transport = Create(recorder);
  // Registered before Connect, because "signalServerReady_" can arrive as soon as the connection
  // is up and the count below includes it.
  ASSERT_EQ(transport->RegisterHandler(sctRemoteCommand, CallbackLog::PassOn, &remote), 0);
  const ServerConnectionStruct record = server.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForName("pushData_"));
  EXPECT_EQ(remote.calls.load(), 2);  // "signalServerReady_" and "pushData_"
  for (const TestSupport::TSeen& seen : recorder.Seen()) {
    if (seen.name != "pushData_") continue;
    ASSERT_EQ(seen.ext.size(), 5000u);
    // The sender's pattern starts again at 0 after byte 250. As 251 is prime, a lost or repeated
    // piece of 256 bytes would shift it and be noticed.
    for (size_t i = 0; i < seen.ext.size(); ++i) ASSERT_EQ(seen.ext[i], static_cast<uint8_t>(i % 251));
  }
  // The answer tells whether a handler was removed: 1 for the one registered above, 0 when none is
  // left.
  EXPECT_EQ(transport->UnregisterHandler(sctRemoteCommand), 1);
  EXPECT_EQ(transport->UnregisterHandler(sctRemoteCommand), 0);
  Finish(transport);
}

// A connection-state report that a peer sends is an ordinary message: the library neither drops it,
// nor rewrites it, nor changes its link state for it.
TEST_F(RlxTransport, AConnectionReportFromThePeerIsNotTakenForTheLibrarysOwn) {
  TStandInServer server({"--fake-report", "7", "--push", "0"});
  TRecorder recorder;
  IRlxTransport* transport = Connected(server, recorder);
  ASSERT_TRUE(recorder.WaitForName("pushData_"));  // sent after the report
  int relayed = 0;
  for (const TestSupport::TSeen& seen : recorder.Seen()) {
    // The local flag tells the library's own reports from those relayed from the peer; the command
    // is the same for both.
    if (seen.command != sctConnectionStateReport || seen.local) continue;
    ++relayed;
    EXPECT_EQ(seen.transportId, 999);
    EXPECT_EQ(seen.socketState, 7);
  }
  EXPECT_EQ(relayed, 1);
  EXPECT_EQ(recorder.States(), (std::vector<int32_t>{4, 7}));
  EXPECT_EQ(transport->GetLinkState(), 7);
  Finish(transport);
}

// After Release has returned, the library calls nobody: its connection thread has ended.
TEST_F(RlxTransport, NoCallbackAfterRelease) {
  TStandInServer server({});
  for (int round = 0; round < 5; ++round) {
    TRecorder recorder;
    CallbackLog log;
    IRlxTransport* transport = Connected(server, recorder);
    for (int i = 0; i < 50; ++i) {
      MessageStruct* request = Request(transport, "flood");
      (void)transport->SendWithCallback(request, CallbackLog::PassOn, &log, 0);
      // The request goes back at once, perhaps before its reply came: the callback does not depend
      // on this block.
      EXPECT_EQ(transport->ReleaseMessage(request), 0);
    }
    // Released with no Disconnect before it and with replies possibly still arriving, so Release
    // itself has to end the connection thread.
    transport->Release();
    recorder.Close();  // a callback from now on is recorded as a fault
    const int calls = log.calls.load();
    EXPECT_FALSE(recorder.CalledAfterClose());
    EXPECT_EQ(log.calls.load(), calls);
  }
}

// Transport numbers come from one process-wide counter and are never reused.
TEST_F(RlxTransport, ReportsCarryTheTransportsNumber) {
  TStandInServer server({});
  auto numberOf = [&](IRlxTransport* transport, TRecorder& recorder) {
    const ServerConnectionStruct record = server.Record();
    EXPECT_EQ(transport->Connect(&record), 0);
    EXPECT_TRUE(recorder.WaitForStates(2));
    // The first report sets the number that all later local ones must repeat. WaitForStates has
    // made sure that there is one.
    const int32_t number = recorder.Seen().front().transportId;
    for (const TestSupport::TSeen& seen : recorder.Seen()) {
      if (seen.local) {
        EXPECT_EQ(seen.transportId, number);
      }
    }
    return number;
  };
  // The last transport has its own recorder, so that the front of its list cannot be a report of
  // the first one.
  TRecorder first, last;
  IRlxTransport* a = Create(first);
  const int32_t number = numberOf(a, first);
  Finish(a);  // a released transport's number is not given again
  IRlxTransport* b = Create(first);
  IRlxTransport* c = Create(first);
  IRlxTransport* d = Create(last);
  // If the first transport got N, the next two took N + 1 and N + 2 although they never connect,
  // and this one N + 3. Had N been given again after the release, this would be N + 2.
  EXPECT_EQ(numberOf(d, last), number + 3);
  b->Release();
  c->Release();
  Finish(d);
}

TEST_F(RlxTransport, DestroyAllTransportsEmptiesTheList) {
  TRecorder recorder;
  // The pointers are not kept, since the manager disposes of these transports and none may be
  // released again.
  for (int i = 0; i < 3; ++i) ASSERT_NE(Create(recorder), nullptr);
  manager->DestroyAllTransports();
  // The second call meets an empty list and must simply return.
  manager->DestroyAllTransports();
}

}  // namespace
