// The transport library (loaded as the plug loads it) against plain blocking sockets doing the same
// exchange, in the same run, with two peers: the stand-in server (a program of its own, one thread
// per connection, reading pack by pack) and a plain echo peer in this process (it reports ready,
// then sends back every read as it came).
//
//  - SendAndWait: the round trip of one pack through SendAndWait, against a plain write and read.
//  - InFlight64: packs with callbacks (SendWithCallback), at most 64 on their way, against a plain
//    client that keeps 64 requests out.
// At the end the figures and the ratios library / plain are printed with the aims.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfLibrary.h"
#include "Platform/pfProcess.h"
#include "Platform/pfSocket.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"
#include "bench/benchSockets.h"

namespace {

constexpr int kInFlight = 64;

// The stand-in server, started once for the whole run.
class TStandIn {
 public:
  TStandIn() {
    // The name carries this process's id, so two runs at the same time do not share the file. It
    // is removed before the start because an old file under that name would be read as the new
    // server's port.
    const std::string portFile = "/tmp/k3v_bench_port_" + std::to_string(static_cast<long>(::getpid()));
    std::remove(portFile.c_str());
    if (Platform::StartProgram(std::string(K3V_BIN_DIR) + "/k3vStandInServer", {"--port-file", portFile},
                               m_pid) != 0)
      return;
    // Polls up to 2000 times with 5 ms between tries, so about 10 s. A file that is missing or
    // still empty leaves m_port at 0 and the loop goes on; if no port ever comes, m_port stays 0.
    for (int i = 0; i < 2000 && m_port == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> m_port)) m_port = 0;
      if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::remove(portFile.c_str());
  }
  ~TStandIn() {
    (void)Platform::RequestProgramClose(m_pid);
    if (Platform::WaitForProgram(m_pid, 10000) == Platform::PROGRAM_STILL_RUNNING)
      std::fprintf(stderr, "stand-in hangs\n");
  }
  [[nodiscard]] uint16_t Port() const { return static_cast<uint16_t>(m_port); }
  static constexpr int kGreetingPacks = 2;  // its server state and "signalServerReady_"

 private:
  int m_pid = 0;
  int m_port = 0;
};

using BenchSockets::ReadAll;
using BenchSockets::WriteAll;

// A plain echo peer in this process: for each connection, a ready server state, then every read
// sent back as it came (a reply repeats its request's transaction id, which is all a caller needs).
class TEchoPeer {
 public:
  TEchoPeer() {
    // Port 0 lets the system pick a free port, so the real one has to be read back from the socket
    // before anyone asks Port().
    m_listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 16);
    Platform::TSockAddrIn local;
    (void)Platform::GetSockName(m_listener, &local);
    m_port = local.port;
    m_acceptor = std::thread([this] {
      while (!m_stop.load()) {
        // Waiting in short slices instead of blocking in accept lets the loop look at m_stop
        // again, without which the join in the destructor might never return.
        if (Platform::WaitReadable(m_listener, 50) <= 0) continue;
        const Platform::SOCKET s = Platform::AcceptFrom(m_listener, nullptr);
        if (s == Platform::INVALID_SOCKET) continue;
        (void)Platform::SetBlocking(s, true);
        (void)Platform::SetNoDelay(s, true);
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.emplace_back([this, s] { Serve(s); });
      }
    });
  }
  // The order matters: the acceptor is joined first so that no connection thread can be added
  // while the others are being joined, and the listener is closed only once its last user has
  // ended. Joining under m_lock cannot deadlock, since Serve does not take that lock.
  ~TEchoPeer() {
    m_stop.store(true);
    m_acceptor.join();
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& t : m_connections) t.join();
    Platform::CloseSocket(m_listener);
  }
  [[nodiscard]] uint16_t Port() const { return m_port; }
  static constexpr int kGreetingPacks = 1;

 private:
  // Runs on a thread of its own per connection. It pays no heed to pack borders: a read may end in
  // the middle of a pack, and the caller puts the pack together again from the byte stream. The
  // loop ends on stop, on a closed or failed read, or on a failed write.
  void Serve(Platform::SOCKET s) {
    DataPack ready{};
    InitPackHeader(ready, 0, sctServerStateReport, 0);
    SetServerState(ready, SRV_READY);
    std::vector<uint8_t> buffer(65536);
    if (WriteAll(s, reinterpret_cast<const uint8_t*>(&ready), PACK_SIZE)) {
      while (!m_stop.load()) {
        if (Platform::WaitReadable(s, 50) <= 0) continue;
        const int n = Platform::RecvRaw(s, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0 || !WriteAll(s, buffer.data(), static_cast<size_t>(n))) break;
      }
    }
    Platform::CloseSocket(s);
  }

  Platform::SOCKET m_listener = Platform::INVALID_SOCKET;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
  std::mutex m_lock;
  std::vector<std::thread> m_connections;  // guarded by m_lock
};

// Built at the first call, so a run whose filter leaves out this peer does not start the server
// program.
TStandIn& StandIn() {
  static TStandIn server;
  return server;
}
TEchoPeer& EchoPeer() {
  static TEchoPeer peer;
  return peer;
}

// The library, loaded once, with one connected transport per peer.
class TLibrary {
 public:
  // The address of a link is handed to the library as callback context, so a link must stay in
  // place until its transport is released; m_links therefore holds it by pointer. The state is
  // atomic because OnHost stores it while the benchmark thread polls it; -1 stands until the first
  // report.
  struct TLink {
    IRlxTransport* transport = nullptr;
    std::atomic<int32_t> state{-1};
    std::mutex lock;
    std::condition_variable done;
    int inFlight = 0;  // guarded by lock
  };

  static TLibrary& Get() {
    static TLibrary library;
    return library;
  }
  // Returns the connected link for a port, or null. The entry is made before the attempt and kept
  // even if that fails, so a benchmark function that is called again reuses the connection, or
  // gets its null at once instead of waiting anew.
  TLink* Link(uint16_t port) {
    auto& link = m_links[port];
    if (link) return link->state.load() == SS_CONNECTED ? link.get() : nullptr;
    link = std::make_unique<TLink>();
    if (m_manager == nullptr) return nullptr;
    link->transport = m_manager->CreateTransport(OnHost, link.get(), "Bench");
    ServerConnectionStruct record{};
    InitServerConnection(&record);
    std::strcpy(record.host_name, "127.0.0.1");
    record.portNumber = port;
    (void)link->transport->Connect(&record);
    // The result of Connect is not what counts: success is the state that OnHost stores. The wait
    // is at most 1000 times 10 ms, about 10 s.
    for (int i = 0; i < 1000 && link->state.load() != SS_CONNECTED; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return link->state.load() == SS_CONNECTED ? link.get() : nullptr;
  }
  // Each transport is disconnected and released before the links are destroyed, as the callbacks
  // work on those links. An entry without a transport, left when the library did not load, is
  // passed over.
  void Close() {
    for (auto& [port, link] : m_links) {
      if (link->transport == nullptr) continue;
      (void)link->transport->Disconnect();
      link->transport->Release();
    }
    m_links.clear();
  }
  // The count is changed under the lock, so the waiting benchmark cannot miss the change between
  // its test and its sleep. One wake-up is enough because only the benchmark thread waits on a
  // link.
  static int32_t OnReply(void* context, MessageStruct*) {
    auto* link = static_cast<TLink*>(context);
    {
      std::lock_guard<std::mutex> guard(link->lock);
      --link->inFlight;
    }
    link->done.notify_one();
    return 0;
  }

 private:
  // If the library cannot be loaded, m_manager stays null; Link then returns null and the library
  // benchmarks are skipped with an error while the plain ones still run.
  TLibrary() {
    void* handle = nullptr;
    std::string error;
    if (Platform::LoadLibraryFile(std::string(K3V_BIN_DIR) + "/libRlxTransport.so", handle, error) !=
        Platform::TLoadResult::Loaded)
      return;
    auto create = reinterpret_cast<TCreateInterfaceFunc>(Platform::GetProcAddress(handle, RLX_EXPORT_NAME));
    int32_t version = RLX_INTERFACE_VERSION, code = 0;
    m_manager = create(RLX_MANAGER_INTERFACE, &version, &code);
    if (m_manager != nullptr) m_manager->CreateMessagesManager(6, 2000, "RlxTransport");
  }
  // Only connection state reports that carry the local mark change the state; the same command
  // without the mark, and other messages, are ignored.
  static int32_t OnHost(void* context, MessageStruct* message) {
    auto* link = static_cast<TLink*>(context);
    if (PackOf(message)->command == sctConnectionStateReport && message->reserved1 == RLX_LOCAL_REPORT_MARK)
      link->state.store(GetSocketState(*PackOf(message)));
    return 0;
  }

  IRlxTransportManager* m_manager = nullptr;
  std::map<uint16_t, std::unique_ptr<TLink>> m_links;
};

// A plain blocking socket to a peer, past its greeting packs.
struct TPlain {
  Platform::SOCKET s = Platform::INVALID_SOCKET;
  // The greeting packs are read here so that the first Read of a benchmark gets the reply to its
  // first request. With a wrong count, greetings would be taken for replies.
  TPlain(uint16_t port, int greetingPacks) {
    s = Platform::ConnectTo({Platform::INADDR_LOOPBACK_V4, port}, true);
    (void)Platform::SetNoDelay(s, true);
    (void)Platform::SetBlocking(s, true);
    DataPack pack;
    for (int i = 0; i < greetingPacks; ++i) (void)Read(pack);
  }
  ~TPlain() { Platform::CloseSocket(s); }
  // A send that takes fewer than PACK_SIZE bytes counts as a failure; the rest is not sent later.
  bool Write(const DataPack& pack) const { return Platform::SendRaw(s, &pack, PACK_SIZE) == PACK_SIZE; }
  bool Read(DataPack& pack) const { return ReadAll(s, reinterpret_cast<uint8_t*>(&pack), PACK_SIZE); }
};

// The same command, priority and name as in the library benchmarks, so that both sides ask the
// peer for the same work.
DataPack PlainRequest(int32_t id) {
  DataPack pack{};
  InitPackHeader(pack, id, sctRemoteCommand, 1);
  (void)SetPackName(pack, "echo");
  return pack;
}

uint16_t PeerPort(int64_t peer) {
  return peer == 0 ? StandIn().Port() : EchoPeer().Port();
}
// Has to choose the peer by the same rule as PeerPort, since the count belongs to the server
// behind that port.
int Greeting(int64_t peer) {
  return peer == 0 ? TStandIn::kGreetingPacks : TEchoPeer::kGreetingPacks;
}

void BM_Library_SendAndWait(benchmark::State& state) {
  TLibrary::TLink* link = TLibrary::Get().Link(PeerPort(state.range(0)));
  if (link == nullptr) return state.SkipWithError("no connection");
  for (auto _ : state) {
    MessageStruct* request = link->transport->AllocMessage(sctRemoteCommand, 1);
    (void)SetPackName(*PackOf(request), "echo");
    MessageStruct* reply = nullptr;
    if (link->transport->SendAndWait(request, &reply) != 0) state.SkipWithError("no reply");
    (void)link->transport->ReleaseMessage(reply);
    (void)link->transport->ReleaseMessage(request);
  }
}

// With one request out at a time, the next pack is taken as its reply and the ids are not
// compared. Connecting and reading the greetings happen before the timed loop.
void BM_Plain_RoundTrip(benchmark::State& state) {
  TPlain plain(PeerPort(state.range(0)), Greeting(state.range(0)));
  int32_t id = 1;
  DataPack reply;
  for (auto _ : state) {
    if (!plain.Write(PlainRequest(id++)) || !plain.Read(reply)) state.SkipWithError("socket failed");
  }
}

// The benchmark thread sends while OnReply counts the replies down. At 64 packs out it sleeps
// until one reply brings the count to 63, then sends the next.
void BM_Library_InFlight64(benchmark::State& state) {
  TLibrary::TLink* link = TLibrary::Get().Link(PeerPort(state.range(0)));
  if (link == nullptr) return state.SkipWithError("no connection");
  for (auto _ : state) {
    {
      std::unique_lock<std::mutex> guard(link->lock);
      link->done.wait(guard, [&] { return link->inFlight < kInFlight; });
      // Counted before the send, because the reply may arrive before SendWithCallback returns and
      // would otherwise be counted down first.
      ++link->inFlight;
    }
    MessageStruct* request = link->transport->AllocMessage(sctRemoteCommand, 1);
    (void)SetPackName(*PackOf(request), "echo");
    if (link->transport->SendWithCallback(request, TLibrary::OnReply, link, 0) != 0)
      state.SkipWithError("send failed");
    (void)link->transport->ReleaseMessage(request);
  }
  // Waits for the last replies outside the timed loop, so that no late callback changes the count
  // during the next run on the same link.
  std::unique_lock<std::mutex> guard(link->lock);
  link->done.wait(guard, [&] { return link->inFlight == 0; });
  state.SetItemsProcessed(state.iterations());
}

void BM_Plain_InFlight64(benchmark::State& state) {
  TPlain plain(PeerPort(state.range(0)), Greeting(state.range(0)));
  int32_t id = 1;
  int inFlight = 0;
  DataPack reply;
  for (auto _ : state) {
    // The first 64 passes only write. From the 65th on, each reads one reply (64 to 63) and writes
    // one request (back to 64), so a pass still stands for one pack.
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

// Argument: 0 the stand-in server, 1 the plain echo peer.
BENCHMARK(BM_Library_SendAndWait)->Arg(0)->Arg(1)->UseRealTime();
// Wall time is measured because much of a round trip is spent waiting, which CPU time would leave
// out. It also adds "/real_time" to the names, which PrintRatios relies on.
BENCHMARK(BM_Plain_RoundTrip)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Library_InFlight64)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Plain_InFlight64)->Arg(0)->Arg(1)->UseRealTime();

// Keeps the time per iteration of each run, to print the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // The times are in the benchmark's own unit, nanoseconds by default, and PrintRatios counts on
  // that. A later run of the same name replaces the earlier figure.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Looks the figures up by full name, such as "BM_Plain_RoundTrip/0/real_time", so the names here
  // must follow the registrations. A pair that lacks a figure is left out.
  void PrintRatios() const {
    const char* peers[] = {"the stand-in server", "the plain echo peer"};
    for (int peer = 0; peer < 2; ++peer) {
      const std::string arg = "/" + std::to_string(peer) + "/real_time";
      const auto rtt = Ratio("BM_Library_SendAndWait" + arg, "BM_Plain_RoundTrip" + arg);
      // Here the ratio is of rates, so the times are divided the other way round: 2000 ns against
      // 1000 ns gives 500000 and 1000000 packs/s, ratio 0.50, and higher is better. For the round
      // trip, 30000 ns against 20000 ns gives 1.50, and lower is better.
      const auto flight = Ratio("BM_Library_InFlight64" + arg, "BM_Plain_InFlight64" + arg);
      std::printf("With %s:\n", peers[peer]);
      if (rtt.ok)
        std::printf("  round trip: SendAndWait %.1f us, plain %.1f us, ratio %.2f (aim <= 1.5)\n",
                    rtt.a / 1e3, rtt.b / 1e3, rtt.a / rtt.b);
      if (flight.ok)
        std::printf("  64 in flight: library %.0f packs/s, plain %.0f packs/s, ratio %.2f\n", 1e9 / flight.a,
                    1e9 / flight.b, flight.b / flight.a);
    }
  }

 private:
  struct TPair {
    bool ok;
    double a;
    double b;
  };
  TPair Ratio(const std::string& a, const std::string& b) const {
    const auto x = m_ns.find(a), y = m_ns.find(b);
    // A filtered-out benchmark has no entry; a time of zero or less is refused too, as it would
    // spoil the divisions.
    if (x == m_ns.end() || y == m_ns.end() || x->second <= 0 || y->second <= 0) return {false, 0, 0};
    return {true, x->second, y->second};
  }
  std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nThe library against plain sockets (same run; ratios of packs per second: library / plain):\n");
  reporter.PrintRatios();
  // Done while the peers still run: they are function statics, destroyed only after main returns.
  TLibrary::Get().Close();
  benchmark::Shutdown();
  return 0;
}
