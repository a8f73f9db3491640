// The users that a server plug accepts: the user list TUsers (type 1010) and the user TUser (1011),
// and CheckUserPassword, the server plug's check of a client plug's credentials.
//
// A user keeps its password only as a one-way hash (Platform/pfPasswordHash.h), written as the
// "password" attribute. A file that holds a plain password (at most 15 characters) is still read;
// the value is hashed at once and written hashed at the next save. A user whose stored password
// is empty never authenticates.
//
// Main thread only, like every item. The list owns its users (the item tree).
#pragma once

#include <cstdint>
#include <string>

#include "Support/xiCustomXItem.h"
#include "Support/xiPropertyXItem.h"

inline constexpr int32_t ITEM_TYPE_USERS = 1010;
inline constexpr int32_t ITEM_TYPE_USER = 1011;

// Results of CheckUserPassword (message ids).
inline constexpr int USER_UNKNOWN = 55243;         // "Usuário inválido para acesso"
inline constexpr int USER_WRONG_PASSWORD = 55244;  // "Senha inválida"

// Field ids of the user's property page.
inline constexpr int32_t FID_USER_GROUP = 46110;
inline constexpr int32_t FID_USER_NAME = 46111;
inline constexpr int32_t FID_USER_PASSWORD = 46112;

class TUsers : public TCustomXItem {
 public:
  TUsers(std::string name, int32_t group);

  void ResetData(int flags) override;
  // The list has no attributes of its own: its element holds only its users.
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  [[nodiscard]] void* DataRecord(int index) override;

 private:
  int32_t m_record = 0;  // read by nothing
};

class TUser : public TPropertyXItem {
 public:
  static constexpr size_t USER_CAPACITY = 32;      // 31 characters and a NUL
  static constexpr size_t PASSWORD_CAPACITY = 16;  // 15 characters and a NUL

  struct UserRecord {
    char user[USER_CAPACITY];          // kept equal to the item's name
    char password[PASSWORD_CAPACITY];  // the grid's edit text of the password; never stored
  };

  TUser(std::string name, int32_t group);
  ~TUser() override;

  void ResetData(int flags) override;
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  [[nodiscard]] void* DataRecord(int index) override;

  void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags) override;
  // A committed password edit replaces the stored hash (an empty edit clears the password).
  void OnFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override;
  void UpdateFieldValues() override;
  void BuildFieldTable() override;

  [[nodiscard]] const UserRecord& Record() const noexcept { return m_record; }
  [[nodiscard]] std::string UserName() const;
  // The stored hash; empty when the user has no password.
  [[nodiscard]] const std::string& PasswordHash() const noexcept { return m_passwordHash; }
  // Sets the password (hashed): 0, or -1 when hashing failed (the stored password is then empty).
  [[nodiscard]] int SetPassword(const std::string& password);
  // Whether password matches the stored hash; false when no password is stored.
  [[nodiscard]] bool PasswordMatches(const std::string& password) const noexcept;

 private:
  UserRecord m_record{};
  std::string m_passwordHash;
};

// Checks a user name and password against the users of list, in order: at the first user whose
// name equals userName (byte-wise, case-sensitive) 0 when the password matches, else
// USER_WRONG_PASSWORD (also when that user has no password); USER_UNKNOWN when no user bears the
// name or list is null.
[[nodiscard]] int CheckUserPassword(const TCustomXItem* list, const std::string& userName,
                                    const std::string& password);
