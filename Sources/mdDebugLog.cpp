/*
 * Keeps one logger behind an atomic pointer and switches its file output on and off. Opening sets
 * the kinds and the notify window first, then opens the file, then logs the start line; closing
 * detaches the window, logs the stop line and closes the file last.
 */
#include "Sources/mdDebugLog.h"

#include <atomic>
#include <string>

#include "Sources/cfServerConfig.h"
#include "Sources/mdAppStart.h"
#include "Support/msLatin1.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suWindowMessages.h"

namespace {

std::atomic<TAppDebugLog*> g_holder{nullptr};

// A message text with one "%s" filled with the caption's text.
std::string CaptionMessage(int32_t id) {
  std::string text = Messages::GetMessageText(id);
  // Just the first "%s" is replaced: "%s started" becomes the caption followed by " started". A
  // text without it comes back unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, Messages::GetMessageText(CAPTION_ID));
  return text;
}

}  // namespace

TAppDebugLog* GetAppDebugLog() {
  TAppDebugLog* holder = g_holder.load(std::memory_order_acquire);
  if (holder == nullptr) {
    holder = new TAppDebugLog;
    // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
    // the constructed logger.
    g_holder.store(holder, std::memory_order_release);
  }
  return holder;
}

void FreeAppDebugLog() {
  // The pointer is emptied before the delete, so AppLogger gives null from then on; a logger
  // pointer taken earlier must no longer be used.
  delete g_holder.exchange(nullptr, std::memory_order_acq_rel);
}

TDebugEventLogger* AppLogger() noexcept {
  TAppDebugLog* holder = g_holder.load(std::memory_order_acquire);
  return holder != nullptr ? &holder->logger : nullptr;
}

int32_t OpenLogFile(TDebugEventLogger& logger) {
  const std::string name = AppFileName(".log");
  std::string folder;
  if (const int32_t code = Support::GetRegistryDirectory()->AppDataSubFolder("Logs/", true, folder);
      code != 0)
    return code;
  // The logger keeps its paths as Latin-1 texts; the folder is the file system's UTF-8.
  const int32_t code =
      logger.Open(Messages::Utf8ToLatin1(folder) + name, Messages::GetMessageText(CAPTION_ID), true);
  if (code == 0) logger.EnableFileOutput(true);
  return code;
}

int32_t CloseLogFile(TDebugEventLogger& logger) {
  logger.EnableFileOutput(false);
  logger.Close();
  return 0;
}

int32_t OpenDebugLog(const TServerConfig* settings, Platform::HWND notifyWindow) {
  if (settings == nullptr) return -1;
  const ServerConfigStruct& data = settings->Data();
  if (data.logEnable == 0) return 0;
  TDebugEventLogger& logger = GetAppDebugLog()->logger;
  // Kinds left from an earlier opening would otherwise stay on. Entry n of logKinds stands for bit
  // n: a nonzero entry 3 enables kind 8.
  logger.ClearKindMask();
  for (int bit = 0; bit < LOG_KIND_COUNT; ++bit)
    if (data.logKinds[bit] != 0) logger.SetKindEnabled(1u << bit, true);
  logger.SetNotifyWindow(notifyWindow, WindowMessages::WMS_LOG_PENDING);
  const int32_t code = OpenLogFile(logger);
  if (code == 0) {
    logger.SetMaxFiles(data.maxLogFiles);
    logger.SetMaxSize(data.maxLogFileSize);
  }
  logger.Log(CaptionMessage(MSG_LOG_STARTED), LogKind::INFO);
  return code;
}

int32_t CloseDebugLog() {
  TDebugEventLogger& logger = GetAppDebugLog()->logger;
  logger.SetNotifyWindow(Platform::NULL_HWND, 0);  // writes what is still queued first
  logger.Log(CaptionMessage(MSG_LOG_STOPPED), LogKind::INFO);
  return CloseLogFile(logger);
}
