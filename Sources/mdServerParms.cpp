/*
 * Edits a list of server links through a form, working on copies and touching the live links only
 * when the dialog is accepted. The constructor snapshots each link into an entry that holds the
 * opened record and the edited one; StoreLink moves the page's texts into the selected entry, and
 * FillList redraws the grid and takes the selection from it. FormCloseQuery stores, validates
 * every entry and then calls WriteBack, which deletes, merges, renames and adds in that order.
 * Live links are found again by id each time, because they can change or vanish while the dialog
 * is open.
 */
#include "Sources/mdServerParms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "ComClass/csIpAddress.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfServerLinks.h"
#include "Sources/mdDebugLog.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemId.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole decimal int32 (an optional sign, blanks around), else 0.
int32_t DecimalOrZero(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars takes no plus sign, so one is dropped here; "+-5" keeps its plus and so fails to
  // parse instead of becoming -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: " 80 " gives 80, while "80x", an empty text and a number
  // beyond int32 all give 0.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

// A label of a host name: 1 to 63 ASCII letters, digits and "-", neither first nor last a "-".
bool IsHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Calls part for each text between points; false as soon as part does.
template <typename Part>
bool EachDottedPart(std::string_view text, Part part) {
  for (;;) {
    // Empty parts are passed on too: "a..b" yields "a", "" and "b", and an empty text yields one
    // empty part, so the callback must refuse them itself.
    const size_t point = text.find('.');
    if (!part(text.substr(0, point))) return false;
    if (point == std::string_view::npos) return true;
    text.remove_prefix(point + 1);
  }
}

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  // strnlen stops at the field's end, so a field filled without a terminator is still read within
  // its bounds. The view points into the record and must not outlive it.
  return {field, strnlen(field, N)};
}

// The text into a zero-terminated field, the rest zeroed. Callers keep texts within the field.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  // The field is cleared before the copy, so text must not be a view into this same field.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Writes into live each field that the user changed (edited differs from opened); true when live
// changed.
bool MergeEditedFields(const ServerConnectionStruct& opened, const ServerConnectionStruct& edited,
                       ServerConnectionStruct& live) {
  bool changed = false;
  const auto number = [&](int32_t ServerConnectionStruct::*field) {
    // A three-way merge: with opened 1000 and edited 1000, a live value of 3000 stays; with edited
    // 2000 it becomes 2000. A live value that already equals the edit does not count as a change.
    if (edited.*field != opened.*field && live.*field != edited.*field) {
      live.*field = edited.*field;
      changed = true;
    }
  };
  // The parameter is generic because each text field is an array of its own size, hence a
  // different member pointer type.
  const auto text = [&](auto field) {
    if (FieldText(edited.*field) != FieldText(opened.*field) &&
        FieldText(live.*field) != FieldText(edited.*field)) {
      SetFieldText(live.*field, FieldText(edited.*field));
      changed = true;
    }
  };
  number(&ServerConnectionStruct::enable);
  text(&ServerConnectionStruct::host_name);
  number(&ServerConnectionStruct::portNumber);
  number(&ServerConnectionStruct::access_timeout);
  number(&ServerConnectionStruct::time_to_reopen);
  text(&ServerConnectionStruct::userName);
  text(&ServerConnectionStruct::password);
  number(&ServerConnectionStruct::save_psw);
  return changed;
}

void LogWarning(const std::string& text) {
  if (TDebugEventLogger* logger = AppLogger()) logger->Log(text, LogKind::WARNING);
}

}  // namespace

bool NormalizeServerHostText(const std::string& text, std::string& normalized) {
  // The length limit comes first, so any text accepted below fits the limit that StoreLink relies
  // on.
  if (text.size() > static_cast<size_t>(SERVER_PARMS_MAX_HOST)) return false;
  // A text without a point, the empty one included, is taken as it stands; the label rules apply
  // only to dotted names.
  if (text.find('.') == std::string::npos) {
    normalized = text;
    return true;
  }
  if (text.find_first_not_of("0123456789.") == std::string::npos) {
    int parts = 0;
    const bool numbers = EachDottedPart(text, [&parts](std::string_view part) {
      uint32_t value = 0;
      const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
      // Counting inside the test ends the walk at a fifth part; too few parts are caught by the
      // count check after it.
      return ++parts <= 4 && !part.empty() && error == std::errc() && end == part.data() + part.size() &&
             value <= 255;
    });
    return numbers && parts == 4 && NormalizeIpText(text, normalized) == 0;
  }
  if (!EachDottedPart(text, IsHostLabel)) return false;
  normalized = text;
  return true;
}

// ---- Construction

TfmServerParms::TfmServerParms(IServerParmsForm& form, TServerLinks* links,
                               const TServerTransportManager* manager)
    : m_form(form), m_links(links), m_listId(links != nullptr ? links->Id() : 0), m_manager(manager) {
  for (int i = 0; links != nullptr && i < links->ChildCount(); ++i) {
    const auto* link = dynamic_cast<const TServerLink*>(links->ChildAt(i));
    if (link == nullptr) continue;  // a file may hold other items; they are not shown and stay
    TEntry entry;
    entry.linkId = link->Id();
    // The opened name and record stay untouched from here on; WriteBack compares against them to
    // tell the user's edits from changes made elsewhere.
    entry.openedName = entry.name = link->Name();
    entry.opened = entry.record = link->Connection();
    m_entries.push_back(std::move(entry));
  }
  FillList();
}

TfmServerParms::~TfmServerParms() = default;

// ---- The grid and the server page

void TfmServerParms::FillList() {
  // Without a list there is nothing to select, so the list page is hidden and the selection
  // cleared before ShowLink hides the server page.
  if (m_links == nullptr) {
    m_form.SetListPageVisible(false);
    m_selected = -1;
    ShowLink();
    return;
  }
  std::vector<TServerGridRow> rows;
  for (const TEntry& entry : m_entries) {
    rows.push_back({entry.name, entry.record.enable != 0 ? SERVER_GRID_ENABLED : SERVER_GRID_DISABLED,
                    std::string(FieldText(entry.record.host_name)), std::to_string(entry.record.portNumber)});
  }
  // An empty list still gets one blank row, which keeps the upper bound of the clamp below at 0
  // instead of -1.
  if (rows.empty()) rows.emplace_back();
  // The clamp covers a deleted last link: with row 2 selected and two links left, row 1 is
  // selected.
  const int32_t row = std::clamp(m_form.SelectedGridRow(), 0, static_cast<int32_t>(rows.size()) - 1);
  m_form.SetGridRows(rows, row);
  // The blank row of an empty list is no entry, so it maps to -1.
  m_selected = row < LinkCount() ? row : -1;
  ShowLink();
}

void TfmServerParms::ShowLink() {
  if (m_selected < 0) {
    m_form.HideServerPage();
    return;
  }
  const TEntry& entry = m_entries[m_selected];
  const ServerConnectionStruct& record = entry.record;
  TServerLinkFields fields;
  fields.serverName = entry.name;
  fields.host = std::string(FieldText(record.host_name));
  fields.port = std::to_string(record.portNumber);
  fields.reopen = std::to_string(record.time_to_reopen);
  fields.timeout = std::to_string(record.access_timeout);
  // The record keeps the user name in its XorBase64Text form; true turns it back for display,
  // false converts it on the way in. The password is not put on the page at all.
  fields.user = XorBase64Text(FieldText(record.userName), true);
  fields.enabled = record.enable != 0;
  fields.savePassword = record.save_psw != 0;
  m_form.ShowServerPage(entry.name, fields);
}

void TfmServerParms::StoreLink() {
  // The page belongs to the entry at m_selected, so storing has to happen before FillList moves
  // the selection.
  if (m_selected < 0) return;
  TEntry& entry = m_entries[m_selected];
  ServerConnectionStruct& record = entry.record;
  const TServerLinkFields fields = m_form.ServerFields();
  // Only a change of the truth value is written: an enable value of 2 with the box still ticked
  // stays 2 and is not mistaken for an edit by MergeEditedFields.
  if ((record.enable != 0) != fields.enabled) record.enable = fields.enabled ? 1 : 0;
  record.portNumber = DecimalOrZero(fields.port);
  // A name that is empty, invalid or borne by another entry is ignored and the former one stays.
  // The comparison here respects case.
  if (fields.serverName != entry.name && !fields.serverName.empty() && IsValidItemName(fields.serverName) &&
      NameIsFree(fields.serverName, m_selected, false))
    entry.name = fields.serverName;
  std::string host;
  // Only a changed host is checked, so a stored host that would not pass the rules survives while
  // the user leaves it alone.
  if (fields.host != FieldText(record.host_name) && NormalizeServerHostText(fields.host, host))
    SetFieldText(record.host_name, host);
  record.time_to_reopen = DecimalOrZero(fields.reopen);
  record.access_timeout = DecimalOrZero(fields.timeout);
  if ((record.save_psw != 0) != fields.savePassword) record.save_psw = fields.savePassword ? 1 : 0;
  // An empty box means "keep the stored password", since ShowLink never fills it in. The length
  // limit applies to the typed text, before conversion.
  if (!fields.password.empty() && fields.password.size() <= static_cast<size_t>(SERVER_PARMS_MAX_PASSWORD))
    SetFieldText(record.password, XorBase64Text(fields.password, false));
  // The comparison is made on the readable text, so an unchanged name is not converted again.
  // Unlike the password, an emptied user name is stored.
  if (fields.user != XorBase64Text(FieldText(record.userName), true) &&
      fields.user.size() <= static_cast<size_t>(SERVER_PARMS_MAX_USER))
    SetFieldText(record.userName, XorBase64Text(fields.user, false));
  FillList();  // the grid shows what was stored, and the page what was kept
}

// Validates one entry, or all of them when index is negative, and shows or hides the message panel
// to match. Returns 0 without errors, else -1.
int32_t TfmServerParms::ValidateEntries(int32_t index) {
  m_validation = ItemValidationDataStruct{};
  for (int32_t i = 0; i < LinkCount(); ++i) {
    if (index >= 0 && i != index) continue;
    // The checks run on a temporary unregistered link that carries the edited record, so the live
    // link is not altered by them.
    TServerLink probe(m_entries[i].name, UNREGISTERED_ITEM_GROUP);
    probe.Connection() = m_entries[i].record;
    // One link's page needs no name; in the list each message names its link.
    m_validation.path = index < 0 ? m_entries[i].name : std::string();
    probe.Validate(m_validation);
  }
  m_validation.path.clear();
  if (m_validation.errorCount == 0) {
    m_form.HideValidationPanel();
    return 0;
  }
  m_form.ShowValidationPanel(m_validation.messages);
  return -1;
}

// Looks only at the dialog's own entries, not at the live list; except is the entry to skip, -1
// for none.
bool TfmServerParms::NameIsFree(const std::string& name, int32_t except, bool ignoreCase) const {
  for (int32_t i = 0; i < LinkCount(); ++i)
    if (i != except && SameText(m_entries[i].name, name, ignoreCase)) return false;
  return true;
}

// ---- Handlers

void TfmServerParms::btServerAddClick() {
  if (m_links == nullptr || LinkCount() >= SERVER_PARMS_MAX_LINKS) return;
  // Takes the lowest free number, ignoring case: beside "Server_0" and "SERVER_1" the new link
  // becomes "Server_2".
  int n = 0;
  while (!NameIsFree("Server_" + std::to_string(n), -1, true)) ++n;
  const std::string name = "Server_" + std::to_string(n);
  TCustomXItem* item = CreateItemOfType(ITEM_TYPE_SERVER_LINK, name, 0);
  auto* link = dynamic_cast<TServerLink*>(item);
  // Covers both a null item and one of another type; deleting null does nothing.
  if (link == nullptr) {
    delete item;
    FillList();
    return;
  }
  TEntry entry;
  // The entry owns the new link until WriteBack hands it to the list; if the dialog is cancelled
  // or the entry deleted, the link is destroyed with it.
  entry.created.reset(link);
  entry.openedName = entry.name = name;
  entry.opened = entry.record = link->Connection();
  m_entries.push_back(std::move(entry));
  FillList();
}

int32_t TfmServerParms::btServerDelClick() {
  int32_t result = 0;
  if (m_selected >= 0) {
    const TEntry& entry = m_entries[m_selected];
    // A link that has already vanished is looked up as null and counts as not in use, so its entry
    // can still be removed.
    if (entry.linkId != 0 && IsInUse(FindLink(entry.linkId))) {
      result = BM_ITEM_NOT_DELETABLE;
    } else {
      // Only the id is noted; the live link is deleted in WriteBack. It must be noted before the
      // erase, which invalidates the entry reference.
      if (entry.linkId != 0) m_removed.push_back(entry.linkId);
      m_entries.erase(m_entries.begin() + m_selected);
    }
  }
  FillList();
  return result;
}

void TfmServerParms::sgServersListClick() {
  // A click stores nothing: page edits reach the entry through tbServerParmsExit,
  // PageControl1Changing or FormCloseQuery.
  FillList();
}

void TfmServerParms::tbServerParmsExit() {
  if (m_selected < 0) return;
  // Validation here only informs the user through the panel; its result holds nothing back.
  StoreLink();
  (void)ValidateEntries(m_selected);
}

bool TfmServerParms::PageControl1Changing(bool serverPageActive) {
  m_form.HideValidationPanel();
  // Leaving the list page is always allowed; leaving the server page is allowed only once its link
  // validates.
  if (!serverPageActive || m_selected < 0) return true;
  StoreLink();
  return ValidateEntries(m_selected) == 0;
}

void TfmServerParms::meValidatePanelExit() {
  m_form.HideValidationPanel();
}

bool TfmServerParms::FormCloseQuery(bool accept) {
  // Closing without accepting returns before WriteBack, so the live list stays as it was.
  if (!accept) return true;
  StoreLink();
  if (ValidateEntries(-1) != 0) return false;
  WriteBack();
  return true;
}

// ---- Writing back

bool TfmServerParms::ListIsAlive() const {
  // The id lookup happens before m_links is dereferenced, so a destroyed list is noticed by its
  // address alone. A list with id 0 cannot be looked up and is taken as alive.
  return m_links != nullptr && (m_listId == 0 || FindItemById(m_listId) == m_links);
}

TServerLink* TfmServerParms::FindLink(uint32_t id) const {
  if (id == 0 || !ListIsAlive()) return nullptr;
  const int index = m_links->IndexOfChildById(id);
  return index < 0 ? nullptr : dynamic_cast<TServerLink*>(m_links->ChildAt(index));
}

bool TfmServerParms::IsInUse(const TServerLink* link) const {
  // Without a manager no transport can be checked, and no link counts as in use.
  if (link == nullptr || m_manager == nullptr) return false;
  for (int32_t i = 0; i < SERVER_TRANSPORT_PLACES; ++i) {
    const TServerTransport* transport = m_manager->TransportAt(i);
    if (transport != nullptr && transport->Link() == link) return true;
  }
  return false;
}

void TfmServerParms::WriteBack() {
  if (!ListIsAlive()) {
    LogWarning("Server links: the list is gone, the dialog's changes are dropped");
    return;
  }
  // Deletions come first so that the names they free are available to the renames and the new
  // links below.
  for (const uint32_t id : m_removed) {
    TServerLink* link = FindLink(id);
    if (link == nullptr) continue;
    // Checked again because a transport may have taken up the link since the delete button was
    // pressed.
    if (IsInUse(link) || link->CheckDeletable() != 0) {
      LogWarning("Server links: " + link->Name() + " is in use and stays");
      continue;
    }
    (void)PostItemMessage(WindowMessages::WMS_ITEM_DELETING, 0, ItemIdToLParam(id));
    (void)m_links->DeleteChild(link);
    (void)PostItemMessage(WindowMessages::WMS_ITEM_DELETED,
                          static_cast<Platform::WPARAM>(ITEM_TYPE_SERVER_LINK), ItemIdToLParam(id));
  }
  // Renames are collected and done together, since one may need a name that another is about to
  // give up.
  std::vector<std::pair<TServerLink*, std::string>> renames;
  for (TEntry& entry : m_entries) {
    if (entry.linkId == 0) continue;  // added here: appended below
    TServerLink* link = FindLink(entry.linkId);
    if (link == nullptr) {
      LogWarning("Server links: " + entry.openedName + " is gone, its changes are dropped");
      continue;
    }
    // The modified mark is set only when a live field really changed; a rename does not pass
    // through here.
    if (MergeEditedFields(entry.opened, entry.record, link->Connection())) link->SetModified(true);
    if (entry.name != entry.openedName) renames.emplace_back(link, entry.name);
  }
  RenameLinks(std::move(renames));
  for (TEntry& entry : m_entries) {
    if (entry.created == nullptr) continue;
    TServerLink* link = entry.created.get();
    link->Connection() = entry.record;
    (void)link->SetName(entry.name);  // not yet in a list: only the name rule applies
    // On refusal the entry keeps ownership, so the dropped link is destroyed with its entry;
    // release follows only after the list has accepted it.
    if (m_links->AddChildChecked(link) != 0) {
      LogWarning("Server links: " + entry.name + " is taken, the new link is dropped");
      continue;
    }
    (void)entry.created.release();  // the list owns it now
    (void)PostItemMessage(WindowMessages::WMS_ITEM_CREATED, 0, ItemIdToLParam(link->Id()));
  }
}

// Renames in an order that never needs a name that another link still bears; links whose new names
// go round in a circle step aside to a free name first. A name borne by a link that keeps it is
// refused.
void TfmServerParms::RenameLinks(std::vector<std::pair<TServerLink*, std::string>> renames) {
  const auto moves = [&renames](const TCustomXItem* item) {
    return std::any_of(renames.begin(), renames.end(),
                       [item](const auto& rename) { return rename.first == item; });
  };
  while (!renames.empty()) {
    bool progress = false;
    for (auto it = renames.begin(); it != renames.end();) {
      TServerLink* link = it->first;
      const TCustomXItem* holder = m_links->FindChildByName(it->second);
      // The wanted name is borne by a link that is itself still to be renamed, so this one waits.
      // For A to B and B to C, the first pass renames B and the second A.
      if (holder != nullptr && holder != link && moves(holder)) {
        ++it;
        continue;
      }
      if (holder == nullptr) link->Rename(it->second);
      if (link->Name() != it->second) LogWarning("Server links: " + link->Name() + " keeps its name");
      // The entry leaves the queue whether or not the rename succeeded, so every pass that gets
      // here shortens the work.
      it = renames.erase(it);
      progress = true;
    }
    // No progress means that all remaining links wait for one another. For A to B and B to A, A
    // becomes "A_0", then B takes "A", and in the next pass "A_0" takes "B".
    if (progress || renames.empty()) continue;
    TServerLink* link = renames.front().first;
    // Names still wanted by waiting renames count as taken too, so stepping aside cannot block
    // another link's target.
    const auto taken = [&](const std::string& name) {
      return m_links->FindChildByName(name) != nullptr ||
             std::any_of(renames.begin(), renames.end(),
                         [&](const auto& rename) { return rename.second == name; });
    };
    int n = 0;
    while (taken(link->Name() + "_" + std::to_string(n))) ++n;
    const std::string aside = link->Name() + "_" + std::to_string(n);
    const std::string before = link->Name();
    link->Rename(aside);
    // Without this the loop would try the same refused step forever. The link then keeps its name,
    // and links waiting for that name are refused in a later pass.
    if (link->Name() == before) renames.erase(renames.begin());  // a rename refused by its item
  }
}
