// TPlugHooks: the plug's bodies of the main window's hooks: the plug's two timers and the link
// manager (made with the window, freed at its end), the plug's window messages, stopping the plug,
// the reactions to the listening port and to local connections, the status text and the tray image,
// and the transport library's binding (mdTransportBinding.cpp: the library loaded at start, the
// server-links list, every library message handed to the link that owns its transport).
//
// The project view's steps (TProjectViewHooks) run first in CreateProjectView, DestroyProjectView and
// OnProjectLoaded, beside the timers and the link manager.
//
// Restarts: every stop of the plug (WMS_PLUG_STOP) destroys every link and makes a new empty link
// manager; the restart timer (one shot, WMS_PLUG_RESTART_TIMER) then builds it again. A stop asked
// for while a link's message is being processed happens once that processing has ended. The
// keep-alive timer runs only on a server plug through the gateway and is off while the plug is
// stopped; both timers are off once the program's stop was accepted.
//
// Main thread only, like the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Sources/mdProjectViewHooks.h"

class TServerLinks;
struct MessageStruct;

class TPlugHooks : public TProjectViewHooks {
 public:
  static constexpr uint32_t KEEP_ALIVE_MS = 30000;
  static constexpr int32_t DEFAULT_SERVER_LINKS = 32;

  TPlugHooks();
  ~TPlugHooks() override;

  // --- Start and stop.
  void CreateProjectView() override;
  void DestroyProjectView() override;
  int32_t OnApplicationStop() override;

  // --- Window messages.
  void HandlePlugMessage(const TWindowMessage& message, bool& handled) override;
  bool HandleTransportMessage(const TWindowMessage& message) override;

  // --- Project.
  void OnProjectLoaded() override;
  void OnProjectClosed() override;
  void OnProjectReadyChanged() override;

  // --- Status and tray.
  void UpdateStatusText(const std::optional<std::string>& projectName) override;
  void SelectPlugTrayIcon(bool& handled) override;
  void OnTrayUpdateRequest() override;

  // --- Transport library and local connections.
  int32_t OnTransportLoaded(int32_t result) override;
  int32_t OnTransportUnloaded(int32_t result) override;
  void OnServerConnectionReady(void* closure, int32_t& result) override;
  void OnListenPortEvent(uint16_t port, int32_t code) override;
  void OnClientConnected(uint32_t clientId) override;
  void OnClientDisconnected(uint32_t clientId) override;
  void OnClientRemoved(uint32_t clientId) override;

  // --- Operations.
  // Ends every connection of the listening port, closes the port, dispatches the pending messages,
  // then replaces the link manager by an empty one (every link destroyed).
  void StopPlug();
  // The timers' events.
  void OnRestartTimer();
  void OnKeepAliveTimer();
  // The composed status text (tray tip and caption), as last shown.
  [[nodiscard]] const std::string& StatusText() const noexcept { return m_statusText; }

  // --- The binding (mdTransportBinding.cpp).
  // Loads the library beside the program and binds the server-links list: 0 or the error (the
  // library is freed again and no list stays).
  [[nodiscard]] int32_t LoadTransport();
  [[nodiscard]] int32_t UnloadTransport();
  // No current server transport exists in the plug: 0.
  [[nodiscard]] int32_t ConnectServer(bool connect);
  void DeleteServerLinksItem();
  // A list named by string 30056 with DEFAULT_SERVER_LINKS links of generated names.
  [[nodiscard]] static std::unique_ptr<TServerLinks> CreateDefaultServerLinks();

 private:
  void Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) const;
  void Log(const std::string& text, uint32_t kind) const;
  void StopAndRestart(int32_t delayMs) const;
  void OnClientPack(MessageStruct* block);
  void OnCreateNewPlug();
  void OnPlugError(int32_t code);
  void OnServerCallback(uintptr_t wParam, intptr_t lParam);
  void OnServerConnectResult(int32_t result, uintptr_t tag);
  void ClientGone(uint32_t clientId);
  [[nodiscard]] int32_t SelectIconIndex() const;

  bool m_stopping = false;
  // The build that the plug waits for (posted by the check or the restart timer), not yet done.
  bool m_buildPending = false;
  bool m_buildAfterStop = false;  // that build came while the plug stopped: it follows the stop
  bool m_checkAfterStop = false;  // WMS_PLUG_CHECK_ENABLED came while the plug stopped
  std::string m_statusText;
};
