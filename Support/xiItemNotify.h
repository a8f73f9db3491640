// Where the item library posts the changes that the interface must reflect.
//
// The program sets its main window once it exists; until then (and after it is cleared) posts are
// dropped. PostItemMessage returns false when nothing was posted, and the caller then frees what
// it meant to hand over. Any thread; items post from the main thread.
#pragma once

#include <cstdint>

#include "Platform/pfMessageQueue.h"

void SetItemNotifyWindow(Platform::HWND window) noexcept;
[[nodiscard]] Platform::HWND ItemNotifyWindow() noexcept;

[[nodiscard]] bool PostItemMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) noexcept;
