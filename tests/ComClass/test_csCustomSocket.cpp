// The socket thread on its own: slots, the timer, the stopped state, synchronous commands that
// their caller gave up, the error log and destruction with work still pending.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "ComClass/csCustomSocket.h"
#include "Platform/pfManualClock.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"
#include "support_socketPeers.h"

using namespace TestSockets;

namespace {

using CustomSocketTest = TSocketTest;

TEST_F(CustomSocketTest, SlotReservationsAndLookups) {
  TTestClient client(&m_man, "Slots");
  ASSERT_EQ(client.StartResult(), 0);
  int32_t slots[SOCKET_SLOTS];
  for (int32_t i = 0; i < SOCKET_SLOTS; ++i) {
    ASSERT_EQ(client.AllocSocketSlot(&slots[i]), 0);
    EXPECT_EQ(slots[i], i);
  }
  int32_t extra = -1;
  EXPECT_EQ(client.AllocSocketSlot(&extra), SOCK_NO_BASE);
  SocketSlotStruct info;
  EXPECT_EQ(client.GetSlotInfo(&info, SOCKET_SLOTS), SOCK_INVALID_BASE);
  EXPECT_EQ(client.GetSlotInfo(&info, -1), SOCK_INVALID_BASE);
  EXPECT_EQ(client.GetSlotInfo(&info, 3), 0);
  EXPECT_EQ(info.socket, SOCKET_RESERVED);

  // A socket handed over while slots 0 to 6 are reserved lands in slot 7; it is found there once
  // the others are free again.
  for (int32_t i = 7; i < SOCKET_SLOTS; ++i) client.FreeReservedSlot(i);
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  Platform::TSockAddrIn address;
  ASSERT_EQ(Platform::GetSockName(listener, &address), 0);
  Platform::SOCKET far = ConnectPlain(address.port);
  ASSERT_EQ(Platform::WaitReadable(listener, kWaitMs), 1);
  Platform::TSockAddrIn peer;
  Platform::SOCKET near = Platform::AcceptFrom(listener, &peer);
  int32_t slot = -1;
  ASSERT_EQ(client.OpenWithAddresses(near, address, peer, client.EventClosure(), client.DataClosure(), &slot),
            0);
  EXPECT_EQ(slot, 7);
  for (int32_t i = 0; i < 7; ++i) client.FreeReservedSlot(i);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_ATTACHED, 7); }));
  EXPECT_EQ(client.FindSlotBySocket(near), 7);
  EXPECT_EQ(client.FindSlotBySocket(near + 1000), -1);
  EXPECT_EQ(client.WaitCount(), 3);
  EXPECT_EQ(client.GetSlotInfo(&info, 0), 0);
  EXPECT_EQ(info.socket, Platform::INVALID_SOCKET);
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

// The timer runs on the module's clock: the test moves it. A tick that is due is awaited; one that
// must not come is looked for after a synchronous command (whose wake also looks at the timer).
TEST_F(CustomSocketTest, TimerTicksPeriodicOneShotAndCancel) {
  Platform::TManualClock clock;
  Platform::TScopedClock scopedClock(clock);
  TTestClient client(&m_man, "Timer");
  struct Counter : TRecorder {
    void OnTimer(int32_t tick, TRlxCustomSocket*) { Record(SEV_DATA, tick); }
    [[nodiscard]] size_t Ticks() const { return CountOf(SEV_DATA); }
    bool WaitTicks(size_t n) {
      return Wait([&] { return CountLocked(SEV_DATA) >= n; });
    }
  } counter;
  client.SetOnTimer(MakeTimerClosure<Counter, &Counter::OnTimer>(&counter));
  client.SetTimerPeriod(20);  // the first tick comes at once
  ASSERT_TRUE(counter.WaitTicks(1));
  clock.AdvanceMs(19);
  Settle(client);
  EXPECT_EQ(counter.Ticks(), 1u) << "not before the period";
  clock.AdvanceMs(1);
  ASSERT_TRUE(counter.WaitTicks(2));
  clock.AdvanceMs(100);  // periods missed: they fire once
  ASSERT_TRUE(counter.WaitTicks(3));
  Settle(client);
  EXPECT_EQ(counter.Ticks(), 3u);
  clock.AdvanceMs(20);  // on the period's beat
  ASSERT_TRUE(counter.WaitTicks(4));
  client.SetTimerPeriod(0);
  clock.AdvanceMs(1000);
  Settle(client);
  EXPECT_EQ(counter.Ticks(), 4u) << "no tick after the cancel";
  // A one-shot gives one tick; a period after it starts with the one-shot's due time.
  client.SetOneShotTimer(30);
  clock.AdvanceMs(30);
  ASSERT_TRUE(counter.WaitTicks(5));
  clock.AdvanceMs(1000);
  Settle(client);
  EXPECT_EQ(counter.Ticks(), 5u);
  client.SetTimerPeriod(20);
  clock.AdvanceMs(29);
  Settle(client);
  EXPECT_EQ(counter.Ticks(), 5u);
  clock.AdvanceMs(1);
  ASSERT_TRUE(counter.WaitTicks(6));
  clock.AdvanceMs(20);
  ASSERT_TRUE(counter.WaitTicks(7));
  client.SetTimerPeriod(0);
  Settle(client);
  EXPECT_EQ(client.TickCount(), 7) << "every expiry reached the closure";
  client.Stop();
}

TEST_F(CustomSocketTest, ConnectToClosedPortFailsAndFreesTheSlot) {
  uint16_t closedPort;
  {
    Platform::SOCKET gone = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 1);
    Platform::TSockAddrIn address;
    ASSERT_EQ(Platform::GetSockName(gone, &address), 0);
    closedPort = address.port;
    Platform::CloseSocket(gone);
  }
  TTestClient client(&m_man, "Refused");
  const int32_t slot = client.Connect(closedPort);
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECT_FAILED); }));
  const std::vector<TRecordedEvent> events = client.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].event, SEV_ATTACHED);
  EXPECT_EQ(events[1].event, SEV_CONNECT_FAILED);
  EXPECT_EQ(events[1].argument, PackCodeArgument(SOCK_REFUSED, slot));
  EXPECT_EQ(ArgumentCode(events[1].argument), SOCK_REFUSED);
  EXPECT_EQ(ArgumentLow(events[1].argument), slot);
  Settle(client);
  SocketSlotStruct info;
  ASSERT_EQ(client.GetSlotInfo(&info, slot), 0);
  EXPECT_EQ(info.socket, Platform::INVALID_SOCKET) << "the slot is free again";
  EXPECT_EQ(client.WaitCount(), 2);
}

TEST_F(CustomSocketTest, SendsAreIgnoredWhileStopped) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  Platform::TSockAddrIn address;
  ASSERT_EQ(Platform::GetSockName(listener, &address), 0);
  TTestClient client(&m_man, "Stopped");
  const int32_t slot = client.Connect(address.port);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED); }));
  ASSERT_EQ(Platform::WaitReadable(listener, kWaitMs), 1);
  Platform::SOCKET far = Platform::AcceptFrom(listener, nullptr);
  ASSERT_EQ(Platform::SetBlocking(far, true), 0);

  client.SetStopped(true);  // waits 100 ms; on a loaded machine the stop may come just after
  ASSERT_TRUE(PollUntil([&] { return client.IsStopped(); }));
  const DataPack dropped = TestPacks::MakePack(-2, 0);
  ASSERT_EQ(client.SendClientData(0, slot, &dropped, PACK_SIZE, nullptr, 0), 0);
  Settle(client);
  EXPECT_EQ(m_man.freeCount(), kBlocks) << "the ignored send was freed";
  // Had it been sent, it would come first: the bytes read below would not be the next pack's.

  client.SetStopped(false);
  const DataPack sent = TestPacks::MakePack(-3, 5);
  const std::vector<uint8_t> ext = TestPacks::ExtPattern(-3, 5);
  ASSERT_EQ(client.SendClientData(1, slot, &sent, PACK_SIZE, ext.data(), 5), 0);
  std::vector<uint8_t> bytes(PACK_SIZE + 5);
  ASSERT_TRUE(ReadExactly(far, bytes.data(), bytes.size()));
  EXPECT_EQ(CutPacks(bytes), std::vector<TestPacks::TReceived>{TestPacks::Expected(sent)});
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

// The socket thread is held inside a closure while callers wait: their waits lapse, and the
// commands they gave up are freed once the thread comes back, exactly once.
TEST_F(CustomSocketTest, SynchronousCommandsAbandonedByTheirCallers) {
  TTestClient client(&m_man, "Abandon");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct Blocker {
    std::promise<void>* entered;
    std::shared_future<void> released;
    bool first = true;
    void OnTimer(int32_t, TRlxCustomSocket*) {
      if (!first) return;
      first = false;
      entered->set_value();
      released.wait();
    }
  } blocker{&entered, released};
  client.SetOnTimer(MakeTimerClosure<Blocker, &Blocker::OnTimer>(&blocker));
  client.SetOneShotTimer(1);
  entered.get_future().wait();

  int32_t reserved;
  ASSERT_EQ(client.AllocSocketSlot(&reserved), 0);  // the lock is not held by the busy thread
  client.FreeReservedSlot(reserved);
  EXPECT_FALSE(client.SendSyncCommand(SCMD_NOP, 0, 50));
  EXPECT_EQ(client.CloseClientSocket(3), SOCK_SYNC_TIMEOUT);
  EXPECT_FALSE(client.SendSyncCommand(SCMD_IS_LISTENING, 1, 20));
  EXPECT_LT(m_man.freeCount(), kBlocks) << "the abandoned commands are still queued";
  release.set_value();
  Settle(client);
  EXPECT_EQ(m_man.freeCount(), kBlocks);
  int32_t answer = -1;
  EXPECT_TRUE(client.SendSyncCommand(SCMD_IS_LISTENING, 1, kWaitMs, nullptr, &answer));
  EXPECT_EQ(answer, 0);
}

TEST_F(CustomSocketTest, RepeatedFailuresAreLoggedOnceWithTheirCount) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("k3v_socklog_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "socket.log").string();
  {
    TDebugEventLogger logger;
    ASSERT_EQ(logger.Open(path, "socket test", false), 0);
    logger.EnableFileOutput(true);
    TTestClient client(&m_man, "Dedup");
    client.SetLogger(&logger);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(client.PostCommand(SCMD_CLOSE, 3), 0);  // 20053, 5 times
    ASSERT_EQ(client.PostCommand(SCMD_CLOSE, 99), 0);                             // 20051
    Settle(client);
    client.SetLogger(nullptr);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  const std::string line = "[ F A I L ] - RlxCustomSocket: Application error_code = 20053, ";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("error_code = 20053", first + line.size()), std::string::npos) << "logged once";
  const size_t count = log.find("[ F A I L ] - RlxCustomSocket: error_code 20053 stopped with count= 5 ");
  ASSERT_NE(count, std::string::npos) << log;
  const size_t next = log.find("[ F A I L ] - RlxCustomSocket: Application error_code = 20051, ");
  ASSERT_NE(next, std::string::npos) << log;
  EXPECT_LT(first, count);
  EXPECT_LT(count, next);
  std::filesystem::remove_all(folder);
}

// Destroyed while a connection has sends waiting for a peer that does not read: nothing leaks,
// every block goes back, no closure runs after Stop began.
TEST_F(CustomSocketTest, DestructionWithPendingSends) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  Platform::TSockAddrIn address;
  ASSERT_EQ(Platform::GetSockName(listener, &address), 0);
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  {
    TTestClient client(&m_man, "Destroy");
    const int32_t slot = client.Connect(address.port);
    ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED); }));
    ASSERT_EQ(Platform::WaitReadable(listener, kWaitMs), 1);
    far = Platform::AcceptFrom(listener, nullptr);
    const std::vector<uint8_t> ext(256 * 1024, 0x5A);
    const DataPack pack = TestPacks::MakePack(-2, static_cast<int32_t>(ext.size()));
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(
          client.SendClientData(0, slot, &pack, PACK_SIZE, ext.data(), static_cast<int32_t>(ext.size())), 0);
    Settle(client);
    SocketSlotStruct info;
    ASSERT_EQ(client.GetSlotInfo(&info, slot), 0);
    EXPECT_TRUE(info.blocked) << "the peer does not read: sends wait";
    EXPECT_LT(m_man.freeCount(), kBlocks);
  }
  Platform::CloseSocket(far);
  Platform::CloseSocket(listener);
}

// An owner that must report a state change but finds no block asks for a retry; the report is
// made as soon as a block comes back, also for a slot that is gone.
class TReportingClient : public TRlxCustomClientSocket, public TRecorder {
 public:
  using TRlxCustomClientSocket::TRlxCustomClientSocket;
  ~TReportingClient() override { Stop(); }
  TSocketClosure EventClosure() {
    return MakeSocketClosure<TReportingClient, &TReportingClient::OnEvent>(this);
  }
  [[nodiscard]] size_t ReportsLocked() const { return m_reports; }
  [[nodiscard]] size_t RetriesLocked() const { return m_retries; }

 protected:
  bool RetryWaitingWork() override {
    const bool made = TryReport();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_retries;
    }
    m_changed.notify_all();
    return made;
  }

 private:
  void OnEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
    Record(event, argument);
    if (event == SEV_CLOSED && !TryReport()) RequestRetry();
  }
  bool TryReport() {
    MessageStruct* report = Plug()->newMessage(0, 0);
    if (report == nullptr) return false;
    (void)Plug()->freeMessage(report);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_reports;
    }
    m_changed.notify_all();
    return true;
  }
  size_t m_reports = 0;  // guarded by m_mutex
  size_t m_retries = 0;  // guarded by m_mutex
};

TEST_F(CustomSocketTest, ReportWithoutBlockIsRetriedUntilMade) {
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  Platform::TSockAddrIn address;
  ASSERT_EQ(Platform::GetSockName(listener, &address), 0);
  TReportingClient client(&m_man, "Reporter");
  int32_t slot = -1;
  ASSERT_EQ(client.OpenClientSocket(Platform::INADDR_LOOPBACK_V4, address.port, SOCK_TYPE_TCP,
                                    client.EventClosure(), TSocketClosure{}, &slot),
            0);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED); }));
  ASSERT_EQ(Platform::WaitReadable(listener, kWaitMs), 1);
  Platform::SOCKET far = Platform::AcceptFrom(listener, nullptr);

  TMessagePlug* hog = m_man.addPlug(false, "Hog");
  std::vector<MessageStruct*> held;
  while (MessageStruct* m = hog->newMessage(0, 0)) held.push_back(m);
  Platform::CloseSocket(far);
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CLOSING); }));
  ASSERT_TRUE(client.Wait([&] { return client.RetriesLocked() > 0; }));
  EXPECT_TRUE(client.Wait([&] { return client.ReportsLocked() == 0; }, 0)) << "no block yet";
  (void)hog->freeMessage(held.back());
  held.pop_back();
  EXPECT_TRUE(client.Wait([&] { return client.ReportsLocked() == 1; }));
  for (MessageStruct* m : held) (void)hog->freeMessage(m);
  m_man.removePlug(hog);
  Platform::CloseSocket(listener);
}

}  // namespace
