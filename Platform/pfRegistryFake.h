// An in-memory registry for tests: the contract of TRegistry without files, and a switch that
// refuses every change as a user without rights would see it.
#pragma once

#include <map>
#include <string>

#include "Platform/pfRegistry.h"
#include "Platform/pfSync.h"

namespace Platform {

// Any thread. The root key always exists.
class TMemoryRegistry final : public TRegistry {
 public:
  // While read-only, OpenKey with create of a missing key, WriteString, DeleteKey and DeleteValue
  // give ERROR_ACCESS_DENIED and change nothing; reads go on.
  void SetReadOnly(bool readOnly);

  [[nodiscard]] int32_t OpenKey(const std::string& key, bool create) override;
  [[nodiscard]] int32_t ReadString(const std::string& key, const std::string& name,
                                   std::string& value) override;
  [[nodiscard]] int32_t WriteString(const std::string& key, const std::string& name,
                                    const std::string& value) override;
  [[nodiscard]] int32_t HasSubKeys(const std::string& key, bool& has) override;
  [[nodiscard]] int32_t DeleteKey(const std::string& key) override;
  [[nodiscard]] int32_t DeleteValue(const std::string& key, const std::string& name) override;

 private:
  using TValues = std::map<std::string, std::string>;

  // The stored key of a name, or null; false in bad for a name that breaks the rule.
  TValues* FindKey(const std::string& key, bool& bad) REQUIRES(m_lock);
  bool HasSubKeysLocked(const std::string& key) REQUIRES(m_lock);

  TCriticalSection m_lock;
  bool m_readOnly GUARDED_BY(m_lock) = false;
  // Keys by their full name ("" is the root), each with its values.
  std::map<std::string, TValues> m_keys GUARDED_BY(m_lock) = {{std::string(), TValues()}};
};

}  // namespace Platform
