/*
 * Builds the registry key name of one installation, writes the values under it and removes it
 * again. The key builders only join text. The registry work runs on a registry passed in, and the
 * forms without one open the machine registry and hand over to those. Writing and deleting stop at
 * the first failing call and undo nothing.
 */
#include "Support/suInstallKey.h"

namespace Support {

std::string SoftwareKey(const std::string& name) {
  return "Software\\" + name;
}

std::string AppRegistryKey(const std::string& company, const std::string& product, int32_t major,
                           int32_t minor, const std::string& installFolder, const std::string& fileWord) {
  return SoftwareKey(company + '\\' + product + '\\' + std::to_string(major) + '.' + std::to_string(minor) +
                     '\\' + installFolder + '\\' + fileWord);
}

int32_t WriteInstallValues(Platform::TRegistry& registry, const std::string& key, const std::string& user,
                           const std::string& path) {
  // The order matters: the key is opened or created before the values go in. When "User" fails,
  // "Path" is already written.
  if (registry.OpenKey(key, true) != 0 || registry.WriteString(key, "Path", path) != 0 ||
      registry.WriteString(key, "User", user) != 0)
    return ERR_ACTIVATE_REGISTERED_APP;
  return 0;
}

int32_t WriteInstallValues(const std::string& key, const std::string& user, const std::string& path) {
  Platform::TFileRegistry registry = Platform::LocalMachine();
  return WriteInstallValues(registry, key, user, path);
}

int32_t DeleteRegistryKeyTree(Platform::TRegistry& registry, const std::string& stopKey,
                              const std::string& key) {
  std::string current = key;
  for (;;) {
    bool hasSubKeys = false;
    if (registry.OpenKey(current, false) != 0 || registry.HasSubKeys(current, hasSubKeys) != 0)
      return ERR_REGISTERED_APP_NOT_FOUND;
    // Asked before deleting, so a parent shared with another installation survives.
    if (hasSubKeys) return 0;
    if (registry.DeleteKey(current) != 0) return ERR_REGISTERED_APP_NOT_FOUND;
    // Compared after the deletion, so stopKey itself goes too. With stopKey "Software\A" and key
    // "Software\A\B\1.0" the walk deletes 1.0, B and A. The match is exact text, so stopKey must
    // be key or one of its parents in the same spelling.
    if (current == stopKey) return 0;
    const size_t cut = current.rfind('\\');
    if (cut == std::string::npos) return ERR_REMOVE_REGISTERED_APP;
    current.resize(cut);
  }
}

int32_t DeleteRegistryKeyTree(const std::string& stopKey, const std::string& key) {
  Platform::TFileRegistry registry = Platform::LocalMachine();
  return DeleteRegistryKeyTree(registry, stopKey, key);
}

}  // namespace Support
