// The fixture of the end-to-end tests: tunnels of real installed plugs (a server plug and one or
// more client plugs, each in its own data root, headless) with the stand-in target server, the
// stand-in gateway and stand-in local clients on loopback. When a test fails, the logs of every
// program it ran are kept below the build folder, in e2e-logs/<suite>.<test>/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2eProcesses.h"
#include "tests/Tools/support_toolPeers.h"
#include "tests/tempFolder.h"

namespace E2E {

enum class TAccess { Gateway, Direct };
[[nodiscard]] const char* AccessName(TAccess access);

// What the target server says of itself; a local client must be told the same.
inline constexpr int kTargetType = 17;
inline constexpr int kTargetVersion = 1309;
inline const TUserAccount kUser{"alice", "Pa55-w0rd"};

// A ready tunnel: the server plug is ready for client plugs and each client plug listens for its
// local client.
struct TTunnel {
  TAccess access;
  TStandIn* target = nullptr;
  TStandIn* gateway = nullptr;  // through the gateway only
  TPlug* serverPlug = nullptr;
  std::vector<TPlug*> clientPlugs;
};

class RelayTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A target server (kTargetType, kTargetVersion) on port, or on a new port with 0.
  TStandIn& StartTarget(uint16_t port = 0);
  // The gateway on port, or a new one; client plugs wait up to 60 s for a server plug.
  TStandIn& StartGateway(uint16_t port = 0);
  // A plug's project for the tunnel; a client plug logs in with user (kUser unless given).
  [[nodiscard]] TProjectSettings ServerProject(TAccess access) const;
  [[nodiscard]] TProjectSettings ClientProject(TAccess access, const TUserAccount& user = kUser) const;
  TPlug& AddPlug(const std::string& name, const TProjectSettings& project);
  // Starts the server plug and waits until it is ready for a client plug: registered with the
  // gateway, or listening on its port.
  void StartServerPlug(TPlug& plug);
  // Starts a client plug and waits until it listens for its local client.
  void StartClientPlug(TPlug& plug);
  // Target, gateway (through it), server plug, clientPlugs client plugs, all started and ready.
  TTunnel BuildTunnel(TAccess access, int clientPlugs = 1);

  // A stand-in local client of the plug's listening port with the options given (besides the
  // port and generous time-outs); it runs beside the test.
  TStandIn& StartLocalClient(const TPlug& clientPlug, std::vector<std::string> options);
  // Waits for its end: its exit code (-1 when it did not end in time).
  int FinishLocalClient(TStandIn& client, int timeoutMs = 5 * kStartMs);
  // A local client that sends until it is told to stop (SIGTERM): the sizes in turn, 4 calls in
  // flight, each answer logged as "answer #N:".
  TStandIn& StartStreamingClient(const TPlug& clientPlug, const std::string& sizes = "0,5,65536,1048576");
  // Waits until a streaming client has logged at least that many answers; how many it logged.
  [[nodiscard]] static bool WaitForAnswers(const TStandIn& client, int answers);
  [[nodiscard]] static int AnswersOf(const TStandIn& client);

  // The first client plug's tunnel relaying: a streaming local client that has had 12 answers, and
  // where the logs of both plugs stood then.
  struct TRelaying {
    TTunnel tunnel;
    TPlug* clientPlug = nullptr;
    TPlug* serverPlug = nullptr;
    TStandIn* streaming = nullptr;
    size_t clientFrom = 0;
    size_t serverFrom = 0;
  };
  TRelaying StartRelaying(TAccess access);
  // A streaming client whose tunnel went: it ends with answers missing, and what it had (12 answers
  // at least) came whole and in order.
  void ExpectTunnelLost(TStandIn& streaming);
  // The client plug listens again and a new local client's 8 calls come back unchanged.
  void ExpectRelaysAgain(const TPlug& clientPlug);

  // The plug's restart after its log line fromLine: the cause's text is logged, then the plug
  // builds its links again (its build line), no sooner than delayMs after the cause.
  void ExpectRestart(const TPlug& plug, size_t fromLine, const std::string& cause, int delayMs);

  TestSupport::TTempFolder folder;
  std::vector<std::unique_ptr<TStandIn>> standIns;
  std::vector<std::unique_ptr<TPlug>> plugs;
  uint16_t targetPort = 0;
  uint16_t gatewayPort = 0;
  uint16_t directPort = 0;  // a direct server plug's port
};

// A local client spoken to by hand on a plain blocking socket.
class TPlainClient {
 public:
  // Connects to 127.0.0.1:port, trying again until it is accepted (at most kStartMs).
  explicit TPlainClient(uint16_t port);
  [[nodiscard]] bool Connected() const { return m_socket != Platform::INVALID_SOCKET; }
  [[nodiscard]] Platform::SOCKET Socket() const { return m_socket; }
  // The greeting: a server-state report of state 1 first, then "signalServerReady_" (other packs
  // in between are skipped); the call's values ("i:17", ...), empty when the greeting did not come.
  [[nodiscard]] std::vector<std::string> AwaitReady(int timeoutMs = kStartMs);
  // The next pack that carries the target's echo mark; packs without it are counted and skipped.
  // False at the end of the stream or on a time-out.
  [[nodiscard]] bool ReadEcho(ToolTests::TPlainPack& pack, int timeoutMs = kStartMs);
  [[nodiscard]] size_t OtherPacks() const { return m_others; }
  void Close() { m_socket.Close(); }

 private:
  ToolTests::TPlainSocket m_socket;
  size_t m_others = 0;
};

// The line that a plug logs whenever it builds its links: as a client plug it opens its port for the
// local client, as a server plug it connects to the target.
[[nodiscard]] std::string BuildLine(const TPlug& plug);

// Whether the plug logged text after its log line fromLine.
[[nodiscard]] bool LoggedSince(const TPlug& plug, size_t fromLine, const std::string& text);

// The message text of a code as the plug logs it (English where the table has it, Latin-1).
[[nodiscard]] std::string CodeText(int code);

}  // namespace E2E
