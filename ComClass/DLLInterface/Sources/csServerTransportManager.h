// TServerTransportManager: the plug's one point of contact with the transport library.
//
// It loads libRlxTransport.so by its absolute path, finds the library's one export CreateInterface,
// binds the manager interface IRlxTransportManager in the interface version this build speaks, has
// the library make its own messages manager, keeps the table of up to 32 server transports through
// which the library's messages find their way back, remembers the window message under which they
// travel to the main thread, and frees the library again.
//
// Transports in window messages: a message that names a transport carries a tag (MakeTransportTag:
// its table index and the generation of its registration), never its address. Each registration
// draws a new generation, so that a message posted for a transport that has been destroyed since
// matches no transport, also when a new one took the same place: such a library message is given
// back to the library (ProcessCallbackMessage) and reaches no new transport.
//
// Threads: main thread only, like the items it refers to (asserted in debug builds). The library's
// threads reach a transport only through the tag and the window message number that each transport
// keeps; neither changes while the transport is registered.
// Ownership: the table refers to transports that their owners (the links) create and destroy; a
// transport enters the table in its constructor and leaves it before it is destroyed. The server-links
// item is not owned either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/pfMessageQueue.h"
#include "SharedSrc/RlxTransportIntf.h"

class TServerTransport;
class TServerLinks;

// The library file, beside the program.
inline constexpr const char* RLX_LIBRARY_FILE_NAME = "libRlxTransport.so";
// The library's own messages manager, made at each successful load.
inline constexpr int32_t RLX_MESSAGE_PRIORITIES = 6;
inline constexpr int32_t RLX_MESSAGE_COUNT = 2000;
inline constexpr const char* RLX_MESSAGES_MANAGER_NAME = "RlxTransport";

inline constexpr int32_t SERVER_TRANSPORT_PLACES = 32;

// Results of LoadTransportLibrary (message ids; the first three name the path as "@0@").
inline constexpr int32_t STM_DLL_NOT_FOUND = 20150;     // "DLL @0@ not found"
inline constexpr int32_t STM_DLL_INVALID = 20151;       // "Invalid or corrupt DLL @0@"
inline constexpr int32_t STM_DLL_INCOMPATIBLE = 20152;  // "Incompatible server DLL @0@"
inline constexpr int32_t STM_INTERFACE_NOT_FOUND = 20162;
// ProcessCallbackMessage: the message's transport is gone (or has no library transport any more).
inline constexpr int32_t STM_MESSAGE_NOT_PROCESSED = 15401;

// A transport as a window message names it. Index -1 (a transport outside the table) never matches.
static_assert(sizeof(uintptr_t) >= 8, "a transport tag holds a 32-bit index and a 32-bit generation");
[[nodiscard]] constexpr uintptr_t MakeTransportTag(int32_t index, uint32_t generation) noexcept {
  return (static_cast<uintptr_t>(generation) << 32) | static_cast<uint32_t>(index);
}
[[nodiscard]] constexpr int32_t TransportTagIndex(uintptr_t tag) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(tag));
}
[[nodiscard]] constexpr uint32_t TransportTagGeneration(uintptr_t tag) noexcept {
  return static_cast<uint32_t>(tag >> 32);
}

// The server-parameters dialog as the manager sees it; the program's forms implement it.
class IServerParmsDialog {
 public:
  virtual ~IServerParmsDialog() = default;
  // Shows the dialog modally for the list; true when it was accepted, false when cancelled.
  virtual bool ShowModal(TServerLinks* links, int32_t parameter) = 0;
};
// Makes one dialog per EditServerLinks; the dialog is destroyed when it has closed.
using TServerParmsDialogFactory = std::function<std::unique_ptr<IServerParmsDialog>()>;

class TServerTransportManager {
 public:
  // Not loaded, last result STM_DLL_NOT_FOUND, version 0, empty table, no window message.
  TServerTransportManager();
  // UnloadTransportLibrary.
  ~TServerTransportManager();
  TServerTransportManager(const TServerTransportManager&) = delete;
  TServerTransportManager& operator=(const TServerTransportManager&) = delete;

  // Loads and binds the library at path (made absolute, so that the loader never searches for it):
  // 0, STM_DLL_NOT_FOUND (no file), STM_DLL_INVALID (it does not load), STM_DLL_INCOMPATIBLE (no
  // CreateInterface), or the error CreateInterface answered to "IRlxTransportManager" in version
  // 1002 (20160 older, 20161 newer, 20162 not found; a null interface without error counts as
  // 20162). The codes 20150 to 20152 set message parameter 0 to the path on this thread. On success
  // the library's messages manager is made (RLX_MESSAGE_PRIORITIES, RLX_MESSAGE_COUNT,
  // RLX_MESSAGES_MANAGER_NAME) before anything else can use the interface. On any error the library
  // is freed again and nothing stays bound. version receives the version that the library reported
  // (the stored one when nothing was asked). While a library is bound, returns 0 at once, without
  // touching the file, with the stored version.
  [[nodiscard]] int32_t LoadTransportLibrary(const std::string& path, uint32_t windowMessage,
                                             int32_t& version);
  // In order: every registered transport drops its library transport (it answers 20171 from then on)
  // and leaves the table, the library destroys what transports are left, the interface is forgotten,
  // the library is freed. Library messages still queued for the main thread are dropped unread by
  // ProcessCallbackMessage afterwards (their memory went with the library).
  void UnloadTransportLibrary();

  [[nodiscard]] bool IsLoaded() const noexcept { return m_interface != nullptr; }
  // The library's manager; null while none is bound.
  [[nodiscard]] IRlxTransportManager* Interface() const noexcept { return m_interface; }
  [[nodiscard]] int32_t InterfaceVersion() const noexcept { return m_interfaceVersion; }
  [[nodiscard]] int32_t LastResult() const noexcept { return m_lastResult; }
  // The loader's own text for the last STM_DLL_INVALID (for the log; boxes show the message text).
  [[nodiscard]] const std::string& LoaderError() const noexcept { return m_loaderError; }
  // The window message that carries received library messages (0 before the first load). Any
  // thread: it does not change while transports exist.
  [[nodiscard]] uint32_t WindowMessage() const noexcept { return m_windowMessage; }

  // The table. TransportAt: null outside 0 to 31 or for a free place. FindTransportByName: the first
  // transport, in table order, whose current server link has that name (without regard to case);
  // transports never connected to a link are skipped.
  [[nodiscard]] TServerTransport* TransportAt(int32_t index) const noexcept;
  [[nodiscard]] TServerTransport* FindTransportByName(std::string_view name) const;
  // The first free place receives the transport and a new generation; its index, or -1 when all 32
  // places are taken. A transport already in the table keeps its place.
  [[nodiscard]] int32_t RegisterTransport(TServerTransport* transport);
  // Frees the place that holds the transport; nothing when it is not in the table.
  void UnregisterTransport(TServerTransport* transport) noexcept;
  // The tag of the transport in that place (0 for a free place or an index outside the table).
  [[nodiscard]] uintptr_t TagAt(int32_t index) const noexcept;
  // The registered transport that the tag names; null when its place is free or holds another
  // registration (the named transport is gone).
  [[nodiscard]] TServerTransport* TransportByTag(uintptr_t tag) const noexcept;

  // Gives a library message straight back to the library's pool (for messages whose transport is
  // gone): the pool's result, or -1 when no interface is bound.
  [[nodiscard]] int32_t ReleasePoolMessage(MessageStruct* message) const noexcept;

  // A received library message as posted by a transport (wParam its tag, lParam the message, which
  // the main thread now holds): the transport that the tag names runs ProcessLibraryMessage, and its
  // result is the result; when that transport is gone, the message goes back to the library's pool
  // and the result is STM_MESSAGE_NOT_PROCESSED. The message has been given back when this returns: a caller
  // that logs its kind or name reads them before the call. With no interface bound, the message is
  // not touched.
  [[nodiscard]] int32_t ProcessCallbackMessage(Platform::WPARAM wParam, Platform::LPARAM lParam);

  void SetServerLinksItem(TServerLinks* links) noexcept { m_serverLinks = links; }
  [[nodiscard]] TServerLinks* ServerLinksItem() const noexcept { return m_serverLinks; }
  // Shows the server-parameters dialog modally for the list and destroys it afterwards: -1 when it
  // was cancelled and the list reports itself modified, otherwise 0. Without a dialog factory (the
  // program has no forms) nothing is shown and the result is 0.
  [[nodiscard]] int32_t EditServerLinks(TServerLinks* links, int32_t parameter);
  void SetServerParmsDialogFactory(TServerParmsDialogFactory factory) {
    m_dialogFactory = std::move(factory);
  }
  [[nodiscard]] const TServerParmsDialogFactory& ServerParmsDialogFactory() const noexcept {
    return m_dialogFactory;
  }

  // Whether the caller runs on the thread that made the manager (the main thread).
  [[nodiscard]] bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == m_ownerThread; }

 private:
  struct TPlace {
    TServerTransport* transport = nullptr;
    uint32_t generation = 0;
  };

  [[nodiscard]] int32_t BindLibrary(void* handle, int32_t& version);

  const std::thread::id m_ownerThread;
  void* m_library = nullptr;  // loaded and bound, or null
  IRlxTransportManager* m_interface = nullptr;
  int32_t m_interfaceVersion = 0;
  int32_t m_lastResult = STM_DLL_NOT_FOUND;
  std::string m_loaderError;
  TServerLinks* m_serverLinks = nullptr;
  TPlace m_places[SERVER_TRANSPORT_PLACES];
  uint32_t m_windowMessage = 0;
  TServerParmsDialogFactory m_dialogFactory;
};

// The process's manager, made on first use. Main thread only.
[[nodiscard]] TServerTransportManager* GetTransportManager();
// UnloadTransportLibrary, then the manager is deleted; the next GetTransportManager makes a new one,
// with the dialog factory of the freed one (the program's forms install it once).
void FreeTransportManager();

// The program's own folder followed by RLX_LIBRARY_FILE_NAME.
[[nodiscard]] std::string ProgramTransportLibraryPath();
// Loads the library beside the program into the process's manager (LoadTransportLibrary with
// windowMessage). On an error the manager is freed with the library, the error is shown through the
// message service (its text names the path where it says "@0@"), and the error is returned: the
// program goes on without links.
[[nodiscard]] int32_t LoadProgramTransportLibrary(uint32_t windowMessage, int32_t& version);
