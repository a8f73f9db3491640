// TRlxManager, the library's process state, and the body of CreateInterface.
#include "SharedSrc/RlxManagerImp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "Platform/pfClock.h"
#include "Platform/pfProcess.h"
#include "Platform/pfRegistry.h"
#include "SharedSrc/RlxTransportImp.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

namespace {

// Written only by attach and detach, without a lock, so neither may overlap a call that uses the
// manager.
TRlxManager* g_manager = nullptr;

// Stops the program in every build, because unlike assert it does not depend on NDEBUG.
[[noreturn]] void AssertionFailed(const char* text) {
  std::fprintf(stderr, "Assertion failed: %s\n", text);
  std::abort();
}

// How long StartServerApplication sleeps between two looks for the started program.
constexpr uint32_t START_POLL_MS = 20;

}  // namespace

TRlxManager::TRlxManager() = default;

TRlxManager::~TRlxManager() {
  bool transportsLeft = false;
  {
    Platform::TMutexLock lock(m_listLock);
    transportsLeft = !m_transports.empty();
  }
  // A transport left at process exit still runs its connection thread on the pool: keep the pool.
  if (m_msgManOwned && !transportsLeft) {
    // Only CreateMessagesManager sets m_msgManOwned; a manager lent through SetMessagesManager is
    // left to its lender.
    FreeMessagesMan();
    m_msgMan = nullptr;
  }
  if (m_logger != nullptr && !m_loggerExternal) delete m_logger;
  m_logger = nullptr;
}

// Both accepted names yield this same object, with one reference added; a null or unknown name
// yields null and leaves the count alone.
void* TRlxManager::GetInterface(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, RLX_MANAGER_INTERFACE) != 0 && std::strcmp(name, RLX_UNKNOWN_INTERFACE) != 0)
    return nullptr;
  return AddRef();
}

void* TRlxManager::AddRef() noexcept {
  m_refCount.fetch_add(1);
  return this;
}

void TRlxManager::Release() noexcept {
  m_refCount.fetch_sub(1);
}

// A messages manager must have been set or created first, otherwise the program stops here.
// Failures while the transport is being made come back as null, since no exception may leave a
// noexcept method.
IRlxTransport* TRlxManager::CreateTransport(TransportCallback callback, void* context,
                                            const char* name) noexcept {
  if (m_msgMan == nullptr) AssertionFailed("msgMan");
  // Only a logger that hands its entries to a window may be used from connection threads. The
  // logger does not tell whether it queues, and the library's own writes its file directly: so
  // transports get none.
  TDebugEventLogger* logger = nullptr;
  try {
    auto* transport = new TRlxTransport(callback, context, m_msgMan, name, this, logger);
    // This reference belongs to the caller, who gives it up with the transport's Release.
    transport->AddRef();
    return transport;
  } catch (...) {  // the transport enters the list last: nothing of it is left behind
    return nullptr;
  }
}

void TRlxManager::DestroyAllTransports() noexcept {
  // Each is taken out of the list first, so that a Release racing this one does not end it too.
  for (;;) {
    TRlxTransport* first = nullptr;
    {
      Platform::TMutexLock lock(m_listLock);
      if (m_transports.empty()) return;
      first = m_transports.front();
      m_transports.erase(m_transports.begin());
    }
    // Runs with m_listLock dropped: that mutex is not recursive, so a Destroy that came back into
    // ClaimTransport would otherwise deadlock. The loop then looks at the list afresh, so a
    // transport added meanwhile is ended too.
    first->Destroy();
  }
}

void TRlxManager::AddTransport(TRlxTransport* transport) {
  Platform::TMutexLock lock(m_listLock);
  m_transports.push_back(transport);
}

// Search and removal share one lock, so of two racing callers exactly one gets true. Only
// addresses are compared; the transport itself is not touched.
bool TRlxManager::ClaimTransport(TRlxTransport* transport) noexcept {
  Platform::TMutexLock lock(m_listLock);
  const auto it = std::find(m_transports.begin(), m_transports.end(), transport);
  if (it == m_transports.end()) return false;
  m_transports.erase(it);
  return true;
}

size_t TRlxManager::TransportCount() noexcept {
  Platform::TMutexLock lock(m_listLock);
  return m_transports.size();
}

// Returns 0 when the program already runs, or was started and, if waitMs is positive, announced
// itself in time. RLX_REGISTRY_NOT_FOUND covers a missing key or file, an elapsed wait and an
// exception; RLX_OPEN_FAILED means the start itself failed.
int32_t TRlxManager::StartServerApplication(const char* registryKey, const char* windowClass,
                                            const char* parameters, int32_t waitMs) noexcept {
  try {
    Platform::TFileRegistry registry = Platform::LocalMachine();
    const std::string windowName = windowClass != nullptr ? windowClass : "";
    if (Platform::FindServerProgram(registry, windowName) != 0) return 0;  // it runs already
    std::string path;
    if (registryKey == nullptr || registry.ReadString(registryKey, "Path", path) != 0)
      return RLX_REGISTRY_NOT_FOUND;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return RLX_REGISTRY_NOT_FOUND;
    int pid = 0;
    if (Platform::StartProgram(path, Platform::SplitParameters(parameters != nullptr ? parameters : ""),
                               pid) != 0)
      return RLX_OPEN_FAILED;
    // Without a wait, a successful start is enough; the announcement is not checked.
    if (waitMs <= 0) return 0;
    // The library has no window loop of its own: it looks for the program's announcement between
    // short sleeps until the wait has passed.
    const uint64_t start = Platform::GetTickCount64();
    for (;;) {
      if (Platform::FindServerProgram(registry, windowName) != 0) return 0;
      // Tested after the look, so an announcement made during the last sleep still counts. With
      // waitMs 50 the looks fall at about 0, 20, 40 and 60 ms, and the last one gives up.
      if (Platform::GetTickCount64() - start >= static_cast<uint64_t>(waitMs)) return RLX_REGISTRY_NOT_FOUND;
      Platform::Sleep(START_POLL_MS);
    }
  } catch (...) {
    return RLX_REGISTRY_NOT_FOUND;
  }
}

// Only asks the program to close and does not wait for it to end. The result is 0 even when no
// such program is found or the request fails.
int32_t TRlxManager::CloseServerApplication(const char* windowClass) noexcept {
  try {
    Platform::TFileRegistry registry = Platform::LocalMachine();
    if (const int pid = Platform::FindServerProgram(registry, windowClass != nullptr ? windowClass : "");
        pid != 0)
      (void)Platform::RequestProgramClose(pid);
  } catch (...) {
  }
  return 0;
}

// The messages manager can be set once, here or by CreateMessagesManager; a second attempt stops
// the program. Passing null leaves the place free.
void TRlxManager::SetMessagesManager(TMessagesMan* manager) noexcept {
  if (m_msgMan != nullptr) AssertionFailed("m_msgMan == NULL");
  m_msgMan = manager;
}

void TRlxManager::CreateMessagesManager(int32_t priorities, int32_t messageCount, const char* name) noexcept {
  if (m_msgMan != nullptr) AssertionFailed("m_msgMan == NULL");
  TMessagesMan* man = GetMessagesMan();
  man->initPool(static_cast<uint32_t>(priorities), messageCount, PACK_SIZE, name != nullptr ? name : "");
  // Stored only after initPool has returned, so m_msgMan never refers to a pool this method has
  // not yet set up.
  m_msgMan = man;
  m_msgManOwned = true;
}

// Gives 0 for a null message or when there is no messages manager yet.
int32_t TRlxManager::ReleasePoolMessage(MessageStruct* message) noexcept {
  if (m_msgMan == nullptr || message == nullptr) return 0;
  return m_msgMan->disposeMessage(message);
}

// The first logger stays: later calls here or to OpenLog change nothing. A null logger leaves the
// place free for either.
void TRlxManager::SetLogger(TDebugEventLogger* logger) noexcept {
  if (m_logger != nullptr) return;
  m_logger = logger;
  m_loggerExternal = logger != nullptr;
}

void TRlxManager::OpenLog(const char* fileName, bool append) noexcept {
  if (m_logger != nullptr) return;
  try {
    // Stored before Open is called, so that if Open throws, the destructor still deletes the
    // logger. Later OpenLog calls then do nothing.
    m_logger = new TDebugEventLogger();
    m_loggerExternal = false;
    if (fileName != nullptr && fileName[0] != '\0') {
      (void)m_logger->Open(fileName, RLX_LOG_TITLE, append);
      m_logger->EnableFileOutput(true);
    } else {
      // Without a file name the logger still exists and takes the place, but no file is opened
      // here.
      m_logger->Close();
    }
  } catch (...) {
  }
}

void TRlxManager::LogText(const char* text) noexcept {
  if (m_logger != nullptr && text != nullptr) m_logger->LogChars(text, LogKind::ALL);
}

void TRlxManager::SetLogCategory(int32_t kindMask, bool on) noexcept {
  if (m_logger != nullptr) m_logger->SetKindEnabled(static_cast<uint32_t>(kindMask), on);
}

TDebugEventLogger* TRlxManager::GetLogger() noexcept {
  return m_logger;
}

// ---- Process state ----

TRlxManager* RlxManager() noexcept {
  return g_manager;
}

// A second attach keeps the existing manager. If opening the log throws, the manager stays in use
// all the same.
void RlxProcessAttach(const std::string& hostFolder) noexcept {
  if (g_manager != nullptr) return;
  g_manager = new (std::nothrow) TRlxManager();
  if (g_manager == nullptr) return;
  try {
    const std::string path = hostFolder + RLX_LOG_SWITCH_FILE;
    std::error_code ec;
    if (!hostFolder.empty() && std::filesystem::exists(path, ec)) {
      g_manager->OpenLog(path.c_str(), true);
      if (TDebugEventLogger* logger = g_manager->GetLogger()) {
        logger->EnableFileOutput(true);
        logger->ClearKindMask();
        // Switches on sixteen kinds one bit at a time: 1, 2, 4 and so on to 0x8000; the next shift
        // gives 0x10000 and ends the loop.
        for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1) logger->SetKindEnabled(bit, true);
        logger->LogChars("RlxTransport Dll started...", LogKind::INFO);
      }
    }
  } catch (...) {
  }
}

// Deletes the manager whatever its reference count, so pointers handed out earlier must not be
// used afterwards. Without a manager this does nothing.
void RlxProcessDetach() noexcept {
  delete g_manager;
  g_manager = nullptr;
}

IRlxTransportManager* RlxCreateInterface(const char* name, int32_t* version, int32_t* error) noexcept {
  if (name == nullptr || version == nullptr || error == nullptr) return nullptr;
  // Kept before *version is overwritten with the library's own version, which the caller sees even
  // when the versions do not match.
  const int32_t callerVersion = *version;
  *error = RLX_INTERFACE_NOT_FOUND;
  // An unknown name leaves *version as the caller set it.
  if (std::strcmp(name, RLX_MANAGER_INTERFACE) != 0) return nullptr;
  *version = RLX_INTERFACE_VERSION;
  // The thousands are the major version: 1000 to 1999 match, 2000 gives RLX_VERSION_OLDER and 999
  // gives RLX_VERSION_NEWER.
  const int32_t major = callerVersion / 1000;
  if (major == 1) {
    *error = 0;
    // Unlike GetInterface, this adds no reference.
    return g_manager;
  }
  *error = major >= 2 ? RLX_VERSION_OLDER : RLX_VERSION_NEWER;
  return nullptr;
}
