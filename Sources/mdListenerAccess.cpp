/*
 * Forwards the main window's listener calls to the listen thread object it refers to. It adds work
 * of its own in two places: opening a port, where the scope is worked out from the open project,
 * and listing the ports, which are gathered entry by entry. Its one member is a reference, so the
 * thread object must outlive it.
 */
#include "Sources/mdListenerAccess.h"

#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Support/xiItemRegistry.h"

namespace {

// Client plugs reach a direct server plug; every other plug waits for its local client.
TListenScope ScopeOfOpenProject() {
  // The cast gives null both when no item is found and when the item is of another class, so one
  // test below covers both.
  const auto* project =
      dynamic_cast<const TProjectInfo*>(FindItemById(GetBaseMan()->FindItemIdByType(ITEM_TYPE_PROJECT)));
  // Without a project the narrower scope is used, so no port is opened for client plugs by
  // default.
  if (project == nullptr) return TListenScope::LocalClients;
  return ListenScopeOfPlug(project->IsServerPlug(), project->ThroughGateway());
}

}  // namespace

int32_t TListenThreadAccess::StartListening(TServerConfig* item) {
  // The scope is read at the moment of the start, so a project opened afterwards counts only from
  // the next start. The item is dereferenced and must not be null.
  return m_thread.StartListening(*item, ScopeOfOpenProject());
}

int32_t TListenThreadAccess::StopListening() {
  return m_thread.StopListening();
}

bool TListenThreadAccess::IsListening() const {
  return m_thread.IsListening();
}

uint16_t TListenThreadAccess::ListenPort() const {
  return m_thread.ListenPort();
}

void TListenThreadAccess::DropClientsOfPort(uint16_t port) {
  m_thread.DropClientsOfPort(port);
}

int32_t TListenThreadAccess::RemoveClient(uint32_t clientId, uint16_t port) {
  return m_thread.RemoveClient(clientId, port);
}

int32_t TListenThreadAccess::ResetPortClients(uint16_t port) {
  return m_thread.ResetPortClients(port);
}

void TListenThreadAccess::AddMonitorClient(uint32_t clientId) {
  m_thread.AddMonitorClient(clientId);
}

int32_t TListenThreadAccess::SignalServerReady(uint32_t target, int32_t first, int32_t second) {
  return m_thread.SignalServerReady(target, first, second);
}

int32_t TListenThreadAccess::SendReportLoadedProject(uint32_t target, int32_t flag) {
  return m_thread.SendReportLoadedProject(target, flag);
}

int32_t TListenThreadAccess::SendMonitorDelete(uint32_t target, uint32_t itemId) {
  return m_thread.SendMonitorDelete(target, itemId);
}

int32_t TListenThreadAccess::SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) {
  return m_thread.SendMonitorUpdate(target, itemId, text);
}

int32_t TListenThreadAccess::SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) {
  return m_thread.SendRemoteItemByPath(target, itemId, flag);
}

std::vector<TListenPortState> TListenThreadAccess::PortStates() const {
  std::vector<TListenPortState> ports;
  TPortInfo info;
  // The index runs until GetPortEntry returns false: with two ports, entries 0 and 1 are copied
  // and index 2 ends the loop.
  for (int32_t index = 0; m_thread.GetPortEntry(index, &info); ++index)
    ports.push_back(TListenPortState{info.port, info.error, info.clients});
  return ports;
}

int32_t TListenThreadAccess::TotalClientCount() const {
  return m_thread.TotalClientCount();
}
