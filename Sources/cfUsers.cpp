/*
 * Keeps the accepted users as items, loads and saves them, and checks a name and password against
 * them. Plain passwords arrive from an older file or a grid edit; both go through SetPassword,
 * which keeps only a hash, and SaveData writes that hash. CheckUserPassword compares the name in
 * the record, not the item's name, so after a rename UpdateFieldValues must run before the new
 * name is found.
 */
#include "Sources/cfUsers.h"

#include <cstring>

#include "Platform/pfPasswordHash.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiXmlText.h"

namespace {

// Cuts text to capacity - 1 bytes and zeroes the rest, so a terminator always remains: 40 bytes
// copied into the 32-byte user field keep 31. A capacity of 0 would wrap around.
void CopyCut(char* buffer, size_t capacity, const std::string& text) {
  const size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memset(buffer, 0, capacity);
  std::memcpy(buffer, text.data(), length);
}

}  // namespace

// --- TUsers

TUsers::TUsers(std::string name, int32_t group) : TCustomXItem(std::move(name), ITEM_TYPE_USERS, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_USERS));
  SetFullPathNames(false);
  SetSuffixFormat("%d");
  ResetData(CDF_ALL);
}

void TUsers::ResetData(int flags) {
  if ((flags & CDF_PROJECT) == 0) return;
  m_record = 0;
  SetModified(false);
}

int TUsers::LoadData(TXmlElement /*element*/, int /*flags*/) {
  return 0;
}

int TUsers::SaveData(TXmlElement /*element*/, int /*flags*/) {
  return 0;
}

void* TUsers::DataRecord(int /*index*/) {
  return &m_record;
}

// --- TUser

TUser::TUser(std::string name, int32_t group) : TPropertyXItem(std::move(name), ITEM_TYPE_USER, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_USER));
  SetFullPathNames(false);
  SetSuffixFormat("");
  ResetData(CDF_ALL);
}

TUser::~TUser() {
  Platform::SecureZero(m_record.password, sizeof(m_record.password));
}

void TUser::ResetData(int flags) {
  TPropertyXItem::ResetData(flags);
  if ((flags & CDF_PROJECT) != 0) {
    // This wipes the user text as well, so the name has to be copied in afterwards.
    Platform::SecureZero(&m_record, sizeof(m_record));
    m_passwordHash.clear();
    CopyCut(m_record.user, sizeof(m_record.user), Name());
  }
  SetModified(false);
}

int TUser::LoadData(TXmlElement element, int flags) {
  if ((flags & CDF_PROJECT) == 0) return 0;
  (void)GetBufAttr(element, "user", m_record.user);
  // The old password goes before the attribute is read, so a missing or empty one leaves the user
  // without a password instead of with the previous one.
  Platform::SecureZero(m_record.password, sizeof(m_record.password));
  m_passwordHash.clear();
  std::string stored;
  if (GetStrAttr(element, "password", stored) == 0) {
    // A hash is taken over as it stands. Other text counts as plain: 20 characters are hashed from
    // the first 15, and SetPassword marks the item modified.
    if (Platform::IsPasswordHash(stored)) {
      m_passwordHash = stored;
    } else if (!stored.empty()) {
      // A plain password of an older file: cut as the record holds it, kept only as a hash.
      if (stored.size() > PASSWORD_CAPACITY - 1) stored.resize(PASSWORD_CAPACITY - 1);
      (void)SetPassword(stored);
    }
    Platform::SecureZero(stored.data(), stored.size());
  }
  return 0;
}

int TUser::SaveData(TXmlElement element, int flags) {
  if ((flags & CDF_PROJECT) == 0) return 0;
  SetBufAttr(element, "user", m_record.user);
  SetStrAttr(element, "password", m_passwordHash);
  return 0;
}

void* TUser::DataRecord(int /*index*/) {
  return &m_record;
}

void TUser::SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& /*refreshFlags*/) {
  if (fieldId != FID_USER_NAME) return;
  Rename(text);
  // The edit counts as accepted only if the item really bears the requested name after Rename.
  accepted = Name() == text;
}

void TUser::OnFieldChanged(int32_t fieldId, int& /*refreshFlags*/, IFieldEditor* /*editor*/) {
  if (fieldId != FID_USER_PASSWORD) return;
  (void)SetPassword(std::string(m_record.password, strnlen(m_record.password, sizeof(m_record.password))));
}

void TUser::UpdateFieldValues() {
  if (UserName() != Name()) {
    CopyCut(m_record.user, sizeof(m_record.user), Name());
    SetModified(true);
  }
}

void TUser::BuildFieldTable() {
  NewFieldTable();
  AddGroupField(FID_USER_GROUP, 0);
  AddTextField(FID_USER_NAME, USER_CAPACITY - 1, m_record.user, 0);
  AddTextField(FID_USER_PASSWORD, PASSWORD_CAPACITY - 1, m_record.password, PASSWORD);
}

std::string TUser::UserName() const {
  return std::string(m_record.user, strnlen(m_record.user, sizeof(m_record.user)));
}

int TUser::SetPassword(const std::string& password) {
  // Cleared first, so that a failed hashing cannot leave the old password valid.
  m_passwordHash.clear();
  SetModified(true);
  if (password.empty()) return 0;
  return Platform::HashPassword(password, m_passwordHash);
}

bool TUser::PasswordMatches(const std::string& password) const noexcept {
  // The empty test makes a user without a password refuse even an empty one.
  return !m_passwordHash.empty() && Platform::PasswordHashMatches(m_passwordHash, password);
}

// --- The check

int CheckUserPassword(const TCustomXItem* list, const std::string& userName, const std::string& password) {
  if (list == nullptr) return USER_UNKNOWN;
  for (int i = 0; i < list->ChildCount(); ++i) {
    const auto* user = dynamic_cast<const TUser*>(list->ChildAt(i));
    // Children that are not TUser are skipped.
    if (user == nullptr || user->UserName() != userName) continue;
    return user->PasswordMatches(password) ? 0 : USER_WRONG_PASSWORD;
  }
  return USER_UNKNOWN;
}
