// TfmServerParms: the server-parameters dialog, in which the user edits the server links: the list of
// a TServerLinks item, its adding and removing, and the connection record of the selected link.
//
// This is the dialog's core, without any interface library: the grid's rows, the selected link, its
// store and validation, and the handlers of the form's events. What it shows goes through its form
// (IServerParmsForm: the Qt dialog of Sources/Forms, or a test's fake).
//
// Working copy: the dialog edits a copy of the links. Closing with the close button (FormCloseQuery
// with accept) validates every link, then writes the copy back: removed links are deleted (posting
// WMS_ITEM_DELETING (0, id) and WMS_ITEM_DELETED (40001, id) to the item notify window), renamed
// links renamed, the fields the user changed written into their links (each changed link marked
// modified), and added links created and appended (posting WMS_ITEM_CREATED (0, id)). Closing
// otherwise (the window's close box, Escape) leaves the list as it was. Fields the user did not
// change are not written, so what the program wrote into a link while the dialog was open (a tunnel
// that borrowed it) stays. Links are found again by their ids; a link gone meanwhile is skipped.
//
// In-use links: a link that a transport of the manager is connected with is never deleted (the
// transport keeps it); removing it is refused with BM_ITEM_NOT_DELETABLE (Sources/cfBaseMan.h).
//
// Store of the server page (what the user typed; refused texts keep the value the link had):
//   name       the item name rule, not empty, not borne by another link of the dialog
//   host       a text without a point as it stands; digits and points must be a dotted address of
//              four numbers 0 to 255 (written without leading zeros); any other dotted text must be a
//              host name (labels of 1 to 63 letters, digits and "-", neither first nor last a "-");
//              at most 127 characters
//   port, reopen and access time-out   decimal numbers (blanks around allowed), 0 when not one
//   user       at most 32 characters, kept scrambled
//   password   at most 24 characters, kept scrambled; the page never shows it: an empty password
//              field keeps the password, a text replaces it
// The ranges (port, time-outs, host present) are the links' own validation, whose messages appear
// in the validation panel and keep the user on the server page, or in the dialog, until they hold.
//
// Threads: main thread only, like the items. Texts are the program's Latin-1 texts.
// Ownership: the list, the form and the manager are not owned; the list must outlive the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ComClass/csServerConnection.h"
#include "Support/xiCustomXItem.h"

class TServerLink;
class TServerLinks;
class TServerTransportManager;

inline constexpr int32_t SERVER_PARMS_MAX_LINKS = 32;     // add does nothing from this many links on
inline constexpr int32_t SERVER_PARMS_MAX_USER = 32;      // characters of a user name
inline constexpr int32_t SERVER_PARMS_MAX_PASSWORD = 24;  // characters of a password
inline constexpr int32_t SERVER_PARMS_MAX_HOST = 127;     // characters of a host name

// Grid: column titles (string ids) and widths.
inline constexpr int32_t SERVER_GRID_TITLE_IDS[4] = {22033, 22034, 22035, 22036};
inline constexpr int32_t SERVER_GRID_WIDTHS[4] = {180, 50, 250, 120};
// The "active" column (not translated).
inline constexpr const char* SERVER_GRID_ENABLED = "Sim";
inline constexpr const char* SERVER_GRID_DISABLED = "N\xe3o";

// One data row of the grid (below its title row).
struct TServerGridRow {
  std::string name;
  std::string active;
  std::string host;
  std::string port;
  bool operator==(const TServerGridRow&) const = default;
};

// The controls of the server page.
struct TServerLinkFields {
  std::string serverName;     // edServerName
  std::string host;           // edEthHost
  std::string port;           // edEthPort
  std::string reopen;         // edReStartTime
  std::string timeout;        // edServerTmo
  std::string user;           // edUser
  std::string password;       // edPassw; always shown empty
  bool enabled = false;       // cbEnabled
  bool savePassword = false;  // cbSave
};

// What the dialog's core asks of its form. Main thread only.
class IServerParmsForm {
 public:
  virtual ~IServerParmsForm() = default;
  virtual void SetListPageVisible(bool visible) = 0;
  // The grid's data rows (at least one) and the selected one (0 the first).
  virtual void SetGridRows(const std::vector<TServerGridRow>& rows, int32_t selected) = 0;
  // The selected data row, -1 when none.
  [[nodiscard]] virtual int32_t SelectedGridRow() const = 0;
  // The server page shown with its caption and controls, or hidden.
  virtual void ShowServerPage(const std::string& caption, const TServerLinkFields& fields) = 0;
  virtual void HideServerPage() = 0;
  [[nodiscard]] virtual TServerLinkFields ServerFields() const = 0;
  // The validation panel with the lines in front of the pages, with the focus; or sent back.
  virtual void ShowValidationPanel(const std::vector<std::string>& lines) = 0;
  virtual void HideValidationPanel() = 0;
};

class TfmServerParms {
 public:
  // Copies the list (null: no list page, no link) and fills the grid; the first row is selected.
  // manager (may be null) tells which links its transports use.
  TfmServerParms(IServerParmsForm& form, TServerLinks* links, const TServerTransportManager* manager);
  ~TfmServerParms();
  TfmServerParms(const TfmServerParms&) = delete;
  TfmServerParms& operator=(const TfmServerParms&) = delete;

  // --- Handlers of the form's events.
  // A new link named "Server_%d" with the first number from 0 that no link bears (letter case
  // ignored), unless the dialog holds SERVER_PARMS_MAX_LINKS; then the grid is filled again.
  void btServerAddClick();
  // Removes the selected link: 0, or BM_ITEM_NOT_DELETABLE (nothing changed) when a transport
  // uses it. The grid is filled again.
  [[nodiscard]] int32_t btServerDelClick();
  void sgServersListClick();
  // Stores the selected link and validates it (the panel shows what fails).
  void tbServerParmsExit();
  // Whether the pages may change: with the server page active and a link selected, only when the
  // link, stored, is valid. The validation panel is sent back first.
  [[nodiscard]] bool PageControl1Changing(bool serverPageActive);
  void meValidatePanelExit();
  // Whether the dialog may close. Without accept: true, nothing is written. With accept: the
  // selected link is stored, then every link is validated (each message prefixed with its link's
  // name); when all hold, the copy is written back and the result is true.
  [[nodiscard]] bool FormCloseQuery(bool accept);

  // --- State.
  [[nodiscard]] int32_t LinkCount() const noexcept { return static_cast<int32_t>(m_entries.size()); }
  // The selected link's index, -1 when none.
  [[nodiscard]] int32_t SelectedLink() const noexcept { return m_selected; }
  [[nodiscard]] const ItemValidationDataStruct& ValidationData() const noexcept { return m_validation; }

 private:
  struct TEntry {
    uint32_t linkId = 0;                   // the link it edits; 0 for a link added here
    std::unique_ptr<TServerLink> created;  // a link added here, appended when written back
    std::string openedName;
    ServerConnectionStruct opened{};  // the record as the dialog read it
    std::string name;
    ServerConnectionStruct record{};  // as edited
  };

  void FillList();
  void ShowLink();
  void StoreLink();
  // Clears the record, validates each entry (all of them for index -1), then 0, or -1 with the
  // messages in the validation panel.
  int32_t ValidateEntries(int32_t index);
  [[nodiscard]] bool NameIsFree(const std::string& name, int32_t except, bool ignoreCase) const;
  [[nodiscard]] bool IsInUse(const TServerLink* link) const;
  [[nodiscard]] TServerLink* FindLink(uint32_t id) const;
  [[nodiscard]] bool ListIsAlive() const;
  void WriteBack();
  void RenameLinks(std::vector<std::pair<TServerLink*, std::string>> renames);

  IServerParmsForm& m_form;
  TServerLinks* const m_links;  // not owned
  const uint32_t m_listId;
  const TServerTransportManager* const m_manager;  // not owned
  std::vector<TEntry> m_entries;
  std::vector<uint32_t> m_removed;  // ids of removed links
  int32_t m_selected = -1;
  ItemValidationDataStruct m_validation;
};

// The store's host rule (see the header comment): true with the text to keep in normalized.
[[nodiscard]] bool NormalizeServerHostText(const std::string& text, std::string& normalized);
