// The transport under release and bad input, through the real library: transports released or
// destroyed while packs arrive, callbacks run and calls wait; a peer that sends an invalid header;
// a connection lost while calls wait for their replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SharedSrc/rlxScriptedPeer.h"
#include "SharedSrc/rlxStandIn.h"

namespace {

using TestSupport::TLatch;
using TestSupport::TPeerConnection;
using TestSupport::TRecorder;
using TestSupport::TScriptedPeer;

DataPack Call(const char* name, int32_t command = sctRemoteCommand) {
  DataPack pack{};
  InitPackHeader(pack, 0, command, 0);
  if (command == sctRemoteCommand) (void)SetPackName(pack, name);
  return pack;
}

// Floods the library until told to stop: remote calls, progress reports and repeated ready
// reports, the kinds that its internal handlers and the host callback take.
void Flood(TPeerConnection& peer) {
  if (!peer.SendServerState()) return;
  DataPack call = Call("flood");
  const DataPack progress = Call("", sctBlockTransferProgressReport);
  DataPack ready{};
  InitPackHeader(ready, 0, sctServerStateReport, 0);
  SetServerState(ready, SRV_READY);
  std::vector<uint8_t> burst;
  for (int i = 0; i < 16; ++i) {
    call.transaction_id = i;
    for (const DataPack* p : std::initializer_list<const DataPack*>{&call, &progress, &ready}) {
      const size_t at = burst.size();
      burst.resize(at + PACK_SIZE);
      std::memcpy(burst.data() + at, p, PACK_SIZE);
    }
  }
  while (!peer.Stopping() && peer.SendBytes(burst.data(), burst.size())) {
  }
}

class RlxTransportFaults : public TestSupport::TLoadedLibraryTest {
 protected:
  IRlxTransport* Connected(TScriptedPeer& peer, TRecorder& recorder, int32_t accessTimeoutMs = 20000) {
    IRlxTransport* transport = Create(recorder, "Faults");
    const ServerConnectionStruct record = peer.Record(accessTimeoutMs);
    EXPECT_EQ(transport->Connect(&record), 0);
    EXPECT_TRUE(recorder.WaitFor([](const std::vector<TestSupport::TSeen>& seen) {
      for (const auto& s : seen)
        if (s.local && s.command == sctConnectionStateReport && s.socketState == SS_CONNECTED) return true;
      return false;
    }));
    return transport;
  }
  static MessageStruct* Request(IRlxTransport* transport, const char* name) {
    MessageStruct* message = transport->AllocMessage(sctRemoteCommand, 1);
    EXPECT_NE(message, nullptr);
    if (message != nullptr) {
      EXPECT_EQ(SetPackName(*PackOf(message), name), 0);
    }
    return message;
  }
};

// A host callback that is slow: it holds the connection thread while the host releases the
// transport, so that the release meets packs that were read and are still being delivered.
struct TSlowHost {
  TRecorder recorder;
  TLatch inCallback;
  TLatch releaseStarted;
  std::atomic<int> calls{0};
  static int32_t Callback(void* context, MessageStruct* message) {
    auto* self = static_cast<TSlowHost*>(context);
    if (self->calls.fetch_add(1) == 8) {
      self->inCallback.Open();
      (void)self->releaseStarted.Wait();
      TLatch never;
      (void)never.Wait(300);  // the release is under way meanwhile; it must wait for this call
    } else if (PackOf(message)->command == sctRemoteCommand) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TRecorder::Callback(&self->recorder, message);
  }
};

TEST_F(RlxTransportFaults, ReleaseWhilePacksArriveAndACallbackRuns) {
  for (int round = 0; round < 3; ++round) {
    TScriptedPeer peer(Flood);
    TSlowHost host;
    IRlxTransport* transport = manager->CreateTransport(TSlowHost::Callback, &host, "Flooded");
    const ServerConnectionStruct record = peer.Record();
    ASSERT_EQ(transport->Connect(&record), 0);
    ASSERT_TRUE(host.inCallback.Wait());
    std::thread releaser([&] {
      host.releaseStarted.Open();
      transport->Release();
      host.recorder.Close();  // from now on every call is a fault
    });
    releaser.join();
    EXPECT_FALSE(host.recorder.CalledAfterClose()) << "round " << round;
  }
}

TEST_F(RlxTransportFaults, DestroyAllTransportsWhileCallsWait) {
  TLatch requestSeen;
  TScriptedPeer peer([&](TPeerConnection& c) {
    if (!c.SendServerState()) return;
    DataPack request;
    if (c.ReadPack(request)) requestSeen.Open();
    (void)c.WaitForEnd(30000);  // never answers
  });
  TRecorder recorder;
  IRlxTransport* transport = Connected(peer, recorder, 20000);
  MessageStruct* request = Request(transport, "hold");
  auto waiter = std::async(std::launch::async, [&] {
    MessageStruct* reply = nullptr;
    const int32_t result = transport->SendAndWait(request, &reply);
    return std::make_pair(result, reply);
  });
  ASSERT_TRUE(requestSeen.Wait());
  manager->DestroyAllTransports();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the waiting call ends when its transport goes";
  const auto [result, reply] = waiter.get();
  EXPECT_NE(result, 0);
  EXPECT_EQ(reply, nullptr);
  recorder.Close();
  EXPECT_EQ(manager->ReleasePoolMessage(request), 0);  // the transport is gone: back to the pool
  EXPECT_FALSE(recorder.CalledAfterClose());
}

// After an invalid header the stream cannot be read on: the connection ends, the host hears of it
// as of any loss, and nothing that came after the header reaches it.
TEST_F(RlxTransportFaults, AnInvalidHeaderEndsTheConnection) {
  struct Case {
    const char* what;
    void (*corrupt)(DataPack&);
  };
  const Case cases[] = {
      {"size", [](DataPack& p) { p.size = 383; }},
      {"version", [](DataPack& p) { p.version = 1600; }},
      {"negative ext_length", [](DataPack& p) { p.ext_length = -5; }},
      {"ext_length above the limit", [](DataPack& p) { p.ext_length = MAX_EXT_LENGTH + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> ended{false};
    TLatch finished;
    TScriptedPeer peer([&](TPeerConnection& p) {
      if (!p.SendServerState() || !p.SendPack(Call("before"))) return;
      DataPack bad = Call("bad");
      c.corrupt(bad);
      // A pack hidden in the extended data of the next one: a reader that resumed at an arbitrary
      // offset would take it for a pack.
      DataPack hidden = Call("hidden");
      std::vector<uint8_t> carrierData(PACK_SIZE);
      PackToBytes(hidden, std::span<uint8_t, PACK_SIZE>(carrierData.data(), PACK_SIZE));
      DataPack carrier = Call("carrier");
      carrier.ext_length = PACK_SIZE;
      (void)(p.SendPack(bad) && p.SendPack(Call("after")) && p.SendPack(carrier, carrierData));
      ended.store(p.WaitForEnd());
      finished.Open();
    });
    TRecorder recorder;
    IRlxTransport* transport = Connected(peer, recorder);
    ASSERT_TRUE(recorder.WaitFor([](const std::vector<TestSupport::TSeen>& seen) {
      return !seen.empty() && seen.back().local && seen.back().socketState == SS_ERROR;
    })) << "the loss is reported";
    ASSERT_TRUE(finished.Wait());
    EXPECT_TRUE(ended.load()) << "the library ended the connection";
    for (const TestSupport::TSeen& seen : recorder.Seen()) {
      EXPECT_NE(seen.name, "after");
      EXPECT_NE(seen.name, "hidden");
      EXPECT_NE(seen.name, "carrier");
    }
    EXPECT_EQ(recorder.CountName("before"), 1u);
    EXPECT_EQ(transport->GetLinkState(), SS_IDLE);
    transport->Release();
  }
}

// A connection lost while calls wait for their replies ends those calls at once, with the code of
// the loss; a call made afterwards fails at once.
TEST_F(RlxTransportFaults, ALostConnectionEndsTheCallsWaitingOnIt) {
  struct Case {
    const char* what;
    bool reset;
    int32_t result;
  };
  for (const Case& c : {Case{"closed", false, 20056}, Case{"reset", true, 20069}}) {
    SCOPED_TRACE(c.what);
    TScriptedPeer peer([&](TPeerConnection& p) {
      if (!p.SendServerState()) return;
      DataPack request;
      if (!p.ReadPack(request)) return;
      if (c.reset) (void)Platform::SetLinger(p.Socket(), true, 0);
    });
    TRecorder recorder;
    IRlxTransport* transport = Connected(peer, recorder, 30000);
    MessageStruct* request = Request(transport, "lost");
    auto waiter = std::async(std::launch::async, [&] {
      MessageStruct* reply = nullptr;
      return transport->SendAndWait(request, &reply);
    });
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the call ends with the connection, not after its time-out";
    EXPECT_EQ(waiter.get(), c.result);
    MessageStruct* reply = nullptr;
    EXPECT_EQ(transport->SendAndWait(request, &reply), 20171);
    EXPECT_EQ(transport->ReleaseMessage(request), 0);
    transport->Release();
  }
}

}  // namespace
