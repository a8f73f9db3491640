// Packs over loopback TCP: the socket threads (a client socket and a server socket's accepted
// connection, each cutting its stream into packs) against plain blocking sockets doing the same
// exchange, in the same run.
//
//  - RoundTrip: one pack goes back and forth; in the socket-thread case the two socket threads
//    play ping-pong by themselves (each received pack is sent back from the thread that received
//    it), so both cases have two threads that wake once per hop.
//  - InFlight64: packs go to an echoing peer and come back, at most 64 on their way; in the
//    socket-thread case the benchmark thread posts them with SendClientData, as the program does,
//    and the echo goes back from the accepting socket thread.
//  - Ext16MiB: one pack with a 16 MiB extended part received by a socket thread (cut, copied into
//    its block), against a plain memcpy of 16 MiB and a plain blocking read of the same stream.
// At the end the figures and their ratios are printed with the aims.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ComClass/csClientSocket.h"
#include "ComClass/csMessageDriver.h"
#include "ComClass/csServerSocket.h"
#include "Platform/pfSocket.h"
#include "Support/mnMessagesMan.h"
#include "bench/benchSockets.h"

namespace {

constexpr int kRoundTripsPerBatch = 2000;
constexpr int kPacksPerBatch = 20000;
constexpr int kInFlight = 64;
constexpr int32_t kBigExt = 16 * 1024 * 1024;

DataPack MakePack(int32_t extLength) {
  DataPack pack{};
  InitPackHeader(pack, -2, sctRemoteCommand, 0, Platform::TLocalTime{2024, 1, 1, 0, 0, 0, 0});
  (void)SetPackName(pack, "benchPack_");
  pack.ext_length = extLength;
  return pack;
}

// Counts packs; a waiter waits for a count, or for room in a window of packs in flight.
class TCounter {
 public:
  void Reset(int64_t target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_target = target;
  }
  void Add() {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      wake = ++m_count == m_target || m_windowWaiting;
    }
    if (wake) m_done.notify_all();
  }
  void WaitReached() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_count >= m_target; });
  }
  // Waits until fewer than window of sent packs are still out.
  void WaitRoom(int64_t sent, int64_t window) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (sent - m_count < window) return;
    m_windowWaiting = true;
    m_done.wait(lock, [&] { return sent - m_count < window; });
    m_windowWaiting = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_windowWaiting = false;
  int64_t m_count = 0;
  int64_t m_target = 0;
};

// A client socket object that cuts each slot's stream into packs and either sends every pack
// back on its slot (echo), counts it, or counts it and sends it again until a number of round
// trips is done (ping).
class TPackPeer : public TRlxCustomClientSocket {
 public:
  enum class TMode { Echo, Count, Ping };
  TPackPeer(TMessagesMan* man, const std::string& name, TMode mode)
      : TRlxCustomClientSocket(man, name), m_mode(mode) {}
  ~TPackPeer() override { Stop(); }

  TSocketClosure EventClosure() { return MakeSocketClosure<TPackPeer, &TPackPeer::OnEvent>(this); }
  TSocketClosure DataClosure() { return MakeSocketClosure<TPackPeer, &TPackPeer::OnData>(this); }
  void SetPingsLeft(int n) { m_pingsLeft.store(n); }
  TCounter& Counter() { return m_counter; }
  int32_t WaitConnectedSlot() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_connected.wait(lock, [&] { return m_slot >= 0; });
    return m_slot;
  }

 private:
  void OnEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
    if (event == SEV_ATTACHED) {
      auto& driver = m_drivers[static_cast<size_t>(argument)];
      driver = std::make_unique<TMessageDriver>();
      driver->SetReceiver(Plug(), TMessageDriver::TBlockClosure::Bind<&TPackPeer::OnPack>(this));
    }
    if (event == SEV_CONNECTED) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_slot = static_cast<int32_t>(argument);
    }
    if (event == SEV_CONNECTED) m_connected.notify_all();
  }
  void OnData(int32_t event, TRlxCustomSocket*, intptr_t argument) {
    if (event != SEV_DATA) return;
    auto* data = reinterpret_cast<ReceivedDataStruct*>(argument);
    TMessageDriver& driver = *m_drivers[static_cast<size_t>(data->slot)];
    // No block (the pool is in use by the sender): the rest waits in the slot.
    data->taken = driver.ReceiveBytes(data->slot, data->buffer, data->length).consumed;
  }
  bool ResumePausedReceive(int32_t) override { return Man()->freeCount() > 0; }
  std::span<uint8_t> ReceiveTarget(int32_t slot) override {
    const auto& driver = m_drivers[static_cast<size_t>(slot)];
    return driver ? driver->ExtTarget() : std::span<uint8_t>{};
  }
  int32_t OnPack(int32_t slot, MessageStruct* message) {
    if (m_mode == TMode::Count || (m_mode == TMode::Ping && m_pingsLeft.fetch_sub(1) <= 1)) {
      (void)Plug()->endMessage(message, 0);
      m_counter.Add();
      return 0;
    }
    message->param2 = slot;
    (void)SendClientMessage(message);  // back out on the same slot
    return 0;
  }

  const TMode m_mode;
  std::array<std::unique_ptr<TMessageDriver>, SOCKET_SLOTS> m_drivers;  // socket thread only
  std::atomic<int> m_pingsLeft{0};
  TCounter m_counter;
  std::mutex m_mutex;
  std::condition_variable m_connected;
  int32_t m_slot = -1;  // guarded by m_mutex
};

// Hands every accepted connection to one peer object.
class TBenchServer : public TRlxCustomServerSocket {
 public:
  TBenchServer(TMessagesMan* man, TPackPeer* peer)
      : TRlxCustomServerSocket(man, "BenchServer"), m_peer(peer) {
    SetOnServerEvent(MakeSocketClosure<TBenchServer, &TBenchServer::OnServerEvent>(this));
  }
  ~TBenchServer() override { Stop(); }
  void AddClientToPort(TRlxCustomClientSocket*, uint16_t) override {}
  uint16_t WaitPort() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_listening.wait(lock, [&] { return m_port != 0; });
    return m_port;
  }

 private:
  void OnServerEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
    auto* info = reinterpret_cast<AcceptInfoStruct*>(argument);
    if (event == SEV_ACCEPT_CHECK) info->accept = true;
    if (event == SEV_CREATE_CLIENT) {
      info->client = m_peer;
      info->client_closures->on_event = m_peer->EventClosure();
      info->client_closures->on_data = m_peer->DataClosure();
    }
    if (event == SEV_LISTENING) {
      SocketSlotStruct slot;
      (void)GetSlotInfo(&slot, static_cast<int32_t>(argument));
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_port = slot.local_addr.port;
      }
      m_listening.notify_all();
    }
  }
  TPackPeer* const m_peer;
  std::mutex m_mutex;
  std::condition_variable m_listening;
  uint16_t m_port = 0;
};

// Socket threads: a client connected to a server's accepted connection. Each side has a messages
// manager of its own, as the two ends of a real connection live in different modules.
struct TLayerPair {
  TMessagesMan serverMan;
  TMessagesMan clientMan;
  std::unique_ptr<TPackPeer> accepted;
  std::unique_ptr<TBenchServer> server;
  std::unique_ptr<TPackPeer> client;
  int32_t slot = -1;

  TLayerPair(TPackPeer::TMode acceptedMode, TPackPeer::TMode clientMode) {
    serverMan.initPool(6, 2000, PACK_SIZE, "BenchServerMan");
    clientMan.initPool(6, 2000, PACK_SIZE, "BenchClientMan");
    accepted = std::make_unique<TPackPeer>(&serverMan, "BenchAccepted", acceptedMode);
    server = std::make_unique<TBenchServer>(&serverMan, accepted.get());
    (void)server->ListenOnPort(0, Platform::INADDR_LOOPBACK_V4);
    const uint16_t port = server->WaitPort();
    client = std::make_unique<TPackPeer>(&clientMan, "BenchClient", clientMode);
    int32_t reserved;
    (void)client->OpenClientSocket(Platform::INADDR_LOOPBACK_V4, port, SOCK_TYPE_TCP, client->EventClosure(),
                                   client->DataClosure(), &reserved);
    slot = client->WaitConnectedSlot();
  }
  ~TLayerPair() {
    client.reset();
    server.reset();
    accepted.reset();
  }
};

using BenchSockets::ReadAll;
using BenchSockets::WriteAll;

// Plain blocking sockets: a connected pair and a thread on the far side that reads packs (and
// echoes each, or counts it) or, in the byte echo, sends back every read as it came.
struct TPlainPair {
  enum class TFar { PackEcho, Count, ByteEcho };
  Platform::SOCKET near = Platform::INVALID_SOCKET;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  std::thread thread;
  TCounter counter;

  explicit TPlainPair(bool echo) : TPlainPair(echo ? TFar::PackEcho : TFar::Count) {}
  explicit TPlainPair(TFar mode) {
    Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
    Platform::TSockAddrIn address;
    (void)Platform::GetSockName(listener, &address);
    near = Platform::ConnectTo(address, true);
    (void)Platform::WaitReadable(listener, 5000);
    far = Platform::AcceptFrom(listener, nullptr);
    (void)Platform::SetBlocking(far, true);
    Platform::CloseSocket(listener);
    thread = std::thread([this, mode] {
      std::vector<uint8_t> buffer(PACK_SIZE + 65536);
      if (mode == TFar::ByteEcho) {
        for (;;) {
          const int n = Platform::RecvRaw(far, buffer.data(), static_cast<int>(buffer.size()));
          if (n <= 0 || !WriteAll(far, buffer.data(), static_cast<size_t>(n))) return;
        }
      }
      const bool echo = mode == TFar::PackEcho;
      for (;;) {
        if (!ReadAll(far, buffer.data(), PACK_SIZE)) return;
        DataPack pack;
        std::memcpy(&pack, buffer.data(), PACK_SIZE);
        const size_t ext = static_cast<size_t>(pack.ext_length);
        if (ext > buffer.size() - PACK_SIZE) buffer.resize(PACK_SIZE + ext);
        if (!ReadAll(far, buffer.data() + PACK_SIZE, ext)) return;
        if (echo && !WriteAll(far, buffer.data(), PACK_SIZE + ext)) return;
        if (!echo) counter.Add();
      }
    });
  }
  ~TPlainPair() {
    (void)Platform::ShutdownRaw(near, Platform::SD_BOTH);
    thread.join();
    Platform::CloseSocket(near);
    Platform::CloseSocket(far);
  }
};

// The last measured figure of each case, for the ratios.
std::map<std::string, double> g_results;

std::vector<uint8_t> PackBytes(int32_t ext) {
  std::vector<uint8_t> bytes(PACK_SIZE + static_cast<size_t>(ext), 0xA5);
  const DataPack pack = MakePack(ext);
  std::memcpy(bytes.data(), &pack, PACK_SIZE);
  return bytes;
}

void BM_RoundTrip_SocketThreads(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TLayerPair pair(TPackPeer::TMode::Echo, TPackPeer::TMode::Ping);
  const DataPack pack = MakePack(ext);
  const std::vector<uint8_t> extData(static_cast<size_t>(ext), 0xA5);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pair.client->Counter().Reset(1);
    pair.client->SetPingsLeft(kRoundTripsPerBatch);
    (void)pair.client->SendClientData(0, pair.slot, &pack, PACK_SIZE, ext > 0 ? extData.data() : nullptr,
                                      ext);
    pair.client->Counter().WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rtt = seconds / (static_cast<double>(state.iterations()) * kRoundTripsPerBatch);
  state.counters["rtt_us"] = rtt * 1e6;
  g_results["rtt_layer_" + std::to_string(ext)] = rtt * 1e6;
}

void BM_RoundTrip_PlainEcho(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TPlainPair pair(true);
  std::vector<uint8_t> bytes = PackBytes(ext);
  std::vector<uint8_t> back(bytes.size());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTripsPerBatch; ++i) {
      (void)WriteAll(pair.near, bytes.data(), bytes.size());
      (void)ReadAll(pair.near, back.data(), back.size());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rtt = seconds / (static_cast<double>(state.iterations()) * kRoundTripsPerBatch);
  state.counters["rtt_us"] = rtt * 1e6;
  g_results["rtt_plain_" + std::to_string(ext)] = rtt * 1e6;
}

void BM_InFlight64_SocketThreads(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TLayerPair pair(TPackPeer::TMode::Echo, TPackPeer::TMode::Count);
  const DataPack pack = MakePack(ext);
  const std::vector<uint8_t> extData(static_cast<size_t>(ext), 0xA5);
  double seconds = 0;
  for (auto _ : state) {
    TCounter& back = pair.client->Counter();
    back.Reset(kPacksPerBatch);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPacksPerBatch;) {
      back.WaitRoom(i, kInFlight);
      if (pair.client->SendClientData(0, pair.slot, &pack, PACK_SIZE, ext > 0 ? extData.data() : nullptr,
                                      ext) == 0)
        ++i;
      else
        std::this_thread::yield();  // every block is on its way: they come back as the thread sends
    }
    back.WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * kPacksPerBatch / seconds;
  state.counters["packs_per_s"] = rate;
  g_results["pps_layer_" + std::to_string(ext)] = rate;
}

// The plain anchor as one would write it for speed: one send per pack (as the socket thread does),
// the far side echoing every read at once, the near side reading back in large reads.
void BM_InFlight64_PlainSocket(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TPlainPair pair(TPlainPair::TFar::ByteEcho);
  const std::vector<uint8_t> bytes = PackBytes(ext);
  std::vector<uint8_t> back(65536);
  const int64_t packBytes = static_cast<int64_t>(bytes.size());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int64_t sent = 0;
    int64_t received = 0;
    while (received < kPacksPerBatch * packBytes) {
      while (sent < kPacksPerBatch && sent - received / packBytes < kInFlight) {
        (void)WriteAll(pair.near, bytes.data(), bytes.size());
        ++sent;
      }
      const int n = Platform::RecvRaw(pair.near, back.data(), static_cast<int>(back.size()));
      if (n <= 0) return state.SkipWithError("socket failed");
      received += n;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * kPacksPerBatch / seconds;
  state.counters["packs_per_s"] = rate;
  g_results["pps_plain_" + std::to_string(ext)] = rate;
}

// A 16 MiB extended part from a plain writer into a counting socket thread.
void BM_Ext16MiB_SocketThread(benchmark::State& state) {
  TMessagesMan man;
  man.initPool(6, 100, PACK_SIZE, "BenchBig");
  TPackPeer receiver(&man, "BenchBig", TPackPeer::TMode::Count);
  Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
  Platform::TSockAddrIn address;
  (void)Platform::GetSockName(listener, &address);
  int32_t slot;
  (void)receiver.OpenClientSocket(Platform::INADDR_LOOPBACK_V4, address.port, SOCK_TYPE_TCP,
                                  receiver.EventClosure(), receiver.DataClosure(), &slot);
  (void)receiver.WaitConnectedSlot();
  (void)Platform::WaitReadable(listener, 5000);
  Platform::SOCKET writer = Platform::AcceptFrom(listener, nullptr);
  (void)Platform::SetBlocking(writer, true);
  const std::vector<uint8_t> bytes = PackBytes(kBigExt);
  double seconds = 0;
  for (auto _ : state) {
    receiver.Counter().Reset(1);
    const auto start = std::chrono::steady_clock::now();
    (void)WriteAll(writer, bytes.data(), bytes.size());
    receiver.Counter().WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size()) / seconds;
  state.counters["bytes_per_s"] = rate;
  g_results["big_layer"] = rate;
  receiver.Stop();
  Platform::CloseSocket(writer);
  Platform::CloseSocket(listener);
}

void BM_Ext16MiB_PlainRead(benchmark::State& state) {
  TPlainPair pair(false);
  const std::vector<uint8_t> bytes = PackBytes(kBigExt);
  double seconds = 0;
  for (auto _ : state) {
    pair.counter.Reset(1);
    const auto start = std::chrono::steady_clock::now();
    (void)WriteAll(pair.near, bytes.data(), bytes.size());
    pair.counter.WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size()) / seconds;
  state.counters["bytes_per_s"] = rate;
  g_results["big_plain"] = rate;
}

void BM_Ext16MiB_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kBigExt, 0xA5);
  std::vector<uint8_t> to(kBigExt);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigExt);
}

BENCHMARK(BM_RoundTrip_SocketThreads)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip_PlainEcho)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InFlight64_SocketThreads)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InFlight64_PlainSocket)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ext16MiB_SocketThread)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ext16MiB_PlainRead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ext16MiB_Memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the memcpy rate as the reporter sees it.
class TReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.benchmark_name().rfind("BM_Ext16MiB_Memcpy", 0) == 0 && run.GetAdjustedRealTime() > 0)
        g_results["big_memcpy"] = kBigExt / (run.GetAdjustedRealTime() * 1e-3);  // ms per iteration
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatios() {
  std::printf("\nSocket threads against plain blocking sockets (same run):\n");
  for (int ext : {0, 4096}) {
    const std::string e = std::to_string(ext);
    if (g_results.count("rtt_layer_" + e) && g_results.count("rtt_plain_" + e)) {
      const double layer = g_results["rtt_layer_" + e];
      const double plain = g_results["rtt_plain_" + e];
      std::printf(
          "  round trip, ext %4d: socket threads %7.1f us, plain echo %7.1f us, ratio %.2f (aim <= 1.5)\n",
          ext, layer, plain, layer / plain);
    }
    if (g_results.count("pps_layer_" + e) && g_results.count("pps_plain_" + e)) {
      const double layer = g_results["pps_layer_" + e];
      const double plain = g_results["pps_plain_" + e];
      std::printf(
          "  64 in flight, ext %4d: socket threads %9.0f packs/s, plain %9.0f packs/s, ratio %.2f (aim >= "
          "0.67)\n",
          ext, layer, plain, layer / plain);
    }
  }
  if (g_results.count("big_layer") && g_results.count("big_memcpy")) {
    std::printf(
        "  16 MiB extended part: socket thread %.2f GB/s, plain read %.2f GB/s, memcpy %.2f GB/s "
        "(socket thread / memcpy %.2f)\n",
        g_results["big_layer"] / 1e9, g_results["big_plain"] / 1e9, g_results["big_memcpy"] / 1e9,
        g_results["big_layer"] / g_results["big_memcpy"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
