/*
 * Keeps all keys in one sorted map from full key name to values, so sub-keys are found by name
 * prefix and not by nesting. The public methods hold m_lock for their whole run, and the private
 * helpers expect it to be held. Bad names are reported first, then missing keys or values, then
 * refused changes, so the read-only switch never hides a bad or missing name.
 */
#include "Platform/pfRegistryFake.h"

#include <vector>

#include "Platform/pfFileErrors.h"

namespace Platform {

void TMemoryRegistry::SetReadOnly(bool readOnly) {
  TLock lock(m_lock);
  m_readOnly = readOnly;
}

TMemoryRegistry::TValues* TMemoryRegistry::FindKey(const std::string& key, bool& bad) {
  std::vector<std::string> parts;
  // bad becomes true for a name that breaks the rule; null with bad false means a valid name that
  // is not stored. The pointer is into the map and may be used only under the lock.
  bad = !SplitRegistryKey(key, parts);
  if (bad) return nullptr;
  const auto it = m_keys.find(key);
  return it == m_keys.end() ? nullptr : &it->second;
}

bool TMemoryRegistry::HasSubKeysLocked(const std::string& key) {
  // The root is itself an entry, so any second entry lies below it.
  if (key.empty()) return m_keys.size() > 1;
  const std::string prefix = key + '\\';
  // Finds the first name not less than the prefix; if any sub-key exists, it is one. For "A" the
  // prefix "A\" matches "A\B" but not "AB".
  const auto it = m_keys.lower_bound(prefix);
  return it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

int32_t TMemoryRegistry::OpenKey(const std::string& key, bool create) {
  TLock lock(m_lock);
  bool bad = false;
  // An existing key opens even while read-only, since nothing is changed.
  if (FindKey(key, bad) != nullptr) return ERROR_SUCCESS;
  if (bad) return ERROR_BADKEY;
  if (!create) return ERROR_FILE_NOT_FOUND;
  if (m_readOnly) return ERROR_ACCESS_DENIED;
  // For "A\B\C" this adds "A" and "A\B", and the line after the loop adds the full name. Keys
  // already present keep their values.
  for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1))
    m_keys.try_emplace(key.substr(0, pos));
  m_keys.try_emplace(key);
  return ERROR_SUCCESS;
}

int32_t TMemoryRegistry::ReadString(const std::string& key, const std::string& name, std::string& value) {
  TLock lock(m_lock);
  bool bad = false;
  TValues* values = FindKey(key, bad);
  if (bad || !IsValidRegistryName(name)) return ERROR_BADKEY;
  if (values == nullptr) return ERROR_FILE_NOT_FOUND;
  const auto it = values->find(name);
  if (it == values->end()) return ERROR_FILE_NOT_FOUND;
  value = it->second;
  return ERROR_SUCCESS;
}

int32_t TMemoryRegistry::WriteString(const std::string& key, const std::string& name,
                                     const std::string& value) {
  TLock lock(m_lock);
  bool bad = false;
  TValues* values = FindKey(key, bad);
  if (bad || !IsValidRegistryName(name)) return ERROR_BADKEY;
  if (values == nullptr) return ERROR_FILE_NOT_FOUND;
  if (m_readOnly) return ERROR_ACCESS_DENIED;
  (*values)[name] = value;
  return ERROR_SUCCESS;
}

int32_t TMemoryRegistry::HasSubKeys(const std::string& key, bool& has) {
  TLock lock(m_lock);
  bool bad = false;
  const TValues* values = FindKey(key, bad);
  if (bad) return ERROR_BADKEY;
  if (values == nullptr) return ERROR_FILE_NOT_FOUND;
  has = HasSubKeysLocked(key);
  return ERROR_SUCCESS;
}

int32_t TMemoryRegistry::DeleteKey(const std::string& key) {
  TLock lock(m_lock);
  bool bad = false;
  const TValues* values = FindKey(key, bad);
  if (bad || key.empty()) return ERROR_BADKEY;
  if (values == nullptr) return ERROR_FILE_NOT_FOUND;
  // Erasing a key that has sub-keys would leave them stored without a parent.
  if (m_readOnly || HasSubKeysLocked(key)) return ERROR_ACCESS_DENIED;
  m_keys.erase(key);
  return ERROR_SUCCESS;
}

int32_t TMemoryRegistry::DeleteValue(const std::string& key, const std::string& name) {
  TLock lock(m_lock);
  bool bad = false;
  TValues* values = FindKey(key, bad);
  if (bad || !IsValidRegistryName(name)) return ERROR_BADKEY;
  if (values == nullptr || values->count(name) == 0) return ERROR_FILE_NOT_FOUND;
  if (m_readOnly) return ERROR_ACCESS_DENIED;
  values->erase(name);
  return ERROR_SUCCESS;
}

}  // namespace Platform
