// Packs over loopback TCP: the socket threads (a client socket and a server socket's accepted
// connection, each cutting its stream into packs) against a plain blocking-socket echo of the same
// bytes, in the same run.
//
//  - RoundTrip: one pack goes back and forth; in the socket-thread case the two socket threads
//    play ping-pong by themselves (each received pack is sent back from the thread that received
//    it), so both cases have two threads that wake once per hop.
//  - Packs: a stream of packs in one direction, counted by the receiver; in the socket-thread case
//    they are posted with SendClientData from the benchmark thread, as the program does.
// Extended data of 0 and 4096 bytes. At the end the ratios are printed (aim: the socket threads'
// round trip within 1.5 times the plain echo's).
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

namespace {

constexpr int kRoundTripsPerBatch = 2000;
constexpr int kPacksPerBatch = 20000;

DataPack MakePack(int32_t extLength) {
  DataPack pack{};
  InitPackHeader(pack, -2, sctRemoteCommand, 0, Platform::TLocalTime{2024, 1, 1, 0, 0, 0, 0});
  (void)SetPackName(pack, "benchPack_");
  pack.ext_length = extLength;
  return pack;
}

// Counts packs and wakes a waiter when a target is reached.
class TCounter {
 public:
  void Reset(int64_t target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_target = target;
  }
  void Add() {
    bool reached;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      reached = ++m_count == m_target;
    }
    if (reached) m_done.notify_all();
  }
  void WaitReached() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_count >= m_target; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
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
  int32_t OnPack(int32_t slot, MessageStruct* message) {
    if (m_mode == TMode::Count) {
      (void)Plug()->endMessage(message, 0);
      m_counter.Add();
      return 0;
    }
    if (m_mode == TMode::Ping && m_pingsLeft.fetch_sub(1) <= 1) {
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

// Plain blocking sockets: a connected pair and a thread on the far side that echoes or counts.
struct TPlainPair {
  Platform::SOCKET near = Platform::INVALID_SOCKET;
  Platform::SOCKET far = Platform::INVALID_SOCKET;
  std::thread thread;
  bool echo;
  TCounter counter;

  static bool ReadAll(Platform::SOCKET s, uint8_t* p, size_t n) {
    while (n > 0) {
      const int r = Platform::RecvRaw(s, p, static_cast<int>(n));
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static bool WriteAll(Platform::SOCKET s, const uint8_t* p, size_t n) {
    while (n > 0) {
      const int r = Platform::SendRaw(s, p, static_cast<int>(n));
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  explicit TPlainPair(bool echoBack) : echo(echoBack) {
    Platform::SOCKET listener = Platform::ListenOn({Platform::INADDR_LOOPBACK_V4, 0}, 4);
    Platform::TSockAddrIn address;
    (void)Platform::GetSockName(listener, &address);
    near = Platform::ConnectTo(address, true);
    (void)Platform::WaitReadable(listener, 5000);
    far = Platform::AcceptFrom(listener, nullptr);
    (void)Platform::SetBlocking(far, true);
    Platform::CloseSocket(listener);
    thread = std::thread([this] {
      std::vector<uint8_t> buffer(PACK_SIZE + 65536);
      for (;;) {
        if (!ReadAll(far, buffer.data(), PACK_SIZE)) return;
        DataPack pack;
        std::memcpy(&pack, buffer.data(), PACK_SIZE);
        const size_t ext = static_cast<size_t>(pack.ext_length);
        if (!ReadAll(far, buffer.data() + PACK_SIZE, ext)) return;
        if (echo) {
          if (!WriteAll(far, buffer.data(), PACK_SIZE + ext)) return;
        } else {
          counter.Add();
        }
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
      (void)TPlainPair::WriteAll(pair.near, bytes.data(), bytes.size());
      (void)TPlainPair::ReadAll(pair.near, back.data(), back.size());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rtt = seconds / (static_cast<double>(state.iterations()) * kRoundTripsPerBatch);
  state.counters["rtt_us"] = rtt * 1e6;
  g_results["rtt_plain_" + std::to_string(ext)] = rtt * 1e6;
}

void BM_Packs_SocketThreads(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TLayerPair pair(TPackPeer::TMode::Count, TPackPeer::TMode::Count);
  const DataPack pack = MakePack(ext);
  const std::vector<uint8_t> extData(static_cast<size_t>(ext), 0xA5);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pair.accepted->Counter().Reset(kPacksPerBatch);
    for (int i = 0; i < kPacksPerBatch;) {
      if (pair.client->SendClientData(0, pair.slot, &pack, PACK_SIZE, ext > 0 ? extData.data() : nullptr,
                                      ext) == 0)
        ++i;
      else
        std::this_thread::yield();  // every block is on its way: they come back as the thread sends
    }
    pair.accepted->Counter().WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * kPacksPerBatch / seconds;
  state.counters["packs_per_s"] = rate;
  g_results["pps_layer_" + std::to_string(ext)] = rate;
}

void BM_Packs_PlainSocket(benchmark::State& state) {
  const int32_t ext = static_cast<int32_t>(state.range(0));
  TPlainPair pair(false);
  const std::vector<uint8_t> bytes = PackBytes(ext);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pair.counter.Reset(kPacksPerBatch);
    for (int i = 0; i < kPacksPerBatch; ++i)
      (void)TPlainPair::WriteAll(pair.near, bytes.data(), bytes.size());
    pair.counter.WaitReached();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(state.iterations()) * kPacksPerBatch / seconds;
  state.counters["packs_per_s"] = rate;
  g_results["pps_plain_" + std::to_string(ext)] = rate;
}

BENCHMARK(BM_RoundTrip_SocketThreads)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip_PlainEcho)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packs_SocketThreads)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packs_PlainSocket)->Arg(0)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);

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
          "  packs per second, ext %4d: socket threads %9.0f, plain %9.0f, ratio plain/threads %.2f\n", ext,
          layer, plain, plain / layer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
