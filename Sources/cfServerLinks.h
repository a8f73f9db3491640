// Server links: the connection records of the plug's outgoing connections, kept as items and stored
// in the server-links file.
//
// TServerLinks (item type 40000) is a list of TServerLink items (40001); each link holds one
// ServerConnectionStruct (host, port, time-outs, scrambled credentials) inside the setup record of
// its base TVlpZtCustomSetup, and the index of the transport that uses it (-1 when none). A link's
// name identifies it to the transport manager.
//
// A link's attributes are read and written only when the flags hold CDF_SERVER_LINKS: "enable",
// "portNumber", "host_name", "access_timeout", "time_to_reopen", "save_psw", then, only when
// save_psw is nonzero, "userName" and "password". Those two hold the record's scrambled texts
// protected with the user's data-protection key (Platform/pfDataProtection.h, "dp1:..."); a value
// without that form (a file of an older version) is taken as the scrambled text itself and is
// protected at the next save. A protected value that does not open, or whose scrambled text does
// not fit its field, leaves the field empty.
//
// The server-links file: the data folder followed by the settings' server access file name, which
// must be a bare file name (ServerLinksFilePath). One "app" document, application "safapp", file
// version 1000, whose top element is the server-links item with its links.
//
// Main thread only, like every item. The transport library takes its own copy of a link's record
// when it connects, so later changes of the item do not reach a running connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ComClass/csServerConnection.h"
#include "Support/xiCustomXItem.h"

inline constexpr int32_t ITEM_TYPE_SERVER_LINKS = 40000;
inline constexpr int32_t ITEM_TYPE_SERVER_LINK = 40001;
inline constexpr int32_t SERVER_LINKS_DEFAULT_GROUP = 63;

inline constexpr int SL_OLD_FILE_VERSION = 20036;  // "Older file version. Not possible to translate"
inline constexpr int32_t SERVER_LINKS_FILE_VERSION = 1000;
inline constexpr int32_t SERVER_LINKS_APP_VERSION = 1205;     // what the plug gives as application version
inline constexpr int32_t SERVER_LINKS_CLASS_NAME_ID = 26280;  // "FCN_SRV_CNF"

// A driver entry of the device-communication setup: filled with defaults, never saved, shown or read.
struct DriverSetupStruct {
  int32_t driverKind;  // DRIVER_SERIAL, DRIVER_ETHERNET, DRIVER_ETHERNET_BROADCAST
  uint8_t reserved[196];
};
struct DeviceSetupStruct {
  int32_t protocol;
  uint8_t reserved[120];
};
struct DriverDeviceStruct {
  int32_t reserved;
  DriverSetupStruct driver;
  DeviceSetupStruct device;
};
static_assert(sizeof(DriverSetupStruct) == 200 && sizeof(DeviceSetupStruct) == 124 &&
              sizeof(DriverDeviceStruct) == 328);
inline constexpr int32_t DRIVER_SERIAL = 0;
inline constexpr int32_t DRIVER_ETHERNET = 1;
inline constexpr int32_t DRIVER_ETHERNET_BROADCAST = 2;

// The setup record of a device-communication layer; only `server` is used by this program.
struct CustomSetupStruct {
  int32_t reserved1[3];
  std::string logFileName;  // "RlxComPack.log"
  ServerConnectionStruct server;
  int32_t reserved2[3];
  int32_t currentDriver;
  std::vector<DriverDeviceStruct> drivers;  // owned
};

// Base of TServerLink: holds the setup record. LoadData and SaveData do nothing.
class TVlpZtCustomSetup : public TCustomXItem {
 public:
  TVlpZtCustomSetup(std::string name, int32_t type, int32_t group);
  ~TVlpZtCustomSetup() override;

  [[nodiscard]] CustomSetupStruct& Setup() noexcept { return m_setup; }
  [[nodiscard]] const CustomSetupStruct& Setup() const noexcept { return m_setup; }

  // With CDF_PROJECT: the setup record to its defaults (InitServerConnection, a serial and an
  // Ethernet driver, current driver 0).
  void ResetData(int flags) override;
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;

 protected:
  CustomSetupStruct m_setup{};
};

class TServerLink : public TVlpZtCustomSetup {
 public:
  TServerLink(std::string name, int32_t group);

  [[nodiscard]] ServerConnectionStruct& Connection() noexcept { return m_setup.server; }
  [[nodiscard]] const ServerConnectionStruct& Connection() const noexcept { return m_setup.server; }

  // The transport that uses the link, -1 when none (set by the transport's connect).
  int32_t transportIndex = -1;

  // With CDF_SERVER_LINKS: the base reset, then portNumber 2500; the modified flag is cleared.
  void ResetData(int flags) override;
  // The attributes of the header comment, with CDF_SERVER_LINKS. SaveData answers
  // XI_WRITE_FILE_FAIL, rather than storing credentials unprotected, when they cannot be protected.
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  // Copies the connection record into other (a TServerLink; XI_INVALID_ITEM otherwise); when the
  // records differed both links are marked modified.
  [[nodiscard]] int CopyDataTo(TCustomXItem* other) override;
  // The base check, then port, time-outs and host: each failure adds data.path followed by its
  // message and counts one error.
  void Validate(ItemValidationDataStruct& data) override;

 private:
  // Protected credentials of the loaded file that did not open; written back while the field
  // stays empty.
  std::string m_unopenedUserName;
  std::string m_unopenedPassword;
};

class TServerLinks : public TCustomXItem {
 public:
  TServerLinks(std::string name, int32_t group);

  void ResetData(int flags) override;  // with CDF_SERVER_LINKS: clears the modified flag
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  [[nodiscard]] int CopyDataTo(TCustomXItem* other) override;
  [[nodiscard]] void* DataRecord(int index) override;

 private:
  int32_t m_record = 0;  // holds nothing that is read
};

// The validation messages (Latin-1, Portuguese only, each with its leading blank).
inline constexpr const char* SL_MSG_BAD_PORT = " porta ethernet inv\xe1lida";
inline constexpr const char* SL_MSG_REOPEN = " tempo de reabertura menor que timeout de acesso ao servidor";
inline constexpr const char* SL_MSG_ACCESS_TIMEOUT = " timeout de acesso ao servidor VlpServerII inv\xe1lido";
inline constexpr const char* SL_MSG_NO_HOST = " nome do computador associado ao servidor n\xe3o especificado";

// Whether name is a bare file name: not empty, not "." or "..", without "/", "\" or NUL.
[[nodiscard]] bool IsBareFileName(std::string_view name) noexcept;

// The server-links file: dataFolder (ending in "/") followed by the stored name. 0, or
// XI_FILE_ACCESS_FAIL (path empty) when the stored name is not a bare file name.
[[nodiscard]] int ServerLinksFilePath(const std::string& dataFolder, const std::string& storedName,
                                      std::string& path);

// Reads the server-links file. The result is its first top item, which must be a TServerLinks;
// further top items are destroyed. error receives 0 or: the read's or the items' error,
// SL_OLD_FILE_VERSION when file_version / 100 is not 10, XI_INVALID_ITEM when the first item is no
// server-links list, XI_ITEM_NOT_FOUND when the file holds no item; on an error the result is null.
// The caller owns the result.
[[nodiscard]] std::unique_ptr<TServerLinks> LoadServerLinksFile(const std::string& fileName, int& error);

// Writes the item with its links as the server-links file (flags CDF_SERVER_LINKS; "file_class" the
// text of classNameId, "app_version" the decimal appVersion). The first error, or 0; the old file
// stays as it was on an error.
[[nodiscard]] int SaveServerLinksFile(TServerLinks* item, const std::string& fileName, int32_t classNameId,
                                      int32_t appVersion);
