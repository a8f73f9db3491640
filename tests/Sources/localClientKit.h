// Test kit of the listener and connection tests: the main window (a message window of the
// Platform queue on the test's own thread) that records what the listen and connection threads
// post, a bounded dispatch loop, a local client program on a plain blocking loopback socket, and
// packs whose extended data tells where it belongs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ComClass/csDataPack.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Support/mnMessagesMan.h"

namespace lctest {

inline constexpr int kWaitMs = 10000;  // generous: the machine may be loaded

struct TPosted {
  uint32_t msg;
  Platform::WPARAM wParam;
  Platform::LPARAM lParam;
  int32_t packClient;  // WMS_CLI_K3V_PACK: the client id its block carried; else -1
};

// A pack that reached the main window with WMS_CLI_K3V_PACK.
struct TPackSeen {
  uint16_t clientId;
  int32_t slot;
  int32_t state;  // the block's state as it arrived
  DataPack pack;
  std::vector<uint8_t> ext;
};

class TTestMainWindow {
 public:
  explicit TTestMainWindow(TMessagesMan* man);
  ~TTestMainWindow();  // gives back the blocks it holds, then destroys the window
  TTestMainWindow(const TTestMainWindow&) = delete;
  TTestMainWindow& operator=(const TTestMainWindow&) = delete;

  [[nodiscard]] Platform::HWND Handle() const noexcept { return m_window; }
  // Called for every WMS_CLI_K3V_PACK after it was recorded and before its block goes back.
  std::function<void(MessageStruct* block)> onPack;
  // Called for every other message after it was recorded.
  std::function<void(const TPosted& message)> onMessage;
  // Keep the blocks instead of giving them back (an exhausted pool); ReleaseHeld gives them back.
  bool holdPacks = false;
  void ReleaseHeld();

  std::vector<TPosted> posted;
  std::vector<TPackSeen> packs;
  [[nodiscard]] size_t CountOf(uint32_t msg) const;
  [[nodiscard]] size_t CountOf(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const;
  // The messages posted for one client id (in wParam or lParam, as each message carries it).
  [[nodiscard]] std::vector<uint32_t> MessagesOfClient(uint16_t clientId) const;

 private:
  void OnMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam);

  TMessagesMan* const m_man;
  Platform::HWND m_window;
  std::vector<MessageStruct*> m_held;
};

// Dispatches the main-window queue until done() holds (true) or timeoutMs of real time passed.
// done() is looked at after every dispatch and at least every few milliseconds.
bool DispatchUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

// A local client program: a blocking TCP socket, connected at construction.
class TLocalClient {
 public:
  explicit TLocalClient(uint16_t port, uint32_t address = Platform::INADDR_LOOPBACK_V4);
  ~TLocalClient();
  TLocalClient(const TLocalClient&) = delete;
  TLocalClient& operator=(const TLocalClient&) = delete;

  [[nodiscard]] bool Connected() const noexcept { return m_socket != Platform::INVALID_SOCKET; }
  [[nodiscard]] bool SendBytes(const void* bytes, size_t length);
  [[nodiscard]] bool Send(const DataPack& pack, const std::vector<uint8_t>& ext);
  // One pack and the extended data it announces; false at the end of the stream or time-out.
  [[nodiscard]] bool Read(DataPack& pack, std::vector<uint8_t>& ext, int timeoutMs = kWaitMs);
  // Reads the first pack of a connection: true when it is the server-state report "ready".
  [[nodiscard]] bool ReadReady(int timeoutMs = kWaitMs);
  // Reads and drops bytes until the stream ends (true) or the time-out passes.
  [[nodiscard]] bool WaitClosed(int timeoutMs = kWaitMs);
  void Close();
  void Reset();  // closes with a reset instead of an end of stream

 private:
  [[nodiscard]] bool ReadExactly(uint8_t* buffer, size_t length, int timeoutMs);
  Platform::SOCKET m_socket = Platform::INVALID_SOCKET;
};

// A valid remote command with the id, priority and announced extended length.
[[nodiscard]] DataPack MakePack(int32_t id, int32_t extLength, int32_t priority = 0);
// Extended data that tells where it belongs: byte i of pack id.
[[nodiscard]] std::vector<uint8_t> ExtPattern(int32_t id, int32_t length);

// A messages manager like the program's, the test's main window and a listen thread.
class ListenTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBlocks = 2000;

  void SetUp() override;
  // Stops the listen thread, gives back what the window still gets, and checks that every block
  // went back to the pool.
  void TearDown() override;

  // Makes the listen thread and listens; the port that was opened (0 when listening failed).
  uint16_t Listen(const TListenRequest& request = {}, const TListenTimings& timings = {});
  // Waits until n connections were reported in all; the client id of the n-th.
  uint16_t AwaitConnected(size_t n);
  // Every pack that reaches the main window is sent back to its client (SendCopyToClient).
  void EchoPacks();

  TMessagesMan man;
  std::unique_ptr<TTestMainWindow> window;
  std::unique_ptr<TListenThread> listener;
};

}  // namespace lctest
