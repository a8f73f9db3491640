// Socket objects for the loopback tests: a client that records its events and cuts what it
// receives into packs (one driver per slot), a listener that hands accepted connections to such
// clients, and blocking plain-socket helpers for the far side.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csClientSocket.h"
#include "ComClass/csMessageDriver.h"
#include "ComClass/csServerSocket.h"
#include "Support/mnMessagesMan.h"
#include "support_packStreams.h"

namespace TestSockets {

inline constexpr int kWaitMs = 10000;  // generous: the machine may be loaded

// Polls a condition that no recorder announces (a slot's state) until it holds.
template <class P>
bool PollUntil(P condition, int timeoutMs = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct TRecordedEvent {
  int32_t event;
  intptr_t argument;  // the slot, or code * 65536 + slot / port; 0 for record pointers
};

// What a recording object saw, guarded by its own lock; Wait blocks until a condition holds.
class TRecorder {
 public:
  template <class P>
  bool Wait(P condition, int timeoutMs = kWaitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(); });
  }
  [[nodiscard]] std::vector<TRecordedEvent> Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  [[nodiscard]] size_t CountOf(int32_t event) const;
  // The ...Locked observers are for conditions inside Wait, which holds the lock.
  [[nodiscard]] size_t CountLocked(int32_t event) const;
  // Whether event was recorded (with this argument, when given); call inside Wait.
  [[nodiscard]] bool HasLocked(int32_t event) const;
  [[nodiscard]] bool HasLocked(int32_t event, intptr_t argument) const;
  [[nodiscard]] intptr_t ArgumentOf(int32_t event) const;  // of the first such event, -1 when none

 protected:
  void Record(int32_t event, intptr_t argument);
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<TRecordedEvent> m_events;
};

// A client socket object: records every slot event; cuts each slot's bytes into packs. When the
// pool has no block, the slot stops reading until one comes back; after an invalid header its
// driver delivers nothing more (each data event's result is recorded).
class TTestClient : public TRlxCustomClientSocket, public TRecorder {
 public:
  TTestClient(TMessagesMan* man, const std::string& name);
  ~TTestClient() override;

  [[nodiscard]] TSocketClosure EventClosure() {
    return MakeSocketClosure<TTestClient, &TTestClient::OnEvent>(this);
  }
  [[nodiscard]] TSocketClosure DataClosure() {
    return MakeSocketClosure<TTestClient, &TTestClient::OnData>(this);
  }
  // Connects to 127.0.0.1:port; the reserved slot.
  int32_t Connect(uint16_t port);

  [[nodiscard]] std::vector<TestPacks::TReceived> Packs(int32_t slot) const;
  [[nodiscard]] size_t PackCount(int32_t slot) const;  // inside Wait
  [[nodiscard]] size_t TotalPacks() const;             // inside Wait
  [[nodiscard]] std::vector<int32_t> FramingResults() const;
  [[nodiscard]] size_t FramingCountLocked() const { return m_framing.size(); }
  [[nodiscard]] int PausesLocked() const { return m_pauses; }
  [[nodiscard]] std::vector<int32_t> Slots(int32_t event) const;  // slots of each such event

  // Every received pack is sent back on its slot from the socket thread (SendClientMessage).
  void SetEcho(bool echo) { m_echo.store(echo); }
  // Called on the socket thread for every SEV_DATA before the bytes are cut (may be empty).
  void SetOnRawData(std::function<void(int32_t slot, const uint8_t*, int32_t)> hook);

 protected:
  bool ResumePausedReceive(int32_t slot) override;
  std::span<uint8_t> ReceiveTarget(int32_t slot) override;

 private:
  void OnEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  void OnData(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  int32_t OnPack(int32_t slot, MessageStruct* message);

  // Socket thread only.
  std::array<std::unique_ptr<TMessageDriver>, SOCKET_SLOTS> m_drivers;
  std::function<void(int32_t, const uint8_t*, int32_t)> m_onRaw;
  std::atomic<bool> m_echo{false};
  // Guarded by m_mutex.
  std::map<int32_t, std::vector<TestPacks::TReceived>> m_packs;
  std::vector<int32_t> m_framing;
  int m_pauses = 0;
};

// A listener that hands each accepted connection to the next of its acceptors, in turn.
class TTestServer : public TRlxCustomServerSocket, public TRecorder {
 public:
  TTestServer(TMessagesMan* man, const std::string& name, std::vector<TTestClient*> acceptors);
  ~TTestServer() override;

  void AddClientToPort(TRlxCustomClientSocket* client, uint16_t port) override;
  // Listens on 127.0.0.1, an ephemeral port when port is 0; the port, or 0 when it failed.
  uint16_t Listen(uint16_t port = 0);
  void SetRefuse(bool refuse);
  [[nodiscard]] size_t ClientsAdded() const;
  [[nodiscard]] size_t ClientsAddedLocked() const { return m_added; }
  [[nodiscard]] int32_t ListeningSlot() const;

 private:
  void OnServerEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);

  std::vector<TTestClient*> m_acceptors;  // constant after construction
  size_t m_next = 0;                      // socket thread only
  bool m_refuse = false;                  // guarded by m_mutex
  size_t m_added = 0;                     // guarded by m_mutex
};

// A blocking plain socket connected to port, or INVALID_SOCKET.
[[nodiscard]] Platform::SOCKET ConnectPlain(uint16_t port);
// Reads exactly n bytes (blocking socket) within the time-out; false on end of stream or time-out.
[[nodiscard]] bool ReadExactly(Platform::SOCKET s, uint8_t* buffer, size_t n, int timeoutMs = kWaitMs);
// Reads until end of stream or time-out; true when the stream ended.
[[nodiscard]] bool ReadToEnd(Platform::SOCKET s, std::vector<uint8_t>& bytes, int timeoutMs = kWaitMs);
// Cuts a complete byte stream into packs (every pack must be whole and valid).
[[nodiscard]] std::vector<TestPacks::TReceived> CutPacks(const std::vector<uint8_t>& bytes);

// A fixture with a pool of 2000 blocks, every one of which must be back at the end.
class TSocketTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBlocks = 2000;
  void SetUp() override { m_man.initPool(6, kBlocks, PACK_SIZE, "SocketTest"); }
  void TearDown() override { EXPECT_EQ(m_man.freeCount(), kBlocks) << "every block went back to the pool"; }

  // Waits until the socket thread has served every command of priority 0 posted before.
  static void Settle(TRlxCustomSocket& socket) { ASSERT_TRUE(socket.SendSyncCommand(SCMD_NOP, 0, kWaitMs)); }
  // Sends a pack with its extended data pattern from slot of sender.
  static void SendPack(TRlxCustomClientSocket& sender, int32_t slot, const DataPack& pack);
  static uint16_t PlainListenerPort(Platform::SOCKET listener);
  // Connects client to a plain loopback listener and accepts the far end of the connection there.
  static void ConnectToPlainPeer(TTestClient& client, Platform::SOCKET listener, int32_t& slot,
                                 Platform::SOCKET& far);

  TMessagesMan m_man;
};

}  // namespace TestSockets
