// A temporary stand-in, for the tests of this folder only, for the main-window message queue, whose
// unit is not in the tree yet. It keeps just the behaviour that the item tests use. This file goes
// away as soon as the real unit is linked.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "Platform/pfMessageQueue.h"

namespace Platform {
namespace {

struct TQueued {
  HWND window;
  uint32_t msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::mutex g_lock;
std::map<HWND, TWindowProc> g_windows;
std::deque<TQueued> g_queue;
HWND g_nextWindow = 1;

}  // namespace

HWND CreateMessageWindow(TWindowProc proc) {
  std::lock_guard<std::mutex> hold(g_lock);
  const HWND window = g_nextWindow++;
  g_windows.emplace(window, std::move(proc));
  return window;
}

void DestroyMessageWindow(HWND window) noexcept {
  std::lock_guard<std::mutex> hold(g_lock);
  g_windows.erase(window);
  std::erase_if(g_queue, [window](const TQueued& q) { return q.window == window; });
}

bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) noexcept {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_windows.count(window) == 0) return false;
  g_queue.push_back({window, msg, wParam, lParam});
  return true;
}

bool ProcessMessages() {
  for (;;) {
    TQueued next;
    TWindowProc proc;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      if (g_queue.empty()) return true;
      next = g_queue.front();
      g_queue.pop_front();
      const auto it = g_windows.find(next.window);
      if (it == g_windows.end()) continue;
      proc = it->second;
    }
    proc(next.msg, next.wParam, next.lParam);
  }
}

}  // namespace Platform
