// The installation's key in the machine registry.
//
// The key is "Software\" followed by company\product\major.minor\installation folder\file word; it
// holds the string values "Path" (the program's full path) and "User" (the user mode). Writing and
// removing it needs rights on the registry; a caller without them gets the codes below and the
// registry stays as it was. Each operation has a form on a given registry (tests) and one on the
// machine registry (Platform::LocalMachine()).
//
// Threads: main thread only (the command line).
#pragma once

#include <cstdint>
#include <string>

#include "Platform/pfRegistry.h"

namespace Support {

// Result codes (message ids, each with "@0@" for the application's name).
inline constexpr int32_t ERR_REGISTERED_APP_NOT_FOUND = 15358;  // removing: a key cannot be opened or deleted
inline constexpr int32_t ERR_ACTIVATE_REGISTERED_APP = 15359;   // writing the values failed
inline constexpr int32_t ERR_REMOVE_REGISTERED_APP = 15360;  // removing: no parent left before the stop key

// "Software\" followed by name.
[[nodiscard]] std::string SoftwareKey(const std::string& name);

// The installation key: SoftwareKey of "company\product\major.minor\installFolder\fileWord".
[[nodiscard]] std::string AppRegistryKey(const std::string& company, const std::string& product,
                                         int32_t major, int32_t minor, const std::string& installFolder,
                                         const std::string& fileWord);

// Opens the key, creating it when missing, and writes "Path" := path and "User" := user.
// 0, or 15359 when the key cannot be opened or a value cannot be written.
[[nodiscard]] int32_t WriteInstallValues(Platform::TRegistry& registry, const std::string& key,
                                         const std::string& user, const std::string& path);
[[nodiscard]] int32_t WriteInstallValues(const std::string& key, const std::string& user,
                                         const std::string& path);

// Deletes key and then each parent left without sub-keys, up to and including stopKey. A key that
// still holds sub-keys (another installation) is kept and ends the walk with 0. 15358 when a key
// cannot be opened or deleted, 15360 when the name runs out of parents before reaching stopKey.
// Keys deleted before a failure stay deleted.
[[nodiscard]] int32_t DeleteRegistryKeyTree(Platform::TRegistry& registry, const std::string& stopKey,
                                            const std::string& key);
[[nodiscard]] int32_t DeleteRegistryKeyTree(const std::string& stopKey, const std::string& key);

}  // namespace Support
