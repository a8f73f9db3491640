// The messages manager against a plain mutex-and-condition-variable queue doing the same exchange:
//  - throughput: messages per second from one thread to another (blocks of 384 data bytes, a pool
//    of 2000, so the producer waits when the consumer falls behind);
//  - round trip: a synchronous send answered by a second thread.
// After the runs the ratios (messages manager / plain queue) are printed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Platform/pfSync.h"
#include "Support/mnMessagesMan.h"

namespace {

constexpr int32_t kBlocks = 2000;
constexpr int32_t kDataSize = 384;
constexpr uint32_t kType = 300;

// The rate of the last (longest) run of each benchmark, items per second.
std::map<std::string, double> g_rates;

class TRateMeter {
 public:
  TRateMeter(benchmark::State& state, std::string name)
      : m_state(state), m_name(std::move(name)), m_start(std::chrono::steady_clock::now()) {}
  ~TRateMeter() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_state.SetItemsProcessed(static_cast<int64_t>(m_state.iterations()));
    if (seconds > 0) g_rates[m_name] = static_cast<double>(m_state.iterations()) / seconds;
  }

 private:
  benchmark::State& m_state;
  const std::string m_name;
  const std::chrono::steady_clock::time_point m_start;
};

// ---- The messages manager ----

struct TManFixture {
  TManFixture() {
    man.initPool(6, kBlocks, kDataSize, "Bench");
    consumer = man.addPlug(true, "Consumer");
    producer = man.addPlug(false, "Producer");
  }
  ~TManFixture() {
    man.removePlug(consumer);
    man.removePlug(producer);
  }
  TMessagesMan man;
  TMessagePlug* consumer;
  TMessagePlug* producer;
  Platform::TEvent stop{true, false};
};

// Takes as many blocks per wake-up as the semaphore had counts: one wait serves a batch, and the
// count never runs ahead of the queues (it is bounded by its maximum).
void BatchingConsumer(TManFixture* f) {
  Platform::TWaitableObject* objects[] = {f->consumer->semaphore(), &f->stop};
  while (Platform::WaitForMultipleObjects(objects, Platform::INFINITE) == Platform::WAIT_OBJECT_0) {
    for (int32_t n = 1 + f->consumer->semaphore()->Drain(); n > 0; --n) {
      MessageStruct* m = f->consumer->nextMessage();
      if (m == nullptr) break;
      if (f->consumer->beginMessage(m) == TMessagePlug::MSG_PROCESS) {
        benchmark::DoNotOptimize(m->param);
        (void)f->consumer->endMessage(m, 0);
      }
    }
  }
}

void BM_Throughput_MessagesMan(benchmark::State& state) {
  TManFixture f;
  std::thread consumer(BatchingConsumer, &f);
  {
    TRateMeter meter(state, "throughput/messagesMan");
    int32_t i = 0;
    for (auto _ : state) {
      MessageStruct* m;
      while ((m = f.producer->newMessage(1, 0)) == nullptr) std::this_thread::yield();
      m->type = kType;
      m->param = i++;
      if (f.consumer->sendMessage(m) != 0) state.SkipWithError("post failed");
    }
    while (f.man.freeCount() != kBlocks) std::this_thread::yield();  // until the last one was taken
  }
  f.stop.Set();
  consumer.join();
}
BENCHMARK(BM_Throughput_MessagesMan)->UseRealTime();

void BM_RoundTrip_MessagesMan(benchmark::State& state) {
  TManFixture f;
  // The receiver works like a socket thread: one block per wake-up, answered through the manager.
  std::thread receiver([&f] {
    Platform::TWaitableObject* objects[] = {f.consumer->semaphore(), &f.stop};
    while (Platform::WaitForMultipleObjects(objects, Platform::INFINITE) == Platform::WAIT_OBJECT_0) {
      MessageStruct* m = f.consumer->nextMessage();
      if (m != nullptr && f.consumer->beginMessage(m) == TMessagePlug::MSG_PROCESS) {
        (void)f.consumer->endMessage(m, m->param + 1);
      }
    }
  });
  Platform::TEvent event(true, false);
  {
    TRateMeter meter(state, "roundtrip/messagesMan");
    int32_t i = 0;
    for (auto _ : state) {
      MessageStruct* m = f.consumer->sendCommand(0, kType, 0, i, &event, 10000);
      if (m == nullptr || m->ret_code != i + 1) state.SkipWithError("no answer");
      (void)f.consumer->freeMessage(m);
      ++i;
    }
  }
  f.stop.Set();
  receiver.join();
}
BENCHMARK(BM_RoundTrip_MessagesMan)->UseRealTime();

// ---- The plain queue ----

struct TPlainMessage {
  uint32_t type = 0;
  int32_t param = 0;
  int32_t ret_code = 0;
  uint8_t data[kDataSize];
  // For the round trip: the sender waits for answered.
  std::mutex* replyLock = nullptr;
  std::condition_variable* replied = nullptr;
  bool answered = false;
};

// A bounded queue of heap messages, as one would write it without a pool.
class TPlainQueue {
 public:
  void Push(TPlainMessage* m) {
    std::unique_lock lock(m_lock);
    m_notFull.wait(lock, [this] { return m_queue.size() < static_cast<size_t>(kBlocks); });
    m_queue.push_back(m);
    lock.unlock();
    m_notEmpty.notify_one();
  }
  // Null once stopped and empty.
  TPlainMessage* Pop() {
    std::unique_lock lock(m_lock);
    m_notEmpty.wait(lock, [this] { return !m_queue.empty() || m_stopped; });
    if (m_queue.empty()) return nullptr;
    TPlainMessage* m = m_queue.front();
    m_queue.pop_front();
    lock.unlock();
    m_notFull.notify_one();
    return m;
  }
  void Stop() {
    {
      std::lock_guard lock(m_lock);
      m_stopped = true;
    }
    m_notEmpty.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_notEmpty;
  std::condition_variable m_notFull;
  std::deque<TPlainMessage*> m_queue;
  bool m_stopped = false;
};

void BM_Throughput_PlainQueue(benchmark::State& state) {
  TPlainQueue queue;
  std::atomic<int64_t> consumed{0};
  std::thread consumer([&] {
    while (TPlainMessage* m = queue.Pop()) {
      benchmark::DoNotOptimize(m->param);
      delete m;
      consumed.fetch_add(1, std::memory_order_release);
    }
  });
  {
    TRateMeter meter(state, "throughput/plain");
    int32_t i = 0;
    for (auto _ : state) {
      auto* m = new TPlainMessage();
      m->type = kType;
      m->param = i++;
      queue.Push(m);
    }
    while (consumed.load(std::memory_order_acquire) != static_cast<int64_t>(state.iterations())) {
      std::this_thread::yield();
    }
  }
  queue.Stop();
  consumer.join();
}
BENCHMARK(BM_Throughput_PlainQueue)->UseRealTime();

void BM_RoundTrip_PlainQueue(benchmark::State& state) {
  TPlainQueue queue;
  std::thread receiver([&] {
    while (TPlainMessage* m = queue.Pop()) {
      std::lock_guard lock(*m->replyLock);
      m->ret_code = m->param + 1;
      m->answered = true;
      m->replied->notify_one();
    }
  });
  std::mutex replyLock;
  std::condition_variable replied;
  {
    TRateMeter meter(state, "roundtrip/plain");
    int32_t i = 0;
    for (auto _ : state) {
      auto* m = new TPlainMessage();
      m->type = kType;
      m->param = i;
      m->replyLock = &replyLock;
      m->replied = &replied;
      queue.Push(m);
      {
        std::unique_lock lock(replyLock);
        if (!replied.wait_for(lock, std::chrono::seconds(10), [m] { return m->answered; }) ||
            m->ret_code != i + 1) {
          state.SkipWithError("no answer");
        }
      }
      delete m;
      ++i;
    }
  }
  queue.Stop();
  receiver.join();
}
BENCHMARK(BM_RoundTrip_PlainQueue)->UseRealTime();

void PrintRatio(const char* what, const std::string& ours, const std::string& plain, const char* aim) {
  const auto a = g_rates.find(ours);
  const auto b = g_rates.find(plain);
  if (a == g_rates.end() || b == g_rates.end() || b->second <= 0) return;
  std::printf("%-11s messages manager %12.0f /s, plain queue %12.0f /s, ratio %.2f%s\n", what, a->second,
              b->second, a->second / b->second, aim);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n");
  PrintRatio("throughput", "throughput/messagesMan", "throughput/plain", "");
  PrintRatio("round trip", "roundtrip/messagesMan", "roundtrip/plain", " (aim >= 1.0)");
  benchmark::Shutdown();
  return 0;
}
