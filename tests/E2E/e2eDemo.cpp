// k3vRelayDemo: the plug's four modes on loopback, as scripts/demo.sh shows them. It installs the
// built program into a temporary root, then for the gateway ("WC") and for the direct ("DC") case
// starts a target server, the gateway where needed, a server plug and a client plug (each headless
// in a data root of its own) and a local client, and says what travelled and where: the packs of
// the local client, what the gateway relayed, what the target echoed, what the plugs logged.
// Everything it started ends with it. Exit code 0 when every answer came back unchanged and in order.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2eProcesses.h"
#include "tests/tempFolder.h"

namespace {

using namespace E2E;

std::string Utf8(const std::string& latin1) {
  std::string out;
  for (const unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lines of a log that hold one of the texts, indented.
void ShowLines(const std::string& who, const std::string& log, const std::vector<std::string>& texts) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    for (const std::string& text : texts) {
      if (line.find(text) == std::string::npos) continue;
      const size_t kind = line.find("] ");
      std::printf("    %-12s %s\n", who.c_str(),
                  Utf8(kind != std::string::npos ? line.substr(kind + 2) : line).c_str());
      break;
    }
    start = end + 1;
  }
}

void ShowStandInLines(const TStandIn& standIn, const std::string& who,
                      const std::vector<std::string>& texts) {
  std::string log = standIn.Log();
  std::string stripped;
  // "HH:MM:SS.mmm program: text" -> "] text" so that ShowLines cuts the same way.
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    const size_t colon = line.find(": ");
    stripped += (colon != std::string::npos ? "] " + line.substr(colon + 2) : line) + "\n";
    start = end + 1;
  }
  ShowLines(who, stripped, texts);
}

bool Fail(const std::string& what) {
  std::printf("FAILED: %s\n", Utf8(what).c_str());
  return false;
}

bool RunMode(const std::string& root, bool gateway) {
  const std::string folder = root + (gateway ? "/wc" : "/dc");
  std::printf("\n==== Client plug and server plug %s ====\n",
              gateway ? "through the gateway (WC)" : "directly (DC)");
  TStandIn target("k3vStandInTarget", {"--type", "17", "--version", "1309", "--quiet"}, folder, true);
  if (!target.Ok()) return Fail("the target server did not start");
  std::unique_ptr<TStandIn> relay;
  if (gateway) {
    relay =
        std::make_unique<TStandIn>("k3vStandInGateway", std::vector<std::string>{"--quiet"}, folder, true);
    if (!relay->Ok()) return Fail("the gateway did not start");
  }
  TProjectSettings server;
  server.plugMode = 1;
  server.accessResource = gateway ? 1 : 0;
  server.applicationAddress = "demo-app";
  server.gatewayPort = relay ? relay->Port() : 0;
  server.targetPort = target.Port();
  server.serverPortForDc = gateway ? 0 : FreePort();
  server.users = {{"alice", "Pa55-w0rd"}};
  TProjectSettings client = server;
  client.plugMode = 0;
  client.users.clear();
  client.clientListenPort = FreePort();
  client.serverPlugPort = server.serverPortForDc;
  client.targetUser = "alice";
  client.targetPassword = "Pa55-w0rd";

  TPlug serverPlug("serverPlug", folder, server);
  TPlug clientPlug("clientPlug", folder, client);
  if (!serverPlug.Failure().empty() || !clientPlug.Failure().empty())
    return Fail(serverPlug.Failure() + clientPlug.Failure());
  std::printf("  target server   127.0.0.1:%u (type 17, version 1309)\n", target.Port());
  if (relay) std::printf("  gateway         127.0.0.1:%u\n", relay->Port());
  if (!serverPlug.Start()) return Fail(serverPlug.Failure());
  const bool serverReady = gateway ? relay->WaitForLog(": registered,")
                                   : WaitUntil([&] { return IsListening(server.serverPortForDc); }, kStartMs);
  if (!serverReady) return Fail("the server plug did not get ready:\n" + serverPlug.Log());
  if (gateway)
    std::printf("  server plug     connected to the target, registered with the gateway as \"demo-app\"\n");
  else
    std::printf("  server plug     connected to the target, listens for client plugs on port %u\n",
                server.serverPortForDc);
  if (!clientPlug.Start()) return Fail(clientPlug.Failure());
  if (!WaitUntil([&] { return IsListening(client.clientListenPort); }, kStartMs))
    return Fail("the client plug does not listen:\n" + clientPlug.Log());
  std::printf("  client plug     listens for its local client on 127.0.0.1:%u, logs in as \"alice\"\n",
              client.clientListenPort);

  std::printf("  local client    8 calls with 0, 5, 65536 and 1048576 bytes of extended data, 2 in flight\n");
  const std::string limit = std::to_string(kStartMs);
  TStandIn local("k3vStandInClient",
                 {"--port", std::to_string(client.clientListenPort), "--count", "8", "--in-flight", "2",
                  "--connect-timeout-ms", limit, "--ready-timeout-ms", limit, "--answer-timeout-ms", limit},
                 folder, false);
  const std::optional<int> code = local.Wait(5 * kStartMs);
  if (!code) local.Kill();

  std::printf("\n  What travelled:\n");
  ShowStandInLines(local, "local client", {"signalServerReady_(", "answer #", "summary:", "result:"});
  ShowLines("server plug", serverPlug.Log(), {"Modo Servidor", "remoto", "perdida", "reinicializado"});
  ShowLines("client plug", clientPlug.Log(), {"Modo Cliente", "perdida", "reinicializado"});

  // The counts of the gateway and the target come once the plugs have let their connections go.
  (void)clientPlug.Stop();
  (void)serverPlug.Stop();
  if (relay) {
    (void)relay->Stop();
    ShowStandInLines(*relay, "gateway", {"registered", "reserved", "passed", "relaying", "closed"});
  }
  (void)target.Stop();
  ShowStandInLines(target, "target", {"echoed"});
  if (code != 0) return Fail("the local client ended with " + std::to_string(code.value_or(-1)));
  return true;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const TInstallation& installation = TInstallation::Get();
  if (!installation.Ok()) return Fail(installation.Failure()) ? 0 : 1;
  std::printf("K3VPlug installed as %s\n", installation.Program().c_str());
  std::printf("Each plug runs headless (offscreen) with its own data folders and a project of its own.\n");
  TestSupport::TTempFolder root;
  bool ok = RunMode(root.Path(), true);
  ok = RunMode(root.Path(), false) && ok;
  std::printf("\n%s\n", ok ? "In all four modes every answer came back unchanged and in order."
                           : "Some mode did not relay as it should (see above).");
  return ok ? 0 : 1;
}
