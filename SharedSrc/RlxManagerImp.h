// TRlxManager: the transport library's manager, the process singleton behind IRlxTransportManager.
//
// The host gets it from CreateInterface, sets up the library's own messages manager (or lends one),
// creates one transport per server connection, gives message blocks back when their transport is
// gone, and may start or close a server program announced in the machine registry. The manager is
// made when the library is attached to the process and deleted when it is detached; Release never
// deletes it.
//
// Threads: the host calls the operations from its threads (the plug: its main thread). The
// transport list is guarded by a small lock: a transport enters it when it is made and leaves it
// when it is claimed for its end (by its last Release or by DestroyAllTransports, whichever comes
// first), so that each transport ends exactly once, also when both race. Programming errors
// ("m_msgMan == NULL", "msgMan") stop the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfSync.h"
#include "SharedSrc/RlxTransportIntf.h"

class TRlxTransport;

class TRlxManager final : public IRlxTransportManager {
 public:
  TRlxManager();
  TRlxManager(const TRlxManager&) = delete;
  TRlxManager& operator=(const TRlxManager&) = delete;
  // Deletes the owned messages manager (only when no transport is left, so that a connection thread
  // still running at process exit never meets a freed pool) and the logger unless it is external.
  // The transports themselves are not deleted.
  ~TRlxManager();

  void* GetInterface(const char* name) noexcept override;
  void* AddRef() noexcept override;
  void Release() noexcept override;
  IRlxTransport* CreateTransport(TransportCallback callback, void* context,
                                 const char* name) noexcept override;
  void DestroyAllTransports() noexcept override;
  int32_t StartServerApplication(const char* registryKey, const char* windowClass, const char* parameters,
                                 int32_t waitMs) noexcept override;
  int32_t CloseServerApplication(const char* windowClass) noexcept override;
  void SetMessagesManager(TMessagesMan* manager) noexcept override;
  void CreateMessagesManager(int32_t priorities, int32_t messageCount, const char* name) noexcept override;
  int32_t ReleasePoolMessage(MessageStruct* message) noexcept override;
  void SetLogger(TDebugEventLogger* logger) noexcept override;
  void OpenLog(const char* fileName, bool append) noexcept override;
  void LogText(const char* text) noexcept override;
  void SetLogCategory(int32_t kindMask, bool on) noexcept override;
  TDebugEventLogger* GetLogger() noexcept override;

  // Called by each transport: when it is made, and when it is to end (true for the one caller that
  // takes it out of the list; false when it is no longer listed: another caller ends it).
  void AddTransport(TRlxTransport* transport);
  [[nodiscard]] bool ClaimTransport(TRlxTransport* transport) noexcept;
  [[nodiscard]] size_t TransportCount() noexcept;
  [[nodiscard]] int32_t RefCount() const noexcept { return m_refCount.load(); }
  [[nodiscard]] TMessagesMan* MessagesManager() const noexcept { return m_msgMan; }

 private:
  std::atomic<int32_t> m_refCount{0};
  bool m_loggerExternal = false;
  bool m_msgManOwned = false;
  TDebugEventLogger* m_logger = nullptr;
  Platform::TMutex m_listLock;
  std::vector<TRlxTransport*> m_transports GUARDED_BY(m_listLock);
  TMessagesMan* m_msgMan = nullptr;
};

// The header text of the library's log file and the name of the file that switches it on.
inline constexpr const char* RLX_LOG_TITLE = "Transport Layer DLL - Log File";
inline constexpr const char* RLX_LOG_SWITCH_FILE = "RlxTransport.log";

// The singleton, or null before attach and after detach.
[[nodiscard]] TRlxManager* RlxManager() noexcept;
// Process attach: makes the manager; when hostFolder (with its final "/") holds "RlxTransport.log",
// opens that log for appending with every kind on and logs "RlxTransport Dll started...".
void RlxProcessAttach(const std::string& hostFolder) noexcept;
// Process detach: deletes the manager.
void RlxProcessDetach() noexcept;
// The export's body: checks the interface name and version (see CreateInterface).
[[nodiscard]] IRlxTransportManager* RlxCreateInterface(const char* name, int32_t* version,
                                                       int32_t* error) noexcept;
