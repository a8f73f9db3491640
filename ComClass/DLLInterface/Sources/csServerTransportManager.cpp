// TServerTransportManager: binding the transport library and the table of server transports.
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"

#include <cassert>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "Platform/pfLibrary.h"
#include "Sources/cfServerLinks.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suStringList.h"

namespace {

// Set by GetTransportManager on first use and cleared by FreeTransportManager, which also deletes
// the object.
TServerTransportManager* g_manager = nullptr;
// The program's dialog, kept from a freed manager for the next one.
TServerParmsDialogFactory g_keptDialogFactory;

// Generations of table places: one counter for the process, never 0, so that a tag from a freed
// manager matches no place of a new one either. Main thread only.
uint32_t g_lastGeneration = 0;

// Skips 0 on wrap-around: after 4294967295 the first increment gives 0 and the second gives 1.
uint32_t NextGeneration() noexcept {
  if (++g_lastGeneration == 0) ++g_lastGeneration;
  return g_lastGeneration;
}

// Falls back to the path as given when it cannot be resolved. The result serves both for loading
// and as the message parameter that names the file.
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

// The constructing thread becomes the owner thread, which the assertions in the other methods
// check against.
TServerTransportManager::TServerTransportManager() : m_ownerThread(std::this_thread::get_id()) {}

TServerTransportManager::~TServerTransportManager() {
  UnloadTransportLibrary();
}

// ---- Loading ----

int32_t TServerTransportManager::LoadTransportLibrary(const std::string& path, uint32_t windowMessage,
                                                      int32_t& version) {
  assert(IsOwnerThread());
  version = m_interfaceVersion;
  // A second load succeeds without looking at its arguments: the library and window message of the
  // first stay in force, and version reports the interface already bound.
  if (m_library != nullptr) return 0;
  m_windowMessage = windowMessage;
  const std::string absolute = AbsolutePath(path);
  int32_t result = 0;
  void* handle = nullptr;
  switch (Platform::LoadLibraryFile(absolute, handle, m_loaderError)) {
    case Platform::TLoadResult::NoFile:
      result = STM_DLL_NOT_FOUND;
      break;
    case Platform::TLoadResult::NotLoadable:
      result = STM_DLL_INVALID;
      break;
    case Platform::TLoadResult::Loaded:
      // BindLibrary takes over the handle: it either keeps it in m_library or frees it, so nothing
      // is left to close here.
      result = BindLibrary(handle, version);
      break;
  }
  // Only these three results concern the file itself, so only they put its path into message
  // parameter 0.
  if (result == STM_DLL_NOT_FOUND || result == STM_DLL_INVALID || result == STM_DLL_INCOMPATIBLE)
    Messages::SetMessageParam(0, absolute);
  m_lastResult = result;
  return result;
}

// Each stage sets the error that holds if it goes no further: a missing export leaves
// STM_DLL_INCOMPATIBLE, and a create call that yields null without an error code becomes
// STM_INTERFACE_NOT_FOUND. version goes in as the wanted interface version and comes out as the
// library left it.
int32_t TServerTransportManager::BindLibrary(void* handle, int32_t& version) {
  auto create = reinterpret_cast<TCreateInterfaceFunc>(Platform::GetProcAddress(handle, RLX_EXPORT_NAME));
  int32_t result = STM_DLL_INCOMPATIBLE;
  IRlxTransportManager* manager = nullptr;
  if (create != nullptr) {
    version = RLX_INTERFACE_VERSION;
    result = STM_INTERFACE_NOT_FOUND;
    manager = create(RLX_MANAGER_INTERFACE, &version, &result);
    m_interfaceVersion = version;
    if (manager == nullptr && result == 0) result = STM_INTERFACE_NOT_FOUND;
  }
  if (result != 0) {
    // Nothing of a library that cannot be bound stays: a later load starts from the file again.
    Platform::FreeLibrary(handle);
    return result;
  }
  // The members are set only after binding succeeded, so a non-null m_library implies a usable
  // m_interface.
  m_library = handle;
  m_interface = manager;
  m_interface->CreateMessagesManager(RLX_MESSAGE_PRIORITIES, RLX_MESSAGE_COUNT, RLX_MESSAGES_MANAGER_NAME);
  return 0;
}

void TServerTransportManager::UnloadTransportLibrary() {
  assert(IsOwnerThread());
  // No transport may outlive its library's code: each lets go of its library transport first.
  for (TPlace& place : m_places) {
    TServerTransport* transport = place.transport;
    // The place is emptied before the transport is dropped, so window messages still queued with
    // its tag no longer find it.
    place = TPlace{};
    if (transport != nullptr) transport->DropTransport();
  }
  // Must come before FreeLibrary, because the interface's code lives in the library. The null
  // checks and resets let a second unload, such as the destructor's after an explicit one, pass
  // without effect.
  if (m_interface != nullptr) m_interface->DestroyAllTransports();
  m_interface = nullptr;
  if (m_library != nullptr) Platform::FreeLibrary(m_library);
  m_library = nullptr;
}

// ---- The table ----

TServerTransport* TServerTransportManager::TransportAt(int32_t index) const noexcept {
  // Also covers the index -1 that a transport holds when the table was full.
  if (index < 0 || index >= SERVER_TRANSPORT_PLACES) return nullptr;
  return m_places[index].transport;
}

// Compares with the name of the link last connected, not the name given at construction. Case is
// ignored, transports without a link are skipped, and the lowest place wins among equal names.
TServerTransport* TServerTransportManager::FindTransportByName(std::string_view name) const {
  assert(IsOwnerThread());
  const std::string wanted(name);
  for (const TPlace& place : m_places) {
    if (place.transport == nullptr || place.transport->Link() == nullptr) continue;
    if (CompareTextNoCase(place.transport->Link()->Name(), wanted) == 0) return place.transport;
  }
  return nullptr;
}

int32_t TServerTransportManager::RegisterTransport(TServerTransport* transport) {
  assert(IsOwnerThread());
  if (transport == nullptr) return -1;
  // The whole table is searched first, so registering a transport twice returns its existing index
  // and leaves its generation, and thus its tag, unchanged.
  for (int32_t index = 0; index < SERVER_TRANSPORT_PLACES; ++index) {
    if (m_places[index].transport == transport) return index;
  }
  for (int32_t index = 0; index < SERVER_TRANSPORT_PLACES; ++index) {
    if (m_places[index].transport != nullptr) continue;
    // A fresh generation for each occupation is what makes tags of the previous occupant stale.
    m_places[index] = TPlace{transport, NextGeneration()};
    return index;
  }
  return -1;
}

// Finding no place is normal: an unload has already emptied the table when the remaining
// transports are destroyed.
void TServerTransportManager::UnregisterTransport(TServerTransport* transport) noexcept {
  assert(IsOwnerThread());
  if (transport == nullptr) return;
  for (TPlace& place : m_places) {
    if (place.transport == transport) place = TPlace{};
  }
}

uintptr_t TServerTransportManager::TagAt(int32_t index) const noexcept {
  if (index < 0 || index >= SERVER_TRANSPORT_PLACES || m_places[index].transport == nullptr) return 0;
  return MakeTransportTag(index, m_places[index].generation);
}

// Index and generation must both match. If place 3 was held with generation 7 and is now held with
// 8, a late message tagged (3, 7) gets null instead of reaching the new transport.
TServerTransport* TServerTransportManager::TransportByTag(uintptr_t tag) const noexcept {
  const int32_t index = TransportTagIndex(tag);
  if (index < 0 || index >= SERVER_TRANSPORT_PLACES) return nullptr;
  const TPlace& place = m_places[index];
  return place.transport != nullptr && place.generation == TransportTagGeneration(tag) ? place.transport
                                                                                       : nullptr;
}

// ---- Library messages ----

int32_t TServerTransportManager::ReleasePoolMessage(MessageStruct* message) const noexcept {
  return m_interface != nullptr ? m_interface->ReleasePoolMessage(message) : -1;
}

// Takes the wParam and lParam that OnTransportMessage posted. The tag is resolved instead of a
// pointer being posted, because the transport may be destroyed while its message waits in the
// queue.
int32_t TServerTransportManager::ProcessCallbackMessage(Platform::WPARAM wParam, Platform::LPARAM lParam) {
  assert(IsOwnerThread());
  auto* message = reinterpret_cast<MessageStruct*>(lParam);
  // Without a library its blocks are gone with it: nothing may be read or given back.
  if (m_interface == nullptr || message == nullptr) return STM_MESSAGE_NOT_PROCESSED;
  if (TServerTransport* transport = TransportByTag(static_cast<uintptr_t>(wParam)))
    return transport->ProcessLibraryMessage(message);  // it gives the message back
  (void)ReleasePoolMessage(message);
  // The transport is gone but the library is still bound, so the block went back through the pool
  // above.
  return STM_MESSAGE_NOT_PROCESSED;
}

// ---- Server links ----

int32_t TServerTransportManager::EditServerLinks(TServerLinks* links, int32_t parameter) {
  assert(IsOwnerThread());
  if (!m_dialogFactory || links == nullptr) return 0;
  std::unique_ptr<IServerParmsDialog> dialog = m_dialogFactory();
  if (dialog == nullptr) return 0;
  const bool accepted = dialog->ShowModal(links, parameter);
  dialog.reset();
  // Gives -1 only when the dialog was not accepted and yet the list is modified; an accepted edit,
  // an untouched list or no dialog at all gives 0.
  return !accepted && links->IsModified() ? -1 : 0;
}

// ---- The process's manager ----

TServerTransportManager* GetTransportManager() {
  // There is no lock, and the thread that makes the first call becomes the manager's owner thread,
  // so that call belongs on the main thread.
  if (g_manager == nullptr) {
    g_manager = new TServerTransportManager();
    g_manager->SetServerParmsDialogFactory(std::exchange(g_keptDialogFactory, {}));
  }
  return g_manager;
}

void FreeTransportManager() {
  TServerTransportManager* manager = g_manager;
  g_manager = nullptr;
  // Fetched before the delete, since the factory lives in the manager; the next
  // GetTransportManager call hands it on.
  if (manager != nullptr) g_keptDialogFactory = manager->ServerParmsDialogFactory();
  delete manager;
}

std::string ProgramTransportLibraryPath() {
  // The two parts are joined without a separator, so ExeFolder() has to end with one.
  return Support::GetRegistryDirectory()->ExeFolder() + RLX_LIBRARY_FILE_NAME;
}

int32_t LoadProgramTransportLibrary(uint32_t windowMessage, int32_t& version) {
  const int32_t result =
      GetTransportManager()->LoadTransportLibrary(ProgramTransportLibraryPath(), windowMessage, version);
  // A load can fail only while no library is bound, so a working binding is never torn down here.
  // The result is held in a local because the manager's own record of it goes with the manager.
  if (result != 0) {
    FreeTransportManager();
    (void)Messages::ShowMessageById(result);
  }
  return result;
}
