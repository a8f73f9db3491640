/*
 * Keeps the target window in one atomic handle and posts item messages to it.
 */
#include "Support/xiItemNotify.h"

#include <atomic>

namespace {
std::atomic<Platform::HWND> g_window{Platform::NULL_HWND};
}  // namespace

void SetItemNotifyWindow(Platform::HWND window) noexcept {
  g_window.store(window, std::memory_order_release);
}

Platform::HWND ItemNotifyWindow() noexcept {
  return g_window.load(std::memory_order_acquire);
}

bool PostItemMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) noexcept {
  // Loaded once, so the null test and the post use the same handle.
  const Platform::HWND window = ItemNotifyWindow();
  return window != Platform::NULL_HWND && Platform::PostMessage(window, msg, wParam, lParam);
}
