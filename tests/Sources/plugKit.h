// Test kit of the relay inside one plug: the real main window core with the plug's hooks
// (TPlugHooks) on a fake form, the real listen thread and the real transport library beside the
// program, its project set up for one mode, and the plug's partners played by the test on loopback
// sockets: a gateway, a target server, a server plug, a client plug, a local client.
//
// The plug's main thread is the test's own thread: the test dispatches the plug's window messages
// while it waits (PumpUntil, bounded in real time). The plug calls its partners synchronously from
// that thread, so every partner answers from a thread of its own (TPeerConnection) by its script.
// The plug's clock is a manual one: restart, keep-alive and activity timers fire only when the test
// advances it (the transport library keeps the real clock).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"
#include "Platform/pfManualClock.h"
#include "Platform/pfSocket.h"
#include "mainWindowKit.h"

class TK3VLinkMan;
class TPlugHooks;
class TProjectInfo;

namespace plugtest {

inline constexpr int kWaitMs = 20000;  // generous: the machine may be loaded

struct TPeerPack {
  DataPack header{};
  std::vector<uint8_t> ext;
};

// Extended data that tells which pack it belongs to.
[[nodiscard]] std::vector<uint8_t> Pattern(int32_t seed, size_t size);
// A remote call (zeroed, a header of this module, name, ext_length of ext), with a marker value.
[[nodiscard]] TPeerPack Call(const char* name, int32_t transactionId, std::vector<uint8_t> ext = {},
                             int32_t marker = 0);
// The answer to a call: its header, name followed by "_", ret, the block args writes.
[[nodiscard]] TPeerPack Answer(const DataPack& request, int32_t ret,
                               const std::function<void(Marshall&)>& args = {});
// The ints and texts of a parameter block, as "i:5" and "S:text", up to the first that fails.
[[nodiscard]] std::vector<std::string> Values(const DataPack& pack);
// Whether two packs are the same bytes, header and extended data.
[[nodiscard]] bool SameBytes(const TPeerPack& a, const TPeerPack& b);
[[nodiscard]] bool IsCall(const DataPack& pack, const char* name);

// One connection of a partner, read by a thread of its own that hands each whole pack to the
// script (on that thread) and keeps a copy. Sends may come from any thread.
class TPeerConnection {
 public:
  using TScript = std::function<void(TPeerConnection& connection, const TPeerPack& pack)>;

  TPeerConnection(Platform::SOCKET socket, TScript script);
  ~TPeerConnection();  // closes the socket and joins the reader
  TPeerConnection(const TPeerConnection&) = delete;
  TPeerConnection& operator=(const TPeerConnection&) = delete;

  [[nodiscard]] bool Send(const TPeerPack& pack);
  // Greets as a server: a server-state report (state 1), then "signalServerReady_" (type, version, 0).
  [[nodiscard]] bool Greet(int32_t type, int32_t version);
  // The packs received so far, in order.
  [[nodiscard]] std::vector<TPeerPack> Received() const;
  [[nodiscard]] size_t ReceivedCount() const;
  // Whether the plug ended the connection.
  [[nodiscard]] bool Ended() const noexcept { return m_ended.load(); }
  // Ends the connection from this side.
  void Close();
  // The reader stops reading (the socket's buffers fill up) until it is resumed.
  void SetReading(bool reading);

 private:
  void Read();

  const Platform::SOCKET m_socket;
  const TScript m_script;
  mutable std::mutex m_lock;
  std::condition_variable m_resume;
  std::vector<TPeerPack> m_received;  // guarded by m_lock
  bool m_reading = true;              // guarded by m_lock
  std::mutex m_writeLock;
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_closing{false};
  std::thread m_reader;
};

// A partner that listens on an ephemeral loopback port; each accepted connection is listed, then
// greeted by onAccept (on the accepting thread) and served by the script. A connection may thus be
// listed a moment before its greeting has gone out.
class TPeerServer {
 public:
  TPeerServer(TPeerConnection::TScript script, std::function<void(TPeerConnection&)> onAccept = {});
  ~TPeerServer();
  TPeerServer(const TPeerServer&) = delete;
  TPeerServer& operator=(const TPeerServer&) = delete;

  [[nodiscard]] uint16_t Port() const noexcept { return m_port; }
  [[nodiscard]] size_t ConnectionCount() const;
  // The connection accepted as number index (0 the first); null while there is none.
  [[nodiscard]] TPeerConnection* Connection(size_t index) const;
  // No more connections: the port closes (a plug that connects now is refused).
  void StopListening();

 private:
  void Accept();

  const TPeerConnection::TScript m_script;
  const std::function<void(TPeerConnection&)> m_onAccept;
  Platform::SOCKET m_listener = Platform::INVALID_SOCKET;
  uint16_t m_port = 0;
  mutable std::mutex m_lock;
  std::vector<std::unique_ptr<TPeerConnection>> m_connections;  // guarded by m_lock
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
};

// The scripts of the partners. Each answers what it is asked and keeps everything it received.
struct TGatewayScript {
  int32_t serverAuthResult = 0;
  std::string serverAuthText = "registered";
  int32_t clientConnectResult = 0;
  std::string clientConnectText = "paired";
  int32_t targetType = 10;
  int32_t targetVersion = 1203;
  std::atomic<int32_t> plugAuthRet{0};  // the answer to a client plug's "plug2PlugAuth"
  std::atomic<int32_t> keepAliveRet{0};
  bool echo = false;              // every other remote call is echoed (name + "_", ret 0, its extended data)
  std::atomic<bool> greet{true};  // a gateway connection is greeted at once (else by the test)
  // The "k3vServerAuth" of that number (1 the first) is answered by closing its connection; 0 never.
  std::atomic<int> closeAtServerAuth{0};
  std::atomic<int> serverAuths{0};  // how many came
};
[[nodiscard]] TPeerConnection::TScript GatewayScript(std::shared_ptr<TGatewayScript> script);
// A target server (or any server that echoes): every remote call is answered by its echo.
[[nodiscard]] TPeerConnection::TScript EchoScript();
// Keeps what it receives and answers nothing.
[[nodiscard]] TPeerConnection::TScript QuietScript();

enum class TMode { ClientGateway, ClientDirect, ServerGateway, ServerDirect };

// The fixture: the window core with TPlugHooks, the library beside the program, a manual clock.
class PlugTest : public mwtest::MainWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the window and runs the start until the project is loaded and the library bound.
  void StartPlug();
  // Sets the project's mode and partners, then stops the plug and builds it again (as a committed
  // field edit does). Ports: the partners that exist; the local port is one kept for the test
  // process (tests/reservedPort.h), so that no connection takes it before the plug listens.
  void Configure(TMode mode);
  // Dispatches the plug's messages until done() holds: false after timeoutMs of real time.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);
  // Advances the plug's clock by ms and dispatches what that makes due.
  void Advance(uint64_t ms);
  // A local client (or client plug) connected to the plug's listening port, once it listens.
  [[nodiscard]] std::unique_ptr<TPeerConnection> ConnectLocal(
      TPeerConnection::TScript script = QuietScript());
  // Waits until the connection received count packs; those packs.
  [[nodiscard]] std::vector<TPeerPack> WaitForPacks(const TPeerConnection& connection, size_t count);
  // Waits for a remote call of that name on the connection; its pack.
  [[nodiscard]] std::optional<TPeerPack> WaitForCall(const TPeerConnection& connection, const char* name);

  [[nodiscard]] TProjectInfo& Project() const;
  [[nodiscard]] TK3VLinkMan& LinkMan() const;
  [[nodiscard]] uint16_t ListenPort() const;
  [[nodiscard]] bool Listening() const;
  [[nodiscard]] std::string PlugLog() const;

  Platform::TManualClock clock;
  std::unique_ptr<Platform::TScopedClock> clockScope;
  TPlugHooks* plugHooks = nullptr;  // owned as frameworkHooks
  std::shared_ptr<TGatewayScript> gatewayScript = std::make_shared<TGatewayScript>();
  TPeerConnection::TScript targetScript = EchoScript();  // set before Configure
  std::unique_ptr<TPeerServer> gateway;                  // made by Configure for a mode through the gateway
  std::unique_ptr<TPeerServer> target;                   // for a server plug
  std::unique_ptr<TPeerServer> serverPlug;               // for a direct client plug
  uint16_t localPort = 0;                                // client_listen_port or server_port_for_dc
  std::string password = "secret";                       // the users' and the client plug's
  std::string user = "User1";
};

}  // namespace plugtest
