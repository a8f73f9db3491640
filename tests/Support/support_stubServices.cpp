// Temporary stand-ins, for the tests of this folder only, for two services whose units are not in
// the tree yet: the main-window message queue and the message texts. Each keeps just the behaviour
// that the item tests use. This file goes away as soon as the real units are linked.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "Platform/pfMessageQueue.h"
#include "Support/msMessageService.h"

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

namespace Messages {
namespace {

int32_t g_language = 0;

const std::map<int32_t, std::string>& Texts() {
  static const std::map<int32_t, std::string> texts = {
      {28040, "SEM_NOME||NO_NAME"},
      {28041, "CLASS_NONE"},
      {30050, "Par\xE2metros do Plug||Plug Parameters"},
      {30051, "TServerConfig"},
      {30054, "Projeto||Project"},
      {30055, "TProject"},
      {30095, "Users||Users"},
      {30096, "TUsers"},
      {30097, "User||User"},
      {30098, "TUser"},
      {30056, "Servidores||Servers"},
      {30057, "TServerLinks"},
      {30058, "Server"},
      {30059, "TServerLink"},
      {30248, "Item com Erro||Item Error"},
      {30249, "TItemError"},
  };
  return texts;
}

}  // namespace

void SetMessageLanguage(int32_t language) { g_language = language; }

std::string GetMessageText(int32_t id, int32_t language) {
  const auto it = Texts().find(id);
  if (it == Texts().end()) return {};
  if (language < 0) language = g_language;
  const std::string& raw = it->second;
  size_t start = 0;
  for (int32_t i = 0; i < language; ++i) {
    const size_t next = raw.find("||", start);
    if (next == std::string::npos) {
      start = 0;  // no such alternative: the first one
      break;
    }
    start = next + 2;
  }
  const size_t end = raw.find("||", start);
  return raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace Messages
