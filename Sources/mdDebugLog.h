// TAppDebugLog: the holder of the program's one logger, through which every thread of the plug logs,
// and the switching of its log file by the settings.
//
// The logger starts with every kind on and no file output. OpenDebugLog (on WMS_DEBUG_LOG_SWITCH
// with a nonzero wParam) sets the kinds from the settings' "log_*" attributes, makes the logger
// queue its entries for the main window (WMS_LOG_PENDING), opens the log file (data folder +
// "Logs/" + file word + ".log", appended) with the settings' rotation limits and logs
// "<caption> started"; CloseDebugLog writes what is queued, logs "<caption> stopped" and closes the
// file. A Logs folder or a file that cannot be had leaves file output off; nothing is reported.
//
// Threads: the holder and the switching belong to the main thread; the logger may be called from
// any thread (Support/suDebugEventLogger.h).
#pragma once

#include <cstdint>

#include "Platform/pfMessageQueue.h"
#include "Support/suDebugEventLogger.h"

class TServerConfig;

inline constexpr int32_t MSG_LOG_STARTED = 30510;  // "%s started"
inline constexpr int32_t MSG_LOG_STOPPED = 30511;  // "%s stopped"
inline constexpr int32_t CAPTION_ID = 63030;       // "Gateway K3V": caption, tray tip and log title

class TAppDebugLog {
 public:
  TDebugEventLogger logger;
};

// The holder, made on first use; FreeAppDebugLog deletes it with its logger. Main thread.
[[nodiscard]] TAppDebugLog* GetAppDebugLog();
void FreeAppDebugLog();
// The program's logger while the holder exists, else null (never makes one). Any thread, but the
// holder is freed only at the very end of the program.
[[nodiscard]] TDebugEventLogger* AppLogger() noexcept;

// Opens the log file and switches file output on: 0, the Logs folder's code, or the logger's.
int32_t OpenLogFile(TDebugEventLogger& logger);
// File output off, file closed: 0.
int32_t CloseLogFile(TDebugEventLogger& logger);
// -1 without settings item; 0 with log_enable 0 (nothing changes); else the code of OpenLogFile.
int32_t OpenDebugLog(const TServerConfig* settings, Platform::HWND notifyWindow);
// 0.
int32_t CloseDebugLog();
