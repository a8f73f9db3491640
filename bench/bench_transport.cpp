// The transport library against the stand-in server: the round trip of one pack through
// SendAndWait, and asynchronous packs per second with 64 in flight, each beside the same exchange on
// a plain blocking socket (no library). The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ComClass/csDataPack.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfLibrary.h"
#include "Platform/pfProcess.h"
#include "Platform/pfSocket.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

namespace {

constexpr int kInFlight = 64;

// The stand-in server, started once for the whole run.
class TServer {
 public:
  TServer() {
    const std::string portFile = "/tmp/k3v_bench_port_" + std::to_string(static_cast<long>(::getpid()));
    std::remove(portFile.c_str());
    if (Platform::StartProgram(std::string(K3V_BIN_DIR) + "/k3vStandInServer", {"--port-file", portFile},
                               m_pid) != 0)
      return;
    for (int i = 0; i < 2000 && m_port == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> m_port)) m_port = 0;
      if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::remove(portFile.c_str());
  }
  ~TServer() {
    (void)Platform::RequestProgramClose(m_pid);
    (void)Platform::WaitForProgram(m_pid);
  }
  int Port() const { return m_port; }

 private:
  int m_pid = 0;
  int m_port = 0;
};

TServer& Server() {
  static TServer server;
  return server;
}

// The library, loaded once, with one connected transport.
struct TLibrary {
  IRlxTransportManager* manager = nullptr;
  IRlxTransport* transport = nullptr;
  std::atomic<int32_t> state{-1};
  std::mutex lock;
  std::condition_variable done;
  int inFlight = 0;

  static int32_t OnHost(void* context, MessageStruct* message) {
    auto* self = static_cast<TLibrary*>(context);
    if (PackOf(message)->command == sctConnectionStateReport)
      self->state.store(GetSocketState(*PackOf(message)));
    return 0;
  }
  static int32_t OnReply(void* context, MessageStruct*) {
    auto* self = static_cast<TLibrary*>(context);
    {
      std::lock_guard<std::mutex> guard(self->lock);
      --self->inFlight;
    }
    self->done.notify_one();
    return 0;
  }

  TLibrary() {
    void* handle = nullptr;
    std::string error;
    if (Platform::LoadLibraryFile(std::string(K3V_BIN_DIR) + "/libRlxTransport.so", handle, error) !=
        Platform::TLoadResult::Loaded)
      return;
    auto create = reinterpret_cast<TCreateInterfaceFunc>(Platform::GetProcAddress(handle, RLX_EXPORT_NAME));
    int32_t version = RLX_INTERFACE_VERSION, code = 0;
    manager = create(RLX_MANAGER_INTERFACE, &version, &code);
    manager->CreateMessagesManager(6, 2000, "RlxTransport");
    transport = manager->CreateTransport(OnHost, this, "Bench");
    ServerConnectionStruct record{};
    InitServerConnection(&record);
    std::strcpy(record.host_name, "127.0.0.1");
    record.portNumber = Server().Port();
    (void)transport->Connect(&record);
    for (int i = 0; i < 1000 && state.load() != 7; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TLibrary& Library() {
  static TLibrary library;
  return library;
}

// A plain blocking socket to the same server, past its greeting packs.
struct TPlain {
  Platform::SOCKET s = Platform::INVALID_SOCKET;
  TPlain() {
    s = Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, static_cast<uint16_t>(Server().Port())}, true);
    (void)Platform::SetNoDelay(s, true);
    (void)Platform::SetBlocking(s, true);
    DataPack pack;
    for (int i = 0; i < 2; ++i) (void)Read(pack);  // server state and "signalServerReady_"
  }
  ~TPlain() { Platform::CloseSocket(s); }
  bool Write(const DataPack& pack) const { return Platform::SendRaw(s, &pack, PACK_SIZE) == PACK_SIZE; }
  bool Read(DataPack& pack) const {
    auto* bytes = reinterpret_cast<uint8_t*>(&pack);
    int done = 0;
    while (done < PACK_SIZE) {
      const int got = Platform::RecvRaw(s, bytes + done, PACK_SIZE - done);
      if (got <= 0) return false;
      done += got;
    }
    return true;
  }
};

DataPack PlainRequest(int32_t id) {
  DataPack pack{};
  InitPackHeader(pack, id, sctRemoteCommand, 1);
  (void)SetPackName(pack, "echo");
  return pack;
}

void BM_TransportSendAndWait(benchmark::State& state) {
  TLibrary& lib = Library();
  if (lib.state.load() != 7) return state.SkipWithError("no connection");
  for (auto _ : state) {
    MessageStruct* request = lib.transport->AllocMessage(sctRemoteCommand, 1);
    (void)SetPackName(*PackOf(request), "echo");
    MessageStruct* reply = nullptr;
    if (lib.transport->SendAndWait(request, &reply) != 0) state.SkipWithError("no reply");
    (void)lib.transport->ReleaseMessage(reply);
    (void)lib.transport->ReleaseMessage(request);
  }
}
BENCHMARK(BM_TransportSendAndWait)->UseRealTime();

void BM_PlainSocketRoundTrip(benchmark::State& state) {
  TPlain plain;
  int32_t id = 1;
  DataPack reply;
  for (auto _ : state) {
    if (!plain.Write(PlainRequest(id++)) || !plain.Read(reply)) state.SkipWithError("socket failed");
  }
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime();

void BM_TransportAsync64InFlight(benchmark::State& state) {
  TLibrary& lib = Library();
  if (lib.state.load() != 7) return state.SkipWithError("no connection");
  for (auto _ : state) {
    {
      std::unique_lock<std::mutex> guard(lib.lock);
      lib.done.wait(guard, [&] { return lib.inFlight < kInFlight; });
      ++lib.inFlight;
    }
    MessageStruct* request = lib.transport->AllocMessage(sctRemoteCommand, 1);
    (void)SetPackName(*PackOf(request), "echo");
    if (lib.transport->SendWithCallback(request, TLibrary::OnReply, &lib, 0) != 0)
      state.SkipWithError("send failed");
    (void)lib.transport->ReleaseMessage(request);
  }
  std::unique_lock<std::mutex> guard(lib.lock);
  lib.done.wait(guard, [&] { return lib.inFlight == 0; });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransportAsync64InFlight)->UseRealTime();

void BM_PlainSocket64InFlight(benchmark::State& state) {
  TPlain plain;
  int32_t id = 1;
  int inFlight = 0;
  DataPack reply;
  for (auto _ : state) {
    if (inFlight == kInFlight) {
      if (!plain.Read(reply)) state.SkipWithError("socket failed");
      --inFlight;
    }
    if (!plain.Write(PlainRequest(id++))) state.SkipWithError("socket failed");
    ++inFlight;
  }
  while (inFlight-- > 0) (void)plain.Read(reply);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSocket64InFlight)->UseRealTime();

// Keeps the time per iteration of each run, to print the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto ratio = [&](const char* lib, const char* plain) {
      const auto a = m_ns.find(lib), b = m_ns.find(plain);
      if (a == m_ns.end() || b == m_ns.end() || b->second <= 0) return;
      std::printf("%s / %s: %.2f\n", lib, plain, a->second / b->second);
    };
    ratio("BM_TransportSendAndWait/real_time", "BM_PlainSocketRoundTrip/real_time");
    ratio("BM_TransportAsync64InFlight/real_time", "BM_PlainSocket64InFlight/real_time");
  }

 private:
  std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime per pack, library over plain socket (1.00 = as fast):\n");
  reporter.PrintRatios();
  if (Library().transport != nullptr) {
    (void)Library().transport->Disconnect();
    Library().transport->Release();
  }
  benchmark::Shutdown();
  return 0;
}
