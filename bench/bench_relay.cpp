// The relay end to end: a local client's calls through the installed client plug, the stand-in
// gateway and the installed server plug to the stand-in target server and back, beside the same
// chain with three socat relays in place of the two plugs and the gateway. The round trip of one
// call and the calls per second with 64 in flight, for both chains in one run; the ratios are
// printed at the end (time per call, plugs over socat: 1.00 = as fast, below 1 = faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "ComClass/csDataPack.h"
#include "Platform/pfSocket.h"
#include "e2eProcesses.h"
#include "tests/tempFolder.h"

namespace {

using namespace E2E;

constexpr int kInFlight = 64;
constexpr int32_t kExtBytes = 64;  // a small call, as a local client makes most of them

// Both chains, set up once for the whole run and ended with it.
struct TChains {
  TestSupport::TTempFolder folder;
  std::unique_ptr<TStandIn> target, gateway;
  std::unique_ptr<TPlug> serverPlug, clientPlug;
  std::vector<std::unique_ptr<TProcess>> socats;
  uint16_t plugPort = 0;   // the client plug's port for its local client
  uint16_t socatPort = 0;  // the first socat relay
  std::string plugFailure, socatFailure;

  TChains() {
    target = std::make_unique<TStandIn>("k3vStandInTarget", std::vector<std::string>{"--quiet"},
                                        folder.Path(), true);
    gateway = std::make_unique<TStandIn>("k3vStandInGateway", std::vector<std::string>{"--quiet"},
                                         folder.Path(), true);
    if (!target->Ok() || !gateway->Ok()) {
      plugFailure = socatFailure = "the stand-ins did not start";
      return;
    }
    StartSocats();
    StartPlugs();
  }
  // local client -> socat (client plug) -> socat (gateway) -> socat (server plug) -> target
  void StartSocats() {
    uint16_t next = target->Port();
    for (int i = 0; i < 3; ++i) {
      const uint16_t port = FreePort();
      socats.push_back(std::make_unique<TProcess>(
          "/usr/bin/socat",
          std::vector<std::string>{
              "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay",
              "TCP:127.0.0.1:" + std::to_string(next) + ",nodelay"},
          nullptr, folder / ("socat" + std::to_string(i) + ".out")));
      if (!WaitUntil([&] { return IsListening(port); }, kStartMs)) {
        socatFailure = "socat did not start (is it installed?)";
        return;
      }
      next = port;
    }
    socatPort = next;
  }
  void StartPlugs() {
    TProjectSettings server;
    server.plugMode = 1;
    server.gatewayPort = gateway->Port();
    server.targetPort = target->Port();
    server.users = {{"bench", "bench-password"}};
    TProjectSettings client = server;
    client.plugMode = 0;
    client.users.clear();
    client.clientListenPort = FreePort();
    client.targetUser = "bench";
    client.targetPassword = "bench-password";
    serverPlug = std::make_unique<TPlug>("serverPlug", folder.Path(), server);
    clientPlug = std::make_unique<TPlug>("clientPlug", folder.Path(), client);
    if (!serverPlug->Start() || !gateway->WaitForLog(": registered,") || !clientPlug->Start() ||
        !WaitUntil([&] { return IsListening(client.clientListenPort); }, kStartMs)) {
      plugFailure = "the plugs did not start: " + serverPlug->Failure() + clientPlug->Failure();
      return;
    }
    plugPort = client.clientListenPort;
  }
  ~TChains() {
    for (auto& socat : socats) socat->Kill();
    if (clientPlug) (void)clientPlug->Stop();
    if (serverPlug) (void)serverPlug->Stop();
  }
};

TChains& Chains() {
  static TChains chains;
  return chains;
}

// A local client on a blocking socket, past its greeting (the report, then the ready call).
class TClient {
 public:
  explicit TClient(uint16_t port) {
    m_socket = Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, port}, true);
    if (m_socket == Platform::INVALID_SOCKET) return;
    (void)Platform::SetNoDelay(m_socket, true);
    std::vector<uint8_t> ext;
    DataPack pack;
    for (;;) {
      if (!Read(pack, ext)) {
        Close();
        return;
      }
      if (pack.command == sctRemoteCommand && PackName(pack) == "signalServerReady_") break;
    }
    m_ready = true;
  }
  ~TClient() { Close(); }
  [[nodiscard]] bool Ready() const { return m_ready; }
  [[nodiscard]] bool Write(int32_t id) const {
    uint8_t bytes[PACK_SIZE + kExtBytes] = {};
    DataPack pack{};
    InitPackHeader(pack, id, sctRemoteCommand, 1);
    (void)SetPackName(pack, "benchEcho");
    pack.ext_length = kExtBytes;
    std::memcpy(bytes, &pack, PACK_SIZE);
    return WriteAll(bytes, sizeof bytes);
  }
  [[nodiscard]] bool Read(DataPack& pack, std::vector<uint8_t>& ext) const {
    if (!ReadAll(&pack, PACK_SIZE) || pack.ext_length < 0 || pack.ext_length > MAX_EXT_LENGTH) return false;
    ext.resize(static_cast<size_t>(pack.ext_length));
    return ext.empty() || ReadAll(ext.data(), ext.size());
  }
  // Reads until the echo of a call (other packs are skipped).
  [[nodiscard]] bool ReadEcho() {
    DataPack pack;
    do {
      if (!Read(pack, m_ext)) return false;
    } while (PackName(pack) != "benchEcho_");
    return true;
  }

 private:
  void Close() {
    if (m_socket != Platform::INVALID_SOCKET) Platform::CloseSocket(m_socket);
    m_socket = Platform::INVALID_SOCKET;
  }
  bool WriteAll(const void* data, size_t length) const {
    const auto* at = static_cast<const uint8_t*>(data);
    while (length > 0) {
      const int n = Platform::SendRaw(m_socket, at, static_cast<int>(length));
      if (n <= 0) return false;
      at += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadAll(void* data, size_t length) const {
    auto* at = static_cast<uint8_t*>(data);
    while (length > 0) {
      const int n = Platform::RecvRaw(m_socket, at, static_cast<int>(length));
      if (n <= 0) return false;
      at += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  Platform::SOCKET m_socket = Platform::INVALID_SOCKET;
  bool m_ready = false;
  std::vector<uint8_t> m_ext;
};

// One local client for each chain, for the whole run: a client plug restarts whenever its local
// client leaves.
TClient& ClientOf(bool plugs) {
  static TClient plugClient(Chains().plugPort);
  static TClient socatClient(Chains().socatPort);
  return plugs ? plugClient : socatClient;
}

void RoundTrip(benchmark::State& state, bool plugs) {
  const std::string& failure = plugs ? Chains().plugFailure : Chains().socatFailure;
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  TClient& client = ClientOf(plugs);
  if (!client.Ready()) return state.SkipWithError("no greeting through the chain");
  static int32_t id = -2;
  for (auto _ : state) {
    if (!client.Write(id--) || !client.ReadEcho()) return state.SkipWithError("the chain failed");
  }
}

void InFlight64(benchmark::State& state, bool plugs) {
  const std::string& failure = plugs ? Chains().plugFailure : Chains().socatFailure;
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  TClient& client = ClientOf(plugs);
  if (!client.Ready()) return state.SkipWithError("no greeting through the chain");
  static int32_t id = -1000000;
  int inFlight = 0;
  for (auto _ : state) {
    if (inFlight == kInFlight) {
      if (!client.ReadEcho()) return state.SkipWithError("the chain failed");
      --inFlight;
    }
    if (!client.Write(id--)) return state.SkipWithError("the chain failed");
    ++inFlight;
  }
  while (inFlight-- > 0)
    if (!client.ReadEcho()) return state.SkipWithError("the chain failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_RelayRoundTrip_Plugs(benchmark::State& state) {
  RoundTrip(state, true);
}
void BM_RelayRoundTrip_Socat(benchmark::State& state) {
  RoundTrip(state, false);
}
void BM_Relay64InFlight_Plugs(benchmark::State& state) {
  InFlight64(state, true);
}
void BM_Relay64InFlight_Socat(benchmark::State& state) {
  InFlight64(state, false);
}
BENCHMARK(BM_RelayRoundTrip_Plugs)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_RelayRoundTrip_Socat)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Relay64InFlight_Plugs)->UseRealTime()->Iterations(50000);
BENCHMARK(BM_Relay64InFlight_Socat)->UseRealTime()->Iterations(50000);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto ratio = [&](const char* what, const std::string& plugs, const std::string& socat) {
      const auto a = m_ns.find(plugs), b = m_ns.find(socat);
      if (a == m_ns.end() || b == m_ns.end() || b->second <= 0) return;
      std::printf("%-34s plugs %10.1f us, socat %10.1f us, plugs / socat %.2f\n", what, a->second / 1000,
                  b->second / 1000, a->second / b->second);
    };
    ratio("round trip of one call:", "BM_RelayRoundTrip_Plugs/iterations:2000/real_time",
          "BM_RelayRoundTrip_Socat/iterations:2000/real_time");
    ratio("time per call, 64 in flight:", "BM_Relay64InFlight_Plugs/iterations:50000/real_time",
          "BM_Relay64InFlight_Socat/iterations:50000/real_time");
  }

 private:
  std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThe relay's chain (client plug, gateway, server plug) over three socat relays:\n");
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
