// The machine registry (HKEY_LOCAL_MACHINE): keys that hold sub-keys and string values.
//
// Key names are paths of components separated by "\" ("Software\Quenlar\K3V Plug"); the empty name
// is the root itself. A component may not be empty, "." or "..", and may not hold "/" or a NUL, so
// that no name reaches outside the root; such a name gives ERROR_BADKEY and changes nothing. Value
// names follow the same rule for one component. Names are compared exactly (letter case counts).
//
// Every operation answers 0 or a system error number of Platform/pfFileErrors.h. Rights are those
// of the store: a caller that may not change it gets ERROR_ACCESS_DENIED and the store stays as it
// was. Operations are independent (no handles) and may be called from any thread; the store gives
// no ordering between concurrent writers of one value beyond "one of them wins whole".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class TRegistry {
 public:
  virtual ~TRegistry() = default;

  // Opens the key: 0 when it exists. With create, missing keys along the name are made first.
  // Without create, a missing key gives ERROR_FILE_NOT_FOUND.
  [[nodiscard]] virtual int32_t OpenKey(const std::string& key, bool create) = 0;

  // Reads a string value of an existing key; ERROR_FILE_NOT_FOUND when the key or value is missing.
  // value is unchanged on failure.
  [[nodiscard]] virtual int32_t ReadString(const std::string& key, const std::string& name,
                                           std::string& value) = 0;

  // Writes a string value of an existing key, replacing it whole.
  [[nodiscard]] virtual int32_t WriteString(const std::string& key, const std::string& name,
                                            const std::string& value) = 0;

  // Tells whether an existing key holds sub-keys (values do not count).
  [[nodiscard]] virtual int32_t HasSubKeys(const std::string& key, bool& has) = 0;

  // Deletes a key with its values. A key that holds sub-keys is not deleted (ERROR_ACCESS_DENIED),
  // and the root cannot be deleted (ERROR_BADKEY).
  [[nodiscard]] virtual int32_t DeleteKey(const std::string& key) = 0;

  // Deletes one value of an existing key; ERROR_FILE_NOT_FOUND when it is missing.
  [[nodiscard]] virtual int32_t DeleteValue(const std::string& key, const std::string& name) = 0;
};

// Splits a key name into its components. False, with parts emptied, when a component breaks the
// naming rule above; the empty name gives true and no parts.
[[nodiscard]] bool SplitRegistryKey(const std::string& key, std::vector<std::string>& parts);

// Whether text is a valid single component (a value name or one step of a key name).
[[nodiscard]] bool IsValidRegistryName(const std::string& text) noexcept;

// The registry as a folder tree: a key is a folder below the root, its values are files whose
// content is the value's text. The root is made when a key is created below it. Folders are made
// with mode 0777 and files with 0666, less the process's umask; a value is written to a temporary
// file in its key's folder and renamed over the old one, so a reader sees the old or the new text.
// A value and a sub-key of the same name cannot exist side by side (ERROR_ALREADY_EXISTS or
// ERROR_ACCESS_DENIED).
class TFileRegistry final : public TRegistry {
 public:
  // root: the folder of the root key; an empty text means the current folder.
  explicit TFileRegistry(std::string root);

  [[nodiscard]] const std::string& Root() const noexcept { return m_root; }

  [[nodiscard]] int32_t OpenKey(const std::string& key, bool create) override;
  [[nodiscard]] int32_t ReadString(const std::string& key, const std::string& name,
                                   std::string& value) override;
  [[nodiscard]] int32_t WriteString(const std::string& key, const std::string& name,
                                    const std::string& value) override;
  [[nodiscard]] int32_t HasSubKeys(const std::string& key, bool& has) override;
  [[nodiscard]] int32_t DeleteKey(const std::string& key) override;
  [[nodiscard]] int32_t DeleteValue(const std::string& key, const std::string& name) override;

 private:
  // The folder of a key (no final "/"); false for a name that breaks the rule.
  [[nodiscard]] bool KeyFolder(const std::string& key, std::string& folder) const;

  const std::string m_root;  // constant after construction, without a final "/"
};

// The default root of the machine registry.
inline constexpr const char* DEFAULT_REGISTRY_ROOT = "/var/lib/k3v/registry";

// The root of the machine registry: the environment variable K3V_REGISTRY_ROOT when set and not
// empty, else DEFAULT_REGISTRY_ROOT. Read on every call.
[[nodiscard]] std::string LocalMachineRoot();

// The machine registry below LocalMachineRoot() as it is now.
[[nodiscard]] TFileRegistry LocalMachine();

}  // namespace Platform
