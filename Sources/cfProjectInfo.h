// TProjectInfo (type 1000): the plug's project, everything that decides how the plug works.
//
// Its record holds whether the plug runs, client or server plug, gateway ("WC") or direct ("DC"),
// the partners' addresses and ports, the credentials that a client plug presents, the proxy values
// (stored and shown only) and the local MAC address text (not stored). Every stored field is an
// attribute of the item's own element, read and written only when the flags hold CDF_PROJECT.
// A committed field edit stops the plug and asks it to start again with the new values
// (WMS_PLUG_STOP, the pending messages dispatched, then WMS_PLUG_CHECK_ENABLED, both to the item
// notify window, the main window); the two password edits post nothing.
//
// The two passwords are written protected (Platform/pfDataProtection.h); a clear value of an older
// file is still read and protected at the next save; a protected value that cannot be opened here
// reads as empty and is written back unchanged until the password is edited. An empty password is
// written as an empty text.
//
// Main thread only. The item owns its two lists; the field table points into the item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfNetAdapters.h"
#include "Support/suStringList.h"
#include "Support/xiPropertyXItem.h"

inline constexpr int32_t ITEM_TYPE_PROJECT = 1000;

// Build settings: the default application host and gateway host (host names, no scheme).
inline constexpr const char* DEFAULT_APPLICATION_HOST = "localhost";
inline constexpr const char* DEFAULT_GATEWAY_HOST = "localhost";

// Field ids of the project's property page.
inline constexpr int32_t FID_PLUG_CONFIGURATION = 30324;
inline constexpr int32_t FID_ENABLED = 30321;
inline constexpr int32_t FID_APPLICATION_ADDRESS = 46144;
inline constexpr int32_t FID_PLUG_MODE = 30320;
inline constexpr int32_t FID_K3V_URL = 46128;
inline constexpr int32_t FID_K3V_PORT = 46129;
inline constexpr int32_t FID_USE_PROXY = 46131;
inline constexpr int32_t FID_PROXY_URL = 46132;
inline constexpr int32_t FID_PROXY_PORT = 46133;
inline constexpr int32_t FID_PROXY_USER = 46134;
inline constexpr int32_t FID_PROXY_PASSWORD = 46135;
inline constexpr int32_t FID_CLIENT_GROUP = 30322;
inline constexpr int32_t FID_TARGET_USER = 46124;
inline constexpr int32_t FID_TARGET_PASSWORD = 46125;
inline constexpr int32_t FID_CLIENT_LISTEN_PORT = 46147;
inline constexpr int32_t FID_SERVER_PLUG_ADDRESS = 46145;
inline constexpr int32_t FID_SERVER_PLUG_PORT = 46146;
inline constexpr int32_t FID_SERVER_GROUP = 30323;
inline constexpr int32_t FID_TARGET_SERVER_ADDRESS = 46141;
inline constexpr int32_t FID_TARGET_SERVER_PORT = 46142;
inline constexpr int32_t FID_SERVER_PORT_FOR_DC = 46148;
inline constexpr int32_t FID_INFORMATIONS = 46149;
inline constexpr int32_t FID_MAC_ADDRESS = 46143;

class TProjectInfo : public TPropertyXItem {
 public:
  static constexpr size_t PASSWORD_EDIT_LENGTH = 32;

  struct ProjectRecord {
    int32_t enabled;
    int32_t plugMode;        // 0 client plug, 1 server plug
    int32_t accessResource;  // 1 through the gateway; any other value directly
    std::string applicationAddress;
    std::string k3vUrl;
    int32_t k3vPort;
    int32_t protocol;
    int32_t clientListenPort;
    std::string targetUser;
    std::string targetPassword;
    int32_t useProxy;
    std::string proxyUrl;
    int32_t proxyPort;
    std::string proxyUser;
    std::string proxyPassword;
    int32_t shutdownTmo;
    std::string serverPlugAddress;
    int32_t serverPlugPort;
    std::string targetServerAddress;
    int32_t targetServerPort;
    int32_t serverPortForDc;
    std::string macAddress;  // not stored
  };

  TProjectInfo(std::string name, int32_t group);
  ~TProjectInfo() override;

  void ResetData(int flags) override;
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  [[nodiscard]] void* DataRecord(int index) override;

  void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags) override;
  void OnFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override;
  void OnFieldAction(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override;
  void UpdateFieldValues() override;
  void BuildFieldTable() override;

  [[nodiscard]] ProjectRecord& Record() noexcept { return m_record; }
  [[nodiscard]] const ProjectRecord& Record() const noexcept { return m_record; }
  [[nodiscard]] bool IsServerPlug() const noexcept { return m_record.plugMode == 1; }
  [[nodiscard]] bool ThroughGateway() const noexcept { return m_record.accessResource == 1; }

 private:
  // Reads a password attribute in either form (see above).
  static void LoadSecret(TXmlElement element, const char* name, std::string& value, std::string& unreadable);

  TStringList m_modeList;   // 46121 "Client", 46120 "Server"
  TStringList m_yesNoList;  // 45002 "No", 45001 "Yes"
  char m_passwordEdit[PASSWORD_EDIT_LENGTH + 1] = {};
  char m_proxyPasswordEdit[PASSWORD_EDIT_LENGTH + 1] = {};
  ProjectRecord m_record{};
  std::string m_unreadableSecret[2];  // target, proxy: a stored text that could not be opened
};

// The MAC address text of the first adapter by index that is not loopback and has a 6-byte
// address, as "%02X-%02X-%02X-%02X-%02X-%02X": 0, or -1 with an empty text when there is none.
[[nodiscard]] int MacAddressText(const std::vector<Platform::TNetAdapter>& adapters, std::string& text);
// The same for this machine's adapters; -1 with an empty text also when the system gives no list.
[[nodiscard]] int LocalMacAddress(std::string& text);
