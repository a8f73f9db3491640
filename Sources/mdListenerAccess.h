// TListenThreadAccess: the main window's view of the listen thread "ListenPlug" (IPlugListener over
// TListenThread). A port is opened for local clients, or for client plugs when the open project is
// a direct server plug. Main thread only, like IPlugListener.
#pragma once

#include "Sources/mdPlugListener.h"

class TListenThread;

class TListenThreadAccess final : public IPlugListener {
 public:
  explicit TListenThreadAccess(TListenThread& thread) noexcept : m_thread(thread) {}

  int32_t StartListening(TServerConfig* item) override;
  int32_t StopListening() override;
  [[nodiscard]] bool IsListening() const override;
  [[nodiscard]] uint16_t ListenPort() const override;
  void DropClientsOfPort(uint16_t port) override;
  int32_t RemoveClient(uint32_t clientId, uint16_t port) override;
  int32_t ResetPortClients(uint16_t port) override;
  void AddMonitorClient(uint32_t clientId) override;
  int32_t SignalServerReady(uint32_t target, int32_t first, int32_t second) override;
  int32_t SendReportLoadedProject(uint32_t target, int32_t flag) override;
  int32_t SendMonitorDelete(uint32_t target, uint32_t itemId) override;
  int32_t SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) override;
  int32_t SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) override;
  [[nodiscard]] std::vector<TListenPortState> PortStates() const override;
  [[nodiscard]] int32_t TotalClientCount() const override;

 private:
  TListenThread& m_thread;
};
